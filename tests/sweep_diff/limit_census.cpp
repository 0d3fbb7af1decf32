// The census of sweeps under address-space limits: what a program keeps for
// later combinations must never make a run fail where the run without it
// finishes.  For each of many sweeps it searches the least limit (RLIMIT_AS,
// to the MB) at which OSTREL_NOREUSE finishes, runs the program under test,
// OSTREL, at that limit, and counts the sweeps where OSTREL does not finish
// there.  It measures and asserts nothing, so it is no test: a few hundred
// sweeps take minutes.
//
//   ostrel_limit_census [--jobs N] [--step KB] [--scripts] [--each]
//                       OSTREL OSTREL_NOREUSE [RANDOM [LARGE [FIRST_SEED]]]
//
// The sweeps are RANDOM randomized cases (default 330) as the differential
// test draws them (tests/support/sweep_cases.h: case k has the seed
// FIRST_SEED + k and the scenario k % SCENARIO_COUNT, so that
// `ostrel_sweep_diff OSTREL OSTREL_NOREUSE RANDOM FIRST_SEED keep` leaves the
// same cases), each run on a fresh copy of its database, then LARGE sweeps
// (default 66) of large families: a [CorvFamilyTrade], [SlopeFamilyTrade] or
// [CombineFamilyTrade] of 200 to 2,000 members over 2,500 days, drawn from
// the seed FIRST_SEED + k, whose combinations rank alike (Positions,
// HoldMinDays and sometimes BuyMinRank swept, sometimes beside a filter
// length) so that a table of the rankings is worth making.  FIRST_SEED
// defaults to the differential test's 33000.
//
// A run finishes under a limit when it ends as OSTREL_NOREUSE's run without
// a limit ends: the same exit code, standard output and error, and files.
// The searches start at the least limit at which OSTREL_NOREUSE runs an
// empty script; where OSTREL does not finish at OSTREL_NOREUSE's limit, its
// own least limit is searched too.  --step KB searches the limits in steps
// of KB kilobytes (4 to 1024; 1024 by default), so that --step 4 finds them
// to the page.
//
// One line is printed for each sweep that stops (with --scripts, its
// arguments and scripts below it), for each run ended by a signal (always a
// fault, at any limit the sweeps try) and for each sweep that OSTREL_NOREUSE
// finishes under no limit tried, which the totals leave out; with --each, a
// line for every sweep.  Then the totals, "N of M sweeps stop where
// ostrel_noreuse finishes".  The sweeps run N at a time (--jobs, default 4),
// each in a process of its own; the output does not depend on N.  The exit
// code is 1 when a sweep stops or cannot be run or a run ends by a signal,
// else 0.
//
// It needs programs built without the address checker, which cannot run
// under an address-space limit.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "db/dates.h"
#include "tests/support/program_runs.h"
#include "tests/support/sweep_cases.h"
#include "tests/support/testdb.h"

namespace fs = std::filesystem;
using program_runs::Launch;
using program_runs::Outcome;

namespace {

constexpr int DEFAULT_RANDOM = 330;
constexpr int DEFAULT_LARGE = 66;
constexpr unsigned DEFAULT_SEED = 33000;
constexpr int DEFAULT_JOBS = 4;
constexpr size_t LARGEST_LIMIT_MB = 16384;

// The unit of the limits searched: a number of KB, 1024 by default.
struct Step {
    size_t kb = 1024;
    size_t bytes(size_t limit) const { return limit * kb * 1024; }
    size_t of_mb(size_t mb) const { return std::max<size_t>(1, mb * 1024 / kb); }
    std::string text(size_t limit) const {
        return kb % 1024 == 0 ? std::to_string(limit * kb / 1024) + " MB" : std::to_string(limit * kb) + " KB";
    }
};

// The database of the large sweeps: a pool of funds over 2,500 market days
// and families of their members again and again.
constexpr int LARGE_DAYS = 2500;
constexpr int POOL_FUNDS = 250;
const int FAMILY_SIZES[] = {200, 300, 500, 800, 1200, 1600, 2000};

std::string large_family(int size) { return std::string("L").append(std::to_string(size)); }

std::string large_database() {
    std::mt19937 rng(4500);
    std::ostringstream d;
    d << "calendar 01/04/2010 " << LARGE_DAYS << "\ntable qmf61.dat\n";
    for (int f = 1; f <= POOL_FUNDS; ++f)
        d << "fund P" << f << "\nprices" << testdb::walk_prices(rng, 8 + f % 40, LARGE_DAYS) << "\n";
    d << "fund MMF\nprices 1.00*" << LARGE_DAYS << "\n";
    for (int size : FAMILY_SIZES) {
        d << "family userdef " << large_family(size);
        for (int m = 0; m < size; ++m) d << " P" << (m * 37 + size) % POOL_FUNDS + 1;
        d << "\n";
    }
    return d.str();
}

// A sweep of a large family, drawn from a seed.
class LargeDrawing {
public:
    explicit LargeDrawing(unsigned seed) : rng_(seed) {}

    std::string script, kind;

    void Make() {
        static const char* headers[] = {"[CorvFamilyTrade]", "[SlopeFamilyTrade]", "[CombineFamilyTrade]"};
        const int k = Pick(0, 2);
        const int size = FAMILY_SIZES[Pick(0, static_cast<int>(std::size(FAMILY_SIZES)) - 1)];
        std::vector<std::string> lines = {"Family = " + large_family(size), "MMarket = MMF"};
        // Settings that no ranking reads, so that their combinations rank
        // alike, sometimes beside a filter length; 4 to 24 combinations in
        // all, the settings in any order.
        const int positions = Pick(2, 3), holds = Pick(2, 6);
        int combinations = positions * holds;
        std::vector<std::string> sweeps = {"Positions = Iterate(1 .. " + std::to_string(positions) + ")"};
        if (Chance(2)) {
            sweeps.push_back("HoldMinDays = Iterate(1 .. " + std::to_string(holds) + ")");
        } else {
            const int step = Pick(5, 20);
            sweeps.push_back("HoldMinDays = Iterate(" + std::to_string(step) + " .. " + std::to_string(step * holds) +
                             ", " + std::to_string(step) + ")");
        }
        if (combinations <= 9 && Chance(3)) {
            sweeps.push_back("BuyMinRank = Iterate(1, 2)");
            combinations *= 2;
        } else {
            lines.push_back("BuyMinRank = " + std::to_string(Pick(1, 4)));
        }
        lines.push_back("HoldMaxRank = " + std::to_string(Pick(4, 12)));
        const std::string first = std::to_string(Pick(2, 10)), second = std::to_string(Pick(2, 20));
        const bool filter_swept = combinations <= 12 && Chance(3);
        if (filter_swept)
            sweeps.push_back("CorvFilter = " + first + ", Iterate(" + second + ", " + std::to_string(Pick(21, 30)) + ")");
        else
            lines.push_back("CorvFilter = " + first + ", " + second);
        std::shuffle(sweeps.begin(), sweeps.end(), rng_);
        lines.insert(lines.end(), sweeps.begin(), sweeps.end());
        if (k > 0) {
            static const char* types[] = {"DeltaPosition", "DeltaValue", "DeltaValueEMA"};
            const std::string type = types[Pick(0, 2)];
            lines.push_back("SlopeRankType = " + type);
            lines.push_back(type == "DeltaValueEMA" ? "SlopeFilter = " + std::to_string(Pick(2, 8))
                                                    : "SlopeDays = " + std::to_string(Pick(1, 5)));
        }
        if (k == 2) lines.push_back("Combine = " + std::to_string(Pick(1, 3)) + ", " + std::to_string(Pick(1, 3)));
        if (Chance(4)) lines.push_back("RelativeRankSell = 1");
        const std::vector<int32_t> dates = testdb::weekdays(parse_date("01/04/2010"), LARGE_DAYS);
        lines.push_back("StartDate = " + format_date_short(dates[static_cast<size_t>(Pick(20, 300))]));
        lines.push_back("HistoryDays = 0");
        script = std::string(headers[k]) + "\n";
        for (const std::string& l : lines) script += l + "\n";
        kind = std::string(headers[k]) + " of " + std::to_string(size) + " members, " +
               std::to_string(filter_swept ? 2 * combinations : combinations) + " combinations" +
               (filter_swept ? " with a filter length" : "");
    }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool Chance(int one_in) { return Pick(1, one_in) == 1; }

    std::mt19937 rng_;
};

// One sweep: its scripts, the program's arguments, and where its database is.
struct Sweep {
    std::string label;  // "random SEED" or "large SEED"
    std::string kind;   // what it sweeps, for the report
    std::vector<std::string> scripts;
    std::vector<std::string> args;
    std::string db;     // a database of its own, copied afresh for each run; empty: the shared large one
};

Sweep random_sweep(unsigned seed, int k) {
    const int scenario = k % sweep_cases::SCENARIO_COUNT;
    sweep_cases::Case c = sweep_cases::draw(seed, scenario);
    // The blocks of its scripts, in order.
    std::string blocks;
    for (const std::string& s : c.scripts) {
        std::istringstream in(s);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line[0] == '[') blocks += (blocks.empty() ? "" : " ") + line;
    }
    return {"random " + std::to_string(seed), std::string(sweep_cases::scenario_name(scenario)) + ": " + blocks,
            c.scripts, c.args, c.db};
}

Sweep large_sweep(unsigned seed) {
    LargeDrawing d(seed);
    d.Make();
    return {"large " + std::to_string(seed), d.kind, {d.script}, {sweep_cases::script_name(0)}, ""};
}

std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const size_t at = t.rfind('\n');
    return at == std::string::npos ? t : t.substr(at + 1);
}

// Whether the run stopped as a run stops for want of memory: exit code 1,
// the error banner, and a last line that begins with "Out of memory".
bool out_of_memory(const Outcome& o) {
    static const std::string banner = "***********************\nOut of memory";
    const size_t at = o.out.rfind(banner);
    return o.rc == 1 && at != std::string::npos && o.out.find('\n', at + banner.size()) >= o.out.size() - 1;
}

std::string how_it_ends(const Outcome& o) {
    if (o.signal) return "ends by signal " + std::to_string(o.signal);
    if (out_of_memory(o)) return "stops (\"" + last_line(o.out) + "\")";
    return "ends with exit " + std::to_string(o.rc) + ", last line \"" + last_line(o.out) + "\"";
}

// The runs of one sweep, each in a fresh folder under root.
class SweepRuns {
public:
    SweepRuns(const Sweep& sweep, fs::path root, fs::path large_drive, Step step)
        : sweep_(sweep), root_(std::move(root)), large_drive_(std::move(large_drive)), step_(step) {
        if (!sweep_.db.empty()) {
            pristine_ = root_ / "pristine";
            sweep_cases::write({sweep_.db, sweep_.scripts, sweep_.args}, pristine_);
        }
    }

    // A run under the limit, in steps (0: none); a run ended by a signal is noted.
    Outcome Run(const std::string& program, const std::string& who, size_t limit) {
        const fs::path base = root_ / ("run" + std::to_string(++runs_));
        // Every file under collect is compared: the whole drive of a sweep
        // with a database of its own, the working folder on the shared one.
        fs::path drive = large_drive_, work = base / "work", collect = work;
        if (!pristine_.empty()) {
            // The scripts may write into the database, so each run has a copy of its own.
            drive = collect = base / "drive";
            work = drive / "work";
            fs::create_directories(base);
            fs::copy(pristine_, drive, fs::copy_options::recursive);
        } else {
            for (size_t s = 0; s < sweep_.scripts.size(); ++s)
                testdb::write_file((work / sweep_cases::script_name(s)).string(), sweep_.scripts[s]);
        }
        Launch launch{program, drive, work, base / "run", sweep_.args, {}, step_.bytes(limit)};
        Outcome o = program_runs::finish(program_runs::start(launch), launch, collect);
        fs::remove_all(base);
        if (o.signal)
            signals.push_back(who + " ends by signal " + std::to_string(o.signal) +
                              (limit ? " at " + step_.text(limit) : " without a limit"));
        return o;
    }

    std::vector<std::string> signals;

private:
    const Sweep& sweep_;
    fs::path root_, large_drive_, pristine_;
    Step step_;
    int runs_ = 0;
};

// What one sweep found, as its process hands it back: the first line
// "STATUS SIGNALS", then the lines to print.
enum Status { FINISHES, STOPS, NEVER_FINISHES, NOT_RUN };

std::string census(const Sweep& sweep, const fs::path& root, const fs::path& large_drive, const std::string& tested,
                   const std::string& noreuse, Step step, size_t floor, bool scripts, bool each) {
    SweepRuns runs(sweep, root, large_drive, step);
    const Outcome whole = runs.Run(noreuse, "OSTREL_NOREUSE", 0);
    auto finishes = [&](const std::string& program, const std::string& who, size_t limit) {
        return program_runs::compare(runs.Run(program, who, limit), whole).empty();
    };
    const size_t guess = sweep.db.empty() ? step.of_mb(64) : 2 * floor, largest = step.of_mb(LARGEST_LIMIT_MB);
    const std::optional<size_t> need = program_runs::least_limit(
        [&](size_t limit) { return finishes(noreuse, "OSTREL_NOREUSE", limit); }, floor - 1, guess, largest);
    Status status = FINISHES;
    std::string text;
    const std::string head = sweep.label + " (" + sweep.kind + "): ";
    if (!need) {
        status = NEVER_FINISHES;
        text += head + "OSTREL_NOREUSE finishes under no limit tried (" + how_it_ends(whole) + " without one)\n";
    } else {
        const Outcome at_need = runs.Run(tested, "OSTREL", *need);
        const std::string diff = program_runs::compare(at_need, whole);
        if (diff.empty() && each) text += head + "OSTREL_NOREUSE and OSTREL finish at " + step.text(*need) + "\n";
        if (!diff.empty()) {
            status = STOPS;
            const std::optional<size_t> own = program_runs::least_limit(
                [&](size_t limit) { return finishes(tested, "OSTREL", limit); }, *need, *need + 1, largest);
            text += head + "at " + step.text(*need) + ", where OSTREL_NOREUSE finishes, OSTREL " + how_it_ends(at_need) +
                    "; it finishes at " + (own ? step.text(*own) : "no limit tried") + "\n";
            if (!at_need.signal && !out_of_memory(at_need)) text += diff;
            if (scripts) {
                text += "    arguments:";
                for (const std::string& a : sweep.args) text += " " + a;
                text += "\n";
                for (size_t s = 0; s < sweep.scripts.size(); ++s) {
                    text += "    " + sweep_cases::script_name(s) + ":\n";
                    std::istringstream in(sweep.scripts[s]);
                    for (std::string line; std::getline(in, line);) text += "      " + line + "\n";
                }
            }
        }
    }
    for (const std::string& s : runs.signals) text += sweep.label + ": " + s + "\n";
    return std::to_string(status) + " " + std::to_string(runs.signals.size()) + "\n" + text;
}

// The least limit at which OSTREL_NOREUSE runs an empty script on a small
// database.
std::optional<size_t> empty_script_floor(const std::string& noreuse, const fs::path& root, Step step) {
    const fs::path drive = root / "small";
    testdb::build_from_text("calendar 01/04/2016 40\ntable qmf61.dat\nfund F1\nprices 10*40\n", ".", drive.string());
    testdb::write_file((drive / "work" / "s0.ost").string(), "[Expression]\n");
    int runs = 0;
    return program_runs::least_limit(
        [&](size_t limit) {
            const fs::path out = root / ("floor" + std::to_string(++runs));
            Launch launch{noreuse, drive, drive / "work", out, {"s0.ost"}, {}, step.bytes(limit)};
            const Outcome o = program_runs::finish(program_runs::start(launch), launch, drive / "work");
            fs::remove(out.string() + ".out");
            fs::remove(out.string() + ".err");
            return o.rc == 0;
        },
        0, step.of_mb(8), step.of_mb(LARGEST_LIMIT_MB));
}

}  // namespace

int main(int argc, char** argv) {
    int jobs = DEFAULT_JOBS;
    bool scripts = false, each = false;
    Step step;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        const std::string option = argv[arg];
        if (option == "--jobs" && arg + 1 < argc) {
            jobs = std::max(1, std::atoi(argv[++arg]));
        } else if (option == "--step" && arg + 1 < argc) {
            step.kb = std::clamp<size_t>(std::strtoul(argv[++arg], nullptr, 10), 4, 1024);
        } else if (option == "--scripts") {
            scripts = true;
        } else if (option == "--each") {
            each = true;
        } else {
            break;
        }
    }
    if (argc - arg < 2 || argc - arg > 5) {
        std::fprintf(stderr,
                     "usage: ostrel_limit_census [--jobs N] [--step KB] [--scripts] [--each] OSTREL OSTREL_NOREUSE "
                     "[RANDOM [LARGE [FIRST_SEED]]]\n");
        return 2;
    }
    const std::string tested = fs::absolute(argv[arg]).string(), noreuse = fs::absolute(argv[arg + 1]).string();
    const int random = argc > arg + 2 ? std::atoi(argv[arg + 2]) : DEFAULT_RANDOM;
    const int large = argc > arg + 3 ? std::atoi(argv[arg + 3]) : DEFAULT_LARGE;
    const unsigned first_seed =
        argc > arg + 4 ? static_cast<unsigned>(std::strtoul(argv[arg + 4], nullptr, 10)) : DEFAULT_SEED;

    char pattern[] = "/tmp/ostrel-limit-census-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const fs::path root = pattern;
    const std::optional<size_t> floor = empty_script_floor(noreuse, root, step);
    if (!floor) {
        std::fprintf(stderr, "OSTREL_NOREUSE runs an empty script under no limit tried\n");
        fs::remove_all(root);
        return 2;
    }
    std::printf("OSTREL_NOREUSE runs an empty script at %s\n", step.text(*floor).c_str());
    const fs::path large_drive = root / "large";
    if (large > 0) testdb::build_from_text(large_database(), ".", large_drive.string());

    const int total = random + large;
    auto sweep_of = [&](int k) {
        return k < random ? random_sweep(first_seed + static_cast<unsigned>(k), k)
                          : large_sweep(first_seed + static_cast<unsigned>(k - random));
    };
    auto report_of = [&](int k) { return root / ("sweep" + std::to_string(k) + ".report"); };
    // Each sweep in a process of its own; the reports are printed in order
    // as soon as every sweep before them is done.
    std::map<pid_t, int> running;
    std::vector<bool> done(static_cast<size_t>(total), false);
    int next = 0, printed = 0, never = 0, not_run = 0, signals = 0;
    int finishing[2] = {0, 0}, stops[2] = {0, 0};  // random, large
    while (printed < total) {
        while (next < total && static_cast<int>(running.size()) < jobs) {
            const int k = next++;
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                std::string report;
                try {
                    const Sweep sweep = sweep_of(k);
                    report = census(sweep, root / ("sweep" + std::to_string(k)), large_drive, tested, noreuse, step,
                                    *floor, scripts, each);
                } catch (const std::exception& e) {
                    report = std::to_string(NOT_RUN) + " 0\nsweep " + std::to_string(k) + " cannot be run: " + e.what() + "\n";
                }
                fs::remove_all(root / ("sweep" + std::to_string(k)));
                testdb::write_file(report_of(k).string(), report);
                _exit(0);
            }
            running[pid] = k;
        }
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) break;
        done[static_cast<size_t>(running[pid])] = true;
        running.erase(pid);
        for (; printed < total && done[static_cast<size_t>(printed)]; ++printed) {
            std::istringstream report(testdb::read_file(report_of(printed).string()));
            int state = NOT_RUN, signalled = 0;
            report >> state >> signalled;
            report.ignore(1);
            std::printf("%s", std::string(std::istreambuf_iterator<char>(report), {}).c_str());
            std::fflush(stdout);
            const int group = printed < random ? 0 : 1;
            if (state == NEVER_FINISHES) ++never;
            else if (state == NOT_RUN) ++not_run;
            else ++finishing[group];
            if (state == STOPS) ++stops[group];
            signals += signalled;
        }
    }
    fs::remove_all(root);
    std::printf("%d of %d sweeps stop where ostrel_noreuse finishes (%d of %d random, %d of %d large; seeds from %u)\n",
                stops[0] + stops[1], finishing[0] + finishing[1], stops[0], finishing[0], stops[1], finishing[1],
                first_seed);
    if (never) std::printf("%d sweeps ostrel_noreuse finishes under no limit tried\n", never);
    if (not_run) std::printf("%d sweeps cannot be run\n", not_run);
    std::printf("%d runs ended by a signal\n", signals);
    return stops[0] + stops[1] + signals + not_run == 0 ? 0 : 1;
}
