// Runs a piece of code in a child process and reports how it ended: its exit
// code and what it wrote on standard output and standard error.  For code
// that ends the program (fatal messages, seams): a ProgramExit that reaches
// the top of the child ends it with its code, as ostrel_main would.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/fatal.h"

namespace testdb {

struct ExitResult {
    int code = -1;    // the exit code; RETURNED when the code came back
    std::string out;  // standard output
    std::string err;  // standard error
};

constexpr int RETURNED = 99;

inline std::string drain(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

// Runs code as ostrel_main does: a ProgramExit ends the process with its code.
// For the statement of a death test.
inline void as_program(const std::function<void()>& code) {
    try {
        code();
    } catch (const ProgramExit& stop) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::exit(stop.code);
    }
}

inline ExitResult run_to_exit(const std::function<void()>& code) {
    std::fflush(stdout);
    std::fflush(stderr);
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        try {
            code();
        } catch (const ProgramExit& stop) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::_exit(stop.code);
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(RETURNED);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ExitResult r;
    r.out = drain(out_pipe[0]);  // outputs are small: no pipe fills up
    r.err = drain(err_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

}  // namespace testdb
