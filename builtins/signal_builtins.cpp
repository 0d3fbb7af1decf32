// The built-ins that make, combine and edit signals: Signal, Vector, Days,
// Not, And, Or on signals, Stretch, ZigZag and the two Edit forms.
#include <cmath>

#include "builtins/builtin_handlers.h"
#include "builtins/conventions.h"
#include "values/signals.h"

namespace {

// The days a handler may write in a vector result of ndays values.
int32_t vector_day_count(const EXPR& vector) {
    const int32_t days = working_days();
    return static_cast<size_t>(days) <= vector.values.size() ? days : static_cast<int32_t>(vector.values.size());
}

// The day of Edit: rounded, and kept inside 0 .. ndays - 1.
int32_t edit_day(const EXPR& scalar) { return clamp_day(nearest_int(scalar.value)); }

// A result marked normalised is traded without being normalised again, and a
// trade reads a day with both flags as a buy.  Such a day changes nothing in
// the state walk, so a built-in that marks its result normalised drops the
// ones it would pass through from its input.
void drop_days_with_both_flags(EXPR& signal) {
    const int32_t days = signal_day_count(signal);
    for (int32_t i = 0; i < days; ++i)
        if (signal.buy[i] && signal.sell[i]) signal.buy[i] = signal.sell[i] = 0;
}

// The days a result of two signals spans: the fewest any of the three holds.
int32_t shared_signal_days(const EXPR& result, const EXPR& a, const EXPR& b) {
    int32_t days = signal_day_count(result);
    if (signal_day_count(a) < days) days = signal_day_count(a);
    if (signal_day_count(b) < days) days = signal_day_count(b);
    return days;
}

}  // namespace

// Zero crossings of a vector: a buy flag where it turns 0 or more, a sell
// flag where it turns negative, and one of the two on its first day.
ExprPtr builtin_signal(const EXPR& v) {
    ExprPtr result = new_signal_result();
    result->normalized = 1;
    const int32_t days = vector_day_count(v) < signal_day_count(*result) ? vector_day_count(v) : signal_day_count(*result);
    const int32_t f = v.first_day;
    if (f < 0 || f >= days) return result;
    bool was_true = is_true_value(v.values[f]);
    (was_true ? result->buy : result->sell)[f] = 1;
    for (int32_t i = f + 1; i < days; ++i) {
        const bool now_true = is_true_value(v.values[i]);
        if (now_true && !was_true) result->buy[i] = 1;
        if (!now_true && was_true) result->sell[i] = 1;
        was_true = now_true;
    }
    return result;
}

// +0.5 while the walk is in Buy, -0.5 while in Sell, from its first state.
ExprPtr builtin_vector(const EXPR& s) {
    ExprPtr result = new_vector_result();
    const int32_t days = signal_day_count(s) < vector_day_count(*result) ? signal_day_count(s) : vector_day_count(*result);
    int32_t state = SIGNAL_STATE_NONE;
    for (int32_t i = 0; i < days; ++i) {
        state = signal_walk_step(state, s.buy[i], s.sell[i]);
        if (state == SIGNAL_STATE_NONE) continue;
        if (result->first_day > i) result->first_day = i;
        result->values[i] = truth_value(state == SIGNAL_STATE_BUY);
    }
    return result;
}

// Market days since the walk's last change of state, from its first change.
ExprPtr builtin_days(const EXPR& s) {
    ExprPtr result = new_vector_result();
    const int32_t days = signal_day_count(s) < vector_day_count(*result) ? signal_day_count(s) : vector_day_count(*result);
    int32_t state = SIGNAL_STATE_NONE;
    int32_t change = -1;
    for (int32_t i = 0; i < days; ++i) {
        const int32_t next = signal_walk_step(state, s.buy[i], s.sell[i]);
        if (next != state) {
            state = next;
            change = i;
            if (result->first_day > i) result->first_day = i;
        }
        if (change >= 0) result->values[i] = static_cast<float>(i - change);
    }
    return result;
}

ExprPtr builtin_not_signal(const EXPR& s) {
    ExprPtr result = new_signal_result();
    result->buy = s.sell;
    result->sell = s.buy;
    result->normalized = s.normalized;
    return result;
}

// A flag on the first day of every run on which both walks agree.
ExprPtr builtin_and_signals(const EXPR& a, const EXPR& b) {
    ExprPtr result = new_signal_result();
    const int32_t days = shared_signal_days(*result, a, b);
    int32_t state_a = SIGNAL_STATE_NONE;
    int32_t state_b = SIGNAL_STATE_NONE;
    for (int32_t i = 0; i < days; ++i) {
        state_a = signal_walk_step(state_a, a.buy[i], a.sell[i]);
        state_b = signal_walk_step(state_b, b.buy[i], b.sell[i]);
        result->buy[i] = state_a == SIGNAL_STATE_BUY && state_b == SIGNAL_STATE_BUY;
        result->sell[i] = state_a == SIGNAL_STATE_SELL && state_b == SIGNAL_STATE_SELL;
    }
    keep_signal_edges(*result);
    return result;
}

// Every flag of either signal; a day where one buys and the other sells
// carries both flags.
ExprPtr builtin_or_signals(const EXPR& a, const EXPR& b) {
    ExprPtr result = new_signal_result();
    const int32_t days = shared_signal_days(*result, a, b);
    for (int32_t i = 0; i < days; ++i) {
        result->buy[i] = a.buy[i] || b.buy[i];
        result->sell[i] = a.sell[i] || b.sell[i];
    }
    return result;
}

ExprPtr builtin_stretch(const EXPR& s, const EXPR& days) {
    // A missing count rounds to the lowest int32 and so gives 1, like any
    // count below 1; a count beyond the history holds as long as the history.
    const int32_t limit = working_days() > 1 ? working_days() : 1;
    const int32_t w = clamp_count(nearest_int(days.value), limit);
    ExprPtr result = copy_signal(s);
    result->normalized = 1;
    stretch_signal(*result, w);
    drop_days_with_both_flags(*result);
    return result;
}

// Turning points confirmed by a move of at least npcnt percent: a buy flag on
// each confirmed trough, a sell flag on each confirmed peak.
ExprPtr builtin_zig_zag(const EXPR& v, const EXPR& npcnt) {
    ExprPtr result = new_signal_result();
    result->normalized = 1;
    if (is_missing(npcnt)) return result;
    const float thr = static_cast<float>(static_cast<double>(npcnt.value) / 100.0);
    const int32_t days = vector_day_count(v) < signal_day_count(*result) ? vector_day_count(v) : signal_day_count(*result);
    const int32_t f = v.first_day;
    if (f < 0 || f >= days - 1) return result;  // fewer than two days of data

    const float up_reset = 1e30f;
    const float down_reset = -1e30f;
    auto rise_confirmed = [thr](float lo, float x) {
        const float diff = x - lo;
        return static_cast<double>(diff) / std::fabs(static_cast<double>(lo)) >= static_cast<double>(thr);
    };
    auto fall_confirmed = [thr](float hi, float x) {
        const float diff = hi - x;
        return static_cast<double>(diff) / std::fabs(static_cast<double>(hi)) >= static_cast<double>(thr);
    };

    enum class Mode { Start, Buy, Sell } mode = Mode::Start;
    float hi = v.values[f], lo = v.values[f];
    int32_t hi_day = f, lo_day = f;
    for (int32_t i = f + 1; i < days; ++i) {
        const float x = v.values[i];
        const float d = v.values[i] - v.values[i - 1];
        switch (mode) {
            case Mode::Start:
                if (x > hi) {
                    hi = x;
                    hi_day = i;
                    if (rise_confirmed(lo, x)) {
                        result->buy[lo_day] = 1;
                        mode = Mode::Buy;
                    }
                } else if (x < lo) {
                    lo = x;
                    lo_day = i;
                    if (fall_confirmed(hi, x)) {
                        result->sell[hi_day] = 1;
                        mode = Mode::Sell;
                    }
                }
                break;
            case Mode::Buy:
                if (d > 0) lo = up_reset;
                if (x > hi) {
                    hi = x;
                    hi_day = i;
                } else if (d < 0 && x < lo) {
                    lo = x;
                    lo_day = i;
                    if (fall_confirmed(hi, x)) {
                        result->sell[hi_day] = 1;
                        mode = Mode::Sell;
                        hi = down_reset;
                    }
                }
                break;
            case Mode::Sell:
                if (d < 0) hi = down_reset;
                if (x < lo) {
                    lo = x;
                    lo_day = i;
                } else if (d > 0 && x > hi) {
                    hi = x;
                    hi_day = i;
                    if (rise_confirmed(lo, x)) {
                        result->buy[lo_day] = 1;
                        mode = Mode::Buy;
                        lo = up_reset;
                    }
                }
                break;
        }
    }
    return result;
}

// One change on day a (Buy when x > 0, else Sell) and no flag on the days
// after it up to b.  Reversed ends are kept: then only day a changes.
ExprPtr builtin_edit_signal_range(const EXPR& s, const EXPR& d1, const EXPR& d2, const EXPR& x) {
    ExprPtr result = copy_signal(s);
    result->normalized = 1;
    const int32_t days = signal_day_count(*result);
    if (days <= 0) return result;
    const int32_t a = edit_day(d1) < days ? edit_day(d1) : days - 1;
    const int32_t b = edit_day(d2) < days ? edit_day(d2) : days - 1;
    const bool buy = x.value > 0.0f;
    result->buy[a] = buy;
    result->sell[a] = !buy;
    for (int32_t i = a + 1; i <= b; ++i) {
        result->buy[i] = 0;
        result->sell[i] = 0;
    }
    drop_days_with_both_flags(*result);
    return result;
}

ExprPtr builtin_edit_signal_day(const EXPR& s, const EXPR& d, const EXPR& x) {
    ExprPtr day = new_scalar_result(d.value);
    return builtin_edit_signal_range(s, *day, *day, x);
}
