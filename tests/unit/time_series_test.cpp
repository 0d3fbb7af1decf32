/*
 * Tests the time-series built-ins on a 12-day history. vec builds an input Vector from values and
 * a first day, num builds a Scalar, and shown prints a result from its first_day on. Each built-in
 * returns a fresh unnamed Vector whose first_day marks where its output starts. Reference values
 * pin exact output, and smaller tests cover short and empty inputs, missing scalars and
 * meaningless day counts. A brute-force loop checks that Stdev and Lreg match a per-day sum bit
 * for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <functional>
#include <limits>

#include "builtins/builtin_handlers.h"
#include "builtins/conventions.h"
#include "tests/support/vector_fixture.h"

namespace {

using namespace testvec;

// P and Q move together so Corv has something to correlate.
const std::vector<float> P = {10, 10.5f, 10.2f, 10.8f, 11.1f, 10.9f, 11.4f, 11.0f, 11.6f, 12.0f, 11.8f, 12.3f};
const std::vector<float> Q = {50, 50.4f, 50.1f, 50.9f, 51.3f, 51.0f, 51.2f, 51.9f, 52.4f, 52.1f, 52.8f, 53.5f};
// PER gives the variable-period Ema and Emaz a period for each day, including a fractional 2.5 on
// day 4.
const std::vector<float> PER = {2, 2, 3, 3, 2.5f, 4, 4, 1, 5, 5, 3, 2};
// P with a zero on day 2: the change of day 3 cannot be formed.
const std::vector<float> Z = {10, 10.5f, 0, 10.8f, 11.1f, 10.9f, 11.4f, 11.0f, 11.6f, 12.0f, 11.8f, 12.3f};

// One reference case: a label for failures, the call, the expected first day and the expected text
// of every day from it.
struct Reference {
    const char* what;
    std::function<ExprPtr()> run;
    int32_t first_day;
    const char* days;  // "%.7g" of every day from first_day
};

class TimeSeries : public VectorTest {};

// Reference values worked out apart from this code, with every float step
// rounded to 32 bits and every double step kept in double.
TEST_F(TimeSeries, ReferenceValues) {
    // Ema weighs each day by 2/(period+1): with period 3 that is 0.5, so 10 is followed by 10 +
    // 0.5 × 0.5 = 10.25. Emaz starts its average from zero, giving 0.5 × 10 = 5 on day 0. A
    // fractional period acts differently by built-in: Sma(P,3.4) equals Sma(P,3), while Ema(P,3.4)
    // uses 2/4.4. Roc and Rsi start one day after their input, and Ema(P@4,PER@6) starts at the
    // later of its two inputs.
    const Reference cases[] = {
        {"Lreg(P,4)", [] { return builtin_lreg(*vec(P), *num(4)); }, 0,
         "10 10.5 10.33333 10.69 11.01 11.11 11.28999 11.12999 11.48 11.86 12.02 12.21"},
        {"Lreg(P@4,3)", [] { return builtin_lreg(*vec(P, 4), *num(3)); }, 4,
         "11.1 10.9 11.28332 11.15 11.43333 12.03333 11.89999 12.18333"},
        {"Roc(P,3)", [] { return builtin_roc(*vec(P), *num(3)); }, 1,
         "0.05 0.01999998 0.08000002 0.05714289 0.06862743 0.0555555 -0.009009043 0.06422026 0.05263161 "
         "0.07272729 0.06034481"},
        {"Roc(P@4,5)", [] { return builtin_roc(*vec(P, 4), *num(5)); }, 5,
         "-0.01801809 0.02702696 -0.009009043 0.04504504 0.08108104 0.08256886 0.07894742"},
        {"Ema(P,3)", [] { return builtin_ema(*vec(P), *num(3)); }, 0,
         "10 10.25 10.225 10.5125 10.80625 10.85312 11.12656 11.06328 11.33164 11.66582 11.73291 12.01645"},
        {"Ema(P,3.4)", [] { return builtin_ema(*vec(P), *num(3.4f)); }, 0,
         "10 10.22727 10.21488 10.48084 10.76228 10.82488 11.0863 11.04707 11.2984 11.61731 11.70035 11.97292"},
        {"Ema(P@4,PER@6)", [] { return builtin_ema_vperiod(*vec(P, 4), *vec(PER, 6)); }, 6,
         "11.4 11 11.2 11.46667 11.63333 12.07778"},
        {"Emaz(P,3)", [] { return builtin_emaz(*vec(P), *num(3)); }, 0,
         "5 7.75 8.975 9.887501 10.49375 10.69687 11.04844 11.02422 11.31211 11.65605 11.72803 12.01401"},
        {"Emaz(P,PER@2)", [] { return builtin_emaz_vperiod(*vec(P), *vec(PER, 2)); }, 2,
         "5.1 7.95 9.75 10.21 10.686 11 11.2 11.46667 11.63333 12.07778"},
        {"Sma(P,3)", [] { return builtin_sma(*vec(P), *num(3)); }, 0,
         "10 10.25 10.23333 10.5 10.7 10.93333 11.13333 11.1 11.33333 11.53333 11.8 12.03333"},
        {"Sma(P,3.4)", [] { return builtin_sma(*vec(P), *num(3.4f)); }, 0,
         "10 10.25 10.23333 10.5 10.7 10.93333 11.13333 11.1 11.33333 11.53333 11.8 12.03333"},
        {"Sma(P@9,4)", [] { return builtin_sma(*vec(P, 9), *num(4)); }, 9, "12 11.9 12.03333"},
        {"Corv(P,Q,3,5)", [] { return builtin_corv(*vec(P), *vec(Q), *num(3), *num(5)); }, 0,
         "171.1985 328.1653 225.8927 343.4313 413.3492 314.0121 413.8434 162.7919 250.3355 415.3793 268.2119 "
         "303.0467"},
        {"Corv(P,Q@3,2.6,4)", [] { return builtin_corv(*vec(P), *vec(Q, 3), *num(2.6f), *num(4)); }, 3,
         "588.059 574.6818 371.7388 482.0508 117.2052 258.3467 475.3544 250.3193 306.1401"},
        {"Corv(Z,Q,4,3)", [] { return builtin_corv(*vec(Z), *vec(Q), *num(4), *num(3)); }, 0,
         "-6413.104 -4907.883 -8743.192 -13529.78 -12154.23 -9375.217 -6444.136 -4534.41 -2816.579 -1524.812 "
         "-991.8616 -479.2932"},
        {"Corv(Z@3,Q@2,4,3)", [] { return builtin_corv(*vec(Z, 3), *vec(Q, 2), *num(4), *num(3)); }, 3,
         "223.4679 284.3466 181.2391 336.3939 57.23577 200.0726 416.0114 238.0482 291.3606"},
        // The zero on the start day: the next day takes the whole seed sum as its change.
        {"Corv(Z@2,Q,4,3)", [] { return builtin_corv(*vec(Z, 2), *vec(Q), *num(4), *num(3)); }, 2,
         "-15.01581 -44.91726 60.668 15.7082 221.4135 -19.58338 150.0656 384.0494 217.8922 278.7776"},
        {"Corv(Z@1,Q@2,4,3)", [] { return builtin_corv(*vec(Z, 1), *vec(Q, 2), *num(4), *num(3)); }, 2,
         "-6679.451 -10676.46 -9634.704 -7459.737 -5092.964 -3622.766 -2219.122 -1141.102 -749.0179 -327.2782"},
        {"Rsi(P,2)", [] { return builtin_rsi(*vec(P), *num(2)); }, 1,
         "75.86207 46.8085 78.9916 86.911 57.83966 84.22421 42.08471 76.84294 87.13645 60.32256 84.37045"},
        {"Rsi(P@5,3)", [] { return builtin_rsi(*vec(P, 5), *num(3)); }, 6,
         "68.65672 47.4227 68.99698 78.01725 64.04247 78.49065"},
        {"Rsi(flat,3)", [] { return builtin_rsi(*flat(7.25f), *num(3)); }, 1,
         "100 100 100 100 100 100 100 100 100 100 100"},
        {"Warp(P,1.5,10)", [] { return builtin_warp(*vec(P), *num(1.5f), *num(10)); }, 0,
         "10 10.76334 10.30923 11.23633 11.71214 11.4013 12.1993 11.56724 12.53114 13.18981 12.86627 13.69778"},
        {"Warp(P@3,0.5,-20)", [] { return builtin_warp(*vec(P, 3), *num(0.5f), *num(-20)); }, 3,
         "10.8 10.93936 10.83084 11.06674 10.86131 11.1438 11.32435 11.21972 11.4449"},
        {"Irate(5)", [] { return builtin_irate(*num(5)); }, 0,
         "1 1.000192 1.000384 1.000576 1.000768 1.000961 1.001153 1.001345 1.001537 1.00173 1.001922 1.002115"},
        {"Irate(0)", [] { return builtin_irate(*num(0)); }, 0, "1 1 1 1 1 1 1 1 1 1 1 1"},
        {"Sum(P)", [] { return builtin_sum(*vec(P)); }, 0,
         "10 20.5 30.7 41.5 52.6 63.5 74.9 85.9 97.5 109.5 121.3 133.6"},
        {"Sum(P@7)", [] { return builtin_sum(*vec(P, 7)); }, 7, "11 22.6 34.6 46.4 58.7"},
        {"Stdev(P,4)", [] { return builtin_stdev(*vec(P), *num(4)); }, 0,
         "0 0.25 0.2054405 0.3031059 0.3354261 0.3354147 0.2290742 0.1870519 0.2861311 0.3605619 0.3741853 "
         "0.2585808"},
        {"Stdev(P@2,3)", [] { return builtin_stdev(*vec(P, 2), *num(3)); }, 2,
         "0 0.2999939 0.3741853 0.1246333 0.2054405 0.216036 0.2494501 0.4109677 0.1632233 0.2055148"},
    };
    // Every result must be a 12-day unnamed Vector with an empty description. Its text is compared
    // whole, so one wrong day fails the case.
    for (const Reference& c : cases) {
        ExprPtr r = c.run();
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->type, VECTOR) << c.what;
        EXPECT_EQ(r->name[0], '\0') << c.what;
        EXPECT_EQ(r->description[0], '\0') << c.what;
        EXPECT_EQ(r->values.size(), 12u) << c.what;
        EXPECT_EQ(r->first_day, c.first_day) << c.what;
        EXPECT_EQ(shown(*r), c.days) << c.what;
    }
}

TEST_F(TimeSeries, SmallWorkedExamples) {
    fund_db.ndays = 5;
    const std::vector<float> v = {1, 2, 3, 4, 5};
    // Near the start Sma averages the days it has: 1, then (1+2)/2 = 1.5, then full windows 2, 3,
    // 4.
    EXPECT_EQ(shown(*builtin_sma(*vec(v), *num(3))), "1 1.5 2 3 4");
    // Ema with one day of period reproduces its input; Sma(v, 3.4) averages 3 days.
    EXPECT_EQ(shown(*builtin_ema(*vec(v), *num(1))), "1 2 3 4 5");
    EXPECT_EQ(shown(*builtin_sma(*vec(v), *num(3.4f))), "1 1.5 2 3 4");
    // The look-back shortens near the start instead of reaching before the data.
    ExprPtr roc = builtin_roc(*vec(v, 1), *num(5));
    EXPECT_EQ(roc->first_day, 2);
    EXPECT_EQ(shown(*roc), "0.5 1 1.5");
}

// Every built-in on a vector with data on its last day only, and on one with
// no data at all.
TEST_F(TimeSeries, LastDayOnlyAndEmptyInputs) {
    // n is the history length, and as a first day it gives an input with no data.
    const int32_t n = 12;
    // last_only is the first day expected when the input holds only day n − 1, and shown_last is
    // the text from it. Built-ins that need a previous day show nothing. Emaz shows 12.3 × 0.5 =
    // 6.15 because it starts from zero.
    struct Case { const char* what; std::function<ExprPtr(int32_t)> run; int32_t last_only; const char* shown_last; };
    const Case cases[] = {
        {"Lreg", [](int32_t f) { return builtin_lreg(*vec(P, f), *num(3)); }, n, ""},
        {"Roc", [](int32_t f) { return builtin_roc(*vec(P, f), *num(3)); }, n, ""},
        {"Rsi", [](int32_t f) { return builtin_rsi(*vec(P, f), *num(3)); }, n, ""},
        {"Ema", [](int32_t f) { return builtin_ema(*vec(P, f), *num(3)); }, n - 1, "12.3"},
        {"Emaz", [](int32_t f) { return builtin_emaz(*vec(P, f), *num(3)); }, n - 1, "6.15"},
        {"Sma", [](int32_t f) { return builtin_sma(*vec(P, f), *num(3)); }, n - 1, "12.3"},
        {"Sum", [](int32_t f) { return builtin_sum(*vec(P, f)); }, n - 1, "12.3"},
        {"Stdev", [](int32_t f) { return builtin_stdev(*vec(P, f), *num(3)); }, n - 1, "0"},
        {"Warp", [](int32_t f) { return builtin_warp(*vec(P, f), *num(2), *num(3)); }, n - 1, "12.3"},
        // Q has data before the start day, so its change on that day seeds it.
        {"Corv", [](int32_t f) { return builtin_corv(*vec(P, f), *vec(Q), *num(3), *num(3)); }, n - 1, "-351.3261"},
        {"Ema per day", [](int32_t f) { return builtin_ema_vperiod(*vec(P, f), *vec(PER)); }, n - 1, "12.3"},
    };
    // Each built-in runs once with data on day n − 1 only and once empty; the empty result only
    // has to start at or past the end.
    for (const Case& c : cases) {
        ExprPtr last = c.run(n - 1);
        EXPECT_EQ(last->first_day, c.last_only) << c.what;
        EXPECT_EQ(shown(*last), c.shown_last) << c.what;
        ExprPtr empty = c.run(n);
        EXPECT_GE(empty->first_day, n) << c.what;
    }
    // An empty input gives Roc and Rsi a first day one past the history.
    EXPECT_EQ(builtin_roc(*vec(P, n), *num(3))->first_day, n + 1);
    EXPECT_EQ(builtin_rsi(*vec(P, n), *num(3))->first_day, n + 1);
    // Sum needs no previous day, so its empty result starts at n.
    EXPECT_EQ(builtin_sum(*vec(P, n))->first_day, n);
}

// A MISSING_VALUE for any scalar argument must give a Vector whose first_day is 12, one past the
// last day, so no day holds output.
TEST_F(TimeSeries, MissingScalarsGiveEmptyResults) {
    const float M = MISSING_VALUE;
    const ExprPtr results[] = {
        builtin_lreg(*vec(P), *num(M)),   builtin_roc(*vec(P), *num(M)),
        builtin_ema(*vec(P), *num(M)),    builtin_emaz(*vec(P), *num(M)),
        builtin_sma(*vec(P), *num(M)),    builtin_rsi(*vec(P), *num(M)),
        builtin_stdev(*vec(P), *num(M)),  builtin_irate(*num(M)),
        builtin_warp(*vec(P), *num(M), *num(1)), builtin_warp(*vec(P), *num(1), *num(M)),
        builtin_corv(*vec(P), *vec(Q), *num(M), *num(3)), builtin_corv(*vec(P), *vec(Q), *num(3), *num(M)),
    };
    for (const ExprPtr& r : results) {
        EXPECT_EQ(r->type, VECTOR);
        EXPECT_EQ(r->first_day, 12);
    }
}

// Day counts without meaning (below 1, huge, not a number) read and write no
// day outside the history (the sanitizer build checks the reads) and count
// as one day.
TEST_F(TimeSeries, DayCountsBelowOneOrHugeStayInsideTheHistory) {
    // Zero, negatives, a fraction below one, magnitudes beyond any int, NaN and infinity.
    const float counts[] = {0.0f, -3.0f, 0.4f, 1e30f, -1e30f, std::nanf(""),
                            std::numeric_limits<float>::infinity()};
    for (float n : counts) {
        // Each count is used from the first, a middle and the last day; this loop checks only the
        // result length.
        for (int32_t f : {0, 5, 11}) {
            EXPECT_EQ(builtin_lreg(*vec(P, f), *num(n))->values.size(), 12u);
            EXPECT_EQ(builtin_roc(*vec(P, f), *num(n))->values.size(), 12u);
            EXPECT_EQ(builtin_sma(*vec(P, f), *num(n))->values.size(), 12u);
            EXPECT_EQ(builtin_rsi(*vec(P, f), *num(n))->values.size(), 12u);
            EXPECT_EQ(builtin_stdev(*vec(P, f), *num(n))->values.size(), 12u);
            EXPECT_EQ(builtin_corv(*vec(P, f), *vec(Q), *num(n), *num(n))->values.size(), 12u);
        }
    }
    // Below 1 a window is one day: Sma reproduces its input, Stdev is 0.
    EXPECT_EQ(shown(*builtin_sma(*vec(P, 8), *num(-2))), "11.6 12 11.8 12.3");
    EXPECT_EQ(shown(*builtin_stdev(*vec(P, 8), *num(0))), "0 0 0 0");
    // With a one-day look-back from day 9: 11.8/12 − 1 ≈ −0.0167 and 12.3/11.8 − 1 ≈ 0.0424.
    EXPECT_EQ(shown(*builtin_roc(*vec(P, 9), *num(-7))), "-0.01666665 0.04237288");
    // A window longer than the history averages every day so far.
    EXPECT_EQ(shown(*builtin_sma(*vec(P, 9), *num(1e30f))), "12 11.9 12.03333");
}

// The whole-window sums, however they are scheduled, give bit for bit what
// summing each day's window by itself in ascending day order gives.
TEST_F(TimeSeries, WindowSumsMatchADayByDaySum) {
    // A 203-day random walk from 30 with normal steps of 2% spread, seeded so every run sees the
    // same series.
    fund_db.ndays = 203;
    std::mt19937 rng(5);
    std::normal_distribution<float> step(0.0f, 0.02f);
    std::vector<float> v(203);
    float price = 30.0f;
    for (float& x : v) x = price *= 1.0f + step(rng);
    auto bits = [](float x) { uint32_t b; std::memcpy(&b, &x, 4); return b; };
    // Windows run from 1 day to beyond the history, each from several first days, including ones
    // near the end.
    for (int m : {1, 2, 3, 4, 5, 7, 20, 64, 202, 203, 500}) {
        for (int32_t f : {0, 1, 3, 150, 199, 201}) {
            ExprPtr sd = builtin_stdev(*vec(v, f), *num(static_cast<float>(m)));
            ExprPtr lr = builtin_lreg(*vec(v, f), *num(static_cast<float>(m)));
            for (int32_t i = f + 1; i < 203; ++i) {
                // k is the window actually available: the days from f to i, capped at m. For
                // example f = 150, i = 152, m = 7 gives 3.
                const int32_t k = i - f + 1 < m ? i - f + 1 : m;
                // The reference sums each window afresh in float, in ascending day order, with the
                // day index j as the x of the fit.
                float sx = 0, sxx = 0, sy = 0, sjx = 0, sxy = 0, sjj = 0;
                for (int32_t j = i - k + 1; j <= i; ++j) {
                    sx += v[j];
                    sxx += v[j] * v[j];
                    sy += v[j];
                    sjx += static_cast<float>(j);
                    sxy += static_cast<float>(j) * v[j];
                    sjj += static_cast<float>(j * j);
                }
                const float kf = static_cast<float>(k);
                // Variance is taken over k days in float; its square root is taken in double and
                // rounded back to float for the bitwise comparison.
                const float var = (sxx - sx * sx / kf) / kf;
                ASSERT_EQ(bits(sd->values[i]), bits(static_cast<float>(std::sqrt(static_cast<double>(var)))))
                    << "Stdev m=" << m << " f=" << f << " day " << i;
                // Lreg is compared only from day f + 2 on.
                if (i < f + 2) continue;
                // The least-squares slope over the window, then the fitted line evaluated at day
                // i.
                const float slope = (sxy - sy * sjx / kf) / (sjj - sjx * sjx / kf);
                const float fit = sy / kf - slope * sjx / kf + static_cast<float>(i) * slope;
                ASSERT_EQ(bits(lr->values[i]), bits(fit)) << "Lreg m=" << m << " f=" << f << " day " << i;
            }
        }
    }
}

}  // namespace
