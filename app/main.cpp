/*
 * Process entry point that hands its arguments to ostrel_main and returns its exit code.
 */
#include "app/entry.h"

int main(int argc, char** argv) { return ostrel_main(argc, argv); }
