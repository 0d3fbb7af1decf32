#include "platform/out_of_memory.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include <unistd.h>

#include "platform/console.h"
#include "platform/platform.h"

namespace plat {

namespace {

std::terminate_handler earlier_terminate = nullptr;

// True from the start of throw_out_of_memory until its exception object
// exists.  The runtime takes that object with malloc, and failing that from
// an emergency pool that it took with malloc at start-up; when both fail it
// calls std::terminate with no exception in flight, and this tells that
// call apart.
constinit bool making_out_of_memory_exception = false;

// The exception of throw_out_of_memory; that its constructor runs shows that
// the runtime found memory for it.
struct OutOfMemory : std::bad_alloc {
    OutOfMemory() noexcept { making_out_of_memory_exception = false; }
};

// Whether the exception being handled is a std::bad_alloc.  Rethrowing the
// exception in hand takes no memory; std::rethrow_exception takes some, and
// where it finds none it calls std::terminate again.
bool handling_out_of_memory() {
    if (!std::current_exception()) return false;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
    }
    return false;
}

[[noreturn]] void terminate_out_of_memory() {
    if (making_out_of_memory_exception || handling_out_of_memory()) {
        // The program cannot unwind from here: what the destructors would
        // have done for the files being written is done here, and nothing
        // else runs before the exit.
        remove_files_in_progress();
        print_out_of_memory();
        std::fflush(stderr);
        ::_exit(1);
    }
    if (earlier_terminate) earlier_terminate();
    std::abort();
}

}  // namespace

void throw_out_of_memory() {
    making_out_of_memory_exception = true;
    throw OutOfMemory();
}

std::exception_ptr out_of_memory_exception() {
    // Made by a throw, so that memory wanting for the exception object ends
    // the program as in throw_out_of_memory.
    try {
        throw_out_of_memory();
    } catch (const std::bad_alloc&) {
        return std::current_exception();
    }
}

bool give_back_memory() {
    std::new_handler handler = std::get_new_handler();
    if (!handler) return false;
    try {
        handler();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void* allocate_or_null(size_t bytes) {
    for (;;) {
        if (void* p = std::malloc(bytes ? bytes : 1)) return p;
        if (!give_back_memory()) return nullptr;
    }
}

void* reallocate_or_null(void* block, size_t bytes) {
    for (;;) {
        if (void* p = std::realloc(block, bytes ? bytes : 1)) return p;
        if (!give_back_memory()) return nullptr;
    }
}

void print_out_of_memory() {
    print_error_banner();
    std::fputs("Out of memory\n", stdout);
    std::fflush(stdout);
}

void install_out_of_memory_terminate() {
    std::terminate_handler current = std::get_terminate();
    if (current == terminate_out_of_memory) return;
    earlier_terminate = current;
    std::set_terminate(terminate_out_of_memory);
}

}  // namespace plat
