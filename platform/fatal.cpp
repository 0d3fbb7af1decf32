/*
 * Ends the program by flushing both output streams and throwing ProgramExit; fatal_error first
 * prints the banner and its message.
 */
#include "platform/fatal.h"

#include <cstdarg>
#include <cstdio>

#include "platform/console.h"

void exit_program(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    throw ProgramExit{code};
}

void fatal_error(const char* format, ...) {
    print_error_banner();
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    exit_program(1);
}
