/*
 * Starts the program as a forked child with its outputs sent to files, then waits for it and
 * gathers its status, outputs and every file under a folder; also finds the least limit at which a
 * run finishes and lists where two runs differ. start and finish go in pairs with the same Launch,
 * since finish reads the .out and .err files that start's child wrote under launch.output.
 */
#include "tests/support/program_runs.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/support/testdb.h"

namespace program_runs {

pid_t start(const Launch& launch) {
    const std::string out = launch.output.string() + ".out", err = launch.output.string() + ".err";
    // Everything the child needs is made before the fork.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launch.program.c_str()));
    for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const char* old_asan = std::getenv("ASAN_OPTIONS");
    // Appends to whatever ASAN_OPTIONS the caller already set, so the caller's settings still
    // hold.
    const std::string asan = std::string(old_asan ? old_asan : "") + ":verify_asan_link_order=0";
    std::fflush(nullptr);  // else the child writes what the parent has not yet written into its own output
    pid_t pid = fork();
    if (pid == 0) {
        // The working folder is entered before execv, so a relative program path or argument is
        // resolved from it.
        if (chdir(launch.work.c_str()) != 0) _exit(126);
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr) ||
            !freopen("/dev/null", "r", stdin))
            _exit(126);
        setenv("OSTREL_DRIVE", launch.drive.c_str(), 1);
        setenv("TZ", "UTC", 1);
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        // Launch.env is applied last, so it can override OSTREL_DRIVE, TZ or ASAN_OPTIONS set
        // above.
        for (const auto& [name, value] : launch.env) setenv(name.c_str(), value.c_str(), 1);
        if (launch.address_limit) {
            // Soft and hard limits are both set, so the program cannot raise the limit again.
            const rlimit limit{launch.address_limit, launch.address_limit};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        const rlimit no_core{0, 0};  // a run that aborts leaves no core file to write
        setrlimit(RLIMIT_CORE, &no_core);
        execv(launch.program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

Outcome finish(pid_t pid, const Launch& launch, const fs::path& collect) {
    Outcome o;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    // A run ended by a signal gets 128 plus its number, e.g. SIGSEGV (11) gives 139, as a shell
    // reports it.
    o.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + o.signal;
    o.out = testdb::read_file(launch.output.string() + ".out");
    o.err = testdb::read_file(launch.output.string() + ".err");
    // Paths are keyed relative to collect, so runs made in different folders compare by name.
    for (const auto& e : fs::recursive_directory_iterator(collect))
        if (e.is_regular_file()) o.files[fs::relative(e.path(), collect).string()] = testdb::read_file(e.path().string());
    return o;
}

std::optional<size_t> least_limit(const std::function<bool(size_t)>& finishes, size_t failing, size_t guess,
                                  size_t largest) {
    // good starts above failing: failing 10, guess 4 gives good 11; if 11 fails, bad becomes 11
    // and good 22.
    size_t bad = failing, good = std::max(guess, failing + 1);
    while (!finishes(good)) {
        bad = good;
        good *= 2;
        // The check follows the doubling, so good equal to largest is still tried.
        if (good > largest) return std::nullopt;
    }
    // finishes(bad) is false or assumed false and finishes(good) is true, so good ends as the
    // least limit.
    while (good - bad > 1) {
        const size_t mid = bad + (good - bad) / 2;
        (finishes(mid) ? good : bad) = mid;
    }
    return good;
}

namespace {

// The first line where two texts part.
std::string first_difference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    // Searching from at - 1 keeps a difference just after a newline on its own line: "x\ny"
    // against "x\nz" gives at 2, line_start 2, and the lines "y" and "z".
    size_t line_start = a.rfind('\n', at == 0 ? 0 : at - 1);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    auto line = [&](const std::string& t) {
        size_t end = t.find('\n', line_start);
        return t.substr(line_start, end == std::string::npos ? std::string::npos : end - line_start);
    };
    return "  with reuse:    " + line(a) + "\n  without reuse: " + line(b) + "\n";
}

}  // namespace

std::string compare(const Outcome& reuse, const Outcome& plain) {
    std::string diff;
    if (reuse.rc != plain.rc)
        diff += "exit code " + std::to_string(reuse.rc) + " with reuse, " + std::to_string(plain.rc) + " without\n";
    if (reuse.out != plain.out) diff += "standard output differs:\n" + first_difference(reuse.out, plain.out);
    if (reuse.err != plain.err) diff += "standard error differs:\n" + first_difference(reuse.err, plain.err);
    for (const auto& [name, content] : plain.files) {
        auto other = reuse.files.find(name);
        if (other == reuse.files.end())
            diff += "only without reuse: " + name + "\n";
        else if (other->second != content)
            diff += name + " differs:\n" + first_difference(other->second, content);
    }
    // Files in reuse alone are found only in this second loop.
    for (const auto& [name, content] : reuse.files)
        if (!plain.files.count(name)) diff += "only with reuse: " + name + "\n";
    return diff;
}

}  // namespace program_runs
