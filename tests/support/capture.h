// Standard output of the code under test, for unit tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/exit_capture.h"

namespace testdb {

// Collects what is printed on standard output while the object lives.
class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
    }
    ~StdoutCapture() {
        if (!done_) Text();
    }
    std::string Text() {
        std::fflush(stdout);
        done_ = true;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool done_ = false;
};

// In a death test's child: standard output goes where standard error goes,
// so the death test's matcher sees the messages.
inline void stdout_to_stderr() {
    std::fflush(stdout);
    ::dup2(2, 1);
}

}  // namespace testdb

// The statements end the program with exit code 1 after printing exactly the
// expected text on standard output.
#define EXPECT_FATAL_OUTPUT(expected, ...)                                  \
    EXPECT_EXIT(::testdb::as_program([&] {                                  \
                    ::testdb::stdout_to_stderr();                           \
                    __VA_ARGS__;                                            \
                }),                                                         \
        ::testing::ExitedWithCode(1), ::testing::Eq(std::string(expected)))
