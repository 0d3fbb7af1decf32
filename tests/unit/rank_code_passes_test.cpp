// The passes over a day's rank codes give the same answers at every vector
// level the processor offers as a plain loop does, also at the ends of the number range
// and for rows whose length is no multiple of a step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "family/rank_code_passes.h"
#include "tests/unit/vector_levels.h"
#include "values/expr.h"

namespace {

int32_t count_below_ref(const std::vector<int64_t>& c, int64_t x) {
    int32_t k = 0;
    for (int64_t v : c) k += v < x;
    return k;
}
int64_t next_above_ref(const std::vector<int64_t>& c, int64_t x) {
    int64_t best = INT64_MAX;
    for (int64_t v : c)
        if (v > x && v < best) best = v;
    return best;
}
int64_t next_below_ref(const std::vector<int64_t>& c, int64_t x) {
    int64_t best = INT64_MIN;
    for (int64_t v : c)
        if (v < x && v > best) best = v;
    return best;
}

class RankCodePasses : public AtEveryVectorLevel {};

TEST_P(RankCodePasses, CountAndNeighboursMatchAPlainLoop) {
    std::mt19937_64 rng(20261216);
    const int64_t ends[] = {INT64_MIN, INT64_MIN + 1, -1, 0, 1, INT64_MAX - 1, INT64_MAX};
    for (int32_t n = 0; n <= 41; ++n) {
        for (int round = 0; round < 20; ++round) {
            std::vector<int64_t> codes(static_cast<size_t>(n));
            for (int64_t& v : codes) {
                // Now and then an end of the range or a small number, so that
                // equal codes and the extremes come up.
                const uint64_t pick = rng() % 8;
                v = pick == 0 ? ends[rng() % 7] : pick == 1 ? static_cast<int64_t>(rng() % 5) - 2 : static_cast<int64_t>(rng());
            }
            std::vector<int64_t> probes(ends, ends + 7);
            for (int64_t v : codes) probes.push_back(v);
            probes.push_back(static_cast<int64_t>(rng()));
            for (int64_t x : probes) {
                const std::string what = "n " + std::to_string(n) + ", x " + std::to_string(x);
                EXPECT_EQ(count_below(codes.data(), n, x), count_below_ref(codes, x)) << what;
                EXPECT_EQ(next_above(codes.data(), n, x), next_above_ref(codes, x)) << what;
                EXPECT_EQ(next_below(codes.data(), n, x), next_below_ref(codes, x)) << what;
            }
        }
    }
}

TEST_P(RankCodePasses, DayRowCodesMatchTheCodeOfEachMember) {
    std::mt19937 rng(1216);
    const float inf = std::numeric_limits<float>::infinity();
    const float keys[] = {0.0f, -0.0f, 1.5f, -1.5f, inf, -inf, std::nanf(""), -std::nanf(""), FILL_VALUE,
                          MISSING_VALUE, 1e-40f, -1e-40f, std::numeric_limits<float>::max()};
    const int32_t date = 40000;
    for (int32_t n = 0; n <= 40; ++n) {
        std::vector<float> key(static_cast<size_t>(n));
        std::vector<int32_t> first(static_cast<size_t>(n));
        for (int32_t m = 0; m < n; ++m) {
            key[static_cast<size_t>(m)] = rng() % 3 == 0 ? keys[rng() % 13] : static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 7.0f;
            first[static_cast<size_t>(m)] = date - 2 + static_cast<int32_t>(rng() % 5);
        }
        std::vector<int64_t> out(static_cast<size_t>(n) + 1, 12345);
        if (!day_row_codes(key.data(), first.data(), n, date, out.data())) {
            // Only the widest step writes a row; narrower ones leave it to the caller.
            EXPECT_NE(GetParam(), plat::VectorLevel::Avx512) << "no row written at AVX-512";
            EXPECT_EQ(out[0], 12345);
            continue;
        }
        EXPECT_EQ(GetParam(), plat::VectorLevel::Avx512) << "a row written at " << plat::vector_level_name(GetParam());
        for (int32_t m = 0; m < n; ++m) {
            const size_t i = static_cast<size_t>(m);
            const float k = first[i] >= date ? FILL_VALUE : key[i];
            EXPECT_EQ(out[i], signed_rank_code(k, m)) << "n " << n << ", member " << m << ", key " << key[i];
        }
        EXPECT_EQ(out[static_cast<size_t>(n)], 12345) << "n " << n << ": written past the row";
    }
}

INSTANTIATE_AT_EVERY_VECTOR_LEVEL(RankCodePasses);

}  // namespace
