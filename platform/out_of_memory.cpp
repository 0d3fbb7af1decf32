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

bool is_out_of_memory(const std::exception_ptr& e) {
    if (!e) return false;
    try {
        std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
    }
    return false;
}

[[noreturn]] void terminate_out_of_memory() {
    if (is_out_of_memory(std::current_exception())) {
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
