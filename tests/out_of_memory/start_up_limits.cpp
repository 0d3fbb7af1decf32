// Runs the program under the tightest address-space limits at which it
// starts: from the lowest limit at which it prints its version line (found by
// bisection) up one page at a time over 512 KB, which takes in every
// limit under which the runtime finds no memory for its emergency exception
// pool at start-up, so that the exception of the first allocation that fails
// cannot be made either.  Under each limit a run must end as a run without a
// limit does, or as the program ends when memory runs out: exit code 1, on
// standard output what a run without a limit prints up to that point and
// then the error banner and "Out of memory", the version line alone on
// standard error; never by a signal.  A run that fails in the loader, before
// the version line, is passed over.  Some run of each case must run out of
// memory, or the limits did not reach the start-up.
//
// usage: start_up_limits OSTREL DB_DESCRIPTION
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_runs.h"
#include "tests/support/testdb.h"

namespace {

namespace fs = std::filesystem;

const std::string VERSION = "Ostrel Version 4.4.0.2\n";
const std::string TAIL = "\n***********************\nOut of memory\n";
constexpr size_t PAGE = 4096;
constexpr size_t SPAN = size_t{512} << 10;

struct Case {
    const char* what;
    bool with_database;
    std::vector<std::string> args;
};
const Case CASES[] = {
    {"a help text without a database", false, {"-h"}},
    {"a help text, with the database opened", true, {"-h6"}},
    {"a script", true, {"first.ost"}},
};

struct Runner {
    std::string ostrel;
    fs::path root;

    program_runs::Outcome run(const Case& c, size_t limit) const {
        program_runs::Launch launch;
        launch.program = ostrel;
        launch.drive = root / (c.with_database ? "db" : "empty");
        launch.work = root / "work";
        launch.output = root / "run";
        launch.args = c.args;
        launch.address_limit = limit;
        return program_runs::finish(program_runs::start(launch), launch, launch.work);
    }
};

bool started(const program_runs::Outcome& o) { return o.err.compare(0, VERSION.size(), VERSION) == 0; }

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__)
    std::printf("skipped: the address checker cannot run under an address-space limit\n");
    return 77;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    std::printf("skipped: the address checker cannot run under an address-space limit\n");
    return 77;
#endif
#endif
    if (argc != 3) {
        std::fprintf(stderr, "usage: start_up_limits OSTREL DB_DESCRIPTION\n");
        return 2;
    }
    Runner runner{fs::absolute(argv[1]).string(),
                  fs::temp_directory_path() / ("ostrel-start-up-limits-" + std::to_string(::getpid()))};
    fs::remove_all(runner.root);
    fs::create_directories(runner.root / "work");
    fs::create_directories(runner.root / "empty" / "qm");
    testdb::build_from_description(argv[2], (runner.root / "db").string());
    testdb::write_file((runner.root / "work" / "first.ost").string(), "[Expression]\nA = AAA\nPrint(A, \"AAA\")\n");

    int failures = 0;
    auto fail = [&](const std::string& what, const program_runs::Outcome& o) {
        ++failures;
        std::printf("%s\n--- exit %d, standard output:\n%s--- standard error:\n%s\n", what.c_str(), o.rc,
                    o.out.c_str(), o.err.c_str());
    };

    for (const Case& c : CASES) {
        const program_runs::Outcome ref = runner.run(c, 0);
        if (ref.signal != 0 || ref.err != VERSION) {
            fail(std::string(c.what) + ": the run without a limit does not end as it should", ref);
            continue;
        }
        // The lowest limit, in pages, under which the version line is printed.
        size_t low = 1, high = (size_t{256} << 20) / PAGE;
        if (started(runner.run(c, low * PAGE))) {
            std::printf("skipped: address-space limits do not hold here\n");
            fs::remove_all(runner.root);
            return 77;
        }
        if (!started(runner.run(c, high * PAGE))) {
            fail(std::string(c.what) + ": does not start under 256 MB", ref);
            continue;
        }
        while (low + 1 < high) {
            const size_t mid = (low + high) / 2;
            (started(runner.run(c, mid * PAGE)) ? high : low) = mid;
        }
        int out_of_memory = 0;
        for (size_t limit = high * PAGE; limit <= high * PAGE + SPAN; limit += PAGE) {
            const program_runs::Outcome o = runner.run(c, limit);
            const std::string at = std::string(c.what) + " under " + std::to_string(limit / 1024) + " KB: ";
            if (o.rc == 127 && !started(o)) continue;
            const bool as_without_limit = o.rc == ref.rc && o.out == ref.out && o.err == ref.err;
            if (o.signal != 0) {
                fail(at + "ended by signal " + std::to_string(o.signal), o);
            } else if (as_without_limit) {
                continue;
            } else if (o.rc != 1 || o.err != VERSION || !ends_with(o.out, TAIL)) {
                fail(at + "does not end with \"Out of memory\" and exit code 1", o);
            } else if (ref.out.compare(0, o.out.size() - TAIL.size(), o.out, 0, o.out.size() - TAIL.size()) != 0) {
                fail(at + "the output before the message is not what a run without a limit prints", o);
            } else {
                ++out_of_memory;
            }
        }
        std::printf("%s: starts under %zu KB, runs out of memory under %d of the limits above\n", c.what,
                    high * PAGE / 1024, out_of_memory);
        if (out_of_memory == 0) fail(std::string(c.what) + ": no limit made memory run out", ref);
    }
    fs::remove_all(runner.root);
    return failures == 0 ? 0 : 1;
}
