// What the fuzz targets share: a scratch drive holding a small sound database,
// made once per process, and the restoring of it after each input.
//
// Each target is a plain LLVMFuzzerTestOneInput in its own file.  Built with
// -DOSTREL_FUZZ=ON (clang) it links against libFuzzer; in every build it also
// links against replay_main.cpp, which feeds it the files of its corpus folder
// as an ordinary test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fatal.h"

namespace fuzz {

// Creates the drive on the first call: the database description is built
// under a new temporary folder, OSTREL_DRIVE names it, the process works in
// its folder "work", and standard output goes nowhere (the code under test
// prints its reports and messages there).  Returns the drive's host root.
const std::string& drive(const char* description);

// Host path of a path under the drive root ("qm/sig/X.sig").
std::string host_path(const std::string& relative);

// Writes the bytes as a file under the drive root.
void write_file(const std::string& relative, const uint8_t* data, size_t size);

// Puts the drive back as drive() made it: files added since are removed,
// files changed or removed are written again.
void restore_drive();

// Runs code that may end the program; the end is caught like ostrel_main
// catches it.
template <typename F>
void run(F&& code) {
    try {
        code();
    } catch (const ProgramExit&) {
    }
}

// A small database of three table files, funds with distributions and a
// split, a money-market fund, price-series, signal and family files.
extern const char* const kDatabase;

}  // namespace fuzz
