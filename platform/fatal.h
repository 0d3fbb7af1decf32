// The one way the program ends before its last argument.  Each of these
// unwinds to ostrel_main by throwing ProgramExit, so that every destructor on
// the way runs (an atomic file being written removes its temporary, owned
// values are freed), and ostrel_main returns the exit code.
#pragma once

// Thrown by the calls below; caught only by ostrel_main (and by tests that
// drive code which may end the program).
struct ProgramExit {
    int code;
};

// Flushes standard output and ends the program with the exit code.
[[noreturn]] void exit_program(int code);

// Prints the error banner, then the message formatted like printf on standard
// output, and ends the program with exit code 1.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
