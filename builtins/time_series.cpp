// Time-series built-ins: one or two vectors in, a new vector out.  Float steps
// stay float and double steps stay double, in the order written, so results
// are the same bit for bit on every build.  Day counts below 1 count as 1, so
// no window reaches before the first day or after the current one.
#include <cmath>
#include <cstring>

#include "builtins/builtin_handlers.h"
#include "builtins/conventions.h"

namespace {

// The Ndays argument as a window length of at least one day.
int32_t window_days(const EXPR& n) { return clamp_count(nearest_int(n.value), INT32_MAX); }

// The smoothing factor 2 / (period + 1): the sum in float, the division in double.
double smoothing(float period) { return 2.0 / static_cast<double>(period + 1.0f); }

// Exponential average from day `start`, seeded with `e`, with a fixed factor.
void ema_fixed(const float* v, float* r, int32_t start, int32_t n, float e, double k) {
    const double keep = 1.0 - k;
    for (int32_t i = start; i < n; ++i) {
        e = static_cast<float>(static_cast<double>(v[i]) * k + static_cast<double>(e) * keep);
        r[i] = e;
    }
}

// Exponential average with the period of each day taken from p.
void ema_per_day(const float* v, const float* p, float* r, int32_t start, int32_t n, float e) {
    for (int32_t i = start; i < n; ++i) {
        double k = smoothing(p[i]);
        e = static_cast<float>(static_cast<double>(v[i]) * k + static_cast<double>(e) * (1.0 - k));
        r[i] = e;
    }
}

ExprPtr ema_common(const EXPR& v, const EXPR& n, bool seed_with_first) {
    ExprPtr r = new_vector_result();
    if (is_missing(n)) return r;
    const int32_t days = working_days();
    const int32_t f = v.first_day;
    r->first_day = f;
    if (f >= days) return r;
    ema_fixed(v.values.data(), r->values.data(), f, days, seed_with_first ? v.values[f] : 0.0f,
              smoothing(n.value));
    return r;
}

ExprPtr ema_vperiod_common(const EXPR& v, const EXPR& p, bool seed_with_first) {
    ExprPtr r = new_vector_result();
    const int32_t days = working_days();
    const int32_t s = later_first_day(v, p);
    r->first_day = s;
    if (s >= days) return r;
    ema_per_day(v.values.data(), p.values.data(), r->values.data(), s, days,
                seed_with_first ? v.values[s] : 0.0f);
    return r;
}

// Four neighbouring days computed side by side.  Each lane keeps its own sums
// in the same order as a single day would (ascending days of its window), and
// every lane operation is the same IEEE float operation as the single-day
// step, so the results are the same bit for bit.
using Lanes = float __attribute__((vector_size(16)));
using IntLanes = int32_t __attribute__((vector_size(16)));
constexpr int32_t LANES = 4;

inline Lanes load_lanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store_lanes(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// Stdev of days i .. i + 3, each over the m days ending on it.
inline void stdev_lanes(const float* x, float* out, int32_t i, int32_t m, float kf) {
    Lanes sx = {}, sxx = {};
    const float* p = x + (i - m + 1);
    for (int32_t t = 0; t < m; ++t) {
        const Lanes v = load_lanes(p + t);
        sx += v;
        sxx += v * v;
    }
    const Lanes variance = (sxx - sx * sx / kf) / kf;
    for (int32_t l = 0; l < LANES; ++l)
        out[i + l] = static_cast<float>(std::sqrt(static_cast<double>(variance[l])));
}

// Lreg of days i .. i + 3, each over the m days ending on it.
inline void lreg_lanes(const float* x, float* out, int32_t i, int32_t m, float kf) {
    Lanes sy = {}, sx = {}, sxy = {}, sxx = {};
    const int32_t lo = i - m + 1;
    IntLanes j = IntLanes{0, 1, 2, 3} + lo;
    for (int32_t t = 0; t < m; ++t) {
        const Lanes y = load_lanes(x + lo + t);
        const Lanes xj = __builtin_convertvector(j, Lanes);
        sy += y;
        sx += xj;
        sxy += xj * y;
        sxx += __builtin_convertvector(j * j, Lanes);
        j += 1;
    }
    const Lanes slope = (sxy - sy * sx / kf) / (sxx - sx * sx / kf);
    const Lanes day = __builtin_convertvector(IntLanes{0, 1, 2, 3} + i, Lanes);
    store_lanes(out + i, sy / kf - slope * sx / kf + day * slope);
}

// The change of a series on day i against day i - 1, as a fraction.
inline float change(const float* x, int32_t i) { return (x[i] - x[i - 1]) / x[i - 1]; }

// The seed sum of changes over the first w days from s (see builtin_corv).
float corv_seed(const EXPR& x, int32_t s, int32_t w) {
    const float* v = x.values.data();
    float c = 0.0f;
    if (x.first_day < s && v[s - 1] != 0.0f) c = change(v, s);
    for (int32_t j = s + 1; j <= s + w - 1; ++j) {
        if (v[j - 1] != 0.0f) c += change(v, j);
    }
    return c;
}

}  // namespace

ExprPtr builtin_lreg(const EXPR& v, const EXPR& n) {
    ExprPtr r = new_vector_result();
    const int32_t days = working_days();
    const int32_t f = v.first_day;
    if (f >= days - 1 || is_missing(n)) return r;
    const int32_t m = window_days(n);
    const float* x = v.values.data();
    float* out = r->values.data();
    r->first_day = f;
    out[f] = x[f];
    out[f + 1] = x[f + 1];
    auto one_day = [&](int32_t i) {
        const int32_t k = i - f + 1 < m ? i - f + 1 : m;
        float sy = 0.0f, sx = 0.0f, sxy = 0.0f, sxx = 0.0f;
        for (int32_t j = i - k + 1; j <= i; ++j) {
            const float xj = static_cast<float>(j);
            sy += x[j];
            sx += xj;
            sxy += xj * x[j];
            sxx += static_cast<float>(j * j);
        }
        const float kf = static_cast<float>(k);
        const float slope = (sxy - sy * sx / kf) / (sxx - sx * sx / kf);
        out[i] = sy / kf - slope * sx / kf + static_cast<float>(i) * slope;
    };
    // Days whose window is not yet full, then full windows four days at a time.
    int32_t i = f + 2;
    const int64_t full = static_cast<int64_t>(f) + m - 1;
    for (; i < days && i < full; ++i) one_day(i);
    const float mf = static_cast<float>(m);
    for (; i + LANES <= days; i += LANES) lreg_lanes(x, out, i, m, mf);
    for (; i < days; ++i) one_day(i);
    return r;
}

ExprPtr builtin_roc(const EXPR& v, const EXPR& n) {
    ExprPtr r = new_vector_result();
    if (is_missing(n)) return r;
    const int32_t days = working_days();
    const int32_t f = v.first_day;
    const int32_t m = window_days(n);
    const float* x = v.values.data();
    float* out = r->values.data();
    r->first_day = f + 1;
    for (int32_t i = f + 1; i < days; ++i) {
        const int32_t j = i - (i - f < m ? i - f : m);
        out[i] = (x[i] - x[j]) / x[j];
    }
    return r;
}

ExprPtr builtin_ema(const EXPR& v, const EXPR& n) { return ema_common(v, n, true); }
ExprPtr builtin_emaz(const EXPR& v, const EXPR& n) { return ema_common(v, n, false); }
ExprPtr builtin_ema_vperiod(const EXPR& v, const EXPR& p) { return ema_vperiod_common(v, p, true); }
ExprPtr builtin_emaz_vperiod(const EXPR& v, const EXPR& p) { return ema_vperiod_common(v, p, false); }

ExprPtr builtin_sma(const EXPR& v, const EXPR& n) {
    ExprPtr r = new_vector_result();
    if (is_missing(n)) return r;
    const int32_t days = working_days();
    const int32_t f = v.first_day;
    r->first_day = f;
    if (f >= days) return r;
    const int32_t m = window_days(n);
    const float* x = v.values.data();
    float* out = r->values.data();
    out[f] = x[f];
    double sum = x[f];
    // While the window grows: the average of every day so far.
    const int32_t grown = m < days - f ? f + m : days;  // first day with a full window
    int32_t i = f + 1;
    for (; i < grown; ++i) {
        sum = sum + x[i];
        out[i] = static_cast<float>(sum / static_cast<double>(i - f + 1));
    }
    const double md = static_cast<double>(m);
    for (; i < days; ++i) {
        sum = sum + x[i] - x[i - m];
        out[i] = static_cast<float>(sum / md);
    }
    return r;
}

ExprPtr builtin_corv(const EXPR& a, const EXPR& b, const EXPR& f1, const EXPR& f2) {
    ExprPtr r = new_vector_result();
    if (is_missing(f1) || is_missing(f2)) return r;
    const int32_t days = working_days();
    const int32_t s = later_first_day(a, b);
    r->first_day = s;
    if (s >= days) return r;
    const int32_t w = clamp_count(nearest_int(f1.value), days - s);
    const float ca = corv_seed(a, s, w);
    const float cb = corv_seed(b, s, w);
    const float wf = static_cast<float>(w);
    float ea = ca / wf;
    float eb = cb / wf;
    float* out = r->values.data();
    float line = static_cast<float>(static_cast<double>(ea - eb) * CORV_SCALE);
    out[s] = line;
    const double ks = smoothing(f2.value);
    const double kl = smoothing(f1.value);
    const double keep_s = 1.0 - ks;
    const double keep_l = 1.0 - kl;
    const float* x = a.values.data();
    const float* y = b.values.data();
    float da = ca, db = cb;
    for (int32_t i = s + 1; i < days; ++i) {
        if (x[i - 1] != 0.0f) da = change(x, i);
        if (y[i - 1] != 0.0f) db = change(y, i);
        ea = static_cast<float>(static_cast<double>(ea) * keep_s + static_cast<double>(da) * ks);
        eb = static_cast<float>(static_cast<double>(eb) * keep_s + static_cast<double>(db) * ks);
        line = static_cast<float>(static_cast<double>(ea - eb) * CORV_SCALE * kl +
                                  static_cast<double>(line) * keep_l);
        out[i] = line;
    }
    return r;
}

ExprPtr builtin_rsi(const EXPR& v, const EXPR& n) {
    ExprPtr r = new_vector_result();
    if (is_missing(n)) return r;
    const int32_t days = working_days();
    const int32_t f = v.first_day;
    const int64_t q = 2 * static_cast<int64_t>(window_days(n));
    const int64_t span = q - 1;  // differences in the seed
    r->first_day = f + 1;
    if (f + 1 >= days) return r;
    const float* x = v.values.data();
    float* out = r->values.data();
    const int64_t seed_end = f + span < days - 1 ? f + span : days - 1;
    float total = 0.0f;
    for (int64_t c = f + 1; c <= seed_end; ++c) {
        const float d = x[c] - x[c - 1];
        total = static_cast<float>(static_cast<double>(total) + static_cast<double>(std::fabs(d)));
    }
    float up = static_cast<float>(static_cast<double>(total) / (2.0 * static_cast<double>(span)));
    float down = up;
    const double a = 2.0 / static_cast<double>(q);
    const double keep = 1.0 - a;
    for (int32_t i = f + 1; i < days; ++i) {
        const float d = x[i] - x[i - 1];
        // A day adds its rise to up and its fall to down; adding a zero in
        // place of the other side changes nothing, as both stay non-negative.
        const float rise = d >= 0.0f ? d : 0.0f;
        const float fall = d <= 0.0f ? d : 0.0f;
        up = static_cast<float>(static_cast<double>(up) * keep + static_cast<double>(rise) * a);
        down = static_cast<float>(static_cast<double>(down) * keep - static_cast<double>(fall) * a);
        const float sum = up + down;
        const float index = static_cast<float>(100.0 * static_cast<double>(up) / static_cast<double>(sum));
        out[i] = static_cast<double>(sum) < 1e-8 ? 100.0f : index;
    }
    return r;
}

ExprPtr builtin_warp(const EXPR& v, const EXPR& beta, const EXPR& offset) {
    ExprPtr r = new_vector_result();
    if (is_missing(beta) || is_missing(offset)) return r;
    const int32_t days = working_days();
    const int32_t f = v.first_day;
    r->first_day = f;
    if (f >= days) return r;
    const float g = static_cast<float>(
        std::pow(1.0 + static_cast<double>(offset.value) / 100.0, 1.0 / MARKET_DAYS_PER_YEAR));
    const float* x = v.values.data();
    float* out = r->values.data();
    const float base = x[f];
    const double b = beta.value;
    out[f] = base;
    for (int32_t i = f + 1; i < days; ++i) {
        const double t = static_cast<double>(i - f);
        out[i] = static_cast<float>(std::pow(static_cast<double>(x[i] / base), b) *
                                    (std::pow(static_cast<double>(g), t) * static_cast<double>(base)));
    }
    return r;
}

ExprPtr builtin_irate(const EXPR& pcnt) {
    ExprPtr r = new_vector_result();
    if (is_missing(pcnt)) return r;
    const int32_t days = working_days();
    if (days < 1) return r;
    const double g = static_cast<float>(
        std::pow(1.0 + static_cast<double>(pcnt.value) / 100.0, 1.0 / MARKET_DAYS_PER_YEAR));
    float* out = r->values.data();
    r->first_day = 0;
    out[0] = 1.0f;
    for (int32_t i = 1; i < days; ++i) out[i] = static_cast<float>(std::pow(g, static_cast<double>(i)));
    return r;
}

ExprPtr builtin_sum(const EXPR& v) {
    ExprPtr r = new_vector_result();
    const int32_t days = working_days();
    const int32_t f = v.first_day;
    if (f >= days) return r;
    const float* x = v.values.data();
    float* out = r->values.data();
    r->first_day = f;
    float total = x[f];
    out[f] = total;
    for (int32_t i = f + 1; i < days; ++i) {
        total = total + x[i];
        out[i] = total;
    }
    return r;
}

ExprPtr builtin_stdev(const EXPR& v, const EXPR& n) {
    ExprPtr r = new_vector_result();
    if (is_missing(n)) return r;
    const int32_t days = working_days();
    const int32_t f = v.first_day;
    r->first_day = f;
    if (f >= days) return r;
    const int32_t m = window_days(n);
    const float* x = v.values.data();
    float* out = r->values.data();
    out[f] = 0.0f;
    auto one_day = [&](int32_t i) {
        const int32_t k = i - f + 1 < m ? i - f + 1 : m;
        float sx = 0.0f, sxx = 0.0f;
        for (int32_t j = i - k + 1; j <= i; ++j) {
            sx += x[j];
            sxx += x[j] * x[j];
        }
        const float kf = static_cast<float>(k);
        const float variance = (sxx - sx * sx / kf) / kf;
        out[i] = static_cast<float>(std::sqrt(static_cast<double>(variance)));
    };
    // Days whose window is not yet full, then full windows four days at a time.
    int32_t i = f + 1;
    const int64_t full = static_cast<int64_t>(f) + m - 1;
    for (; i < days && i < full; ++i) one_day(i);
    const float mf = static_cast<float>(m);
    for (; i + LANES <= days; i += LANES) stdev_lanes(x, out, i, m, mf);
    for (; i < days; ++i) one_day(i);
    return r;
}
