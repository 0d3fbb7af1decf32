// The indicators of the band, regression and RSI pair strategies, and the band
// machine that turns a quantity's moves across its bands into buy and sell
// marks.  These are the strategies' own variants, kept apart from the script
// built-ins: their float and double steps follow the strategies' order.
#pragma once

#include <cstdint>
#include <vector>

// The deviation window of the band strategy: a ring of the latest samples,
// an exponential average (the middle line) and the population deviation of
// the samples held.
class BandWindow {
public:
    BandWindow() = default;

    // A window of `capacity` samples around an average of `period`.  A
    // capacity below 1 holds one sample, so the ring always has a slot.
    void Init(int32_t capacity, float period);
    // Stores x in the ring, steps the average and recomputes the deviation.
    void Add(float x);

    int32_t capacity() const { return capacity_; }
    int32_t count() const { return count_; }
    float average() const { return average_; }
    float deviation() const { return deviation_; }

private:
    int32_t capacity_ = 0;
    float period_ = 0.0f;
    float average_ = 0.0f;
    float deviation_ = 0.0f;
    int32_t count_ = 0;
    std::vector<float> samples_;
    int32_t write_ = 0;
    double weight_ = 0.0;  // 2 / (period + 1)
};

// States of the band machine.  The regression and RSI strategies use the same
// values for their own five states: start, sold, below, bought, above.
enum BandState : int32_t {
    BAND_UNKNOWN = 0,     // start
    BAND_OVERSOLD = 1,    // below the lower band
    BAND_SELL = 2,        // sold: the Index is chosen
    BAND_BUY = 3,         // bought: the Fund is chosen
    BAND_OVERBOUGHT = 4,  // above the upper band
    BAND_WTG_UPTICK = 5,  // a name only; no move enters it
};

// "UNKNOWN" ... "WTG_UPTICK" for 0 to 5, "" for any other value.
const char* bband_state_name(int32_t state);

// The bands of one day: at distance L1 and, when `extreme` is set, at the
// extreme distance L2.
struct Bands {
    float lower1 = 0.0f, upper1 = 0.0f;
    float lower2 = 0.0f, upper2 = 0.0f;
    bool extreme = false;
};

// What one step of the band machine did.
enum BandMark { BAND_NO_MARK, BAND_MARK_BUY, BAND_MARK_SELL };

// One day of the band machine: moves the state by q against the bands and
// says whether the day gets a mark.  With `crossing` set (regression, RSI) a
// quantity may move from below the lower band to above the upper one, or back,
// without a mark; without it (bands) such a jump marks at once.  Comparisons
// with a value that is not a number fail.
BandMark band_step(BandState& state, float q, const Bands& bands, bool crossing);

// The least-squares line through the latest points (j, values[j]).
class LinearReg {
public:
    LinearReg() = default;
    void SetPeriod(int32_t n) { period_ = n; }
    // Fits the points j = count - m + 1 ... count, m = min(period, count),
    // with float sums; with fewer than two points slope and intercept are
    // not numbers.
    void Fit(int32_t count, const float* values);
    // The line at x: x * slope + intercept.
    float At(int32_t x) const { return static_cast<float>(x) * slope_ + intercept_; }

    int32_t period() const { return period_; }
    float slope() const { return slope_; }
    float intercept() const { return intercept_; }

private:
    int32_t period_ = 0;
    float intercept_ = 0.0f;
    float slope_ = 0.0f;
};

// The relative strength index as exponential averages of the daily rises and
// falls, with the weight 2 / (length + 1).
class RsiState {
public:
    RsiState() = default;
    // length := 2n - 1, so the weight is 1 / n; returns the length.
    int32_t SetPeriod(int32_t n);
    // Steps both averages by one day's change and recomputes the index:
    // 100 while the averages sum to almost nothing.
    void Update(float change);

    float up() const { return up_; }
    float down() const { return down_; }
    float rsi() const { return rsi_; }

private:
    int32_t length_ = 0;
    float up_ = 0.0f;
    float down_ = 0.0f;
    float rsi_ = 0.0f;
    double weight_ = 0.0;
};
