// Window, shift and edit built-ins on vectors: trailing Max and Min over a
// fixed or a per-day window, Shift in time, First and Last, and Edit of a day
// or a range of days.  Every day index is kept inside 0 ... ndays - 1.
#include "builtins/builtin_handlers.h"
#include "builtins/conventions.h"

namespace {

struct Greater {
    bool operator()(float a, float b) const { return a > b; }
};
struct Less {
    bool operator()(float a, float b) const { return a < b; }
};

// The extreme of x[lo .. hi]: the first value, replaced by each later one
// that is beyond it.
template <typename Beyond>
float scan(const float* x, int32_t lo, int32_t hi) {
    float e = x[lo];
    for (int32_t j = lo + 1; j <= hi; ++j)
        if (Beyond()(x[j], e)) e = x[j];
    return e;
}

// The trailing extreme over a window that grows from one day at the first
// day to w days.  The extreme is carried from day to day; once the window is
// full and the value leaving it is strictly inside the extreme, the carried
// value still holds for the rest, so only the new day is compared.  Otherwise
// (the leaving value was the extreme, or a value is not a number) the window
// is scanned again, which gives the same value as a scan on every day.
template <typename Beyond>
ExprPtr fixed_window(const EXPR& v, const EXPR& n) {
    ExprPtr r = new_vector_result();
    if (is_missing(n)) return r;
    const int32_t days = working_days();
    const int32_t f = v.first_day;
    r->first_day = f;
    if (f >= days) return r;
    const int32_t w = clamp_count(nearest_int(n.value), days);
    const float* x = v.values.data();
    float* out = r->values.data();
    float e = x[f];
    out[f] = e;
    const int32_t full = w < days - f ? f + w : days;  // first day whose window drops a day
    int32_t i = f + 1;
    for (; i < full; ++i) {
        if (Beyond()(x[i], e)) e = x[i];
        out[i] = e;
    }
    for (; i < days; ++i) {
        const float leaving = x[i - w];
        const float head = x[i - w + 1];
        if (Beyond()(e, leaving) && head == head) {
            if (Beyond()(x[i], e)) e = x[i];
        } else {
            e = scan<Beyond>(x, i - w + 1, i);
        }
        out[i] = e;
    }
    return r;
}

// The window length of one day from a vector of lengths: 1 before the
// vector's first day, else the day's value truncated toward zero and limited
// to 1 ... ndays.  The value is tested before it is converted, so a missing,
// negative, not-a-number or huge value converts nothing out of range.
int32_t day_window(const EXPR& lengths, int32_t i, int32_t days) {
    if (i < lengths.first_day) return 1;
    const float w = lengths.values[i];
    if (!(w >= 1.0f)) return 1;
    if (w >= static_cast<float>(days)) return days;
    return static_cast<int32_t>(w);
}

template <typename Beyond>
ExprPtr per_day_window(const EXPR& v, const EXPR& lengths) {
    ExprPtr r = new_vector_result();
    const int32_t days = working_days();
    const int32_t f = v.first_day;
    r->first_day = f;
    if (f >= days) return r;
    const float* x = v.values.data();
    float* out = r->values.data();
    for (int32_t i = f; i < days; ++i) {
        const int32_t len = day_window(lengths, i, days);
        const int32_t k = i - f + 1 < len ? i - f + 1 : len;
        out[i] = scan<Beyond>(x, i - k + 1, i);
    }
    return r;
}

// An unnamed copy of a vector: its first day and every value.
ExprPtr copy_of(const EXPR& v) {
    ExprPtr r = new_vector_result();
    r->values = v.values;
    r->first_day = v.first_day;
    return r;
}

}  // namespace

ExprPtr builtin_max_window(const EXPR& v, const EXPR& n) { return fixed_window<Greater>(v, n); }
ExprPtr builtin_min_window(const EXPR& v, const EXPR& n) { return fixed_window<Less>(v, n); }
ExprPtr builtin_max_vwindow(const EXPR& v, const EXPR& w) { return per_day_window<Greater>(v, w); }
ExprPtr builtin_min_vwindow(const EXPR& v, const EXPR& w) { return per_day_window<Less>(v, w); }

ExprPtr builtin_shift(const EXPR& v, const EXPR& n) {
    ExprPtr r = new_vector_result();
    if (is_missing(n)) return r;
    const int32_t days = working_days();
    const int64_t k = nearest_int(n.value);
    const int64_t f = v.first_day;
    const float* x = v.values.data();
    float* out = r->values.data();
    if (k >= 0) {
        // Delayed by k days; a start past the history means no data.
        const int64_t start = f + k;
        if (start >= days) return r;
        for (int64_t d = start; d < days; ++d) out[d] = x[d - k];
        r->first_day = static_cast<int32_t>(start);
        return r;
    }
    if (f >= days) return r;
    // Moved |k| days earlier; days that would need values after the last
    // market day repeat the last value.
    const int64_t start = f + k > 0 ? f + k : 0;
    const int64_t last = days - 1;
    for (int64_t d = start; d < days; ++d) out[d] = x[d - k < last ? d - k : last];
    r->first_day = static_cast<int32_t>(start);
    return r;
}

ExprPtr builtin_first(const EXPR& v) {
    return new_scalar_result(has_no_data(v) ? MISSING_VALUE : v.values[v.first_day]);
}

ExprPtr builtin_last(const EXPR& v) {
    return new_scalar_result(has_no_data(v) ? MISSING_VALUE : v.values[working_days() - 1]);
}

ExprPtr builtin_edit_vector_range(const EXPR& v, const EXPR& d1, const EXPR& d2, const EXPR& x) {
    ExprPtr r = copy_of(v);
    const int32_t days = working_days();
    if (is_missing(d1) || is_missing(d2) || is_missing(x) || days < 1) return r;
    // Both ends are kept inside the history: above it they set the last day,
    // below it the first.
    int32_t a = clamp_day(nearest_int(d1.value));
    int32_t b = clamp_day(nearest_int(d2.value));
    if (a > b) {
        const int32_t t = a;
        a = b;
        b = t;
    }
    float* out = r->values.data();
    for (int32_t d = a; d <= b; ++d) out[d] = x.value;
    if (a < r->first_day) {
        // The range begins before the data: the vector now starts at a, and
        // the gap up to the old data (or the end of the history) takes x too.
        const int32_t gap_end = r->first_day < days ? r->first_day : days;
        for (int32_t d = b + 1; d < gap_end; ++d) out[d] = x.value;
        r->first_day = a;
    }
    return r;
}

ExprPtr builtin_edit_vector_day(const EXPR& v, const EXPR& d, const EXPR& x) {
    return builtin_edit_vector_range(v, d, d, x);
}
