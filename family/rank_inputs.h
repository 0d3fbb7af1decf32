// What the family indicators and rankings are computed from besides the
// members' prices, each read from the block's settings in one place (see
// cache/inputs.h): a sweep keys what it keeps of them by these fields and by
// nothing else, and the fields a sweep writes name the settings it must leave
// alone for what it keeps to serve.
#pragma once

#include <cstdint>

#include "blocks/block_settings.h"
#include "cache/inputs.h"

// The value (a doubly smoothed rate of change) and the slope of each member.
struct IndicatorInputs {
    float fast_filter = 0.0f;     // CorvFilter, first
    float slow_filter = 0.0f;     // CorvFilter, second
    float slope_filter = 0.0f;    // SlopeFilter
    int32_t slope_days = 0;       // SlopeDays: a DeltaValue slope's reach
    int32_t slope_rank_type = 0;  // SlopeRankType: a DeltaValue slope or a smoothed one

    IndicatorInputs() = default;
    IndicatorInputs(const BlockSettings& s) { cache::read_inputs(*this, s); }  // NOLINT: read from the settings

    template <class Visit>
    static constexpr void each(Visit&& visit) {
        using S = const BlockSettings&;
        visit(&IndicatorInputs::fast_filter, ITER_CORV_FILTER_FIRST, [](S s) { return s.CorvFilter[0]; });
        visit(&IndicatorInputs::slow_filter, ITER_CORV_FILTER_SECOND, [](S s) { return s.CorvFilter[1]; });
        visit(&IndicatorInputs::slope_filter, ITER_SLOPE_FILTER, [](S s) { return s.SlopeFilter; });
        visit(&IndicatorInputs::slope_days, ITER_SLOPE_DAYS, [](S s) { return s.SlopeDays; });
        visit(&IndicatorInputs::slope_rank_type, cache::NOT_SWEPT, [](S s) { return s.SlopeRankType; });
    }
};
static_assert(cache::listed_bytes<IndicatorInputs>() == sizeof(IndicatorInputs),
              "every field of IndicatorInputs is listed in each()");

// The ranking by slope (the ranking by value reads nothing but the values).
struct SlopeRankInputs {
    int32_t slope_rank_type = 0;  // SlopeRankType: DeltaPosition compares positions
    int32_t slope_days = 0;       // SlopeDays: the day DeltaPosition compares with

    SlopeRankInputs() = default;
    SlopeRankInputs(const BlockSettings& s) { cache::read_inputs(*this, s); }  // NOLINT: read from the settings

    template <class Visit>
    static constexpr void each(Visit&& visit) {
        using S = const BlockSettings&;
        visit(&SlopeRankInputs::slope_rank_type, cache::NOT_SWEPT, [](S s) { return s.SlopeRankType; });
        visit(&SlopeRankInputs::slope_days, ITER_SLOPE_DAYS, [](S s) { return s.SlopeDays; });
    }
};
static_assert(cache::listed_bytes<SlopeRankInputs>() == sizeof(SlopeRankInputs),
              "every field of SlopeRankInputs is listed in each()");

// The ranking by a weighted combination of value and slope.
struct CombinedRankInputs {
    int32_t slope_rank_type = 0;  // SlopeRankType
    int32_t slope_days = 0;       // SlopeDays
    float value_weight = 0.0f;    // Combine, first
    float slope_weight = 0.0f;    // Combine, second

    CombinedRankInputs() = default;
    CombinedRankInputs(const BlockSettings& s) { cache::read_inputs(*this, s); }  // NOLINT: read from the settings

    template <class Visit>
    static constexpr void each(Visit&& visit) {
        using S = const BlockSettings&;
        visit(&CombinedRankInputs::slope_rank_type, cache::NOT_SWEPT, [](S s) { return s.SlopeRankType; });
        visit(&CombinedRankInputs::slope_days, ITER_SLOPE_DAYS, [](S s) { return s.SlopeDays; });
        visit(&CombinedRankInputs::value_weight, ITER_COMBINE_FIRST, [](S s) { return s.Combine[0]; });
        visit(&CombinedRankInputs::slope_weight, ITER_COMBINE_SECOND, [](S s) { return s.Combine[1]; });
    }
};
static_assert(cache::listed_bytes<CombinedRankInputs>() == sizeof(CombinedRankInputs),
              "every field of CombinedRankInputs is listed in each()");
