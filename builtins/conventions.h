// What every built-in handler shares: the rounding of day counts, the truth
// values, the constants of the indicators, and the making of new results.
#pragma once

#include <cstdint>

#include "db/fund_database.h"
#include "values/expr.h"

// Relative-strength lines are scaled by this factor.
constexpr double CORV_SCALE = 26500.0;
// Market days in one year, for yearly rates turned into daily growth.
constexpr double MARKET_DAYS_PER_YEAR = 254.0;

// Truth values of boolean vectors and scalars; 0 or more counts as true, so a
// missing value (a large negative number) counts as false.
constexpr float VECTOR_TRUE = 0.5f;
constexpr float VECTOR_FALSE = -0.5f;
inline bool is_true_value(float value) { return value >= 0.0f; }
inline float truth_value(bool truth) { return truth ? VECTOR_TRUE : VECTOR_FALSE; }

// A day count given as a number, rounded half away from zero in double:
// 2.5 gives 3, -2.5 gives -3, 0.4 and -0.4 give 0.  A value beyond the int32
// range gives the nearest end of it; not-a-number gives 0.
inline int32_t nearest_int(float number) {
    double x = static_cast<double>(number);
    double r = x > 0.0 ? x + 0.5 : x - 0.5;
    if (!(r == r)) return 0;
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);  // truncates toward zero
}

// The number of days every vector and signal spans.
inline int32_t working_days() { return fund_db.ndays; }

// A Scalar argument that holds no number.
inline bool is_missing(const EXPR& scalar) { return scalar.value == MISSING_VALUE; }

// A day index limited to 0 ... ndays - 1 (64-bit in, so sums of int32 day
// counts cannot overflow before they are limited).
inline int32_t clamp_day(int64_t day) {
    int64_t last = static_cast<int64_t>(working_days()) - 1;
    if (day > last) day = last;
    if (day < 0) day = 0;
    return static_cast<int32_t>(day);
}

// A day count (window length, look-back) limited to 1 ... limit, limit >= 1.
inline int32_t clamp_count(int64_t count, int32_t limit) {
    if (count > limit) return limit;
    if (count < 1) return 1;
    return static_cast<int32_t>(count);
}

// The later of two vectors' first days: where a result of both starts (any
// day of ndays or more means no data).
inline int32_t later_first_day(const EXPR& a, const EXPR& b) {
    return a.first_day > b.first_day ? a.first_day : b.first_day;
}

// A new unnamed Vector of ndays values with no data yet (first_day = ndays).
inline ExprPtr new_vector_result() { return new_expr(VECTOR); }
// A new unnamed Scalar holding the number (MISSING_VALUE when there is none).
inline ExprPtr new_scalar_result(float number) { return new_scalar_expr(number); }
// A new unnamed Signal with both flag arrays zeroed and not normalized.
inline ExprPtr new_signal_result() { return new_expr(SIGNAL); }

// True when a vector has data on no day of the working history.
inline bool has_no_data(const EXPR& vector) { return vector.first_day >= working_days(); }
