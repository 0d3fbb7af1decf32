// The maximum drawdown every trading runner reports: the running peak of its
// value curve, the deepest fall from a peak as a fraction of that peak, and
// the market day of that fall.  In 32-bit float, as the runners report it.
#pragma once

#include <cstdint>

struct Drawdown {
    float peak = 0.0f;
    float max_drawdown = 0.0f;  // fraction of the peak
    int32_t day = 0;            // market-day index of the deepest fall

    Drawdown() = default;
    // A curve that starts at the value on the day, with no fall yet.
    Drawdown(float start_value, int32_t start_day) : peak(start_value), day(start_day) {}

    // The curve's value on day d: a value above the peak is the new peak;
    // otherwise a fall deeper than the deepest so far is kept with its day (a
    // fall only as deep keeps the earlier day).
    void Track(float value, int32_t d) {
        if (value > peak) {
            peak = value;
        } else {
            const float fall = (peak - value) / peak;
            if (fall > max_drawdown) {
                max_drawdown = fall;
                day = d;
            }
        }
    }
};
