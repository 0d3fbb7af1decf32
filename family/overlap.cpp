#include "family/overlap.h"

#include "app/seam.h"

void print_overlap(const char*, const char*) { not_available_yet("The overlap report (-o)"); }
