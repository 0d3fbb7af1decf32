// The indicator computation of the rank engine: the value (a doubly smoothed,
// scaled daily rate of change of the price) and its slope, for many funds side
// by side.  Each fund's chain runs in its own lane, so the result of a fund is
// the same whichever funds it is computed with, and at every width: eight
// funds a step with AVX-512, four with AVX2, one at a time otherwise
// (plat::vector_level()).
#pragma once

#include <cstdint>

#include "family/rank_inputs.h"

// Funds computed side by side; a job's funds are taken in groups of this many.
constexpr int32_t INDICATOR_GROUP = 16;

struct IndicatorJob {
    const float* const* prices;  // prices[m][d]
    float* const* value;         // value[m][d], days 1 .. days-1 written, day 0 set to 0
    float* const* slope;         // slope[m][d], likewise
    int32_t count;
    int32_t days;
    // When set, the values also go day by day: by_day[d * by_day_stride + m];
    // the stride holds the count rounded up to a multiple of 16.
    float* by_day = nullptr;
    int32_t by_day_stride = 0;
    // The slope rows hold 0 already (they may be one shared row): a slope
    // that is 0 on every day is not written.
    bool zero_slope_written = false;
};

// Whether the inputs give a slope of 0 on every day.
bool indicator_slope_is_zero(const IndicatorInputs& inputs);

// The stride of a day-by-day copy of count funds' values.
int32_t by_day_stride_for(int32_t count);

// Value and slope of every fund of the job.  The slope is smoothed with
// SlopeFilter (0 when it is not set), or with SlopeRankType DeltaValue the
// change of value over SlopeDays market days (0 when SlopeDays is below 0 or
// not set).
void compute_indicators(const IndicatorJob& job, const IndicatorInputs& inputs);
