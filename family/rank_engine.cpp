#include "family/rank_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "app/fatal.h"
#include "db/fund_database.h"
#include "values/expr.h"

namespace {

// ---- Indicators -------------------------------------------------------------

struct Weights {
    double w1, c1, w2, c2, w3, c3;
    bool smooth_slope;  // SlopeFilter is set
};

Weights weights_of(const BlockSettings& s) {
    Weights w{};
    w.w1 = 2.0 / static_cast<double>(s.CorvFilter[0] + 1.0f);
    w.w2 = 2.0 / static_cast<double>(s.CorvFilter[1] + 1.0f);
    w.c1 = 1.0 - w.w1;
    w.c2 = 1.0 - w.w2;
    // A SlopeFilter that is not set gives no weight to divide by: the slope
    // stays 0 instead of running off to infinity.
    float f = s.SlopeFilter + 1.0f;
    w.smooth_slope = s.SlopeFilter != SETTING_NOT_SET_FLOAT && f != 0.0f;
    w.w3 = w.smooth_slope ? 2.0 / static_cast<double>(f) : 0.0;
    w.c3 = 1.0 - w.w3;
    return w;
}

// Funds computed side by side: their chains are independent, so the
// processor overlaps them.
constexpr int kLanes = 8;

// Value (and, with a SlopeFilter, the smoothed slope) of up to kLanes funds
// for days 1 .. days-1.  A day whose previous price is 0 changes nothing.
void value_kernel(const float* const* prices, float* const* value, float* const* slope, int lanes, int32_t days,
                  const Weights& w, bool ema_slope) {
    float e1[kLanes] = {}, v[kLanes] = {}, s[kLanes] = {};
    for (int32_t i = 1; i < days; ++i) {
        for (int l = 0; l < lanes; ++l) {
            float p0 = prices[l][i - 1];
            if (p0 != 0.0f) {
                float diff = prices[l][i] - p0;
                float x = static_cast<float>(static_cast<double>(diff) * 26500.0 / static_cast<double>(p0));
                float ne1 = static_cast<float>(w.w1 * x + w.c1 * e1[l]);
                float nv = static_cast<float>(w.c2 * v[l] + w.w2 * ne1);
                if (ema_slope) s[l] = static_cast<float>(w.c3 * s[l] + (nv - v[l]));
                e1[l] = ne1;
                v[l] = nv;
            }
            value[l][i] = v[l];
            if (ema_slope) slope[l][i] = s[l];
        }
    }
}

// The DeltaValue slope from a finished value vector: value(i) - value(i - k),
// or value(i) - value(1) while i - k < 1.
void delta_slope(const float* value, float* slope, int32_t days, int32_t k) {
    for (int32_t i = 1; i < days; ++i) {
        if (k < 0) {
            slope[i] = 0.0f;
            continue;
        }
        int32_t j = i - k >= 1 ? i - k : 1;
        slope[i] = value[i] - value[j];
    }
}

// Value and slope of the given funds, whole history, day 0 set to 0.
void compute_indicators(const float* const* prices, float* const* value, float* const* slope, int32_t count,
                        int32_t days, const BlockSettings& settings) {
    Weights w = weights_of(settings);
    bool delta = settings.SlopeRankType == SLOPE_DELTA_VALUE;
    bool ema_slope = !delta && w.smooth_slope;
    // SlopeDays not set (or below 0) leaves a DeltaValue slope of 0.
    int32_t k = settings.SlopeDays == SETTING_NOT_SET || settings.SlopeDays < 0 ? -1 : settings.SlopeDays;
    for (int32_t m = 0; m < count; m += kLanes) {
        int lanes = std::min<int32_t>(kLanes, count - m);
        value_kernel(prices + m, value + m, slope + m, lanes, days, w, ema_slope);
    }
    for (int32_t m = 0; m < count; ++m) {
        if (days > 0) value[m][0] = slope[m][0] = 0.0f;
        if (delta)
            delta_slope(value[m], slope[m], days, k);
        else if (!ema_slope)
            std::fill(slope[m], slope[m] + days, 0.0f);
    }
}

// The single-fund form on fund_db's loaded prices; the last n days go out.
void compute_loaded(int32_t n, const BlockSettings& settings, float value_out[], float slope_out[], bool delta) {
    int32_t days = fund_db.ndays;
    if (n > days) n = days;
    if (n <= 0) return;
    std::vector<float> v(static_cast<size_t>(days)), s(static_cast<size_t>(days));
    const float* p = fund_db.adjusted;
    float* vp = v.data();
    float* sp = s.data();
    BlockSettings local = settings;
    local.SlopeRankType = delta ? SLOPE_DELTA_VALUE : SLOPE_DELTA_VALUE_EMA;
    compute_indicators(&p, &vp, &sp, 1, days, local);
    for (int32_t i = 1; i < days; ++i) {
        if (days - i > n) continue;
        value_out[i - (days - n)] = v[static_cast<size_t>(i)];
        slope_out[i - (days - n)] = s[static_cast<size_t>(i)];
    }
}

}  // namespace

// ---- Sorting ----------------------------------------------------------------

int32_t compare_rank_keys(const RankPair& a, const RankPair& b) {
    if (rank_pair_before(a, b)) return -1;
    if (rank_pair_before(b, a)) return 1;
    return 0;
}

void sort_rank_pairs(RankPair* p, int32_t n) {
    // Insertion sort: from yesterday's order only a few members move.  When
    // the order has changed much, a full sort finishes the job (the order is
    // total, so both give the same result).
    int64_t budget = 8 * static_cast<int64_t>(n) + 64;
    for (int32_t i = 1; i < n; ++i) {
        RankPair x = p[i];
        int32_t j = i;
        while (j > 0 && rank_pair_before(x, p[j - 1])) {
            p[j] = p[j - 1];
            --j;
            if (--budget < 0) {
                p[j] = x;
                std::sort(p, p + n, rank_pair_before);
                return;
            }
        }
        p[j] = x;
    }
}

// A sorted order kept from one call to the next.
struct WarmOrder {
    std::vector<RankPair> order;

    // Sorts the members by key[m], starting from the previous order.
    void sort(const float* key, int32_t n) {
        if (static_cast<int32_t>(order.size()) != n) {
            order.resize(static_cast<size_t>(n));
            for (int32_t m = 0; m < n; ++m) order[static_cast<size_t>(m)].member = m;
        }
        for (RankPair& p : order) p.key = key[p.member];
        sort_rank_pairs(order.data(), n);
    }
    void positions(std::vector<int32_t>& ranks) const {
        for (size_t j = 0; j < order.size(); ++j) ranks[static_cast<size_t>(order[j].member)] = static_cast<int32_t>(j);
    }
};

struct RankScratch {
    WarmOrder value, earlier, rise, combined;
    std::vector<float> key_v, key_s;
    std::vector<int32_t> earlier_ranks;

    void size_for(int32_t n) {
        key_v.resize(static_cast<size_t>(n));
        key_s.resize(static_cast<size_t>(n));
        earlier_ranks.resize(static_cast<size_t>(n));
    }
};

FamilyVectors::FamilyVectors() : scratch(std::make_unique<RankScratch>()) {}
FamilyVectors::~FamilyVectors() = default;

// ---- Loading ----------------------------------------------------------------

int32_t load_family_vectors(const FundFamily& family, FamilyVectors& out, const BlockSettings& settings,
                            std::vector<MemberState>& states) {
    int32_t count = family.count();
    int32_t days = fund_db.ndays;
    size_t per = static_cast<size_t>(days);
    free_family_vectors(out);
    try {
        out.storage.reset(new float[3 * per * static_cast<size_t>(count) + 1]);
        out.value.resize(static_cast<size_t>(count));
        out.slope.resize(static_cast<size_t>(count));
        out.prices.resize(static_cast<size_t>(count));
        states.assign(static_cast<size_t>(count), MemberState{});
    } catch (const std::bad_alloc&) {
        fatal_error("Out of memory in trade()\n");
    }
    out.count = count;
    out.days = days;
    for (int32_t m = 0; m < count; ++m) {
        float* base = out.storage.get() + 3 * per * static_cast<size_t>(m);
        out.value[static_cast<size_t>(m)] = base;
        out.slope[static_cast<size_t>(m)] = base + per;
        out.prices[static_cast<size_t>(m)] = base + 2 * per;
    }

    const EXPR* source = family.source;
    for (int32_t m = 0; m < count; ++m) {
        MemberState& st = states[static_cast<size_t>(m)];
        st.fund_index = family.members[static_cast<size_t>(m)];
        fund_db.LoadFund(st.fund_index);
        st.first_date = fund_db.record.first_date;
        std::memcpy(out.prices[static_cast<size_t>(m)], fund_db.adjusted, per * sizeof(float));
        if (source) {
            float* v = out.value[static_cast<size_t>(m)];
            float* s = out.slope[static_cast<size_t>(m)];
            std::fill(v, v + per, FILL_VALUE);
            std::fill(s, s + per, 0.0f);
            if (static_cast<size_t>(m) < source->members.size()) {
                const std::vector<float>& src = source->members[static_cast<size_t>(m)]->values;
                std::copy_n(src.begin(), std::min(src.size(), per), v);
            }
        }
    }
    if (!source) compute_family_indicators(out, settings);
    out.scratch->size_for(count);
    return count;
}

void compute_family_indicators(FamilyVectors& v, const BlockSettings& settings) {
    compute_indicators(v.prices.data(), v.value.data(), v.slope.data(), v.count, v.days, settings);
}

void free_family_vectors(FamilyVectors& vectors) {
    vectors.value.clear();
    vectors.slope.clear();
    vectors.prices.clear();
    vectors.storage.reset();
    vectors.count = 0;
    vectors.days = 0;
    vectors.scratch = std::make_unique<RankScratch>();
}

void compute_value_slope(int32_t n, const BlockSettings& settings, float value_out[], float slope_out[]) {
    compute_loaded(n, settings, value_out, slope_out, false);
}

void compute_delta_value(int32_t n, const BlockSettings& settings, float value_out[], float slope_out[]) {
    compute_loaded(n, settings, value_out, slope_out, true);
}

// ---- Rankings ---------------------------------------------------------------

namespace {

void copy_order(const WarmOrder& from, std::vector<RankPair>& pairs) { pairs = from.order; }

// The day of a DeltaPosition comparison, or -1 when it lies outside the
// working history (no member existed then).
int32_t earlier_day(int32_t day, const BlockSettings& s, int32_t days) {
    int64_t e = static_cast<int64_t>(day) - s.SlopeDays;
    return e >= 0 && e < days ? static_cast<int32_t>(e) : -1;
}

bool absent_earlier(const MemberState& st, int32_t e) { return e < 0 || st.first_date > fund_db.dates[e]; }

}  // namespace

void rank_by_value(int32_t day, const std::vector<MemberState>& states, std::vector<int32_t>& value_ranks,
                   std::vector<RankPair>& pairs, FamilyVectors& vectors) {
    int32_t n = vectors.count;
    RankScratch& sc = *vectors.scratch;
    sc.size_for(n);
    int32_t date = fund_db.dates[day];
    for (int32_t m = 0; m < n; ++m)
        sc.key_v[static_cast<size_t>(m)] =
            states[static_cast<size_t>(m)].first_date >= date ? FILL_VALUE : vectors.value[static_cast<size_t>(m)][day];
    sc.value.sort(sc.key_v.data(), n);
    value_ranks.resize(static_cast<size_t>(n));
    sc.value.positions(value_ranks);
    copy_order(sc.value, pairs);
}

void rank_by_slope(int32_t day, const std::vector<MemberState>& states, std::vector<int32_t>& value_ranks,
                   std::vector<RankPair>& pairs, const BlockSettings& settings, FamilyVectors& vectors) {
    int32_t n = vectors.count;
    RankScratch& sc = *vectors.scratch;
    sc.size_for(n);
    bool dp = settings.SlopeRankType == SLOPE_DELTA_POSITION;
    int32_t e = dp ? earlier_day(day, settings, vectors.days) : -1;
    int32_t date = fund_db.dates[day];
    for (int32_t m = 0; m < n; ++m) {
        const MemberState& st = states[static_cast<size_t>(m)];
        float v = vectors.value[static_cast<size_t>(m)][day];
        float out = dp ? (e >= 0 ? vectors.value[static_cast<size_t>(m)][e] : 0.0f)
                       : vectors.slope[static_cast<size_t>(m)][day];
        if (st.first_date > date) v = out = ABSENT_SLOPE_KEY;
        if (dp && absent_earlier(st, e)) {
            v = 0.0f;
            out = ABSENT_SLOPE_KEY;
        }
        sc.key_v[static_cast<size_t>(m)] = v;
        sc.key_s[static_cast<size_t>(m)] = out;
    }
    sc.value.sort(sc.key_v.data(), n);
    value_ranks.resize(static_cast<size_t>(n));
    sc.value.positions(value_ranks);
    sc.earlier.sort(sc.key_s.data(), n);
    if (!dp) {
        copy_order(sc.earlier, pairs);
        return;
    }
    sc.earlier.positions(sc.earlier_ranks);
    for (int32_t m = 0; m < n; ++m)
        sc.key_s[static_cast<size_t>(m)] =
            absent_earlier(states[static_cast<size_t>(m)], e)
                ? ABSENT_SLOPE_KEY
                : static_cast<float>(sc.earlier_ranks[static_cast<size_t>(m)] - value_ranks[static_cast<size_t>(m)]);
    sc.rise.sort(sc.key_s.data(), n);
    copy_order(sc.rise, pairs);
}

void rank_combined(int32_t day, const std::vector<MemberState>& states, std::vector<int32_t>& value_ranks,
                   std::vector<RankPair>& pairs, const BlockSettings& settings, FamilyVectors& vectors) {
    rank_combined_parts(day, fund_db.dates[day], states, value_ranks, pairs, settings, vectors, nullptr);
}

namespace {

// The weight that scales a part's keys onto 0 .. 100 x its share of the
// weights; 0 when the part's keys are all equal or the weights sum to 0.
float part_weight(float share, float range, float sum, bool& usable) {
    float den = range * sum;
    float w = 100.0f * share / den;
    usable = den != 0.0f && std::isfinite(w);
    return usable ? w : 0.0f;
}

}  // namespace

void rank_combined_parts(int32_t day, int32_t present_date, const std::vector<MemberState>& states,
                         std::vector<int32_t>& value_ranks, std::vector<RankPair>& pairs,
                         const BlockSettings& settings, FamilyVectors& vectors, CombinedParts* parts) {
    int32_t n = vectors.count;
    RankScratch& sc = *vectors.scratch;
    sc.size_for(n);
    value_ranks.resize(static_cast<size_t>(n));
    bool dp = settings.SlopeRankType == SLOPE_DELTA_POSITION;
    int32_t e = dp ? earlier_day(day, settings, vectors.days) : -1;
    for (int32_t m = 0; m < n; ++m) {
        const MemberState& st = states[static_cast<size_t>(m)];
        float v = vectors.value[static_cast<size_t>(m)][day];
        float s = dp ? (e >= 0 ? vectors.value[static_cast<size_t>(m)][e] : 0.0f)
                     : vectors.slope[static_cast<size_t>(m)][day];
        if (st.first_date > present_date || (dp && absent_earlier(st, e))) v = s = ABSENT_SLOPE_KEY;
        sc.key_v[static_cast<size_t>(m)] = v;
        sc.key_s[static_cast<size_t>(m)] = s;
    }
    if (n == 0) {
        pairs.clear();
        if (parts) *parts = CombinedParts{};
        return;
    }
    float c1 = settings.Combine[0], c2 = settings.Combine[1];
    float sum = c1 + c2;

    // Value part.
    sc.value.sort(sc.key_v.data(), n);
    const std::vector<RankPair>& V = sc.value.order;
    float vmax = V.front().key, vmin = V.back().key;
    bool usable = false;
    float wv = part_weight(c1, vmax - vmin, sum, usable);
    std::vector<float>& score = sc.key_v;  // the value keys are in V now
    for (const RankPair& p : V) score[static_cast<size_t>(p.member)] = usable ? p.key * wv - vmin * wv : 0.0f;

    // Slope part.
    sc.earlier.sort(sc.key_s.data(), n);
    sc.value.positions(value_ranks);
    const WarmOrder* slope_order = &sc.earlier;
    if (dp) {
        sc.earlier.positions(sc.earlier_ranks);
        for (int32_t m = 0; m < n; ++m)
            sc.key_s[static_cast<size_t>(m)] =
                absent_earlier(states[static_cast<size_t>(m)], e)
                    ? ABSENT_SLOPE_KEY
                    : static_cast<float>(sc.earlier_ranks[static_cast<size_t>(m)] - value_ranks[static_cast<size_t>(m)]);
        sc.rise.sort(sc.key_s.data(), n);
        slope_order = &sc.rise;
    }
    const std::vector<RankPair>& S = slope_order->order;
    float smax = S.front().key, smin = S.back().key;
    float ws = part_weight(c2, smax - smin, sum, usable);
    for (const RankPair& p : S) score[static_cast<size_t>(p.member)] += usable ? p.key * ws - smin * ws : 0.0f;

    sc.combined.sort(score.data(), n);
    copy_order(sc.combined, pairs);
    if (parts) {
        parts->value = V;
        parts->slope = S;
        parts->value_ranks = value_ranks;
        parts->slope_ranks.assign(static_cast<size_t>(n), 0);
        slope_order->positions(parts->slope_ranks);
    }
}

int32_t count_existing_members(const std::vector<MemberState>& states, int32_t count, int32_t day) {
    int32_t date = fund_db.dates[day];
    int32_t existing = 0;
    for (int32_t m = 0; m < count && m < static_cast<int32_t>(states.size()); ++m)
        if (states[static_cast<size_t>(m)].first_date < date) ++existing;
    return existing;
}

int32_t rank_threshold(float value, bool percent, int32_t existing) {
    float v = percent ? static_cast<float>(existing) * value / 100.0f : value;
    v = v > 0.0f ? v + 0.5f : v - 0.5f;
    // Truncation toward zero, held within the int32 range.
    if (!(v > -2147483520.0f)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483520.0f) return INT32_MAX;
    return static_cast<int32_t>(v);
}
