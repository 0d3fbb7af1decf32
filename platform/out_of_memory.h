// Memory that cannot be had.  A std::bad_alloc that no place reports itself
// unwinds to the program entry, which prints the error banner and "Out of
// memory" and ends the program with exit code 1; so does the last resort
// below when such an exception meets std::terminate instead.  The C library
// and the generated lexer and parser allocate with malloc, which knows no new
// handler: the calls here give them the same second chance that operator new
// has.
#pragma once

#include <cstddef>
#include <exception>

namespace plat {

// Throws std::bad_alloc, as every place that finds memory wanting does.
// Where the runtime cannot take even the exception object (it found no
// memory for its emergency pool at start-up, as under a tight address-space
// limit), the program ends as install_out_of_memory_terminate's last resort
// ends it, though no exception is in flight.
[[noreturn]] void throw_out_of_memory();
// The std::bad_alloc of throw_out_of_memory, held to be rethrown later.
std::exception_ptr out_of_memory_exception();

// Lets the installed new handler give back memory that the program only
// keeps, as operator new does after a failed allocation.  False when there is
// nothing more to give back (no handler, or the handler threw std::bad_alloc).
bool give_back_memory();

// malloc and realloc, tried again after each give_back_memory that helped;
// null when the memory cannot be had.
void* allocate_or_null(size_t bytes);
void* reallocate_or_null(void* block, size_t bytes);

// The error banner and "Out of memory\n" on standard output, which is then
// flushed.  Needs no memory of its own: the texts are fixed, and standard
// output writes unbuffered when its buffer cannot be had.
void print_out_of_memory();

// Makes a std::bad_alloc that reaches std::terminate (an exception leaving a
// function that may not throw, or a throw_out_of_memory whose exception
// cannot be made) end the program as one that reaches the entry does: it
// removes the temporaries of the files being written, prints
// print_out_of_memory's lines and exits with code 1 at once.  Any other cause
// of std::terminate goes to the handler that was installed before.
void install_out_of_memory_terminate();

}  // namespace plat
