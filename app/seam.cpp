#include "app/seam.h"

#include <cstdio>
#include <cstdlib>

void not_available_yet(const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s is not available yet\n", what);
    std::exit(3);
}
