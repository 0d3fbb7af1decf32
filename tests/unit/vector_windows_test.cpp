/*
 * Checks the window, shift, first/last and edit built-ins on short vectors: each test builds its
 * inputs with the testvec helpers and compares the rendered days from shown. VectorWindows works
 * over 5 days and VectorEdit over 8, both set through days(); the randomized test raises
 * fund_db.ndays to 400 itself. The expectations fix several behaviours: how lengths, counts and
 * days are rounded or truncated, how missing, negative, not-a-number and huge arguments are
 * treated, and that a result with no days has first_day at or past the day count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "builtins/builtin_handlers.h"
#include "builtins/conventions.h"
#include "tests/support/vector_fixture.h"

namespace {

using namespace testvec;

constexpr float M = MISSING_VALUE;

class VectorWindows : public VectorTest {
protected:
    int32_t days() const override { return 5; }
};

TEST_F(VectorWindows, FixedWindows) {
    const std::vector<float> v = {1, 5, 2, 3, 1};
    // Worked example for length 3 over 1 5 2 3 1: day 2 takes max(1,5,2)=5, and day 4 takes
    // max(2,3,1)=3.
    EXPECT_EQ(shown(*builtin_max_window(*vec(v), *num(3))), "1 5 5 5 3");
    EXPECT_EQ(shown(*builtin_min_window(*vec(v), *num(3))), "1 1 1 2 1");
    // Windows shorter than a day are one day long.
    for (float n : {0.4f, -2.0f, 0.0f, 1.0f, -1e30f, std::nanf("")}) {
        EXPECT_EQ(shown(*builtin_max_window(*vec(v), *num(n))), "1 5 2 3 1") << n;
        EXPECT_EQ(shown(*builtin_min_window(*vec(v), *num(n))), "1 5 2 3 1") << n;
    }
    // A window never reaches before the first day, however long.
    ExprPtr late = builtin_max_window(*vec({9, 9, 2, 1, 3}, 2), *num(1e30f));
    EXPECT_EQ(late->first_day, 2);
    EXPECT_EQ(shown(*late), "2 2 3");
    // A missing fixed length yields an empty result (first_day equal to the 5-day count), whereas
    // a missing per-day length gives a one-day window.
    EXPECT_EQ(builtin_max_window(*vec(v), *num(M))->first_day, 5);
    EXPECT_EQ(builtin_min_window(*vec(v, 5), *num(2))->first_day, 5);
}

// The fixed window is rounded, the per-day window truncated.
TEST_F(VectorWindows, RoundingVersusTruncationOfWindowLengths) {
    const std::vector<float> v = {9, 1, 2, 3, 4};
    // 3.7 rounds to 4, so day 3 still sees the 9 on day 0; the per-day form truncates it to 3, so
    // day 3 spans days 1..3 and gives 3.
    EXPECT_EQ(shown(*builtin_max_window(*vec(v), *num(3.7f))), "9 9 9 9 4");
    EXPECT_EQ(shown(*builtin_max_vwindow(*vec(v), *flat(3.7f))), "9 9 9 3 4");
    EXPECT_EQ(shown(*builtin_max_window(*vec(v), *num(3.4f))), "9 9 9 3 4");
    // 2.5 rounds up to 3, so day 4 spans days 2..4 and gives 2; the per-day 2.99 truncates to 2
    // and gives min(3,4)=3 on day 4.
    EXPECT_EQ(shown(*builtin_min_window(*vec(v), *num(2.5f))), "9 1 1 1 2");
    EXPECT_EQ(shown(*builtin_min_vwindow(*vec(v), *flat(2.99f))), "9 1 1 2 3");
}

TEST_F(VectorWindows, PerDayWindowEdges) {
    const std::vector<float> v = {1, 5, 2, 3, 1};
    EXPECT_EQ(shown(*builtin_max_vwindow(*vec(v), *flat(0.9f))), "1 5 2 3 1");
    // Missing, negative, not-a-number and huge lengths: tested before they are
    // converted; the first three give one day, the last the whole history.
    EXPECT_EQ(shown(*builtin_max_vwindow(*vec(v), *vec({M, -4, std::nanf(""), 1e30f, 2}))), "1 5 2 5 3");
    EXPECT_EQ(shown(*builtin_min_vwindow(*vec(v), *vec({M, 3e9f, -3e9f, INFINITY, 2}))), "1 1 2 1 1");
    // Before the lengths' first day the window is one day.
    EXPECT_EQ(shown(*builtin_max_vwindow(*vec(v), *vec({3, 3, 3, 3, 3}, 3))), "1 5 2 5 3");
    // The data start on day 3, so a 5-day window on day 4 spans only days 3 and 4 and gives
    // min(3,1)=1.
    ExprPtr late = builtin_min_vwindow(*vec(v, 3), *flat(5));
    EXPECT_EQ(late->first_day, 3);
    EXPECT_EQ(shown(*late), "3 1");
    EXPECT_EQ(builtin_max_vwindow(*vec(v, 5), *flat(2))->first_day, 5);
}

// The carried extreme gives what a scan of every window gives, also with
// repeated values, signed zeros and values that are not numbers.
TEST_F(VectorWindows, CarriedExtremeMatchesAScanOfEveryWindow) {
    // Overrides the fixture's 5 days so that the 400-value vector fits the day count.
    fund_db.ndays = 400;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(0, 9);
    std::vector<float> v(400);
    for (float& x : v) {
        int k = pick(rng);
        // Three values in ten are NaN, -0 or +0 and the rest are integers 0 to 9, so ties and
        // equal signed zeros are frequent.
        x = k == 0 ? std::nanf("") : k == 1 ? -0.0f : k == 2 ? 0.0f : static_cast<float>(pick(rng));
    }
    // Comparing bit patterns makes -0 and +0 differ and lets NaN match NaN, so the result must
    // pick the very element the scan below picks.
    auto bits = [](float x) { uint32_t b; std::memcpy(&b, &x, 4); return b; };
    for (int w : {1, 2, 3, 7, 40}) {
        for (int32_t f : {0, 13}) {
            ExprPtr mx = builtin_max_window(*vec(v, f), *num(static_cast<float>(w)));
            ExprPtr mn = builtin_min_window(*vec(v, f), *num(static_cast<float>(w)));
            for (int32_t i = f; i < 400; ++i) {
                // The reference window starts at i - w + 1 but never before the data's first day
                // f.
                int32_t lo = i - w + 1 > f ? i - w + 1 : f;
                float hi = v[lo], low = v[lo];
                for (int32_t j = lo + 1; j <= i; ++j) {
                    // With these strict comparisons the first value of a window wins among equals,
                    // and a NaN is kept only when it opens the window, because every comparison
                    // with NaN is false.
                    if (v[j] > hi) hi = v[j];
                    if (v[j] < low) low = v[j];
                }
                ASSERT_EQ(bits(mx->values[i]), bits(hi)) << "max w=" << w << " f=" << f << " day " << i;
                ASSERT_EQ(bits(mn->values[i]), bits(low)) << "min w=" << w << " f=" << f << " day " << i;
            }
        }
    }
}

TEST_F(VectorWindows, Shift) {
    const std::vector<float> v = {1, 2, 3, 4, 5};
    // A positive count moves the data later: 1 2 3 now sit on days 2..4, and the first two days
    // hold no data.
    ExprPtr later = builtin_shift(*vec(v), *num(2));
    EXPECT_EQ(later->first_day, 2);
    EXPECT_EQ(shown(*later), "1 2 3");
    ExprPtr earlier = builtin_shift(*vec(v), *num(-2));
    EXPECT_EQ(earlier->first_day, 0);
    EXPECT_EQ(shown(*earlier), "3 4 5 5 5");  // the tail repeats the last value
    // The data on days 3 and 4 (4, 5) move to days 1 and 2; days 3 and 4 then repeat 5.
    ExprPtr from3 = builtin_shift(*vec(v, 3), *num(-1.5f));  // rounds to -2
    EXPECT_EQ(from3->first_day, 1);
    EXPECT_EQ(shown(*from3), "4 5 5 5");
    EXPECT_EQ(shown(*builtin_shift(*vec(v, 3), *num(-10))), "5 5 5 5 5");
    EXPECT_EQ(shown(*builtin_shift(*vec(v, 1), *num(0.4f))), "2 3 4 5");
    // Moving data from day 1 four days later puts them past day 4 and leaves nothing; only a
    // first_day at or past the day count is required.
    EXPECT_GE(builtin_shift(*vec(v, 1), *num(4))->first_day, 5);
    // Empty stays empty, whatever the count; huge counts do not overflow.
    for (float n : {0.0f, 2.0f, -2.0f, 1e30f, -1e30f, 3e9f, -3e9f}) {
        EXPECT_GE(builtin_shift(*vec(v, 5), *num(n))->first_day, 5) << n;
    }
    EXPECT_GE(builtin_shift(*vec(v, 4), *num(1e30f))->first_day, 5);
    ExprPtr far = builtin_shift(*vec(v, 4), *num(-1e30f));
    EXPECT_EQ(far->first_day, 0);
    EXPECT_EQ(shown(*far), "5 5 5 5 5");
    // A missing count gives an empty result rather than an unshifted copy.
    EXPECT_EQ(builtin_shift(*vec(v), *num(M))->first_day, 5);
}

TEST_F(VectorWindows, FirstAndLast) {
    const std::vector<float> v = {1, 2, 3, 4, 5};
    EXPECT_EQ(builtin_first(*vec(v, 2))->value, 3.0f);
    EXPECT_EQ(builtin_last(*vec(v, 2))->value, 5.0f);
    EXPECT_EQ(builtin_first(*vec(v, 4))->value, 5.0f);
    EXPECT_EQ(builtin_last(*vec(v, 4))->value, 5.0f);
    // With no data days, both give the missing marker as a Scalar.
    EXPECT_EQ(builtin_first(*vec(v, 5))->value, M);
    EXPECT_EQ(builtin_last(*vec(v, 5))->value, M);
    EXPECT_EQ(builtin_last(*vec(v, 5))->type, SCALAR);
}

class VectorEdit : public VectorTest {
protected:
    int32_t days() const override { return 8; }
};

TEST_F(VectorEdit, RangesAndDays) {
    const std::vector<float> v = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case { const char* what; ExprPtr result; int32_t first_day; const char* days; };
    // Traced cases: for "rounded ends", 1.5 and 2.4 both become day 2; for "range before the
    // data", days 1..5 get 4, covering the range and the gap up to the data on day 6; for "input
    // past the end", the data start on day 9, beyond the 8 days, so the result spans only days
    // 5..7.
    const Case cases[] = {
        {"range", builtin_edit_vector_range(*vec(v), *num(2), *num(4), *num(0)), 0, "1 2 0 0 0 6 7 8"},
        {"reversed ends", builtin_edit_vector_range(*vec(v), *num(4), *num(2), *num(0)), 0, "1 2 0 0 0 6 7 8"},
        {"rounded ends", builtin_edit_vector_range(*vec(v), *num(1.5f), *num(2.4f), *num(9)), 0, "1 2 9 4 5 6 7 8"},
        {"one day", builtin_edit_vector_day(*vec(v), *num(3), *num(-1)), 0, "1 2 3 -1 5 6 7 8"},
        {"after the last day", builtin_edit_vector_day(*vec(v), *num(50), *num(0)), 0, "1 2 3 4 5 6 7 0"},
        {"range past the end", builtin_edit_vector_range(*vec(v), *num(6), *num(1e30f), *num(0)), 0,
         "1 2 3 4 5 6 0 0"},
        // Before the data: the vector grows back to the day, the gap filled.
        {"day before the data", builtin_edit_vector_day(*vec(v, 5), *num(2), *num(0)), 2, "0 0 0 6 7 8"},
        {"range before the data", builtin_edit_vector_range(*vec(v, 6), *num(1), *num(2), *num(4)), 1,
         "4 4 4 4 4 7 8"},
        {"range over the start", builtin_edit_vector_range(*vec(v, 4), *num(3), *num(5), *num(0)), 3,
         "0 0 0 7 8"},
        // Days below 0 are limited to day 0.
        {"negative day", builtin_edit_vector_day(*vec(v, 2), *num(-3), *num(0)), 0, "0 0 3 4 5 6 7 8"},
        {"negative range", builtin_edit_vector_range(*vec(v), *num(-9), *num(-1e30f), *num(0)), 0,
         "0 2 3 4 5 6 7 8"},
        // Data that start beyond the history: the fill stops at its end.
        {"input past the end", builtin_edit_vector_day(*vec(v, 9), *num(5), *num(1)), 5, "1 1 1"},
        {"empty input", builtin_edit_vector_day(*vec(v, 8), *num(7), *num(3)), 7, "3"},
        // Missing day or value: an unchanged copy.
        {"missing value", builtin_edit_vector_day(*vec(v, 1), *num(3), *num(M)), 1, "2 3 4 5 6 7 8"},
        {"missing day", builtin_edit_vector_day(*vec(v, 1), *num(M), *num(0)), 1, "2 3 4 5 6 7 8"},
        {"missing end", builtin_edit_vector_range(*vec(v, 1), *num(2), *num(M), *num(0)), 1, "2 3 4 5 6 7 8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result->type, VECTOR) << c.what;
        EXPECT_EQ(c.result->first_day, c.first_day) << c.what;
        EXPECT_EQ(shown(*c.result), c.days) << c.what;
    }
}

TEST_F(VectorEdit, ResultIsAnUnnamedCopy) {
    ExprPtr v = vec({1, 2, 3, 4, 5, 6, 7, 8});
    v->set_name("X");
    v->set_description("described");
    // Editing day 0 of a named vector must return a new vector with an empty name and description,
    // and must leave the input's values as they were.
    ExprPtr r = builtin_edit_vector_day(*v, *num(0), *num(9));
    EXPECT_STREQ(r->name, "");
    EXPECT_STREQ(r->description, "");
    EXPECT_EQ(shown(*r), "9 2 3 4 5 6 7 8");
    EXPECT_EQ(shown(*v), "1 2 3 4 5 6 7 8");
}

}  // namespace
