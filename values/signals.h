// Signal values: two per-day flag arrays (buy, sell) and the normalized mark.
// The state walk is the one rule by which every part of the program follows a
// signal day by day; the operations below are shared by assignment, the family
// built-ins, the print reports and the trading simulators.
#pragma once

#include <cstdint>

#include "values/expr.h"

constexpr int32_t SIGNAL_STATE_BUY = 0;
constexpr int32_t SIGNAL_STATE_SELL = 1;
constexpr int32_t SIGNAL_STATE_NONE = 2;

// One day of the state walk: a buy flag without a sell flag sets Buy, a sell
// flag without a buy flag sets Sell, a day with both flags or none leaves the
// state as it was.  The walk starts with SIGNAL_STATE_NONE before day 0.
inline int32_t signal_walk_step(int32_t state, uint8_t buy, uint8_t sell) {
    if (buy && !sell) return SIGNAL_STATE_BUY;
    if (sell && !buy) return SIGNAL_STATE_SELL;
    return state;
}

// The days a signal spans: the working day count, limited to the length of
// its flag arrays (so that no walk reads past them).
int32_t signal_day_count(const EXPR& signal);

// The state after the walk over days 0 .. day (SIGNAL_STATE_NONE before day 0).
int32_t signal_state_at(const EXPR& signal, int32_t day);

// The signal's state at the end of the state walk (SIGNAL_STATE_*) and, in
// *change_day when given, the market day of its last change (0 when none).
int32_t last_signal_state(const EXPR& signal, int32_t* change_day);

// A new unnamed Signal with the same normalized mark and copies of both flag
// arrays; name and description are empty.
ExprPtr copy_signal(const EXPR& signal);

// In place: afterwards every day carries at most one flag and the flags
// alternate; the state walk gives the same states as before.  Does nothing
// when the signal is already marked normalised; marks it normalised.
void normalize_signal(EXPR& signal);

// In place: of every run of consecutive days carrying the same flag, only the
// first day keeps it.  The normalized mark is not changed.
void keep_signal_edges(EXPR& signal);

// In place: at least w market days (w >= 1) between two changes of the
// output; a change the input makes inside the hold period is carried out on
// the first day after it if the input still holds it then, otherwise dropped.
// Returns the same signal.
EXPR& stretch_signal(EXPR& signal, int32_t w);
