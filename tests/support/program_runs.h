// Runs of the program as a child process for the tests that start it: started in a
// working folder on a drive, with extra environment variables and an
// address-space limit when asked, and what each run left collected and
// compared byte for byte.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace program_runs {

namespace fs = std::filesystem;

struct Launch {
    std::string program;
    fs::path drive;   // OSTREL_DRIVE
    fs::path work;    // the working folder
    fs::path output;  // standard output and error go to output.out and output.err
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // set for this run only
    size_t address_limit = 0;                              // RLIMIT_AS in bytes; 0 for none
};

// What one run left: its outputs and every file under the folder collected.
struct Outcome {
    std::string out, err;
    int rc = -1;      // the exit code, or 128 + the signal that ended the run
    int signal = 0;   // the signal that ended it, 0 when it exited
    std::map<std::string, std::string> files;
};

// Starts the program; the child exits 126 when it cannot set up the run
// and 127 when the program cannot be started.
pid_t start(const Launch& launch);
// Waits for the run and collects its outputs and every file under collect.
Outcome finish(pid_t pid, const Launch& launch, const fs::path& collect);

constexpr size_t MB = size_t{1} << 20;

// The least limit (in whatever unit finishes takes) at which
// finishes(limit) holds, taken to fail at failing and below: the limit
// doubles from guess (at least failing + 1) until it holds, then the
// interval is halved down to one unit.  None when the doubling passes
// largest first.
std::optional<size_t> least_limit(const std::function<bool(size_t)>& finishes, size_t failing, size_t guess,
                                  size_t largest);

// The differences between a run with the reuse and one without, one line or
// two each; empty when they agree in every byte.
std::string compare(const Outcome& reuse, const Outcome& plain);

}  // namespace program_runs
