/*
 * Loads a fund family's prices into one row per member, computes the indicator values and slopes
 * into rows beside them (optionally also into a day-major copy of the values), and ranks the
 * members day by day. Each ranking builds one key per member for the day, marks members not yet
 * listed, and sorts the keys by a radix sort of packed key-and-member codes kept in a reusable
 * RankScratch. ValueRankCuts and ValueRankView answer threshold, rank and position questions about
 * one day's values without a full sort, using the passes of rank_code_passes. The vectors must be
 * loaded before any ranking reads them.
 */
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
    // A request for more days than exist copies the whole history; n <= 0 writes nothing.
    if (n <= 0) return;
    std::vector<float> v(static_cast<size_t>(days)), s(static_cast<size_t>(days));
    const float* p = fund_db.adjusted;
    float* vp = v.data();
    float* sp = s.data();
    IndicatorInputs inputs(settings);
    // This is the only difference between compute_value_slope (SLOPE_DELTA_VALUE_EMA) and
    // compute_delta_value (SLOPE_DELTA_VALUE).
    inputs.slope_rank_type = delta ? SLOPE_DELTA_VALUE : SLOPE_DELTA_VALUE_EMA;
    // The indicators run over the whole history of the loaded fund, so they see every earlier day
    // even when only the last n are wanted.
    compute_indicators(IndicatorJob{&p, &vp, &sp, 1, days}, inputs);
    for (int32_t i = 1; i < days; ++i) {
        // Day i goes to index i - (days - n): with days = 1000 and n = 250, days 750 .. 999 fill
        // indexes 0 .. 249. The loop starts at day 1, so day 0 is never copied.
        if (days - i > n) continue;
        value_out[i - (days - n)] = v[static_cast<size_t>(i)];
        slope_out[i - (days - n)] = s[static_cast<size_t>(i)];
    }
}

}  // namespace

// ---- Sorting ----------------------------------------------------------------

int32_t compare_rank_keys(const RankPair& a, const RankPair& b) {
    // 0 only when neither pair comes before the other.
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
    // NaN gets the largest high half, so it sorts after every number.
    if (key != key) {
        high = 0xFFFFFFFFu;
    } else {
        // -0 has only the sign bit set; clearing it gives -0 and +0 the same code.
        if (key == 0.0f) bits = 0;
        // Negative keys are inverted and the others get the sign bit set, so ascending unsigned
        // order is ascending key; inverting that makes the greatest key the smallest code.
        uint32_t ascending = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
        high = ~ascending;
    }
    // Equal keys fall back to the member in the low half, so codes of distinct members never tie.
    return (static_cast<uint64_t>(high) << 32) | static_cast<uint32_t>(member);
}

inline int32_t code_member(uint64_t code) { return static_cast<int32_t>(static_cast<uint32_t>(code)); }

// Insertion sort: from yesterday's order only a few members move.  When the
// order has changed much, a full sort finishes the job (the order is total,
// so both give the same result).
template <typename T, typename Before>
void warm_sort(T* p, int32_t n, Before before) {
    // The budget counts element moves: with n = 200 it is 1664. Once it is spent, the insertion
    // sort stops and std::sort orders the whole array.
    int64_t budget = 8 * static_cast<int64_t>(n) + 64;
    for (int32_t i = 1; i < n; ++i) {
        T x = p[i];
        int32_t j = i;
        while (j > 0 && before(x, p[j - 1])) {
            p[j] = p[j - 1];
            --j;
            if (--budget < 0) {
                // At this point p[j] and p[j-1] hold the same element, so x is written back first;
                // without it std::sort would sort an array that has lost x and holds one element
                // twice.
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
    // codes holds the sorted codes after sort(); spare is the buffer the radix passes alternate
    // with, kept between days so it is not reallocated.
    std::vector<uint64_t> codes, spare;

    // Sorts the members by key[m]: a stable radix sort of the key codes from
    // member order, so equal keys keep member order; no comparison branches.
    void sort(const float* key, int32_t n) {
        codes.resize(static_cast<size_t>(n));
        spare.resize(static_cast<size_t>(n));
        // One histogram per byte of the key half, all counted in the same pass that builds the
        // codes. The member half is never sorted on: codes start in member order and every pass is
        // stable.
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
            // When every code has the same digit in this byte, the pass would move nothing, so it
            // is skipped.
            if (h[(src[0] >> shift) & 255u] == static_cast<uint32_t>(n)) continue;  // one digit for all
            // Counts become starting offsets, so h[b] is where the next code with digit b goes.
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
        // After an odd number of executed passes the result lies in spare; swapping the vectors
        // puts it in codes. With n <= 1 no pass runs.
        if (src != codes.data()) codes.swap(spare);
    }
    int32_t member(size_t j) const { return code_member(codes[j]); }
    // ranks must hold at least as many entries as there are codes; each member gets its position,
    // 0 for the greatest key.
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

struct RankScratch::Work {
    WarmOrder value, earlier, rise, combined;
    std::vector<float> key_v, key_s, key_r;
    std::vector<int32_t> earlier_ranks;

    void size_for(int32_t n) {
        // Resizes only when the member count changes; earlier_ranks is sized here because
        // positions() writes into it by member index.
        if (static_cast<int32_t>(key_v.size()) == n) return;
        key_v.resize(static_cast<size_t>(n));
        key_s.resize(static_cast<size_t>(n));
        key_r.resize(static_cast<size_t>(n));
        earlier_ranks.resize(static_cast<size_t>(n));
    }
};

RankScratch::RankScratch() : work_(std::make_unique<Work>()) {}
RankScratch::~RankScratch() = default;

// Sizing and reserving up front means the first day's sorts need not grow their buffers.
void RankScratch::reserve(int32_t count) {
    const size_t n = static_cast<size_t>(count);
    work_->size_for(count);
    for (WarmOrder* order : {&work_->value, &work_->earlier, &work_->rise, &work_->combined}) {
        order->codes.reserve(n);
        order->spare.reserve(n);
    }
}

size_t FamilyVectors::held_bytes() const {
    // Adds the run buffers' reported capacities to the three pointer arrays at pointer size and
    // the first dates at int32 size.
    return storage.capacity() + price_storage.capacity() + slope_storage.capacity() + by_day_storage.capacity() +
           (value.capacity() + slope.capacity() + prices.capacity()) * sizeof(float*) +
           first_dates.capacity() * sizeof(int32_t);
}

void FamilyVectors::use_spares(cache::Spares* spares) {
    for (cache::RunBuffer* b : {&storage, &price_storage, &slope_storage, &by_day_storage}) b->use_spares(spares);
}

// ---- Loading ----------------------------------------------------------------

namespace {
void reserve_by_day(FamilyVectors& v);

[[noreturn]] void out_of_memory() { fatal_error("Out of memory in trade()\n"); }

// The stride of a member's row: a row holds the whole calendar, so that
// prices can be built straight into it (also after option -d), and each
// member's rows start 64 bytes past a multiple of 64, so that members read
// side by side do not fall on the same cache sets.
size_t row_stride(int32_t days) {
    // A negative header day count counts as 0. For 1000 days the calendar rounds up to 1008 floats
    // and 16 more give a stride of 1024 floats.
    const size_t calendar = std::max(static_cast<size_t>(days), static_cast<size_t>(std::max<int32_t>(fund_db.header.days, 0)));
    return (calendar + 15) / 16 * 16 + 16;
}

// The value rows of count members and their slope rows, or, when the slope
// is 0 on every day, one row of zeros after the value rows that every
// member's slope shares; with_prices, the price rows too, in storage of
// their own.  The pointer arrays sized, count and days set.
void allocate_member_rows(FamilyVectors& out, int32_t count, int32_t days, bool zero_slope, bool with_prices) {
    const size_t per = static_cast<size_t>(days);
    const size_t stride = row_stride(days);
    const size_t n = static_cast<size_t>(count);
    const size_t rows = zero_slope ? 1 : 2;
    try {
        // Room for rows rows per member plus one further stride for the shared zero row, which
        // sits after all member rows; a failed allocation here or in the resizes ends the program
        // through out_of_memory.
        out.storage.take((rows * stride * n + stride + 1) * sizeof(float));
        if (with_prices) out.price_storage.take((stride * n + 1) * sizeof(float));
        out.value.resize(n);
        out.slope.resize(n);
        out.prices.resize(n);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
    out.count = count;
    out.days = days;
    float* const rows_start = static_cast<float*>(out.storage.data());
    float* zeros = rows_start + rows * stride * n;
    // Only the first days entries of the zero row are cleared, and every member's slope pointer
    // refers to that same row.
    if (zero_slope) std::fill(zeros, zeros + per, 0.0f);
    out.shared_zero_slope = zero_slope;
    float* const price_start = with_prices ? static_cast<float*>(out.price_storage.data()) : nullptr;
    for (size_t m = 0; m < n; ++m) {
        // Member m's value row starts at rows × stride × m and its own slope row one stride later;
        // its price row starts at stride × m in the price storage, or is null without prices.
        float* base = rows_start + rows * stride * m;
        out.value[m] = base;
        out.slope[m] = zero_slope ? zeros : base + stride;
        out.prices[m] = with_prices ? price_start + stride * m : nullptr;
    }
}

// A saved script family's values of member m, FILL_VALUE past its own.
void copy_saved_values(float* v, const EXPR& source, size_t m, size_t per) {
    // Filling first means a member with no saved entry, or a shorter saved series, reads
    // FILL_VALUE on the days it lacks.
    std::fill(v, v + per, FILL_VALUE);
    if (m < source.members.size()) {
        const std::vector<float>& src = source.members[m]->values;
        std::copy_n(src.begin(), std::min(src.size(), per), v);
    }
}

}  // namespace

int32_t load_family_vectors(const FundFamily& family, FamilyVectors& out, const IndicatorInputs& inputs,
                            std::vector<MemberState>& states) {
    int32_t count = family.count();
    int32_t days = fund_db.ndays;
    size_t per = static_cast<size_t>(days);
    // Everything held from an earlier load is released before the new rows are allocated.
    free_family_vectors(out);
    const EXPR* source = family.source;
    // A saved script family brings its values and has no slope, so it always takes the shared zero
    // row.
    const bool zero_slope = source || indicator_slope_is_zero(inputs);
    allocate_member_rows(out, count, days, zero_slope, true);
    try {
        states.assign(static_cast<size_t>(count), MemberState{});
        out.first_dates.assign(static_cast<size_t>(count), 0);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }

    // Only computed indicators get the day-major copy; for a saved family value_by_day stays null,
    // and the rankings read the member rows.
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
            copy_saved_values(out.value[static_cast<size_t>(m)], *source, static_cast<size_t>(m), per);
        } else if ((m + 1) % INDICATOR_GROUP == 0 || m + 1 == count) {
            // A group's indicators while its prices are still in the cache.
            const int32_t first = m / INDICATOR_GROUP * INDICATOR_GROUP;
            const size_t f = static_cast<size_t>(first);
            // Indicators run for each completed group of INDICATOR_GROUP members and for the final
            // partial group: with group size G, the call at m = 2G - 1 covers members G .. 2G - 1,
            // and each group writes its own columns of the day-major copy, starting at f.
            compute_indicators(IndicatorJob{out.prices.data() + f, out.value.data() + f, out.slope.data() + f,
                                            m + 1 - first, days, out.value_by_day + f, out.by_day_stride,
                                            zero_slope},
                               inputs);
        }
    }
    // The member count, also stored in out.count.
    return count;
}

namespace {

// The day-by-day values of the vectors' count and days.
void reserve_by_day(FamilyVectors& v) {
    const int32_t stride = by_day_stride_for(v.count);
    // The copy is reallocated only when it is missing or its stride or day count no longer fit;
    // otherwise the same buffer is overwritten.
    if (!v.value_by_day || v.by_day_stride != stride || v.by_day_days != v.days) {
        try {
            v.value_by_day = static_cast<float*>(
                v.by_day_storage.take(static_cast<size_t>(stride) * static_cast<size_t>(v.days) * sizeof(float)));
        } catch (const std::bad_alloc&) {
            out_of_memory();
        }
        v.by_day_stride = stride;
        v.by_day_days = v.days;
    }
}

}  // namespace

void compute_family_indicators(FamilyVectors& v, const IndicatorInputs& inputs) {
    reserve_by_day(v);
    // Vectors that share the zero row cannot hold slopes, so each member gets a slope row of its
    // own, spaced by the day count rather than by the row stride.
    if (v.shared_zero_slope && !indicator_slope_is_zero(inputs)) {
        // Inputs with a slope after vectors loaded without one: rows of
        // their own.
        const size_t per = static_cast<size_t>(v.days);
        try {
            v.slope_storage.take((per * static_cast<size_t>(v.count) + 1) * sizeof(float));
        } catch (const std::bad_alloc&) {
            out_of_memory();
        }
        float* const slope_rows = static_cast<float*>(v.slope_storage.data());
        for (int32_t m = 0; m < v.count; ++m) v.slope[static_cast<size_t>(m)] = slope_rows + per * static_cast<size_t>(m);
        v.shared_zero_slope = false;
    }
    compute_indicators(IndicatorJob{v.prices.data(), v.value.data(), v.slope.data(), v.count, v.days,
                                    v.value_by_day, v.by_day_stride, v.shared_zero_slope},
                       inputs);
}

void family_vectors_over(const FamilyVectors& loaded, FamilyVectors& out, const IndicatorInputs& inputs,
                         const EXPR* source) {
    free_family_vectors(out);
    const int32_t count = loaded.count;
    const bool zero_slope = source || indicator_slope_is_zero(inputs);
    allocate_member_rows(out, count, loaded.days, zero_slope, false);
    // out borrows loaded's price rows and allocates no price storage of its own, so loaded's price
    // storage must stay alive while out reads prices.
    for (size_t m = 0; m < static_cast<size_t>(count); ++m) out.prices[m] = loaded.prices[m];
    try {
        out.first_dates = loaded.first_dates;
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
    // For a saved family only the values are copied; no day-major copy is made and the slopes stay
    // the shared zero row.
    if (source) {
        for (size_t m = 0; m < static_cast<size_t>(count); ++m)
            copy_saved_values(out.value[m], *source, m, static_cast<size_t>(out.days));
        return;
    }
    compute_family_indicators(out, inputs);
}

void move_price_rows(FamilyVectors& from, FamilyVectors& prices) {
    free_family_vectors(prices);
    // prices takes from's price storage and copies its row pointers, first dates, count and days;
    // values, slopes and the day-major copy are not given.
    prices.price_storage = std::move(from.price_storage);
    prices.prices = from.prices;
    prices.first_dates = from.first_dates;
    prices.count = from.count;
    prices.days = from.days;
}

void free_family_vectors(FamilyVectors& vectors) {
    vectors.value.clear();
    vectors.slope.clear();
    vectors.prices.clear();
    vectors.storage.release();
    vectors.price_storage.release();
    vectors.slope_storage.release();
    vectors.shared_zero_slope = false;
    vectors.by_day_storage.release();
    vectors.first_dates.clear();
    // A null pointer and zero shape make the next reserve_by_day allocate afresh.
    vectors.value_by_day = nullptr;
    vectors.by_day_stride = vectors.by_day_days = 0;
    vectors.count = 0;
    vectors.days = 0;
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
    // The day-major row is used only when it exists and its stride and day count fit the current
    // vectors; otherwise callers read the member rows.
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
int32_t earlier_day(int32_t day, int32_t slope_days, int32_t days) {
    // Computed in 64 bits so a large slope_days cannot overflow: day 10 with slope_days 20 gives
    // -1.
    int64_t e = static_cast<int64_t>(day) - slope_days;
    return e >= 0 && e < days ? static_cast<int32_t>(e) : -1;
}

// Absent on the earlier day when that day is outside the history or the member's first date falls
// after it.
bool absent_earlier(const MemberState& st, int32_t e) { return e < 0 || st.first_date > fund_db.dates[e]; }

}  // namespace

void rank_by_value(int32_t day, const std::vector<MemberState>& states, std::vector<int32_t>& value_ranks,
                   std::vector<RankPair>& pairs, const FamilyVectors& vectors, RankScratch& scratch) {
    const int32_t n = vectors.count;
    RankScratch::Work& sc = scratch.work();
    sc.size_for(n);
    const int32_t date = fund_db.dates[day];
    float* key = sc.key_v.data();
    const MemberState* st = states.data();
    if (const float* by_day = day_values(vectors, day)) {
        // A member whose first date is on or after the day's date has no value yet and gets
        // FILL_VALUE.
        for (int32_t m = 0; m < n; ++m) key[m] = st[m].first_date >= date ? FILL_VALUE : by_day[m];
    } else {
        const DayRow row = value_row(vectors, day);
        for (int32_t m = 0; m < n; ++m) key[m] = st[m].first_date >= date ? FILL_VALUE : row[m];
    }
    // One sort gives both value_ranks (each member's position, 0 for the greatest key) and pairs
    // (members in ranking order with their keys).
    sc.value.sort(key, n);
    value_ranks.resize(static_cast<size_t>(n));
    sc.value.positions(value_ranks);
    sc.value.pairs(key, pairs);
}

void rank_by_slope(int32_t day, const std::vector<MemberState>& states, std::vector<int32_t>& value_ranks,
                   std::vector<RankPair>& pairs, const SlopeRankInputs& inputs, const FamilyVectors& vectors,
                   RankScratch& scratch) {
    const int32_t n = vectors.count;
    RankScratch::Work& sc = scratch.work();
    sc.size_for(n);
    const bool dp = inputs.slope_rank_type == SLOPE_DELTA_POSITION;
    const int32_t e = dp ? earlier_day(day, inputs.slope_days, vectors.days) : -1;
    const int32_t date = fund_db.dates[day];
    const DayRow vrow = value_row(vectors, day);
    // Under DeltaPosition the second key is the value on the earlier day e, whose order gives the
    // earlier ranks; otherwise it is the day's slope. With e < 0, row 0 only fills the view, since
    // the key is set to 0 below.
    const DayRow srow = dp ? value_row(vectors, e < 0 ? 0 : e) : slope_row(vectors, day);
    for (int32_t m = 0; m < n; ++m) {
        const MemberState& st = states[static_cast<size_t>(m)];
        float v = vrow[m];
        float out = dp && e < 0 ? 0.0f : srow[m];
        // A member listed after the day gets ABSENT_SLOPE_KEY for both keys; one absent on the
        // earlier day keeps value 0 today and ABSENT_SLOPE_KEY as its earlier key.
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
    // The key is the number of places a member rose since the earlier day: rank 12 then and rank 3
    // today give 9, and the greatest rise ranks first.
    for (int32_t m = 0; m < n; ++m)
        sc.key_r[static_cast<size_t>(m)] =
            absent_earlier(states[static_cast<size_t>(m)], e)
                ? ABSENT_SLOPE_KEY
                : static_cast<float>(sc.earlier_ranks[static_cast<size_t>(m)] - value_ranks[static_cast<size_t>(m)]);
    sc.rise.sort(sc.key_r.data(), n);
    sc.rise.pairs(sc.key_r.data(), pairs);
}

void rank_combined(int32_t day, const std::vector<MemberState>& states, std::vector<int32_t>& value_ranks,
                   std::vector<RankPair>& pairs, const CombinedRankInputs& inputs, const FamilyVectors& vectors,
                   RankScratch& scratch) {
    // The day's own date serves as the present date, and no parts are kept.
    rank_combined_parts(day, fund_db.dates[day], states, value_ranks, pairs, inputs, vectors, scratch, nullptr);
}

namespace {

// The weight that scales a part's keys onto 0 .. 100 x its share of the
// weights; 0 when the part's keys are all equal or the weights sum to 0.
float part_weight(float share, float range, float sum, bool& usable) {
    // A key k maps to (k - min) × w, whose greatest value is range × w = 100 × share / sum: with
    // weights 1 and 1 and a range of 0.5, w = 100 and the part spans 0 .. 50. A NaN range leaves w
    // non-finite, so the part is unusable.
    float den = range * sum;
    float w = 100.0f * share / den;
    usable = den != 0.0f && std::isfinite(w);
    return usable ? w : 0.0f;
}

}  // namespace

void rank_combined_parts(int32_t day, int32_t present_date, const std::vector<MemberState>& states,
                         std::vector<int32_t>& value_ranks, std::vector<RankPair>& pairs,
                         const CombinedRankInputs& inputs, const FamilyVectors& vectors, RankScratch& scratch,
                         CombinedParts* parts) {
    const int32_t n = vectors.count;
    RankScratch::Work& sc = scratch.work();
    sc.size_for(n);
    value_ranks.resize(static_cast<size_t>(n));
    const bool dp = inputs.slope_rank_type == SLOPE_DELTA_POSITION;
    const int32_t e = dp ? earlier_day(day, inputs.slope_days, vectors.days) : -1;
    const DayRow vrow = value_row(vectors, day);
    const DayRow srow = dp ? value_row(vectors, e < 0 ? 0 : e) : slope_row(vectors, day);
    for (int32_t m = 0; m < n; ++m) {
        const MemberState& st = states[static_cast<size_t>(m)];
        float v = vrow[m];
        float s = dp && e < 0 ? 0.0f : srow[m];
        // A member not listed by present_date, or absent on the earlier day under DeltaPosition,
        // gets ABSENT_SLOPE_KEY for both keys.
        if (st.first_date > present_date || (dp && absent_earlier(st, e))) v = s = ABSENT_SLOPE_KEY;
        sc.key_v[static_cast<size_t>(m)] = v;
        sc.key_s[static_cast<size_t>(m)] = s;
    }
    // With no members there are no end keys to read, so the result is empty pairs and empty parts.
    if (n == 0) {
        pairs.clear();
        if (parts) *parts = CombinedParts{};
        return;
    }
    const float c1 = inputs.value_weight, c2 = inputs.slope_weight;
    const float sum = c1 + c2;
    float* score = sc.key_r.data();

    // Value part.
    sc.value.sort(sc.key_v.data(), n);
    const float* vkey = sc.key_v.data();
    // Position 0 holds the greatest key and the last position the least; a NaN key sorts last, so
    // vmin is NaN and the whole value part contributes 0.
    float vmax = vkey[sc.value.member(0)], vmin = vkey[sc.value.member(static_cast<size_t>(n - 1))];
    bool usable = false;
    float wv = part_weight(c1, vmax - vmin, sum, usable);
    // vkey × w - vmin × w is (k - min) × w; an unusable part adds 0 to every score.
    for (int32_t m = 0; m < n; ++m) score[m] = usable ? vkey[m] * wv - vmin * wv : 0.0f;

    // Slope part.
    sc.earlier.sort(sc.key_s.data(), n);
    // value_ranks is written only after the value sort, and before the DeltaPosition keys, which
    // read it.
    sc.value.positions(value_ranks);
    const WarmOrder* slope_order = &sc.earlier;
    if (dp) {
        sc.earlier.positions(sc.earlier_ranks);
        for (int32_t m = 0; m < n; ++m)
            sc.key_s[static_cast<size_t>(m)] =
                absent_earlier(states[static_cast<size_t>(m)], e)
                    ? ABSENT_SLOPE_KEY
                    : static_cast<float>(sc.earlier_ranks[static_cast<size_t>(m)] - value_ranks[static_cast<size_t>(m)]);
        // Under DeltaPosition the slope part ranks the rise in places, as rank_by_slope does, and
        // its range comes from the rise order.
        sc.rise.sort(sc.key_s.data(), n);
        slope_order = &sc.rise;
    }
    const float* skey = sc.key_s.data();
    float smax = skey[slope_order->member(0)], smin = skey[slope_order->member(static_cast<size_t>(n - 1))];
    float ws = part_weight(c2, smax - smin, sum, usable);
    for (int32_t m = 0; m < n; ++m) score[m] += usable ? skey[m] * ws - smin * ws : 0.0f;

    // Ties of the summed score keep member order, as every radix sort here does.
    sc.combined.sort(score, n);
    sc.combined.pairs(score, pairs);
    if (parts) {
        sc.value.pairs(vkey, parts->value);
        slope_order->pairs(skey, parts->slope);
        parts->value_ranks = value_ranks;
        // Sized with zeros first because positions() writes each member's place by index.
        parts->slope_ranks.assign(static_cast<size_t>(n), 0);
        slope_order->positions(parts->slope_ranks);
    }
}

// ---- Threshold cuts -----------------------------------------------------------

void ValueRankCuts::reserve(int32_t count) {
    // codes_ gets count entries now; spare_ only reserves room for the copy nth_element sorts.
    codes_.resize(static_cast<size_t>(count));
    spare_.reserve(static_cast<size_t>(count));
}

void ValueRankCuts::prepare(int32_t day, const std::vector<MemberState>& states, const FamilyVectors& vectors) {
    const int32_t n = vectors.count;
    codes_.resize(static_cast<size_t>(n));
    const int32_t date = fund_db.dates[day];
    // Near the end of the history the prefetch falls back to the day itself.
    const int32_t ahead = day + 16 < vectors.days ? day + 16 : day;
    for (int32_t m = 0; m < n; ++m) {
        const float* v = vectors.value[static_cast<size_t>(m)];
        __builtin_prefetch(v + ahead);  // the members' next days come from 200 places at once
        float key = states[static_cast<size_t>(m)].first_date >= date ? FILL_VALUE : v[day];
        codes_[static_cast<size_t>(m)] = signed_rank_code(key, m);
    }
    // A new stamp makes every cut found on an earlier day stale without clearing it.
    ++stamp_;
}

ValueRankCuts::Cut ValueRankCuts::cut(int32_t position) {
    const int32_t n = static_cast<int32_t>(codes_.size());
    // A cut is the code with exactly position codes below it: position 0 takes none, so INT64_MIN;
    // n or more takes all, so INT64_MAX.
    if (position <= 0) return {INT64_MIN};
    if (position >= n) return {INT64_MAX};
    const int64_t* c = codes_.data();
    Found* cut = nullptr;
    for (Found& k : found_)
        if (k.position == position) cut = &k;
    if (cut && cut->stamp == stamp_) return {cut->code};
    if (!cut) {  // take the entry used longest ago
        // A new position takes the entry with the oldest stamp; member -1 makes the search below
        // start fresh.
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
    // Codes are distinct, so each next_above or next_below changes the count below by exactly one:
    // if yesterday's member now has 7 codes below and position is 5, two next_below steps reach
    // the cut.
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
    // After 12 steps without reaching the position, or with no earlier member, nth_element on a
    // copy finds the code at that position directly.
    if (!found) {
        spare_.assign(codes_.begin(), codes_.end());
        std::nth_element(spare_.begin(), spare_.begin() + position, spare_.end());
        x = spare_[static_cast<size_t>(position)];
    }
    // The cut's member, from the code's low half, is kept as the next day's starting point.
    cut->member = static_cast<int32_t>(static_cast<uint32_t>(x));
    cut->code = x;
    cut->stamp = stamp_;
    return {x};
}

void ValueRankView::reserve(int32_t count) {
    const size_t n = static_cast<size_t>(count);
    codes_.resize(n);
    // The cached ranks are reset only when the member count changes.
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
    // A rank stamp of 0 means never counted, so the current stamp must never be 0; on wrap every
    // stored stamp is cleared and counting restarts at 1.
    if (++stamp_ == 0) {  // the stamps wrapped: forget every rank
        std::fill(rank_stamps_.begin(), rank_stamps_.end(), 0u);
        stamp_ = 1;
    }
    const int32_t date = fund_db.dates[day];
    if (const float* row = day_values(vectors, day)) {
        prefetch_day_row(vectors, day + ROW_PREFETCH_DAYS);
        // The AVX-512 builder takes absence from vectors.first_dates instead of states, so it runs
        // only when that array has one date per member; when it returns false the scalar loop
        // builds the codes.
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
    // The stepped head and the full sort describe the previous day's codes, so both are dropped.
    head_.clear();
    head_whole_ = false;
}

int32_t ValueRankView::rank(int32_t member) {
    const size_t m = static_cast<size_t>(member);
    // A member's rank is counted at most once a day, as the number of codes below its own, 0 for
    // the greatest key; each count is one pass over every code.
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
    // The first eight positions cost one next_above pass each, starting below every code; a
    // position of 8 or more sorts all codes once and serves every later position that day.
    // position must be below the member count.
    if (j >= head_.size() && !head_whole_) {
        if (j < STEPPED) {
            while (head_.size() <= j) {
                head_.push_back(next_above(codes_.data(), count(), head_.empty() ? INT64_MIN : head_.back()));
            }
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
    // Members listed before the day's date count as existing; the loop also stops at the end of
    // states.
    for (int32_t m = 0; m < count && m < static_cast<int32_t>(states.size()); ++m)
        if (states[static_cast<size_t>(m)].first_date < date) ++existing;
    return existing;
}

int32_t rank_threshold(float value, bool percent, int32_t existing) {
    // A percent threshold is a share of the existing members, rounded half away from zero: 37
    // members at 10 percent give 3.7, then 4.2, then 4; -2.5 gives -3.
    float v = percent ? static_cast<float>(existing) * value / 100.0f : value;
    v = v > 0.0f ? v + 0.5f : v - 0.5f;
    // Truncation toward zero, held within the int32 range.
    if (!(v > -2147483520.0f)) return v != v ? 0 : INT32_MIN;
    // 2147483520 is the greatest float below 2^31, so anything at or above it saturates at
    // INT32_MAX; NaN gives 0 and anything at or below its negative gives INT32_MIN.
    if (v >= 2147483520.0f) return INT32_MAX;
    return static_cast<int32_t>(v);
}
