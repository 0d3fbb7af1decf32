// measure_run FILE COMMAND [ARG ...]: runs the command (found on PATH like
// the shell finds it) and appends to FILE a line of its wall time in
// microseconds and its peak resident memory in KB ("12345 6789"), as the
// system counts them for that process.  The command's output and exit code
// pass through; the measuring program itself prints nothing.  For
// bench/whole-process.sh.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: measure_run FILE COMMAND [ARG ...]\n");
        return 2;
    }
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return 2;
    clock_gettime(CLOCK_MONOTONIC, &end);
    const long long micros =
        (static_cast<long long>(end.tv_sec) - start.tv_sec) * 1000000 + (end.tv_nsec - start.tv_nsec) / 1000;
    std::FILE* out = std::fopen(argv[1], "a");
    if (!out) return 2;
    std::fprintf(out, "%lld %ld\n", micros, usage.ru_maxrss);
    if (std::fclose(out) != 0) return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
