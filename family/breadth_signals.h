// The market-breadth timing signals T76, T17 and T87: each builds a signal
// from breadth series of the fund database, writes it as a signal file in the
// "sig" folder and prints a history table of its indicators.
#pragma once

#include <cstdint>

struct BlockSettings;

// What fixes one of the two signals that share a generator.
struct BreadthParams {
    const char* new_highs;  // symbols of the five series
    const char* new_lows;
    const char* up;
    const char* down;
    const char* index;
    const char* name;       // signal file name and title
    float buy_vdj_min;      // buy: V-DJ at least, NLstr at most, NHstr at least
    float buy_nl_max;
    float buy_nh_min;
    float sell_vdj_max;     // sell: V-DJ at most, NLstr at least, NHstr at most
    float sell_nl_min;
    float sell_nh_max;
    int32_t buy_dj_window;  // capacities of the eight windows
    int32_t sell_dj_window;
    int32_t buy_v_window;
    int32_t sell_v_window;
    int32_t buy_nl_window;
    int32_t sell_nl_window;
    int32_t buy_nh_window;
    int32_t sell_nh_window;
    float ratio_ema_length;  // smoothing of the up/down ratio, new highs, new lows
    float nh_ema_length;
    float nl_ema_length;
    int32_t HistoryDays;     // rows of the history table; 0 none
};

// Builds, writes and reports one signal of the record.
void run_breadth_signal(const BreadthParams& params);

// The block runners: only HistoryDays of the settings is used.
void run_t76(BlockSettings& settings);
void run_t17(BlockSettings& settings);
void run_t87(BlockSettings& settings);
