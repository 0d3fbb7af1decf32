#include "family/rank_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "db/fund_database.h"
#include "family/rank_code_passes.h"
#include "family/rank_indicators.h"
#include "platform/fatal.h"
#include "values/expr.h"

namespace {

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
    compute_indicators(IndicatorJob{&p, &vp, &sp, 1, days}, local);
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

namespace {

// A pair as one unsigned number whose ascending order is the ranking order:
// the high half orders the keys (greatest first, not-a-number last, -0 as 0),
// the low half is the member position.
inline uint64_t rank_code(float key, int32_t member) {
    uint32_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    uint32_t high;
    if (key != key) {
        high = 0xFFFFFFFFu;
    } else {
        if (key == 0.0f) bits = 0;
        uint32_t ascending = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
        high = ~ascending;
    }
    return (static_cast<uint64_t>(high) << 32) | static_cast<uint32_t>(member);
}

inline int32_t code_member(uint64_t code) { return static_cast<int32_t>(static_cast<uint32_t>(code)); }

// Insertion sort: from yesterday's order only a few members move.  When the
// order has changed much, a full sort finishes the job (the order is total,
// so both give the same result).
template <typename T, typename Before>
void warm_sort(T* p, int32_t n, Before before) {
    int64_t budget = 8 * static_cast<int64_t>(n) + 64;
    for (int32_t i = 1; i < n; ++i) {
        T x = p[i];
        int32_t j = i;
        while (j > 0 && before(x, p[j - 1])) {
            p[j] = p[j - 1];
            --j;
            if (--budget < 0) {
                p[j] = x;
                std::sort(p, p + n, before);
                return;
            }
        }
        p[j] = x;
    }
}

}  // namespace

void sort_rank_pairs(RankPair* p, int32_t n) { warm_sort(p, n, rank_pair_before); }

// A ranking order: the members sorted by their keys of one day.
struct WarmOrder {
    std::vector<uint64_t> codes, spare;

    // Sorts the members by key[m]: a stable radix sort of the key codes from
    // member order, so equal keys keep member order; no comparison branches.
    void sort(const float* key, int32_t n) {
        codes.resize(static_cast<size_t>(n));
        spare.resize(static_cast<size_t>(n));
        uint32_t hist[4][256] = {};
        for (int32_t m = 0; m < n; ++m) {
            uint64_t c = rank_code(key[m], m);
            codes[static_cast<size_t>(m)] = c;
            uint32_t h = static_cast<uint32_t>(c >> 32);
            ++hist[0][h & 255u];
            ++hist[1][(h >> 8) & 255u];
            ++hist[2][(h >> 16) & 255u];
            ++hist[3][h >> 24];
        }
        uint64_t* src = codes.data();
        uint64_t* dst = spare.data();
        for (int pass = 0; pass < 4 && n > 1; ++pass) {
            const int shift = 32 + 8 * pass;
            uint32_t* h = hist[pass];
            if (h[(src[0] >> shift) & 255u] == static_cast<uint32_t>(n)) continue;  // one digit for all
            uint32_t at = 0;
            for (int b = 0; b < 256; ++b) {
                uint32_t c = h[b];
                h[b] = at;
                at += c;
            }
            for (int32_t i = 0; i < n; ++i) {
                uint64_t c = src[i];
                dst[h[(c >> shift) & 255u]++] = c;
            }
            std::swap(src, dst);
        }
        if (src != codes.data()) codes.swap(spare);
    }
    int32_t member(size_t j) const { return code_member(codes[j]); }
    void positions(std::vector<int32_t>& ranks) const {
        for (size_t j = 0; j < codes.size(); ++j) ranks[static_cast<size_t>(code_member(codes[j]))] = static_cast<int32_t>(j);
    }
    // The order as pairs, with each member's key.
    void pairs(const float* key, std::vector<RankPair>& out) const {
        out.resize(codes.size());
        for (size_t j = 0; j < codes.size(); ++j) {
            int32_t m = code_member(codes[j]);
            out[j] = {m, key[m]};
        }
    }
};

struct RankScratch {
    WarmOrder value, earlier, rise, combined;
    std::vector<float> key_v, key_s, key_r;
    std::vector<int32_t> earlier_ranks;

    void size_for(int32_t n) {
        if (static_cast<int32_t>(key_v.size()) == n) return;
        key_v.resize(static_cast<size_t>(n));
        key_s.resize(static_cast<size_t>(n));
        key_r.resize(static_cast<size_t>(n));
        earlier_ranks.resize(static_cast<size_t>(n));
    }
};

FamilyVectors::FamilyVectors() : scratch(std::make_unique<RankScratch>()) {}
FamilyVectors::~FamilyVectors() = default;

// ---- Loading ----------------------------------------------------------------

namespace {
void reserve_by_day(FamilyVectors& v);

// Storage for `rows` rows of `days` floats per member, laid out by the
// caller, and a row of zeros after them that every member's slope shares
// when it is 0 on every day; the pointer arrays sized, count and days set.
// Each member's rows start 64 bytes past a multiple of 64, so members read
// side by side do not fall on the same cache sets.  A row holds the whole
// calendar, so that prices can be built straight into it (also after option
// -d).  Returns a row's stride.
size_t allocate_member_rows(FamilyVectors& out, int32_t count, int32_t days, size_t rows, bool zero_slope) {
    const size_t per = static_cast<size_t>(days);
    const size_t calendar = std::max(per, static_cast<size_t>(std::max<int32_t>(fund_db.header.days, 0)));
    const size_t stride = (calendar + 15) / 16 * 16 + 16;
    try {
        out.storage.take((rows * stride * static_cast<size_t>(count) + stride + 1) * sizeof(float));
        out.value.resize(static_cast<size_t>(count));
        out.slope.resize(static_cast<size_t>(count));
        out.prices.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        fatal_error("Out of memory in trade()\n");
    }
    out.count = count;
    out.days = days;
    float* const rows_start = static_cast<float*>(out.storage.data());
    float* zeros = rows_start + rows * stride * static_cast<size_t>(count);
    if (zero_slope) std::fill(zeros, zeros + per, 0.0f);
    out.shared_zero_slope = zero_slope;
    return stride;
}
}  // namespace

int32_t load_family_vectors(const FundFamily& family, FamilyVectors& out, const BlockSettings& settings,
                            std::vector<MemberState>& states) {
    int32_t count = family.count();
    int32_t days = fund_db.ndays;
    size_t per = static_cast<size_t>(days);
    free_family_vectors(out);
    const EXPR* source = family.source;
    const bool zero_slope = source || indicator_slope_is_zero(settings);
    const size_t rows = zero_slope ? 2 : 3;
    const size_t stride = allocate_member_rows(out, count, days, rows, zero_slope);
    float* const rows_start = static_cast<float*>(out.storage.data());
    float* zeros = rows_start + rows * stride * static_cast<size_t>(count);
    try {
        states.assign(static_cast<size_t>(count), MemberState{});
        out.first_dates.assign(static_cast<size_t>(count), 0);
    } catch (const std::bad_alloc&) {
        fatal_error("Out of memory in trade()\n");
    }
    for (int32_t m = 0; m < count; ++m) {
        float* base = rows_start + rows * stride * static_cast<size_t>(m);
        out.value[static_cast<size_t>(m)] = base;
        out.prices[static_cast<size_t>(m)] = base + stride;
        out.slope[static_cast<size_t>(m)] = zero_slope ? zeros : base + 2 * stride;
    }

    if (!source) reserve_by_day(out);
    for (int32_t m = 0; m < count; ++m) {
        MemberState& st = states[static_cast<size_t>(m)];
        st.fund_index = family.members[static_cast<size_t>(m)];
        // The prices are built straight into the member's row; the last
        // member is loaded whole, so that it stays the loaded fund.
        if (m + 1 < count) {
            fund_db.LoadFundPrices(st.fund_index, out.prices[static_cast<size_t>(m)]);
        } else {
            fund_db.LoadFund(st.fund_index);
            std::memcpy(out.prices[static_cast<size_t>(m)], fund_db.adjusted, per * sizeof(float));
        }
        st.first_date = fund_db.record.first_date;
        out.first_dates[static_cast<size_t>(m)] = st.first_date;
        if (source) {
            float* v = out.value[static_cast<size_t>(m)];
            std::fill(v, v + per, FILL_VALUE);
            if (static_cast<size_t>(m) < source->members.size()) {
                const std::vector<float>& src = source->members[static_cast<size_t>(m)]->values;
                std::copy_n(src.begin(), std::min(src.size(), per), v);
            }
        } else if ((m + 1) % INDICATOR_GROUP == 0 || m + 1 == count) {
            // A group's indicators while its prices are still in the cache.
            const int32_t first = m / INDICATOR_GROUP * INDICATOR_GROUP;
            const size_t f = static_cast<size_t>(first);
            compute_indicators(IndicatorJob{out.prices.data() + f, out.value.data() + f, out.slope.data() + f,
                                            m + 1 - first, days, out.value_by_day + f, out.by_day_stride,
                                            zero_slope},
                               settings);
        }
    }
    out.scratch->size_for(count);
    return count;
}

namespace {

// The day-by-day values of the vectors' count and days.
void reserve_by_day(FamilyVectors& v) {
    const int32_t stride = by_day_stride_for(v.count);
    if (!v.value_by_day || v.by_day_stride != stride || v.by_day_days != v.days) {
        try {
            v.value_by_day = static_cast<float*>(
                v.by_day_storage.take(static_cast<size_t>(stride) * static_cast<size_t>(v.days) * sizeof(float)));
        } catch (const std::bad_alloc&) {
            fatal_error("Out of memory in trade()\n");
        }
        v.by_day_stride = stride;
        v.by_day_days = v.days;
    }
}

}  // namespace

void compute_family_indicators(FamilyVectors& v, const BlockSettings& settings) {
    reserve_by_day(v);
    if (v.shared_zero_slope && !indicator_slope_is_zero(settings)) {
        // Settings with a slope after vectors loaded without one: rows of
        // their own.
        const size_t per = static_cast<size_t>(v.days);
        try {
            v.slope_storage.take((per * static_cast<size_t>(v.count) + 1) * sizeof(float));
        } catch (const std::bad_alloc&) {
            fatal_error("Out of memory in trade()\n");
        }
        float* const slope_rows = static_cast<float*>(v.slope_storage.data());
        for (int32_t m = 0; m < v.count; ++m) v.slope[static_cast<size_t>(m)] = slope_rows + per * static_cast<size_t>(m);
        v.shared_zero_slope = false;
    }
    compute_indicators(IndicatorJob{v.prices.data(), v.value.data(), v.slope.data(), v.count, v.days,
                                    v.value_by_day, v.by_day_stride, v.shared_zero_slope},
                       settings);
}

void family_vectors_over(const FamilyVectors& loaded, FamilyVectors& out, const BlockSettings& settings) {
    free_family_vectors(out);
    const int32_t count = loaded.count;
    const bool zero_slope = indicator_slope_is_zero(settings);
    const size_t rows = zero_slope ? 1 : 2;
    const size_t stride = allocate_member_rows(out, count, loaded.days, rows, zero_slope);
    float* const rows_start = static_cast<float*>(out.storage.data());
    float* zeros = rows_start + rows * stride * static_cast<size_t>(count);
    for (int32_t m = 0; m < count; ++m) {
        const size_t i = static_cast<size_t>(m);
        float* base = rows_start + rows * stride * i;
        out.value[i] = base;
        out.slope[i] = zero_slope ? zeros : base + stride;
        out.prices[i] = loaded.prices[i];
    }
    out.first_dates = loaded.first_dates;
    compute_family_indicators(out, settings);
    out.scratch->size_for(count);
}

void free_family_vectors(FamilyVectors& vectors) {
    vectors.value.clear();
    vectors.slope.clear();
    vectors.prices.clear();
    vectors.storage.release();
    vectors.slope_storage.release();
    vectors.shared_zero_slope = false;
    vectors.by_day_storage.release();
    vectors.first_dates.clear();
    vectors.value_by_day = nullptr;
    vectors.by_day_stride = vectors.by_day_days = 0;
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

// The members' values (or slopes) of one day.
struct DayRow {
    float* const* by_member = nullptr;
    int32_t day = 0;
    float operator[](int32_t m) const { return by_member[m][day]; }
};

DayRow value_row(const FamilyVectors& v, int32_t day) { return {v.value.data(), day}; }
// The day's values as one row, when the vectors keep them day by day.
const float* day_values(const FamilyVectors& v, int32_t day) {
    if (!v.value_by_day || v.by_day_stride < v.count || v.by_day_days != v.days) return nullptr;
    return v.value_by_day + static_cast<size_t>(day) * static_cast<size_t>(v.by_day_stride);
}
DayRow slope_row(const FamilyVectors& v, int32_t day) { return {v.slope.data(), day}; }

// The day-by-day copy of the values is written straight to memory, past the
// caches; a ranking asks for the row of a day this many days ahead, so that
// the row is in the cache when its day comes.
constexpr int32_t ROW_PREFETCH_DAYS = 4;
void prefetch_day_row(const FamilyVectors& v, int32_t day) {
    if (day >= v.days) return;
    if (const float* row = day_values(v, day)) {
        const char* p = reinterpret_cast<const char*>(row);
        const char* end = reinterpret_cast<const char*>(row + v.count);
        for (; p < end; p += 64) __builtin_prefetch(p);
    }
}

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
    const int32_t n = vectors.count;
    RankScratch& sc = *vectors.scratch;
    sc.size_for(n);
    const int32_t date = fund_db.dates[day];
    float* key = sc.key_v.data();
    const MemberState* st = states.data();
    if (const float* by_day = day_values(vectors, day)) {
        for (int32_t m = 0; m < n; ++m) key[m] = st[m].first_date >= date ? FILL_VALUE : by_day[m];
    } else {
        const DayRow row = value_row(vectors, day);
        for (int32_t m = 0; m < n; ++m) key[m] = st[m].first_date >= date ? FILL_VALUE : row[m];
    }
    sc.value.sort(key, n);
    value_ranks.resize(static_cast<size_t>(n));
    sc.value.positions(value_ranks);
    sc.value.pairs(key, pairs);
}

void rank_by_slope(int32_t day, const std::vector<MemberState>& states, std::vector<int32_t>& value_ranks,
                   std::vector<RankPair>& pairs, const BlockSettings& settings, FamilyVectors& vectors) {
    const int32_t n = vectors.count;
    RankScratch& sc = *vectors.scratch;
    sc.size_for(n);
    const bool dp = settings.SlopeRankType == SLOPE_DELTA_POSITION;
    const int32_t e = dp ? earlier_day(day, settings, vectors.days) : -1;
    const int32_t date = fund_db.dates[day];
    const DayRow vrow = value_row(vectors, day);
    const DayRow srow = dp ? value_row(vectors, e < 0 ? 0 : e) : slope_row(vectors, day);
    for (int32_t m = 0; m < n; ++m) {
        const MemberState& st = states[static_cast<size_t>(m)];
        float v = vrow[m];
        float out = dp && e < 0 ? 0.0f : srow[m];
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
        sc.earlier.pairs(sc.key_s.data(), pairs);
        return;
    }
    sc.earlier.positions(sc.earlier_ranks);
    for (int32_t m = 0; m < n; ++m)
        sc.key_r[static_cast<size_t>(m)] =
            absent_earlier(states[static_cast<size_t>(m)], e)
                ? ABSENT_SLOPE_KEY
                : static_cast<float>(sc.earlier_ranks[static_cast<size_t>(m)] - value_ranks[static_cast<size_t>(m)]);
    sc.rise.sort(sc.key_r.data(), n);
    sc.rise.pairs(sc.key_r.data(), pairs);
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
    const int32_t n = vectors.count;
    RankScratch& sc = *vectors.scratch;
    sc.size_for(n);
    value_ranks.resize(static_cast<size_t>(n));
    const bool dp = settings.SlopeRankType == SLOPE_DELTA_POSITION;
    const int32_t e = dp ? earlier_day(day, settings, vectors.days) : -1;
    const DayRow vrow = value_row(vectors, day);
    const DayRow srow = dp ? value_row(vectors, e < 0 ? 0 : e) : slope_row(vectors, day);
    for (int32_t m = 0; m < n; ++m) {
        const MemberState& st = states[static_cast<size_t>(m)];
        float v = vrow[m];
        float s = dp && e < 0 ? 0.0f : srow[m];
        if (st.first_date > present_date || (dp && absent_earlier(st, e))) v = s = ABSENT_SLOPE_KEY;
        sc.key_v[static_cast<size_t>(m)] = v;
        sc.key_s[static_cast<size_t>(m)] = s;
    }
    if (n == 0) {
        pairs.clear();
        if (parts) *parts = CombinedParts{};
        return;
    }
    const float c1 = settings.Combine[0], c2 = settings.Combine[1];
    const float sum = c1 + c2;
    float* score = sc.key_r.data();

    // Value part.
    sc.value.sort(sc.key_v.data(), n);
    const float* vkey = sc.key_v.data();
    float vmax = vkey[sc.value.member(0)], vmin = vkey[sc.value.member(static_cast<size_t>(n - 1))];
    bool usable = false;
    float wv = part_weight(c1, vmax - vmin, sum, usable);
    for (int32_t m = 0; m < n; ++m) score[m] = usable ? vkey[m] * wv - vmin * wv : 0.0f;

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
    const float* skey = sc.key_s.data();
    float smax = skey[slope_order->member(0)], smin = skey[slope_order->member(static_cast<size_t>(n - 1))];
    float ws = part_weight(c2, smax - smin, sum, usable);
    for (int32_t m = 0; m < n; ++m) score[m] += usable ? skey[m] * ws - smin * ws : 0.0f;

    sc.combined.sort(score, n);
    sc.combined.pairs(score, pairs);
    if (parts) {
        sc.value.pairs(vkey, parts->value);
        slope_order->pairs(skey, parts->slope);
        parts->value_ranks = value_ranks;
        parts->slope_ranks.assign(static_cast<size_t>(n), 0);
        slope_order->positions(parts->slope_ranks);
    }
}

// ---- Threshold cuts -----------------------------------------------------------

void ValueRankCuts::reserve(int32_t count) {
    codes_.resize(static_cast<size_t>(count));
    spare_.reserve(static_cast<size_t>(count));
}

void ValueRankCuts::prepare(int32_t day, const std::vector<MemberState>& states, const FamilyVectors& vectors) {
    const int32_t n = vectors.count;
    codes_.resize(static_cast<size_t>(n));
    const int32_t date = fund_db.dates[day];
    const int32_t ahead = day + 16 < vectors.days ? day + 16 : day;
    for (int32_t m = 0; m < n; ++m) {
        const float* v = vectors.value[static_cast<size_t>(m)];
        __builtin_prefetch(v + ahead);  // the members' next days come from 200 places at once
        float key = states[static_cast<size_t>(m)].first_date >= date ? FILL_VALUE : v[day];
        codes_[static_cast<size_t>(m)] = signed_rank_code(key, m);
    }
    ++stamp_;
}

ValueRankCuts::Cut ValueRankCuts::cut(int32_t position) {
    const int32_t n = static_cast<int32_t>(codes_.size());
    if (position <= 0) return {INT64_MIN};
    if (position >= n) return {INT64_MAX};
    const int64_t* c = codes_.data();
    Found* cut = nullptr;
    for (Found& k : found_)
        if (k.position == position) cut = &k;
    if (cut && cut->stamp == stamp_) return {cut->code};
    if (!cut) {  // take the entry used longest ago
        cut = &found_[0];
        for (Found& k : found_)
            if (k.stamp < cut->stamp) cut = &k;
        cut->position = position;
        cut->member = -1;
    }
    // From yesterday's member at the position, step to today's: each step is
    // one pass; a large move selects the cut afresh.
    int64_t x = 0;
    bool found = false;
    if (cut->member >= 0 && cut->member < n) {
        x = c[cut->member];
        int32_t below = count_below(c, n, x);
        for (int steps = 0; steps < 12 && below != position; ++steps) {
            if (below < position) {
                x = next_above(c, n, x);
                ++below;
            } else {
                x = next_below(c, n, x);
                --below;
            }
        }
        found = below == position;
    }
    if (!found) {
        spare_.assign(codes_.begin(), codes_.end());
        std::nth_element(spare_.begin(), spare_.begin() + position, spare_.end());
        x = spare_[static_cast<size_t>(position)];
    }
    cut->member = static_cast<int32_t>(static_cast<uint32_t>(x));
    cut->code = x;
    cut->stamp = stamp_;
    return {x};
}

void ValueRankView::reserve(int32_t count) {
    const size_t n = static_cast<size_t>(count);
    codes_.resize(n);
    if (ranks_.size() != n) {
        ranks_.assign(n, 0);
        rank_stamps_.assign(n, 0);
        stamp_ = 0;
    }
    head_.reserve(n);
}

void ValueRankView::prepare(int32_t day, const std::vector<MemberState>& states, const FamilyVectors& vectors) {
    const int32_t n = vectors.count;
    codes_.resize(static_cast<size_t>(n));
    if (ranks_.size() != static_cast<size_t>(n)) {
        ranks_.assign(static_cast<size_t>(n), 0);
        rank_stamps_.assign(static_cast<size_t>(n), 0);
        stamp_ = 0;
    }
    if (++stamp_ == 0) {  // the stamps wrapped: forget every rank
        std::fill(rank_stamps_.begin(), rank_stamps_.end(), 0u);
        stamp_ = 1;
    }
    const int32_t date = fund_db.dates[day];
    if (const float* row = day_values(vectors, day)) {
        prefetch_day_row(vectors, day + ROW_PREFETCH_DAYS);
        if (static_cast<int32_t>(vectors.first_dates.size()) == n &&
            day_row_codes(row, vectors.first_dates.data(), n, date, codes_.data())) {
            head_.clear();
            head_whole_ = false;
            return;
        }
        for (int32_t m = 0; m < n; ++m) {
            float key = states[static_cast<size_t>(m)].first_date >= date ? FILL_VALUE : row[m];
            codes_[static_cast<size_t>(m)] = signed_rank_code(key, m);
        }
    } else {
        const int32_t ahead = day + 16 < vectors.days ? day + 16 : day;
        for (int32_t m = 0; m < n; ++m) {
            const float* v = vectors.value[static_cast<size_t>(m)];
            __builtin_prefetch(v + ahead);
            float key = states[static_cast<size_t>(m)].first_date >= date ? FILL_VALUE : v[day];
            codes_[static_cast<size_t>(m)] = signed_rank_code(key, m);
        }
    }
    head_.clear();
    head_whole_ = false;
}

int32_t ValueRankView::rank(int32_t member) {
    const size_t m = static_cast<size_t>(member);
    if (rank_stamps_[m] != stamp_) {
        ranks_[m] = count_below(codes_.data(), count(), codes_[m]);
        rank_stamps_[m] = stamp_;
    }
    return ranks_[m];
}

int32_t ValueRankView::member_at(int32_t position) {
    // Codes are unique (their low half is the member), so the order is the
    // ascending order of the codes.
    constexpr size_t STEPPED = 8;
    const size_t j = static_cast<size_t>(position);
    if (j >= head_.size() && !head_whole_) {
        if (j < STEPPED) {
            while (head_.size() <= j)
                head_.push_back(next_above(codes_.data(), count(), head_.empty() ? INT64_MIN : head_.back()));
        } else {
            head_.assign(codes_.begin(), codes_.end());
            std::sort(head_.begin(), head_.end());
            head_whole_ = true;
        }
    }
    return static_cast<int32_t>(static_cast<uint32_t>(head_[j]));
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
