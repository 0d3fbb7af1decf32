// Four pair strategies that switch between the Fund and the Index of their
// block by an indicator of the prices: the relative strength of the two
// ([CorvPairTrade]), bands of the moving deviation around an exponential
// average ([BBandTrade]), the relative strength index ([RsiTrade]) and bands
// around the least-squares trend line ([LinearRegTrade]).  Each marks the
// simulator's trade signal from the pair's first common day on; the shared
// runner steps do the rest.
#pragma once

#include <cstdint>

#include "blocks/run_result.h"

class PairTrade;

// The block runners; each reads block_settings.
void run_corv_pair_trade(RunResult& result, cache::SweepCache* cache);
void run_bband_trade(RunResult& result, cache::SweepCache* cache);
void run_rsi_trade(RunResult& result, cache::SweepCache* cache);
void run_linear_reg_trade(RunResult& result, cache::SweepCache* cache);

// The relative-strength line, scaled, on the stop day and the five market
// days before it (entry 0 is the stop day).  Only the days the rule steps
// through after the first common day hold a value.
struct RecentCorvValues {
    static constexpr int32_t COUNT = 6;
    int32_t stop_day = 0;
    float values[COUNT] = {};
    bool known[COUNT] = {};
};

// The marking rules.  `levels` are the band distance and the extreme
// distance (-1 for none).  Days run from the first common day to the stop
// day (relative strength) or to the last working day (the others).
void mark_corv_pair(PairTrade& trade, float c1, float c2, int32_t stop_day, RecentCorvValues& recent);
void mark_bband(PairTrade& trade, int32_t lookback_days, float filter_days, const float levels[2]);
void mark_rsi(PairTrade& trade, int32_t lookback_days, const float levels[2]);
void mark_linear_reg(PairTrade& trade, int32_t lookback_days, const float levels[2]);

// The table of recent values: dates newest first, then the values.  A day
// before the calendar shows neither date nor value; a day without a value
// shows its date over a blank cell.
void print_recent_corv_values(const RecentCorvValues& recent);
