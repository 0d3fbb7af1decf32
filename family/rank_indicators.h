// The indicator computation of the rank engine: the value (a doubly smoothed,
// scaled daily rate of change of the price) and its slope, for many funds side
// by side.  Each fund's chain runs in its own lane, so the result of a fund is
// the same whichever funds it is computed with.
#pragma once

#include <cstdint>

#include "blocks/block_settings.h"

struct IndicatorJob {
    const float* const* prices;  // prices[m][d]
    float* const* value;         // value[m][d], days 1 .. days-1 written, day 0 set to 0
    float* const* slope;         // slope[m][d], likewise
    int32_t count;
    int32_t days;
};

// Value and slope of every fund of the job.  The slope is smoothed with
// SlopeFilter (0 when it is not set), or with SlopeRankType DeltaValue the
// change of value over SlopeDays market days (0 when SlopeDays is below 0 or
// not set).
void compute_indicators(const IndicatorJob& job, const BlockSettings& settings);

// Whether the eight-lane steps run where the processor has them (the
// default); off, every lane steps on its own.  The results are the same.
void set_wide_indicator_steps(bool on);
