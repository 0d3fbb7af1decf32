/*
 * Ends the program with exit code 3 after naming the unavailable feature on standard error.
 */
#include "app/seam.h"

#include <cstdio>

#include "app/fatal.h"

void not_available_yet(const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s is not available yet\n", what);
    exit_program(3);
}
