// The differential test of the sweeps' reuse: randomized databases and
// scripts of parameter sweeps, each run by the program as built and by the
// program with the reuse switched off.  Standard output, standard error, the
// exit code and every file under the drive (the database's files and the
// working folder with ostrel.sum) must be the same, byte for byte.  The
// cases are drawn by tests/support/sweep_cases.h.
//
//   ostrel_sweep_diff [--reuse-env NAME=VALUE ...] OSTREL OSTREL_NOREUSE [CASES [FIRST_SEED [keep]]]
//
// Case k uses the seed FIRST_SEED + k; a failing case prints its seed, its
// database description, its scripts and its first difference, and leaves its
// folders in place (with "keep", every case does).  Each --reuse-env sets a
// variable for the runs with the reuse alone (OSTREL_FILL_RUN_MEMORY=1 in a
// debug build fills the run memory they are given, so that a run reading what
// it never wrote differs from the run without the reuse).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_runs.h"
#include "tests/support/sweep_cases.h"

namespace fs = std::filesystem;

namespace {

constexpr int DEFAULT_CASES = 44;
constexpr unsigned DEFAULT_SEED = 33000;
constexpr int CASES_AT_ONCE = 4;

}  // namespace

int main(int argc, char** argv) {
    // Leading options: --reuse-env NAME=VALUE sets a variable for the runs
    // with the reuse only.
    std::vector<std::pair<std::string, std::string>> reuse_env;
    int arg = 1;
    while (arg + 1 < argc && std::string(argv[arg]) == "--reuse-env") {
        const std::string setting = argv[arg + 1];
        const size_t equals = setting.find('=');
        if (equals == std::string::npos || equals == 0) {
            std::fprintf(stderr, "--reuse-env needs NAME=VALUE, not %s\n", setting.c_str());
            return 2;
        }
        reuse_env.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
        arg += 2;
    }
    if (argc - arg < 2) {
        std::fprintf(stderr,
                     "usage: ostrel_sweep_diff [--reuse-env NAME=VALUE ...] OSTREL OSTREL_NOREUSE "
                     "[CASES [FIRST_SEED [keep]]]\n");
        return 2;
    }
    const std::string with_reuse = fs::absolute(argv[arg]).string(), without = fs::absolute(argv[arg + 1]).string();
    const int cases = argc > arg + 2 ? std::atoi(argv[arg + 2]) : DEFAULT_CASES;
    const unsigned first_seed =
        argc > arg + 3 ? static_cast<unsigned>(std::strtoul(argv[arg + 3], nullptr, 10)) : DEFAULT_SEED;
    const bool keep = argc > arg + 4 && std::string(argv[arg + 4]) == "keep";

    char pattern[] = "/tmp/ostrel-sweep-diff-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const fs::path root = pattern;
    int failures = 0;
    // A few cases at a time, each run by both programs side by side.
    struct Running {
        unsigned seed;
        sweep_cases::Case c;
        fs::path base;
        program_runs::Launch reuse, plain;
        pid_t reuse_pid = -1, plain_pid = -1;
    };
    for (int first = 0; first < cases; first += CASES_AT_ONCE) {
        std::vector<Running> batch;
        for (int k = first; k < cases && k < first + CASES_AT_ONCE; ++k) {
            Running r;
            r.seed = first_seed + static_cast<unsigned>(k);
            r.c = sweep_cases::draw(r.seed, k % sweep_cases::SCENARIO_COUNT);
            r.base = root / ("case" + std::to_string(r.seed));
            const fs::path a = r.base / "reuse", b = r.base / "plain";
            try {
                sweep_cases::write(r.c, a);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "seed %u: the database description is refused: %s\n%s", r.seed, e.what(),
                             r.c.db.c_str());
                ++failures;
                continue;
            }
            fs::copy(a, b, fs::copy_options::recursive);
            // Each run's outputs sit beside its drive, whose every file is compared.
            r.reuse = {with_reuse, a, a / "work", a, r.c.args, reuse_env};
            r.plain = {without, b, b / "work", b, r.c.args, {}};
            r.reuse_pid = program_runs::start(r.reuse);
            r.plain_pid = program_runs::start(r.plain);
            batch.push_back(std::move(r));
        }
        for (Running& r : batch) {
            const program_runs::Outcome reuse = program_runs::finish(r.reuse_pid, r.reuse, r.reuse.drive);
            const program_runs::Outcome plain = program_runs::finish(r.plain_pid, r.plain, r.plain.drive);
            const std::string diff = program_runs::compare(reuse, plain);
            if (diff.empty()) {
                if (!keep) fs::remove_all(r.base);
                continue;
            }
            ++failures;
            std::fprintf(stderr, "=== seed %u: the runs differ (kept in %s)\n%s--- arguments:", r.seed, r.base.c_str(),
                         diff.c_str());
            for (const std::string& a : r.c.args) std::fprintf(stderr, " %s", a.c_str());
            std::fprintf(stderr, "\n--- database:\n%s", r.c.db.c_str());
            for (size_t s = 0; s < r.c.scripts.size(); ++s)
                std::fprintf(stderr, "--- s%zu.ost:\n%s", s, r.c.scripts[s].c_str());
        }
    }
    if (failures == 0 && !keep) fs::remove_all(root);
    if (keep) std::printf("cases kept in %s\n", root.c_str());
    std::printf("%d of %d sweep cases differ (seeds %u to %u)\n", failures, cases, first_seed,
                first_seed + static_cast<unsigned>(cases) - 1);
    return failures == 0 ? 0 : 1;
}
