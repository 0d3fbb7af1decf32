// Runs the program under address-space limits on a script whose values need
// far more memory than the lower limits leave: a family of 2,000 members over
// 2,500 market days (20 MB a copy) is loaded and assigned, then its Roc is
// computed and assigned (as much again).  Under each limit of the table the
// program must end with exit code 1 and print, after what a run without a
// limit prints up to that point, the error banner and "Out of memory"; the
// failure falls where the table says; the file written before it stays
// whole, the file the script would replace after it stays as it was, and no
// temporary is left.  Without a limit the script runs through.
//
// The limits stand above the address space that the program needs for a
// script that loads one fund, found first by bisection.
//
// usage: address_limits OSTREL
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/program_runs.h"
#include "tests/support/testdb.h"

namespace {

namespace fs = std::filesystem;

constexpr int MEMBERS = 2000;
constexpr int DAYS = 2500;

const std::string BANNER = "\n***********************\n";
const std::string VERSION = "Ostrel Version 4.4.0.2\n";
const std::string LOADED = "the family is loaded";
const std::string COMPUTED = "its rates are computed";

const char* const SCRIPT =
    "[Expression]\n"
    "A = FMAGX\n"
    "Print(A, \"FMAGX\")\n"
    "WriteFile(A, EARLY, \"written first\")\n"
    "W = WIDE\n"
    "Print(\"the family is loaded\")\n"
    "M = Roc(W, 20)\n"
    "Print(\"its rates are computed\")\n"
    "WriteFile(GetMember(M, FMAGX), KEPT, \"rates\")\n";
const char* const ONE_FUND = "[Expression]\nA = FMAGX\nPrint(A, \"FMAGX\")\n";

// The limits, in MB above what one fund needs, and whether the family was
// loaded when memory ran out (it needs about 40 MB more, its Roc 40 MB on top).
struct Limit {
    int above;
    bool loaded;
};
const Limit LIMITS[] = {{8, false}, {24, false}, {52, true}, {68, true}};

std::set<std::string> files_under(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) names.insert(fs::relative(e.path(), dir).string());
    return names;
}

// Runs the program on a script of the working folder; a limit of 0 sets none.
program_runs::Outcome run(const std::string& ostrel, const fs::path& drive, const char* script, int limit_mb) {
    program_runs::Launch launch;
    launch.program = ostrel;
    launch.drive = drive;
    launch.work = drive / "work";
    launch.output = drive / "run";
    launch.args = {script};
    launch.address_limit = static_cast<size_t>(limit_mb) << 20;
    return program_runs::finish(program_runs::start(launch), launch, launch.work);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__)
    // The address checker reserves far more address space than any limit here.
    std::printf("skipped: the address checker cannot run under an address-space limit\n");
    return 77;
#endif
    if (argc != 2) {
        std::fprintf(stderr, "usage: address_limits OSTREL\n");
        return 2;
    }
    const std::string ostrel = fs::absolute(argv[1]).string();
    const fs::path drive = fs::temp_directory_path() / ("ostrel-address-limits-" + std::to_string(::getpid()));
    const fs::path work = drive / "work", qm = drive / "qm";
    fs::remove_all(drive);
    fs::create_directories(work);
    std::string db = "calendar 01/04/2010 " + std::to_string(DAYS) + "\ntable qmf61.dat\nfund FMAGX\nprices 10 11 12\n";
    db += "qdl KEPT \"the file before\" 1*" + std::to_string(DAYS) + "\nfamily userdef WIDE";
    for (int k = 0; k < MEMBERS; ++k) db += " FMAGX";
    db += "\n";
    testdb::build_from_text(db, drive.string(), drive.string());
    std::ofstream(work / "limits.ost") << SCRIPT;
    std::ofstream(work / "one_fund.ost") << ONE_FUND;
    const std::string kept_before = testdb::read_file(qm / "KEPT.qdl");
    const std::set<std::string> files_before = files_under(qm);

    int failures = 0;
    auto fail = [&](const std::string& what, const program_runs::Outcome& o) {
        ++failures;
        std::printf("%s\n--- exit %d, standard output:\n%s--- standard error:\n%s\n", what.c_str(), o.rc,
                    o.out.c_str(), o.err.c_str());
    };

    const program_runs::Outcome ref = run(ostrel, drive, "limits.ost", 0);
    const std::string early = testdb::read_file(qm / "EARLY.qdl");
    if (ref.rc != 0 || ref.out.find(COMPUTED) == std::string::npos || testdb::read_file(qm / "KEPT.qdl") == kept_before)
        fail("without a limit the script does not run through", ref);
    fs::remove(qm / "EARLY.qdl");
    std::ofstream(qm / "KEPT.qdl", std::ios::binary | std::ios::trunc) << kept_before;

    // The smallest limit, in MB, under which one fund is loaded and printed.
    int low = 1, high = 512;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (run(ostrel, drive, "one_fund.ost", mid).rc == 0)
            high = mid;
        else
            low = mid + 1;
    }
    std::printf("one fund runs in %d MB\n", low);

    for (const Limit& limit : LIMITS) {
        const int mb = low + limit.above;
        const program_runs::Outcome o = run(ostrel, drive, "limits.ost", mb);
        const std::string at = "under " + std::to_string(mb) + " MB: ";
        const std::string tail = BANNER + "Out of memory\n";
        const bool ends_so =
            o.out.size() >= tail.size() && o.out.compare(o.out.size() - tail.size(), tail.size(), tail) == 0;
        const std::string before = ends_so ? o.out.substr(0, o.out.size() - tail.size()) : std::string();
        if (o.signal != 0 || o.rc != 1 || o.err != VERSION || !ends_so)
            fail(at + "not ended by memory that ran out", o);
        else if (ref.out.compare(0, before.size(), before) != 0)
            fail(at + "the output before the message is not what a run without a limit prints", o);
        else if ((before.find(LOADED) != std::string::npos) != limit.loaded ||
                 before.find(COMPUTED) != std::string::npos)
            fail(at + (limit.loaded ? "memory ran out before the family was loaded" : "the family was loaded"), o);
        const bool written = before.find("EARLY.qdl created") != std::string::npos;
        if (written != fs::exists(qm / "EARLY.qdl") || (written && testdb::read_file(qm / "EARLY.qdl") != early))
            fail(at + "the file written before is not whole", o);
        if (testdb::read_file(qm / "KEPT.qdl") != kept_before) fail(at + "the file to be replaced is not as it was", o);
        std::set<std::string> files = files_under(qm);
        files.erase("EARLY.qdl");
        if (files != files_before) fail(at + "files were left beside the database's own", o);
        fs::remove(qm / "EARLY.qdl");
    }
    fs::remove_all(drive);
    return failures == 0 ? 0 : 1;
}
