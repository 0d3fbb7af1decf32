// mkdb DESCRIPTION DRIVE_ROOT: writes the database a description names.
#include <cstdio>
#include <exception>

#include "tests/support/testdb.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkdb DESCRIPTION DRIVE_ROOT\n");
        return 2;
    }
    try {
        testdb::build_from_description(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
