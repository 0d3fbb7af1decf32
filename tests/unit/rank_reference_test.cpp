// The rank engine against plain one-member-at-a-time forms of its steps: the
// indicator recurrences with the DeltaValue ring, and the three rankings
// with a stable sort of pairs built in member order.  The engine's fast paths
// must give the same bits and the same orders.
#include "family/rank_engine.h"
#include "family/rank_indicators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "db/fund_database.h"
#include "values/expr.h"

namespace {

// ---- Indicators, one day after another ---------------------------------------

struct Plain {
    // Each row holds one entry per day. Entry 0 stays 0.0f, because the steps start at day 1, the
    // first day with a previous price.
    std::vector<float> value, slope;
};

// Runs one member's steps in double and rounds each result to float as it is stored, so the engine
// can be matched bit for bit. A day whose previous price is zero leaves e1, value and the EMA
// slope unchanged, but the day is still written out and still moves the ring.
Plain plain_indicators(const std::vector<float>& p, const BlockSettings& s, bool delta) {
    const int32_t n = static_cast<int32_t>(p.size());
    Plain out;
    out.value.assign(p.size(), 0.0f);
    out.slope.assign(p.size(), 0.0f);
    // Each weight is 2 / (filter + 1), with the sum taken in float. A filter of 1 gives 1, so e1
    // becomes the day's x; a filter of 3 gives 0.5.
    const double w1 = 2.0 / static_cast<double>(s.CorvFilter[0] + 1.0f);
    const double w2 = 2.0 / static_cast<double>(s.CorvFilter[1] + 1.0f);
    const double w3 = 2.0 / static_cast<double>(s.SlopeFilter + 1.0f);
    float e1 = 0.0f, value = 0.0f, slope = 0.0f, previous = 0.0f;
    const int32_t k = s.SlopeDays;
    // The ring has SlopeDays + 2 slots only for the delta slope with SlopeDays not negative.
    // Otherwise its one slot goes unused, and with delta set the slope stays 0 on every day.
    std::vector<float> ring(delta && k >= 0 ? static_cast<size_t>(k) + 2 : 1, 0.0f);
    int32_t write = 0, read = 0, computed = 0;
    for (int32_t i = 1; i < n; ++i) {
        if (p[i - 1] != 0.0f) {
            float diff = p[i] - p[i - 1];
            // The change relative to the previous price is scaled by the constant in double, then
            // rounded to float once, before the filters see it.
            float x = static_cast<float>(static_cast<double>(diff) * 26500.0 / static_cast<double>(p[i - 1]));
            e1 = static_cast<float>(w1 * x + (1.0 - w1) * e1);
            value = static_cast<float>((1.0 - w2) * value + w2 * e1);
            // The EMA slope decays by (1 - w3) and adds the whole change in value, with no w3 on
            // the change.
            if (!delta) slope = static_cast<float>((1.0 - w3) * slope + (value - previous));
        }
        previous = value;
        // The read slot stays on day 1's entry until more than SlopeDays + 1 values are stored,
        // and then follows the write slot. Traced for SlopeDays 2 (four slots), days 1 to 4 give
        // 0, v2 - v1, v3 - v1 and v4 - v2. So the slope is the value SlopeDays days back, or day
        // 1's value while fewer days exist. SlopeDays 0 always gives 0.
        if (delta && k >= 0) {
            ring[static_cast<size_t>(write)] = value;
            write = (write + 1) % (k + 2);
            ++computed;
            if (computed > k + 1) read = (read + 1) % (k + 2);
            slope = value - ring[static_cast<size_t>(read)];
        }
        out.value[static_cast<size_t>(i)] = value;
        out.slope[static_cast<size_t>(i)] = slope;
    }
    return out;
}

// Each member starts at 3 plus a multiple of 0.37. On each day, one draw in 60 gives a zero price,
// five repeat the price, and the rest move it by up to 4%. A zero leaves x as it was, and the
// recurrences skip the day after it.
std::vector<std::vector<float>> random_prices(int32_t funds, int32_t days, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> move(-0.04f, 0.04f);
    std::vector<std::vector<float>> prices(static_cast<size_t>(funds), std::vector<float>(static_cast<size_t>(days)));
    for (auto& p : prices) {
        float x = 3.0f + static_cast<float>(rng() % 200) * 0.37f;
        for (int32_t d = 0; d < days; ++d) {
            unsigned r = rng() % 60;
            p[static_cast<size_t>(d)] = r == 0 ? 0.0f : r < 6 ? x : (x *= 1.0f + move(rng));
        }
    }
    return prices;
}

// The filter values 0 and 0.5 give weights above 1. SlopeDays runs from -1 to 500, the last longer
// than the 400 days.
TEST(RankReference, IndicatorsGiveTheBitsOfTheDayByDaySteps) {
    const int32_t funds = 21, days = 400;
    auto prices = random_prices(funds, days, 3);
    struct Case {
        float f1, f2, sf;
        int32_t type, slope_days;
    } cases[] = {
        {1, 1, 1, SLOPE_DELTA_VALUE_EMA, 0},  {7.3f, 13, 4.5f, SLOPE_DELTA_VALUE_EMA, 0},
        {3, 20, 9, SLOPE_RANK_TYPE_NOT_SET, 0}, {5, 8, -1, SLOPE_DELTA_VALUE, 0},
        {5, 8, -1, SLOPE_DELTA_VALUE, 1},     {2.5f, 6, -1, SLOPE_DELTA_VALUE, 7},
        {4, 4, 3, SLOPE_DELTA_POSITION, 5},   {0, 0.5f, 0, SLOPE_DELTA_VALUE_EMA, 0},
        {12, 26, -1, SLOPE_DELTA_VALUE, 500}, {9, 3, -1, SLOPE_DELTA_VALUE, -1},
    };
    for (const Case& c : cases) {
        BlockSettings s;
        s.CorvFilter[0] = c.f1;
        s.CorvFilter[1] = c.f2;
        s.SlopeFilter = c.sf;
        s.SlopeRankType = c.type;
        s.SlopeDays = c.slope_days;
        std::vector<std::vector<float>> v(funds, std::vector<float>(days)), sl = v;
        std::vector<const float*> pp;
        std::vector<float*> vp, sp;
        for (int32_t m = 0; m < funds; ++m) {
            pp.push_back(prices[static_cast<size_t>(m)].data());
            vp.push_back(v[static_cast<size_t>(m)].data());
            sp.push_back(sl[static_cast<size_t>(m)].data());
        }
        compute_indicators(IndicatorJob{pp.data(), vp.data(), sp.data(), funds, days}, s);
        const bool delta = c.type == SLOPE_DELTA_VALUE;
        for (int32_t m = 0; m < funds; ++m) {
            Plain want = plain_indicators(prices[static_cast<size_t>(m)], s, delta);
            for (int32_t d = 1; d < days; ++d) {
                // memcmp compares float bits, so a 0 against a -0 fails here even though == would
                // accept it.
                ASSERT_EQ(std::memcmp(&want.value[d], &v[m][d], sizeof(float)), 0)
                    << "value, case type " << c.type << " member " << m << " day " << d;
                ASSERT_EQ(std::memcmp(&want.slope[d], &sl[m][d], sizeof(float)), 0)
                    << "slope, case type " << c.type << " member " << m << " day " << d;
            }
        }
    }
}

// ---- Rankings built pair by pair ------------------------------------------------

bool before(const RankPair& a, const RankPair& b) { return compare_rank_keys(a, b) < 0; }

// A stable sort keeps member order among keys that compare_rank_keys calls equal, so the engine
// must break ties by member order too.
void sort_plain(std::vector<RankPair>& p) { std::stable_sort(p.begin(), p.end(), before); }

// FamilyVectors keeps raw pointers into the value and slope rows, so those rows must not be
// reallocated after fill_family.
struct Family {
    int32_t n, days;
    std::vector<std::vector<float>> value, slope;
    std::vector<MemberState> states;
    FamilyVectors vectors;
    RankScratch scratch;
};

// Members whose first dates fall inside the calendar, on it and before it.
void fill_family(Family& f, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(-30, 30);
    // Values are multiples of 0.5 from -15 to 15 and slopes multiples of 0.25 from -7.5 to 7.5, so
    // members often share keys.
    f.value.assign(static_cast<size_t>(f.n), std::vector<float>(static_cast<size_t>(f.days)));
    f.slope = f.value;
    f.states.assign(static_cast<size_t>(f.n), MemberState{});
    f.vectors.count = f.n;
    f.vectors.days = f.days;
    for (int32_t m = 0; m < f.n; ++m) {
        for (int32_t d = 0; d < f.days; ++d) {
            // Coarse keys, so ties are frequent.
            f.value[m][d] = static_cast<float>(pick(rng)) * 0.5f;
            f.slope[m][d] = static_cast<float>(pick(rng)) * 0.25f;
        }
        int r = static_cast<int>(rng() % 4);
        // One draw in four puts the first date ten before the calendar. The others pick a calendar
        // day, which needs the Calendar already in place.
        f.states[m].first_date = r == 0 ? fund_db.dates[0] - 10 : fund_db.dates[rng() % f.days];
        f.vectors.value.push_back(f.value[m].data());
        f.vectors.slope.push_back(f.slope[m].data());
    }
}

// Overwrites the global calendar's first days and its day count for one scope, and restores both
// on destruction. fund_db.dates must hold at least that many entries.
struct Calendar {
    int32_t saved_ndays = fund_db.ndays;
    std::vector<int32_t> saved;
    explicit Calendar(int32_t days) : saved(fund_db.dates, fund_db.dates + days) {
        fund_db.ndays = days;
        // Two date numbers are skipped after every five: i = 4 gives 41004 and i = 5 gives 41007.
        for (int32_t i = 0; i < days; ++i) fund_db.dates[i] = 41000 + i + i / 5 * 2;  // week-ends skipped
    }
    ~Calendar() {
        std::copy(saved.begin(), saved.end(), fund_db.dates);
        fund_db.ndays = saved_ndays;
    }
};

// Inverts a sorted order so that r[member] is the member's position. Members ordered 2, 0, 1 give
// r = {1, 2, 0}. Each member from 0 to size - 1 must appear exactly once.
std::vector<int32_t> positions_of(const std::vector<RankPair>& p) {
    std::vector<int32_t> r(p.size());
    for (size_t j = 0; j < p.size(); ++j) r[static_cast<size_t>(p[j].member)] = static_cast<int32_t>(j);
    return r;
}

void expect_same(const std::vector<RankPair>& want, const std::vector<RankPair>& got, const char* what, int32_t d) {
    ASSERT_EQ(want.size(), got.size()) << what << " day " << d;
    for (size_t j = 0; j < want.size(); ++j) {
        ASSERT_EQ(want[j].member, got[j].member) << what << " day " << d << " position " << j;
        ASSERT_EQ(std::memcmp(&want[j].key, &got[j].key, sizeof(float)), 0) << what << " day " << d << " position " << j;
    }
}

TEST(RankReference, ValueAndSlopeRankingsFollowThePairSteps) {
    const int32_t days = 40;
    Calendar cal(days);
    Family f{37, days, {}, {}, {}, {}, {}};
    fill_family(f, 9);
    std::vector<int32_t> ranks;
    std::vector<RankPair> pairs;
    for (int32_t type : {SLOPE_DELTA_VALUE_EMA, SLOPE_DELTA_VALUE, SLOPE_DELTA_POSITION}) {
        BlockSettings s;
        s.SlopeRankType = type;
        s.SlopeDays = 4;
        for (int32_t d = s.SlopeDays; d < days; ++d) {
            const int32_t date = fund_db.dates[d], earlier = fund_db.dates[d - s.SlopeDays];
            const bool dp = type == SLOPE_DELTA_POSITION;

            // By value.
            std::vector<RankPair> want;
            // A member whose first date is on or after the day gets FILL_VALUE in the value
            // ranking.
            for (int32_t m = 0; m < f.n; ++m)
                want.push_back({m, f.states[m].first_date >= date ? FILL_VALUE : f.value[m][d]});
            sort_plain(want);
            rank_by_value(d, f.states, ranks, pairs, f.vectors, f.scratch);
            expect_same(want, pairs, "value", d);
            ASSERT_EQ(positions_of(want), ranks) << "value ranks day " << d;

            // By slope.
            std::vector<RankPair> v, out;
            for (int32_t m = 0; m < f.n; ++m) {
                // Members not started by the day get -1000 in both keys. Unlike in the value
                // ranking, a first date equal to the day counts as started. For DeltaPosition, a
                // member not started SlopeDays back gets 0 now and -1000 then.
                float vk = f.value[m][d], ok = dp ? f.value[m][d - s.SlopeDays] : f.slope[m][d];
                if (f.states[m].first_date > date) vk = ok = -1000.0f;
                if (dp && f.states[m].first_date > earlier) {
                    vk = 0.0f;
                    ok = -1000.0f;
                }
                v.push_back({m, vk});
                out.push_back({m, ok});
            }
            sort_plain(v);
            sort_plain(out);
            std::vector<int32_t> vr = positions_of(v), er = positions_of(out);
            // DeltaPosition ranks the earlier position minus the current one. A member at position
            // 5 then and 2 now gets 3; a member not started by then gets -1000.
            if (dp) {
                for (int32_t m = 0; m < f.n; ++m)
                    out[m] = {m, f.states[m].first_date > earlier ? -1000.0f : static_cast<float>(er[m] - vr[m])};
                sort_plain(out);
            }
            rank_by_slope(d, f.states, ranks, pairs, s, f.vectors, f.scratch);
            expect_same(out, pairs, "slope", d);
            ASSERT_EQ(vr, ranks) << "slope's value ranks day " << d;
        }
    }
}

TEST(RankReference, CombinedRankingFollowsThePairSteps) {
    const int32_t days = 30;
    Calendar cal(days);
    Family f{23, days, {}, {}, {}, {}, {}};
    fill_family(f, 17);
    std::vector<int32_t> ranks;
    std::vector<RankPair> pairs;
    int compared = 0;
    for (int32_t type : {SLOPE_DELTA_VALUE_EMA, SLOPE_DELTA_POSITION}) {
        BlockSettings s;
        s.SlopeRankType = type;
        s.SlopeDays = 3;
        s.Combine[0] = 2.0f;
        s.Combine[1] = 1.5f;
        for (int32_t d = s.SlopeDays; d < days; ++d) {
            const int32_t date = fund_db.dates[d], earlier = fund_db.dates[d - s.SlopeDays];
            const bool dp = type == SLOPE_DELTA_POSITION;
            std::vector<RankPair> v, sl, want(static_cast<size_t>(f.n));
            for (int32_t m = 0; m < f.n; ++m) {
                float vk = f.value[m][d], sk = dp ? f.value[m][d - s.SlopeDays] : f.slope[m][d];
                // In the combined ranking, -1000 marks both keys for a member not started on the
                // day or, for DeltaPosition, not started by the earlier day.
                if (f.states[m].first_date > date || (dp && f.states[m].first_date > earlier)) vk = sk = -1000.0f;
                v.push_back({m, vk});
                sl.push_back({m, sk});
                want[m].member = m;
            }
            const float c1 = s.Combine[0], c2 = s.Combine[1];
            sort_plain(v);
            // Each list is scaled so its back key maps to 0 and its front key to the list's share
            // of 100. With Combine 2 and 1.5 the shares are about 57.14 and 42.86. The scaling is
            // written as key * w - min * w, two float products, because the bits must match.
            float vmax = v.front().key, vmin = v.back().key;
            float wv = 100.0f * c1 / ((vmax - vmin) * (c1 + c2));
            for (const RankPair& x : v) want[x.member].key = x.key * wv - vmin * wv;
            sort_plain(sl);
            std::vector<int32_t> vr = positions_of(v), er = positions_of(sl);
            if (dp) {
                for (int32_t m = 0; m < f.n; ++m)
                    sl[m] = {m, f.states[m].first_date > earlier ? -1000.0f : static_cast<float>(er[m] - vr[m])};
                sort_plain(sl);
            }
            float smax = sl.front().key, smin = sl.back().key;
            if (smax == smin) continue;  // a range of 0 is ranked as equal by design
            float ws = 100.0f * c2 / ((smax - smin) * (c1 + c2));
            for (const RankPair& x : sl) want[x.member].key += x.key * ws - smin * ws;
            sort_plain(want);
            rank_combined(d, f.states, ranks, pairs, s, f.vectors, f.scratch);
            expect_same(want, pairs, "combined", d);
            ASSERT_EQ(vr, ranks) << "combined's value ranks day " << d;
            ++compared;
        }
    }
    // Of the 54 days, 27 for each of the two types, more than 40 must have a slope range that is
    // not zero.
    EXPECT_GT(compared, 40);
}

}  // namespace
