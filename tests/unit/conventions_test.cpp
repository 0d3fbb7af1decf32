/*
 * Checks the shared numeric conventions: nearest_int rounds halves away from zero and saturates at
 * the int32 limits, days and counts are clamped against fund_db.ndays, and a fresh vector result
 * starts empty. The clamp test sets the global fund_db.ndays itself and puts it back, since every
 * clamp and new vector depends on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "builtins/conventions.h"

namespace {

TEST(NearestInt, RoundsHalfAwayFromZero) {
    struct Case { float in; int32_t out; };
    const Case cases[] = {
        {2.5f, 3}, {-2.5f, -3}, {0.4f, 0}, {-0.4f, 0}, {0.5f, 1}, {-0.5f, -1},
        {3.4f, 3}, {3.7f, 4}, {-3.7f, -4}, {0.0f, 0}, {-0.0f, 0}, {10.0f, 10},
        // 0.49999997f + 0.5 is exact in double, so it stays below 1.
        {0.49999997f, 0},
    };
    // The streamed input is printed with a failure, since one assertion serves every case.
    for (const Case& c : cases) EXPECT_EQ(nearest_int(c.in), c.out) << c.in;
}

TEST(NearestInt, SaturatesInsteadOfOverflowing) {
    EXPECT_EQ(nearest_int(3e9f), INT32_MAX);
    EXPECT_EQ(nearest_int(-3e9f), INT32_MIN);
    // MISSING_VALUE rounds like any value below the range, to INT32_MIN, while NaN gives 0
    // instead.
    EXPECT_EQ(nearest_int(MISSING_VALUE), INT32_MIN);
    EXPECT_EQ(nearest_int(std::numeric_limits<float>::infinity()), INT32_MAX);
    EXPECT_EQ(nearest_int(-std::numeric_limits<float>::infinity()), INT32_MIN);
    EXPECT_EQ(nearest_int(std::nanf("")), 0);
    EXPECT_EQ(nearest_int(2147483520.0f), 2147483520);  // the largest float below 2^31
}

TEST(Conventions, ClampsDaysAndCounts) {
    int32_t saved = fund_db.ndays;
    // With ndays 10 the valid days are 0 to 9, so a day far above INT32_MAX clamps to 9 and any
    // count below 1 rises to 1.
    fund_db.ndays = 10;
    EXPECT_EQ(clamp_day(-5), 0);
    EXPECT_EQ(clamp_day(4), 4);
    EXPECT_EQ(clamp_day(int64_t{INT32_MAX} + 5), 9);
    EXPECT_EQ(clamp_count(0, 7), 1);
    EXPECT_EQ(clamp_count(INT32_MIN, 7), 1);
    EXPECT_EQ(clamp_count(9, 7), 7);
    ExprPtr v = new_vector_result();
    // A first_day equal to ndays marks a vector with no data, which has_no_data then reports.
    EXPECT_EQ(v->first_day, 10);
    EXPECT_EQ(v->values.size(), 10u);
    EXPECT_TRUE(has_no_data(*v));
    EXPECT_EQ(v->name[0], '\0');
    EXPECT_TRUE(is_true_value(0.0f));
    EXPECT_FALSE(is_true_value(MISSING_VALUE));
    fund_db.ndays = saved;
}

}  // namespace
