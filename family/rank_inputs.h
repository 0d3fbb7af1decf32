// What the family indicators and rankings are computed from besides the
// members' prices, each read from the block's settings in one place (see
// blocks/reuse_inputs.h): a sweep keys what it keeps of them by these fields
// and by nothing else.
#pragma once

#include <cstdint>

#include "blocks/block_settings.h"
#include "blocks/reuse_inputs.h"

// The value (a doubly smoothed rate of change) and the slope of each member.
struct IndicatorInputs {
    float fast_filter = 0.0f;     // CorvFilter, first
    float slow_filter = 0.0f;     // CorvFilter, second
    float slope_filter = 0.0f;    // SlopeFilter
    int32_t slope_days = 0;       // SlopeDays: a DeltaValue slope's reach
    int32_t slope_rank_type = 0;  // SlopeRankType: a DeltaValue slope or a smoothed one

    IndicatorInputs() = default;
    IndicatorInputs(const BlockSettings& s) { sweep_reuse::read_inputs(*this, s); }  // NOLINT: read from the settings

    template <class In, class Visit>
    static constexpr void each(In& in, const BlockSettings& s, Visit&& visit) {
        visit(in.fast_filter, s.CorvFilter[0]);
        visit(in.slow_filter, s.CorvFilter[1]);
        visit(in.slope_filter, s.SlopeFilter);
        visit(in.slope_days, s.SlopeDays);
        visit(in.slope_rank_type, s.SlopeRankType);
    }
};
static_assert(sweep_reuse::listed_bytes<IndicatorInputs>(BlockSettings{}) == sizeof(IndicatorInputs),
              "every field of IndicatorInputs is listed in each()");

// The ranking by slope (the ranking by value reads nothing but the values).
struct SlopeRankInputs {
    int32_t slope_rank_type = 0;  // SlopeRankType: DeltaPosition compares positions
    int32_t slope_days = 0;       // SlopeDays: the day DeltaPosition compares with

    SlopeRankInputs() = default;
    SlopeRankInputs(const BlockSettings& s) { sweep_reuse::read_inputs(*this, s); }  // NOLINT: read from the settings

    template <class In, class Visit>
    static constexpr void each(In& in, const BlockSettings& s, Visit&& visit) {
        visit(in.slope_rank_type, s.SlopeRankType);
        visit(in.slope_days, s.SlopeDays);
    }
};
static_assert(sweep_reuse::listed_bytes<SlopeRankInputs>(BlockSettings{}) == sizeof(SlopeRankInputs),
              "every field of SlopeRankInputs is listed in each()");

// The ranking by a weighted combination of value and slope.
struct CombinedRankInputs {
    int32_t slope_rank_type = 0;  // SlopeRankType
    int32_t slope_days = 0;       // SlopeDays
    float value_weight = 0.0f;    // Combine, first
    float slope_weight = 0.0f;    // Combine, second

    CombinedRankInputs() = default;
    CombinedRankInputs(const BlockSettings& s) { sweep_reuse::read_inputs(*this, s); }  // NOLINT: read from the settings

    template <class In, class Visit>
    static constexpr void each(In& in, const BlockSettings& s, Visit&& visit) {
        visit(in.slope_rank_type, s.SlopeRankType);
        visit(in.slope_days, s.SlopeDays);
        visit(in.value_weight, s.Combine[0]);
        visit(in.slope_weight, s.Combine[1]);
    }
};
static_assert(sweep_reuse::listed_bytes<CombinedRankInputs>(BlockSettings{}) == sizeof(CombinedRankInputs),
              "every field of CombinedRankInputs is listed in each()");
