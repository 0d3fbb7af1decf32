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
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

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

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> files_under(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) names.insert(fs::relative(e.path(), dir).string());
    return names;
}

struct Outcome {
    bool exited = false;
    int code = -1;
    std::string out, err;
};

// Runs the program on a script of the working folder; a limit of 0 sets none.
Outcome run(const std::string& ostrel, const fs::path& work, const char* script, int limit_mb) {
    const fs::path out_path = work / ".out", err_path = work / ".err";
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (::chdir(work.c_str()) != 0) ::_exit(126);
        if (limit_mb > 0) {
            rlimit r{static_cast<rlim_t>(limit_mb) << 20, static_cast<rlim_t>(limit_mb) << 20};
            ::setrlimit(RLIMIT_AS, &r);
        }
        ::execl(ostrel.c_str(), "ostrel", script, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    o.exited = WIFEXITED(status);
    o.code = o.exited ? WEXITSTATUS(status) : -1;
    o.out = read_file(out_path);
    o.err = read_file(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return o;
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
    ::setenv("OSTREL_DRIVE", drive.c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    const std::string kept_before = read_file(qm / "KEPT.qdl");
    const std::set<std::string> files_before = files_under(qm);

    int failures = 0;
    auto fail = [&](const std::string& what, const Outcome& o) {
        ++failures;
        std::printf("%s\n--- exit %d, standard output:\n%s--- standard error:\n%s\n", what.c_str(), o.code,
                    o.out.c_str(), o.err.c_str());
    };

    const Outcome ref = run(ostrel, work, "limits.ost", 0);
    const std::string early = read_file(qm / "EARLY.qdl");
    if (ref.code != 0 || ref.out.find(COMPUTED) == std::string::npos || read_file(qm / "KEPT.qdl") == kept_before)
        fail("without a limit the script does not run through", ref);
    fs::remove(qm / "EARLY.qdl");
    std::ofstream(qm / "KEPT.qdl", std::ios::binary | std::ios::trunc) << kept_before;

    // The smallest limit, in MB, under which one fund is loaded and printed.
    int low = 1, high = 512;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (run(ostrel, work, "one_fund.ost", mid).code == 0)
            high = mid;
        else
            low = mid + 1;
    }
    std::printf("one fund runs in %d MB\n", low);

    for (const Limit& limit : LIMITS) {
        const int mb = low + limit.above;
        const Outcome o = run(ostrel, work, "limits.ost", mb);
        const std::string at = "under " + std::to_string(mb) + " MB: ";
        const std::string tail = BANNER + "Out of memory\n";
        const bool ends_so =
            o.out.size() >= tail.size() && o.out.compare(o.out.size() - tail.size(), tail.size(), tail) == 0;
        const std::string before = ends_so ? o.out.substr(0, o.out.size() - tail.size()) : std::string();
        if (!o.exited || o.code != 1 || o.err != VERSION || !ends_so)
            fail(at + "not ended by memory that ran out", o);
        else if (ref.out.compare(0, before.size(), before) != 0)
            fail(at + "the output before the message is not what a run without a limit prints", o);
        else if ((before.find(LOADED) != std::string::npos) != limit.loaded ||
                 before.find(COMPUTED) != std::string::npos)
            fail(at + (limit.loaded ? "memory ran out before the family was loaded" : "the family was loaded"), o);
        const bool written = before.find("EARLY.qdl created") != std::string::npos;
        if (written != fs::exists(qm / "EARLY.qdl") || (written && read_file(qm / "EARLY.qdl") != early))
            fail(at + "the file written before is not whole", o);
        if (read_file(qm / "KEPT.qdl") != kept_before) fail(at + "the file to be replaced is not as it was", o);
        std::set<std::string> files = files_under(qm);
        files.erase("EARLY.qdl");
        if (files != files_before) fail(at + "files were left beside the database's own", o);
        fs::remove(qm / "EARLY.qdl");
    }
    fs::remove_all(drive);
    return failures == 0 ? 0 : 1;
}
