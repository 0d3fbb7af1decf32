// measure_run [-T] FILE COMMAND [ARG ...]: runs the command (found on PATH
// like the shell finds it) and appends to FILE a line of its wall time in
// microseconds, its peak resident memory in KB, its CPU time (user plus
// system) in microseconds and its page faults (minor plus major), as the
// system counts them for that process ("12345 6789 11111 222").  With -T the
// child runs with transparent huge pages switched off
// (prctl(PR_SET_THP_DISABLE)), which the command inherits.  The command's
// output and exit code pass through; the measuring program itself prints
// nothing.  For bench/whole-process.sh (the first two fields) and
// bench/sweep-census.sh.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

long long micros_of(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; }

}  // namespace

int main(int argc, char** argv) {
    bool no_huge_pages = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "-T") == 0) {
        no_huge_pages = true;
        first = 2;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: measure_run [-T] FILE COMMAND [ARG ...]\n");
        return 2;
    }
    const char* file = argv[first];
    char** command = argv + first + 1;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        // Kept across exec: the command starts with huge pages already off.
        if (no_huge_pages && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) _exit(126);
        execvp(command[0], command);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return 2;
    clock_gettime(CLOCK_MONOTONIC, &end);
    const long long micros =
        (static_cast<long long>(end.tv_sec) - start.tv_sec) * 1000000 + (end.tv_nsec - start.tv_nsec) / 1000;
    const long long cpu = micros_of(usage.ru_utime) + micros_of(usage.ru_stime);
    std::FILE* out = std::fopen(file, "a");
    if (!out) return 2;
    std::fprintf(out, "%lld %ld %lld %ld\n", micros, usage.ru_maxrss, cpu, usage.ru_minflt + usage.ru_majflt);
    if (std::fclose(out) != 0) return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
