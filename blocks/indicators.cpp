/*
 * Implements the indicators of the band strategies and the band machine that turns them into
 * marks. BandWindow keeps a ring of samples for a population deviation beside an exponential
 * average. LinearReg fits a least-squares line through the latest points of a price array.
 * RsiState keeps exponential averages of rises and falls. The marking rules step one indicator
 * once a day and pass its output, with that day's bands, to band_step, which moves a BandState and
 * returns a mark.
 */
#include "blocks/indicators.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// One exponential-average step, formed in double and stored as a float.
float ema_step(float average, double keep, double part) {
    return static_cast<float>(static_cast<double>(average) * keep + part);
}

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

}  // namespace

void BandWindow::Init(int32_t capacity, float period) {
    capacity_ = capacity < 1 ? 1 : capacity;
    period_ = period;
    average_ = 0.0f;
    deviation_ = 0.0f;
    count_ = 0;
    write_ = 0;
    // Every slot starts at 0, but Add reads only the first count_ slots, so these zeros never
    // enter the deviation.
    samples_.assign(static_cast<size_t>(capacity_), 0.0f);
    // The sum in float, the division in double, as the script's averages do.
    weight_ = 2.0 / static_cast<double>(period_ + 1.0f);
}

void BandWindow::Add(float x) {
    samples_[static_cast<size_t>(write_)] = x;
    if (++write_ == capacity_) write_ = 0;
    if (count_ < capacity_) ++count_;
    // The average starts from 0, not from the first sample. Worked: period 3 (weight 0.5) and a
    // first sample of 10 give 5.
    average_ = ema_step(average_, 1.0 - weight_, static_cast<double>(x) * weight_);

    float sum = 0.0f;
    float squares = 0.0f;
    for (int32_t i = 0; i < count_; ++i) {
        const float v = samples_[static_cast<size_t>(i)];
        sum += v;
        squares += v * v;
    }
    const float n = static_cast<float>(count_);
    // Worked: samples 1, 2 and 3 give (14 - 36 / 3) / 3 = 0.667 and a deviation of 0.816.
    deviation_ = std::sqrt((squares - sum * sum / n) / n);
}

const char* bband_state_name(int32_t state) {
    static const char* const names[] = {"UNKNOWN", "OVERSOLD", "SELL", "BUY", "OVERBOUGHT", "WTG_UPTICK"};
    return state >= 0 && state <= 5 ? names[state] : "";
}

// The extreme bands are checked first. Reaching lower2 buys from UNKNOWN, SELL or OVERSOLD, and
// reaching upper2 sells from UNKNOWN, BUY or OVERBOUGHT, with no wait for a return.
BandMark band_step(BandState& state, float q, const Bands& b, bool crossing) {
    const bool at_lower2 = b.extreme && q <= b.lower2;
    const bool at_upper2 = b.extreme && q >= b.upper2;
    switch (state) {
        case BAND_UNKNOWN:
            if (at_lower2) {
                state = BAND_BUY;
                return BAND_MARK_BUY;
            }
            if (at_upper2) {
                state = BAND_SELL;
                return BAND_MARK_SELL;
            }
            if (q >= b.upper1) state = BAND_OVERBOUGHT;
            else if (q <= b.lower1) state = BAND_OVERSOLD;
            return BAND_NO_MARK;
        case BAND_SELL:
            if (at_lower2) {
                state = BAND_BUY;
                return BAND_MARK_BUY;
            }
            if (q <= b.lower1) state = BAND_OVERSOLD;
            return BAND_NO_MARK;
        case BAND_OVERSOLD:
            if (at_lower2) {
                state = BAND_BUY;
                return BAND_MARK_BUY;
            }
            if (crossing && q >= b.upper1) {
                state = BAND_OVERBOUGHT;
                return BAND_NO_MARK;
            }
            // Leaving OVERSOLD back to the lower band or above is the buy. Leaving OVERBOUGHT back
            // to the upper band or below is the sell.
            if (q >= b.lower1) {
                state = BAND_BUY;
                return BAND_MARK_BUY;
            }
            return BAND_NO_MARK;
        case BAND_BUY:
            if (at_upper2) {
                state = BAND_SELL;
                return BAND_MARK_SELL;
            }
            if (q >= b.upper1) state = BAND_OVERBOUGHT;
            return BAND_NO_MARK;
        case BAND_OVERBOUGHT:
            if (at_upper2) {
                state = BAND_SELL;
                return BAND_MARK_SELL;
            }
            if (crossing && q <= b.lower1) {
                state = BAND_OVERSOLD;
                return BAND_NO_MARK;
            }
            if (q <= b.upper1) {
                state = BAND_SELL;
                return BAND_MARK_SELL;
            }
            return BAND_NO_MARK;
        default:
            return BAND_NO_MARK;
    }
}

void LinearReg::Fit(int32_t count, const float* values) {
    // Because m is capped by count, the first point used is at index 1 or later, and values[count]
    // must exist. Worked: points (1,1), (2,2), (3,3) give slope (14 - 12) / (14 - 12) = 1 and
    // intercept 2 - 2 = 0.
    const int32_t m = period_ < count ? period_ : count;
    if (m < 2) {
        slope_ = intercept_ = NOT_A_NUMBER;
        return;
    }
    float sx = 0.0f, sy = 0.0f, sxy = 0.0f, sxx = 0.0f;
    for (int32_t j = count - m + 1; j <= count; ++j) {
        const float x = static_cast<float>(j);
        const float y = values[j];
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += static_cast<float>(j * j);
    }
    const float fm = static_cast<float>(m);
    slope_ = (sxy - sy * sx / fm) / (sxx - sx * sx / fm);
    intercept_ = sy / fm - slope_ * sx / fm;
}

int32_t RsiState::SetPeriod(int32_t n) {
    // Computed in 64 bits so that 2n - 1 cannot overflow before clamping. For example, n = 14
    // gives length 27 and weight 2 / 28 = 1 / 14.
    const int64_t length = 2 * static_cast<int64_t>(n) - 1;
    length_ = length > INT32_MAX ? INT32_MAX : length < INT32_MIN ? INT32_MIN : static_cast<int32_t>(length);
    weight_ = 2.0 / static_cast<double>(length + 1);  // exact: 2n is a whole number in double
    return length_;
}

void RsiState::Update(float change) {
    const double keep = 1.0 - weight_;
    up_ = ema_step(up_, keep, change >= 0.0f ? static_cast<double>(change) * weight_ : 0.0);
    down_ = ema_step(down_, keep, change <= 0.0f ? static_cast<double>(-change) * weight_ : 0.0);
    const float s = up_ + down_;
    // Worked: up 0.3 and down 0.1 give 0.3 x 100 / 0.4 = 75.
    rsi_ = static_cast<double>(s) < 1e-6 ? 100.0f : up_ * 100.0f / s;
}
