// A fixture for the tests of the wide passes (the price steps, the rank-code
// passes, the indicators): each of its tests runs once at every vector level,
// with the ceiling of all those passes set to that level, and says in the log
// which level it ran at; a level the processor lacks is skipped with that
// reason, so a log tells whether the widest steps were exercised.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "platform/cpu_width.h"

namespace plat {
// The level by its name in test names and messages.
inline void PrintTo(VectorLevel level, std::ostream* os) { *os << vector_level_name(level); }
}  // namespace plat

class AtEveryVectorLevel : public testing::TestWithParam<plat::VectorLevel> {
protected:
    void SetUp() override {
        const plat::VectorLevel level = GetParam();
        const char* name = plat::vector_level_name(level);
        RecordProperty("vector_level", name);
        if (level > plat::processor_vector_level())
            GTEST_SKIP() << "not run at " << name << ": the processor offers "
                         << plat::vector_level_name(plat::processor_vector_level()) << " at most";
        before_ = plat::set_vector_ceiling(level);
        capped_ = true;
        std::printf("The wide passes run at %s\n", name);
        std::fflush(stdout);
    }
    void TearDown() override {
        if (capped_) plat::set_vector_ceiling(before_);
    }

private:
    plat::VectorLevel before_ = plat::VectorLevel::Avx512;
    bool capped_ = false;
};

inline std::string vector_level_test_name(const testing::TestParamInfo<plat::VectorLevel>& info) {
    switch (info.param) {
        case plat::VectorLevel::Avx512: return "AVX512";
        case plat::VectorLevel::Avx2: return "AVX2";
        case plat::VectorLevel::Plain: break;
    }
    return "plain";
}

// Runs the tests of fixture, a class derived from AtEveryVectorLevel, at
// every level.
#define INSTANTIATE_AT_EVERY_VECTOR_LEVEL(fixture)                                                 \
    INSTANTIATE_TEST_SUITE_P(VectorLevels, fixture, testing::ValuesIn(plat::VECTOR_LEVELS), \
                             vector_level_test_name)
