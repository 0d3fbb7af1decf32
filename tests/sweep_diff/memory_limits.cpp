// The memory table of the sweeps' reuse: a few sweeps that keep much for
// later combinations, each run by the program and by the program with the
// reuse switched off under address-space limits (RLIMIT_AS, set in the child
// before it starts the program).
//
//   ostrel_memory_limits OSTREL OSTREL_NOREUSE [CASE ...]
//
// For each case the least limit (to the MB) at which OSTREL_NOREUSE finishes
// is searched.  At that limit and at a few above it both programs run: where
// OSTREL_NOREUSE finishes, the program must finish too, with the same
// standard output and error, exit code and files, byte for byte.  At a few
// limits below it, where OSTREL_NOREUSE fails, each program must stop as an
// out of memory stops a run: exit code 1, never a signal, the error banner
// and a message that begins with "Out of memory" as its last line, what it
// printed before that a beginning of the whole report, nothing on standard
// error that the whole run does not print, and no file that the whole run
// does not leave.  A case made of blocks that each run alone also checks that
// the program needs little more for them all than for the most demanding of
// them: the memory a block took is given back when it ends.  The least limit
// at which the program finishes is searched too and printed beside the other.
// The cases run side by side, each on a database of its own.
//
// It needs a program built without the address checker, which cannot run
// under an address-space limit.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testdb.h"
#include "tests/support/program_runs.h"

namespace fs = std::filesystem;
using program_runs::Launch;
using program_runs::MB;
using program_runs::Outcome;

namespace {

constexpr int SECTOR_FUNDS = 20;  // the family SEL, like the sample database's SELECTS
constexpr size_t LARGEST_LIMIT_MB = 16384;
// Limits tried above and below the least at which OSTREL_NOREUSE finishes.
const size_t ABOVE_MB[] = {0, 1, 4, 16, 64};
const size_t BELOW_MB[] = {1, 4};
// What a script of several blocks may need beyond the most demanding of them
// run alone: a small reserve of run memory and the heap's own growth.
constexpr size_t RESERVE_MB = 16;

struct MemoryCase {
    const char* name;
    int days;  // market days of its database
    std::string script;
    // Blocks of the script that each run alone; empty when the case does not
    // compare its need with theirs.
    std::vector<std::string> blocks;
};

std::string family_trade(const std::string& family, const std::string& sweeps) {
    return "[CorvFamilyTrade]\nFamily = " + family + "\nMMarket = MMF\n" + sweeps +
           "BuyMinRank = 3\nHoldMaxRank = 6\nStartDate = 01/03/17\nHistoryDays = 0\n";
}

std::vector<MemoryCase> memory_cases() {
    const std::string trade =
        family_trade("WIDE", "Positions = 3\nCorvFilter = 10, 20\nHoldMinDays = Iterate(10, 20)\n");
    const std::string expression = "[Expression]\nA = Roc(WIDE, 20)\nB = Sma(WIDE, 60)\n";
    return {
        // The outer setting reads every inner setting again, so each is worth
        // keeping: for a small family many entries, for a big one more than
        // the memory holds at the lower limits.
        {"outer reads inner", 2520,
         family_trade("SEL", "Positions = Iterate(1, 2)\nCorvFilter = 10, Iterate(2..41)\nHoldMinDays = 20\n"), {}},
        {"outer reads inner, 400 members", 2520,
         family_trade("MANY", "Positions = Iterate(1, 2)\nCorvFilter = 10, Iterate(2..21)\nHoldMinDays = 20\n"), {}},
        {"big family", 2520,
         family_trade("MANY", "Positions = Iterate(1..3)\nCorvFilter = 6, Iterate(20..25)\nHoldMinDays = 10\n"), {}},
        // Forty-four combinations that rank alike: a table of the rankings.
        {"rank tables", 2520,
         family_trade("SIXTY", "Positions = Iterate(1 .. 4)\nHoldMinDays = Iterate(1 .. 11)\nCorvFilter = 2, 3\n"), {}},
        // Tables of the rankings of a large family: the combinations of
        // HoldMinDays rank alike, and the outer Positions reads each filter
        // setting again, so its indicators and its table are worth keeping.
        // Kept for both settings they outweigh what the run without them
        // needs (20 MB a table), so at that least limit they must go back.
        {"rank tables of 2,000 members", 2520,
         family_trade("HUGE", "Positions = Iterate(1, 2)\nCorvFilter = 2, Iterate(3, 4)\nHoldMinDays = Iterate(1, 2)\n"), {}},
        {"pair trade", 2520,
         "[CorvPairTrade]\nFund = F1\nIndex = F2\nCorvFilter = Iterate(5 .. 30, 5), Iterate(20, 40)\n"
         "Delay = Iterate(0, 1)\nHoldMinDays = 5\nStartDate = 01/03/12\nHistoryDays = 0\n", {}},
        // Twenty years, so that what the trade keeps weighs against the reserve.
        {"trade then expression", 5040, trade + expression, {trade, expression}},
    };
}

// Prices over days market days for the sector funds, a money-market fund,
// and families of them: SEL of the twenty, SIXTY, MANY (400), WIDE (500) and
// HUGE (2,000) of the twenty again and again.
std::string database(int days) {
    std::mt19937 rng(3800);
    std::ostringstream d;
    // The calendar ends in 2019 whatever its length.
    d << "calendar 01/04/" << 2010 - (days - 2520) / 252 << " " << days << "\ntable qmf61.dat\n";
    for (int f = 1; f <= SECTOR_FUNDS; ++f)
        d << "fund F" << f << "\nprices" << testdb::walk_prices(rng, 10 + f, days) << "\n";
    d << "fund MMF\nprices 1.00*" << days << "\n";
    auto family = [&](const char* name, int members) {
        d << "family userdef " << name;
        for (int m = 0; m < members; ++m) d << " F" << m % SECTOR_FUNDS + 1;
        d << "\n";
    };
    family("SEL", SECTOR_FUNDS);
    family("SIXTY", 60);
    family("MANY", 400);
    family("WIDE", 500);
    family("HUGE", 2000);
    return d.str();
}

// Where the report of a stop for want of memory begins: the error banner
// before a last line that begins with "Out of memory"; npos when the output
// does not end so.
size_t out_of_memory_stop(const std::string& out) {
    static const std::string banner = "\n***********************\nOut of memory";
    const size_t at = out.rfind(banner);
    if (at == std::string::npos) return std::string::npos;
    const size_t line_end = out.find('\n', at + banner.size());
    return line_end == out.size() - 1 ? at : std::string::npos;
}

std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const size_t at = t.rfind('\n');
    return at == std::string::npos ? t : t.substr(at + 1);
}

std::string describe(const Outcome& o) {
    if (o.signal) return "ended by signal " + std::to_string(o.signal);
    return "exit " + std::to_string(o.rc) + ", last line \"" + last_line(o.out) + "\"";
}

class Runner {
public:
    Runner(fs::path root, fs::path drive) : root_(std::move(root)), drive_(std::move(drive)) {}

    // One run of the script in a fresh working folder, under the limit (0: none).
    Outcome Run(const std::string& program, const std::string& script, size_t limit_mb) {
        const fs::path base = root_ / ("run" + std::to_string(++runs_));
        const fs::path work = base / "work";
        testdb::write_file((work / "s.ost").string(), script);
        Launch launch{program, drive_, work, base / "run", {"s.ost"}, {}, limit_mb * MB};
        Outcome o = program_runs::finish(program_runs::start(launch), launch, work);
        fs::remove_all(base);
        return o;
    }
    bool Finishes(const std::string& program, const std::string& script, size_t limit_mb) {
        return Run(program, script, limit_mb).rc == 0;
    }

    // The least limit in MB at which the script finishes (exit 0), taken to
    // be above failing_mb; the search starts at guess_mb.  None when it
    // does not finish under LARGEST_LIMIT_MB.
    std::optional<size_t> Need(const std::string& program, const std::string& script, size_t failing_mb,
                               size_t guess_mb) {
        return program_runs::least_limit([&](size_t mb) { return Finishes(program, script, mb); }, failing_mb,
                                         guess_mb, LARGEST_LIMIT_MB);
    }

    int runs() const { return runs_; }

private:
    fs::path root_, drive_;
    int runs_ = 0;
};

// The report of one case: what it measured, then each finding.
struct Report {
    std::string text;
    bool failed = false;
};

class CaseCheck {
public:
    CaseCheck(Runner& runner, const MemoryCase& c, std::string with_reuse, std::string without)
        : runner_(runner), c_(c), with_reuse_(std::move(with_reuse)), without_(std::move(without)) {}

    Report Run() {
        // The least limit at which the program starts, opens the database and ends.
        const std::optional<size_t> floor = runner_.Need(without_, "[Expression]\n", 0, 8);
        if (!floor) return Fail("OSTREL_NOREUSE runs an empty script under no limit tried");
        floor_ = *floor;
        whole_ = runner_.Run(without_, c_.script, 0);
        if (whole_.rc != 0) return Fail("without a limit OSTREL_NOREUSE ends with " + describe(whole_));
        const std::string diff = program_runs::compare(runner_.Run(with_reuse_, c_.script, 0), whole_);
        if (!diff.empty()) Finding("without a limit the runs differ:\n" + diff);

        const std::optional<size_t> plain = runner_.Need(without_, c_.script, floor_, 2 * floor_);
        if (!plain) return Fail("OSTREL_NOREUSE finishes under no limit tried");
        const std::optional<size_t> reuse = runner_.Need(with_reuse_, c_.script, floor_, *plain);
        Note(std::string(c_.name) + " (" + std::to_string(c_.days) + " days): the empty script needs " +
             std::to_string(floor_) + " MB; the case " + std::to_string(*plain) + " MB without the reuse, " +
             (reuse ? std::to_string(*reuse) + " MB" : "more than " + std::to_string(LARGEST_LIMIT_MB) + " MB") +
             " with it");
        for (size_t above : ABOVE_MB) TryLimit(*plain + above);
        for (size_t below : BELOW_MB)
            if (*plain > floor_ + below) TryLimit(*plain - below);
        if (!c_.blocks.empty() && reuse) CheckBlocks(*reuse);
        return report_;
    }

private:
    // One line of the report, or more: the lines after the first indented.
    void Note(const std::string& text) {
        std::string t = text;
        while (!t.empty() && t.back() == '\n') t.pop_back();
        for (size_t at = t.find('\n'); at != std::string::npos; at = t.find('\n', at + 1)) t.insert(at + 1, "    ");
        report_.text += "  " + t + "\n";
    }
    void Finding(const std::string& text) {
        report_.failed = true;
        Note("FAILS: " + text);
    }
    Report Fail(const std::string& text) {
        Finding(text);
        return report_;
    }

    // A stop for want of memory, as a run under a limit may end.
    void CheckStop(const Outcome& o, const char* who, size_t limit) {
        const std::string at = std::string(who) + " at " + std::to_string(limit) + " MB ";
        const size_t stop = out_of_memory_stop(o.out);
        if (o.signal || o.rc != 1 || stop == std::string::npos) {
            Finding(at + "does not stop as out of memory stops a run: " + describe(o));
            return;
        }
        if (whole_.out.compare(0, stop, o.out, 0, stop) != 0)
            Finding(at + "printed before it stopped what is not a beginning of the whole report");
        if (o.err != whole_.err) Finding(at + "writes on standard error: " + last_line(o.err));
        for (const auto& [name, content] : o.files)
            if (!whole_.files.count(name)) Finding(at + "leaves the file " + name);
    }

    void TryLimit(size_t limit) {
        const Outcome plain = runner_.Run(without_, c_.script, limit);
        const Outcome reuse = runner_.Run(with_reuse_, c_.script, limit);
        const std::string at = "at " + std::to_string(limit) + " MB";
        if (plain.rc == 0) {
            const std::string d = program_runs::compare(reuse, plain);
            if (!d.empty()) Finding(at + ", where OSTREL_NOREUSE finishes, the program ends with " + describe(reuse) + ":\n" + d);
            return;
        }
        CheckStop(plain, "OSTREL_NOREUSE", limit);
        if (reuse.rc == 0) {
            const std::string d = program_runs::compare(reuse, whole_);
            if (!d.empty()) Finding(at + " the program finishes otherwise than the whole run:\n" + d);
            Note(at + " OSTREL_NOREUSE stops (\"" + last_line(plain.out) + "\"), the program finishes");
        } else {
            CheckStop(reuse, "OSTREL", limit);
            Note(at + " both stop: \"" + last_line(plain.out) + "\" without the reuse, \"" + last_line(reuse.out) +
                 "\" with it");
        }
    }

    // Blocks run one after another need little more than the most demanding
    // of them alone: some block alone must fail RESERVE_MB below the need of
    // them all.
    void CheckBlocks(size_t need) {
        if (need <= floor_ + RESERVE_MB + 1) return;
        const size_t limit = need - RESERVE_MB - 1;
        for (const std::string& block : c_.blocks)
            if (!runner_.Finishes(with_reuse_, block, limit)) return;
        Finding("one after another the blocks need " + std::to_string(need) + " MB, more than " +
                std::to_string(RESERVE_MB) + " MB beyond what each alone needs: each finishes at " +
                std::to_string(limit) + " MB");
    }

    Runner& runner_;
    const MemoryCase& c_;
    std::string with_reuse_, without_;
    size_t floor_ = 0;
    Outcome whole_;
    Report report_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ostrel_memory_limits OSTREL OSTREL_NOREUSE [CASE ...]\n");
        return 2;
    }
    const std::string with_reuse = fs::absolute(argv[1]).string(), without = fs::absolute(argv[2]).string();
    std::vector<MemoryCase> cases = memory_cases();
    if (argc > 3) {
        std::vector<MemoryCase> chosen;
        for (int k = 3; k < argc; ++k)
            for (const MemoryCase& c : cases)
                if (c.name == std::string(argv[k])) chosen.push_back(c);
        cases = chosen;
    }

    char pattern[] = "/tmp/ostrel-memory-limits-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const fs::path root = pattern;
    // Each case in a process of its own, which writes its report into a file.
    std::vector<pid_t> children;
    for (size_t k = 0; k < cases.size(); ++k) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const fs::path folder = root / ("case" + std::to_string(k));
            Report report;
            try {
                testdb::build_from_text(database(cases[k].days), ".", (folder / "drive").string());
                Runner runner(folder, folder / "drive");
                report = CaseCheck(runner, cases[k], with_reuse, without).Run();
                report.text += "  (" + std::to_string(runner.runs()) + " runs)\n";
            } catch (const std::exception& e) {
                report = {std::string("  FAILS: ") + e.what() + "\n", true};
            }
            testdb::write_file((root / ("case" + std::to_string(k) + ".report")).string(), report.text);
            _exit(report.failed ? 1 : 0);
        }
        children.push_back(pid);
    }
    int failures = 0;
    for (size_t k = 0; k < cases.size(); ++k) {
        int status = 0;
        waitpid(children[k], &status, 0);
        const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        failures += failed;
        std::printf("%s %s\n%s", failed ? "===" : "---", cases[k].name,
                    testdb::read_file((root / ("case" + std::to_string(k) + ".report")).string()).c_str());
        if (failed) std::printf("  s.ost:\n%s", cases[k].script.c_str());
    }
    fs::remove_all(root);
    std::printf("%d of %zu memory cases fail\n", failures, cases.size());
    return failures == 0 ? 0 : 1;
}
