// A test database opened into fund_db for the life of the object, and the
// capture of what a call prints on standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "db/fund_database.h"
#include "tests/support/test_drive.h"

// Looking a table fund up builds its prices; the tests that do so wait for the
// price builder and are skipped until it is part of the build.
constexpr bool kPricesCanBeBuilt = false;
#define SKIP_UNTIL_PRICES_CAN_BE_BUILT() \
    if (!kPricesCanBeBuilt) GTEST_SKIP() << "waits for the price builder"

inline std::string printed(const std::function<void()>& call) {
    testing::internal::CaptureStdout();
    call();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

struct OpenDatabase {
    testdb::TestDrive drive;
    std::string opening;  // what the opening printed

    explicit OpenDatabase(const std::string& description) {
        drive.Build(description);
        int rc = 0;
        opening = printed([&] { rc = fund_db.Open(); });
        if (rc != 0) throw std::runtime_error("the test database does not open: " + opening);
    }
    ~OpenDatabase() { fund_db.Close(); }

    std::string bytes_of(const std::string& relative) const {
        std::ifstream in(drive.path(relative), std::ios::binary);
        if (!in) return "<absent>";
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

constexpr const char* kBanner = "\n***********************\n";
