#include "values/signals.h"

// Reaches up into the fund database above for its working day count alone,
// which no walk runs past.
#include "db/fund_database.h"

int32_t signal_day_count(const EXPR& signal) {
    size_t days = fund_db.ndays > 0 ? static_cast<size_t>(fund_db.ndays) : 0;
    if (signal.buy.size() < days) days = signal.buy.size();
    if (signal.sell.size() < days) days = signal.sell.size();
    return static_cast<int32_t>(days);
}

int32_t signal_state_at(const EXPR& signal, int32_t day) {
    int32_t state = SIGNAL_STATE_NONE;
    const int32_t days = signal_day_count(signal);
    const int32_t end = day < days - 1 ? day : days - 1;
    for (int32_t i = 0; i <= end; ++i) state = signal_walk_step(state, signal.buy[i], signal.sell[i]);
    return state;
}

int32_t last_signal_state(const EXPR& signal, int32_t* change_day) {
    int32_t state = SIGNAL_STATE_NONE;
    int32_t day = 0;
    const int32_t days = signal_day_count(signal);
    for (int32_t d = 0; d < days; ++d) {
        const int32_t next = signal_walk_step(state, signal.buy[d], signal.sell[d]);
        if (next != state) {
            state = next;
            day = d;
        }
    }
    if (change_day) *change_day = day;
    return state;
}

ExprPtr copy_signal(const EXPR& signal) {
    ExprPtr copy = std::make_unique<EXPR>();
    copy->type = SIGNAL;
    copy->normalized = signal.normalized;
    copy->buy = signal.buy;
    copy->sell = signal.sell;
    return copy;
}

void normalize_signal(EXPR& signal) {
    if (signal.normalized == 1) return;
    const int32_t days = signal_day_count(signal);
    int32_t state = SIGNAL_STATE_NONE;
    for (int32_t i = 0; i < days; ++i) {
        uint8_t& buy = signal.buy[i];
        uint8_t& sell = signal.sell[i];
        // A flag that repeats the current state, and a day with both flags,
        // change nothing in the walk: both go.
        const bool repeats = (state == SIGNAL_STATE_BUY && buy) || (state == SIGNAL_STATE_SELL && sell);
        if (repeats || (buy && sell)) {
            buy = 0;
            sell = 0;
        } else if (buy) {
            state = SIGNAL_STATE_BUY;
        } else if (sell) {
            state = SIGNAL_STATE_SELL;
        }
    }
    signal.normalized = 1;
}

void keep_signal_edges(EXPR& signal) {
    // From the last day down, so that day i - 1 still holds its flags from
    // before the pass when day i is looked at.
    for (int32_t i = signal_day_count(signal) - 1; i >= 1; --i) {
        if (signal.buy[i - 1]) signal.buy[i] = 0;
        if (signal.sell[i - 1]) signal.sell[i] = 0;
    }
}

EXPR& stretch_signal(EXPR& signal, int32_t w) {
    if (w < 1) w = 1;
    const int32_t days = signal_day_count(signal);
    int32_t input = SIGNAL_STATE_NONE;
    int32_t output = SIGNAL_STATE_NONE;
    int64_t last_change = -static_cast<int64_t>(w);  // the first change is never held back
    for (int32_t i = 0; i < days; ++i) {
        uint8_t& buy = signal.buy[i];
        uint8_t& sell = signal.sell[i];
        input = signal_walk_step(input, buy, sell);
        if (i - last_change < w) {
            // Inside the hold period only flags that agree with the output stay.
            if (output == SIGNAL_STATE_BUY) sell = 0;
            else if (output == SIGNAL_STATE_SELL) buy = 0;
        } else if (input != output) {
            output = input;
            buy = output == SIGNAL_STATE_BUY;
            sell = output == SIGNAL_STATE_SELL;
            last_change = i;
        }
    }
    return signal;
}
