// The last resort of memory that runs out, with the C++ runtime's emergency
// exception pool empty: this driver's own malloc fails every call before
// main, as an address-space limit that leaves the loader just room enough
// does, so the runtime starts without its pool, and each case makes every
// later call fail from a point of its own.  Each case runs in a child
// process with the last resort installed and standard output buffered, and
// must end with what it printed before, the error banner and "Out of
// memory", exit code 1 and nothing on standard error:
//   - a std::bad_alloc thrown once memory has run out, whose exception the
//     runtime cannot make;
//   - a std::bad_alloc made while memory remained that leaves a function
//     that may not throw after memory ran out (telling it apart must take no
//     memory: the runtime cannot make a rethrow either).
// And a std::terminate with no exception in flight, after a std::bad_alloc
// that was thrown and caught, must still end as the runtime ends it, by
// SIGABRT without the message.
//
// usage: empty_pool
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "platform/out_of_memory.h"

// The address checker keeps an allocator of its own, which these would
// stand in front of.
#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_ADDRESS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_ADDRESS_CHECKED 1
#endif
#endif

namespace {
constinit bool memory_wanting = true;  // until main begins
}  // namespace

#ifndef OSTREL_ADDRESS_CHECKED
extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t count, size_t n);
void* __libc_realloc(void* block, size_t n);
void __libc_free(void* block);
}

// The C library's allocator, failing while memory_wanting holds.  These
// stand in for the C library's own in every library of the process.
extern "C" void* malloc(size_t n) { return memory_wanting ? nullptr : __libc_malloc(n); }
extern "C" void* calloc(size_t count, size_t n) { return memory_wanting ? nullptr : __libc_calloc(count, n); }
extern "C" void* realloc(void* block, size_t n) { return memory_wanting ? nullptr : __libc_realloc(block, n); }
extern "C" void free(void* block) { __libc_free(block); }
#endif

namespace {

// Nothing of the driver allocates before main.
constexpr std::string_view BEFORE = "printed before";
constexpr std::string_view TAIL = "\n***********************\nOut of memory\n";

// Runs out of memory as soon as it is made.
struct LastBadAlloc : std::bad_alloc {
    LastBadAlloc() noexcept { memory_wanting = true; }
};

void throw_once_memory_is_out() {
    memory_wanting = true;
    plat::throw_out_of_memory();
}
[[noreturn]] void throw_last_bad_alloc() { throw LastBadAlloc(); }
void bad_alloc_leaves_noexcept() noexcept { throw_last_bad_alloc(); }
void terminate_after_caught_bad_alloc() {
    try {
        plat::throw_out_of_memory();
    } catch (const std::bad_alloc&) {
    }
    std::terminate();
}

struct Case {
    const char* what;
    void (*body)();
    bool out_of_memory;
};
const Case CASES[] = {
    {"a std::bad_alloc whose exception cannot be made", throw_once_memory_is_out, true},
    {"a std::bad_alloc that leaves a function that may not throw", bad_alloc_leaves_noexcept, true},
    {"std::terminate with no exception in flight", terminate_after_caught_bad_alloc, false},
};

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

}  // namespace

int main() {
    memory_wanting = false;
#ifdef OSTREL_ADDRESS_CHECKED
    std::printf("skipped: the address checker keeps its own allocator\n");
    return 77;
#endif
    int failures = 0;
    for (const Case& c : CASES) {
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) return 2;
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
            plat::install_out_of_memory_terminate();
            std::fputs(BEFORE.data(), stdout);  // stays in the buffer of standard output
            c.body();
            std::_Exit(0);
        }
        ::close(out[1]);
        ::close(err[1]);
        const std::string printed = read_all(out[0]), errors = read_all(err[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        std::string wrong;
        if (c.out_of_memory && (signal != 0 || code != 1 || printed != std::string(BEFORE) + std::string(TAIL) || !errors.empty()))
            wrong = "does not end with \"Out of memory\" and exit code 1";
        else if (!c.out_of_memory && (signal != SIGABRT || printed.find("Out of memory") != std::string::npos))
            wrong = "is taken for memory that ran out";
        if (!wrong.empty()) {
            ++failures;
            std::printf("%s: %s\n--- exit %d, signal %d, standard output:\n%s\n--- standard error:\n%s\n", c.what,
                        wrong.c_str(), code, signal, printed.c_str(), errors.c_str());
        }
    }
    std::printf("%d of %zu cases as they should be\n", static_cast<int>(std::size(CASES)) - failures, std::size(CASES));
    return failures == 0 ? 0 : 1;
}
