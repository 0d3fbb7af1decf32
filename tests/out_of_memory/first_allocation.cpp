// Runs the program with its first operator new failing (the library
// FIRST_NEW_FAILS preloaded): the globals are set up without allocating, so
// the first allocation comes after main has installed the handler of memory
// that runs out.  A run that allocates must end as the program ends when
// memory runs out: exit code 1, on standard output what a run with memory
// prints up to that point and then the error banner and "Out of memory", the
// version banner alone on standard error, no signal; a run that allocates
// nothing must end as a run with memory does.
//
// usage: first_allocation OSTREL FIRST_NEW_FAILS DB_DESCRIPTION
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_runs.h"
#include "tests/support/testdb.h"

namespace {

namespace fs = std::filesystem;

const std::string TAIL = "\n***********************\nOut of memory\n";

struct Case {
    const char* what;
    std::vector<std::string> args;
    bool allocates;
};
const Case CASES[] = {
    {"the usage, without the database", {}, false},
    {"a help text, with the database opened", {"-h6"}, true},
    {"a script", {"first.ost"}, true},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: first_allocation OSTREL FIRST_NEW_FAILS DB_DESCRIPTION\n");
        return 2;
    }
    const fs::path drive = fs::temp_directory_path() / ("ostrel-first-allocation-" + std::to_string(::getpid()));
    fs::remove_all(drive);
    fs::create_directories(drive / "work");
    testdb::build_from_description(argv[3], drive.string());
    testdb::write_file((drive / "work" / "first.ost").string(), "[Expression]\nA = AAA\nPrint(A, \"AAA\")\n");

    int failures = 0;
    for (const Case& c : CASES) {
        program_runs::Launch launch;
        launch.program = fs::absolute(argv[1]).string();
        launch.drive = drive;
        launch.work = drive / "work";
        launch.output = drive / "run";
        launch.args = c.args;
        const program_runs::Outcome ref = program_runs::finish(program_runs::start(launch), launch, launch.work);
        launch.env = {{"LD_PRELOAD", fs::absolute(argv[2]).string()}};
        const program_runs::Outcome o = program_runs::finish(program_runs::start(launch), launch, launch.work);

        std::string wrong;
        const bool ends_so = o.out.size() >= TAIL.size() && o.out.compare(o.out.size() - TAIL.size(), TAIL.size(), TAIL) == 0;
        if (ref.rc != 0)
            wrong = "the run with memory fails";
        else if (o.signal != 0)
            wrong = "ended by signal " + std::to_string(o.signal);
        else if (!c.allocates && (o.rc != ref.rc || o.out != ref.out || o.err != ref.err))
            wrong = "does not end as a run with memory";
        else if (c.allocates && (o.rc != 1 || o.err != ref.err || !ends_so))
            wrong = "does not end with \"Out of memory\" and exit code 1";
        else if (c.allocates && ref.out.compare(0, o.out.size() - TAIL.size(), o.out, 0, o.out.size() - TAIL.size()) != 0)
            wrong = "the output before the message is not what a run with memory prints";
        if (!wrong.empty()) {
            ++failures;
            std::printf("%s: %s\n--- exit %d, standard output:\n%s--- standard error:\n%s\n", c.what, wrong.c_str(),
                        o.rc, o.out.c_str(), o.err.c_str());
        }
    }
    fs::remove_all(drive);
    std::printf("%d of %zu cases as they should be\n", static_cast<int>(std::size(CASES)) - failures, std::size(CASES));
    return failures == 0 ? 0 : 1;
}
