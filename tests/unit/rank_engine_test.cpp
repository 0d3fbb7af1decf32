/*
 * Checks the family ranking engine against plain reference answers: pair sorting, day-by-day
 * ranking by value, slope and combined score, the threshold cuts, the rank view, and the value and
 * slope indicators. HandFamily and LoadedPrices overwrite fund_db's globals (calendar, day count,
 * adjusted prices) for their lifetime and put them back in their destructors, so each must outlive
 * every call that reads those globals. The reference order is a stable sort with greater keys
 * first and not-a-number keys last. A parameterised test compares indicator results at each vector
 * level, bit for bit, with the plain level. The last tests load family rows from a small database
 * text and compare them with loading each fund on its own.
 */
#include "family/rank_engine.h"
#include "family/rank_indicators.h"
#include "tests/unit/vector_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "db/fund_database.h"
#include "values/expr.h"

namespace {

// The not-a-number key the engine must place after every number.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A calendar of consecutive date serials and per-member vectors set by hand,
// in fund_db's globals for the life of the object.
struct HandFamily {
    // Default member initialisers run before the constructor body, so these hold fund_db's values
    // from before the body overwrites them.
    int32_t saved_ndays = fund_db.ndays;
    // The memcpy saves and restores exactly 64 entries, so fund_db.dates must hold at least 64,
    // and only calendars of up to 64 days are fully restored; the tests use at most 64.
    int32_t saved_dates[64];
    // vectors.value and vectors.slope point into these inner buffers, so a test writes
    // fam.value[m][d] and the engine reads it through the pointer; resizing an inner vector would
    // leave those pointers dangling.
    std::vector<std::vector<float>> value, slope;
    std::vector<MemberState> states;
    FamilyVectors vectors;
    RankScratch scratch;

    HandFamily(int32_t members, int32_t days) {
        std::memcpy(saved_dates, fund_db.dates, sizeof saved_dates);
        fund_db.ndays = days;
        for (int32_t i = 0; i < days; ++i) fund_db.dates[i] = 40000 + i;
        value.assign(static_cast<size_t>(members), std::vector<float>(static_cast<size_t>(days), 0.0f));
        slope = value;
        states.assign(static_cast<size_t>(members), MemberState{});
        // 39000 lies before every calendar serial (40000 and up), so each member exists on every
        // day until a test moves its first_date.
        for (MemberState& s : states) s.first_date = 39000;
        vectors.count = members;
        vectors.days = days;
        for (int32_t m = 0; m < members; ++m) {
            vectors.value.push_back(value[static_cast<size_t>(m)].data());
            vectors.slope.push_back(slope[static_cast<size_t>(m)].data());
        }
    }
    // Restores the dates before the day count, undoing the constructor's writes.
    ~HandFamily() {
        std::memcpy(fund_db.dates, saved_dates, sizeof saved_dates);
        fund_db.ndays = saved_ndays;
    }
};

// The reference order: a stable sort of the pairs in member order, greater
// keys first, not-a-number keys last.
std::vector<int32_t> reference_order(const std::vector<float>& keys) {
    std::vector<RankPair> p;
    for (size_t m = 0; m < keys.size(); ++m) p.push_back({static_cast<int32_t>(m), keys[m]});
    std::stable_sort(p.begin(), p.end(), [](const RankPair& a, const RankPair& b) {
        // Two not-a-number keys compare as equivalent, so the stable sort keeps them in member
        // order; a number always goes before a not-a-number key.
        if (std::isnan(a.key) || std::isnan(b.key)) return !std::isnan(a.key) && std::isnan(b.key);
        // -0.0f and 0.0f compare equal here, so they tie and keep member order.
        return a.key > b.key;
    });
    std::vector<int32_t> order;
    for (const RankPair& x : p) order.push_back(x.member);
    return order;
}

std::vector<int32_t> members_of(const std::vector<RankPair>& pairs) {
    std::vector<int32_t> order;
    for (const RankPair& x : pairs) order.push_back(x.member);
    return order;
}

TEST(RankOrder, KeyDescendingNanLastTiesByMember) {
    std::vector<float> keys = {1.0f, kNaN, 3.0f, 1.0f, -INFINITY, FILL_VALUE, kNaN, -0.0f, 0.0f};
    std::vector<RankPair> pairs;
    for (size_t m = 0; m < keys.size(); ++m) pairs.push_back({static_cast<int32_t>(m), keys[m]});
    sort_rank_pairs(pairs.data(), static_cast<int32_t>(pairs.size()));
    // Key 3 goes first, then both 1s in member order, then -0 and 0 as a tie, then FILL_VALUE
    // (member 5), then -INFINITY, then the two not-a-number keys. So FILL_VALUE sorts after the
    // zeros and before minus infinity.
    EXPECT_EQ(members_of(pairs), (std::vector<int32_t>{2, 0, 3, 7, 8, 5, 4, 1, 6}));
    // The comparison answers "first" one way only, and 0 only for itself.
    for (const RankPair& a : pairs)
        for (const RankPair& b : pairs) {
            // Each member appears once in the list, so equal members means the same pair.
            if (a.member == b.member)
                EXPECT_EQ(compare_rank_keys(a, b), 0);
            else
                EXPECT_EQ(compare_rank_keys(a, b), -compare_rank_keys(b, a)) << a.member << " " << b.member;
        }
}

TEST(RankOrder, DayAfterDayEqualsAFreshStableSort) {
    // Keys that drift a little, jump now and then, tie often and are at times
    // not a number: every day's order equals the reference.
    const int32_t n = 60, days = 50;
    // The same ranks, pairs and scratch are passed day after day, so anything the engine carries
    // from one day to the next must still give a fresh sort's answer.
    HandFamily fam(n, days);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> step(-3, 3), pick(0, 99);
    for (int32_t m = 0; m < n; ++m) {
        float v = static_cast<float>(pick(rng));
        for (int32_t d = 0; d < days; ++d) {
            v += static_cast<float>(step(rng));
            int r = pick(rng);
            // About 3% not-a-number keys, 3% the shared key 50 to force ties, and the drifting
            // value otherwise.
            fam.value[static_cast<size_t>(m)][static_cast<size_t>(d)] = r < 3 ? kNaN : r < 6 ? 50.0f : v;
        }
    }
    // Day 30 is reshuffled entirely.
    for (int32_t m = 0; m < n; ++m) fam.value[static_cast<size_t>(m)][30] = static_cast<float>(pick(rng));
    std::vector<int32_t> ranks;
    std::vector<RankPair> pairs;
    for (int32_t d = 0; d < days; ++d) {
        rank_by_value(d, fam.states, ranks, pairs, fam.vectors, fam.scratch);
        std::vector<float> keys;
        for (int32_t m = 0; m < n; ++m) keys.push_back(fam.value[static_cast<size_t>(m)][static_cast<size_t>(d)]);
        std::vector<int32_t> expected = reference_order(keys);
        ASSERT_EQ(members_of(pairs), expected) << "day " << d;
        // ranks is indexed by member and gives its position. For example, if expected starts {2,
        // 0}, then ranks[2] is 0 and ranks[0] is 1.
        for (int32_t j = 0; j < n; ++j) EXPECT_EQ(ranks[static_cast<size_t>(expected[static_cast<size_t>(j)])], j);
    }
}

TEST(RankCuts, ThresholdTestsAgreeWithTheFullRanking) {
    // Drifting keys with ties, not-a-number keys, members that start late and
    // a day that reshuffles everything.
    const int32_t n = 40, days = 60;
    HandFamily fam(n, days);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> step(-4, 4), pick(0, 99);
    for (int32_t m = 0; m < n; ++m) {
        float v = static_cast<float>(pick(rng));
        for (int32_t d = 0; d < days; ++d) {
            v += static_cast<float>(step(rng));
            int r = pick(rng);
            fam.value[static_cast<size_t>(m)][static_cast<size_t>(d)] = r < 2 ? kNaN : r < 5 ? 20.0f : v;
        }
        // Members 3, 10, 17, 24, 31 and 38 get first_date dates[m], so they do not exist on days 0
        // to m.
        if (m % 7 == 3) fam.states[static_cast<size_t>(m)].first_date = fund_db.dates[m];
    }
    for (int32_t m = 0; m < n; ++m) fam.value[static_cast<size_t>(m)][33] = static_cast<float>(pick(rng));
    ValueRankCuts cuts;
    std::vector<int32_t> ranks;
    std::vector<RankPair> pairs;
    // -1 and 0 must give false for every member, and 40 and 45 (at least n) true for every member,
    // since ranks run 0 to 39.
    const int32_t positions[] = {-1, 0, 1, 2, 5, 17, 39, 40, 45};
    for (int32_t d = 0; d < days; ++d) {
        rank_by_value(d, fam.states, ranks, pairs, fam.vectors, fam.scratch);
        // prepare runs for the same day after rank_by_value, and its answers are checked against
        // that full ranking.
        cuts.prepare(d, fam.states, fam.vectors);
        for (int32_t k : positions)
            for (int32_t m = 0; m < n; ++m)
                ASSERT_EQ(cuts.within(m, k), ranks[static_cast<size_t>(m)] < k) << "day " << d << " k " << k;
    }
}

TEST(RankView, RanksAndHeadEqualAFreshStableSortDayAfterDay) {
    // Drifting keys in few distinct values (many ties), not-a-number keys,
    // -0 beside 0, members that start late, and days that reshuffle all.
    const int32_t n = 57, days = 64;
    HandFamily fam(n, days);
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> step(-2, 2), pick(0, 99);
    for (int32_t m = 0; m < n; ++m) {
        // Starting values 0 to 11 with steps of at most 2 keep keys in a narrow band, so many tie.
        float v = static_cast<float>(pick(rng) % 12);
        for (int32_t d = 0; d < days; ++d) {
            v += static_cast<float>(step(rng));
            int r = pick(rng);
            fam.value[static_cast<size_t>(m)][static_cast<size_t>(d)] =
                r < 3 ? kNaN : r < 5 ? -0.0f : r < 7 ? 0.0f : r < 9 ? FILL_VALUE : v;
        }
        // m is below 57 and days is 64, so m % days is m: members 2, 7, 12 and so on start at
        // their own day index.
        if (m % 5 == 2) fam.states[static_cast<size_t>(m)].first_date = fund_db.dates[m % days];
    }
    for (int32_t d : {21, 40})
        for (int32_t m = 0; m < n; ++m) fam.value[static_cast<size_t>(m)][static_cast<size_t>(d)] = static_cast<float>(pick(rng) % 6);
    ValueRankView view;
    for (int32_t d = 0; d < days; ++d) {
        std::vector<float> keys;
        for (int32_t m = 0; m < n; ++m)
            keys.push_back(fam.states[static_cast<size_t>(m)].first_date >= fund_db.dates[d]
                               ? FILL_VALUE
                               : fam.value[static_cast<size_t>(m)][static_cast<size_t>(d)]);
        const std::vector<int32_t> expected = reference_order(keys);
        view.prepare(d, fam.states, fam.vectors);
        // Not-yet-existing members still count: they are ranked with FILL_VALUE, not dropped.
        ASSERT_EQ(view.count(), n);
        // Ranks asked in a shuffled order, some twice, the head read in
        // steps and then past the stepped part.
        std::vector<int32_t> ask(static_cast<size_t>(n));
        for (int32_t m = 0; m < n; ++m) ask[static_cast<size_t>(m)] = m;
        std::shuffle(ask.begin(), ask.end(), rng);
        // Days divisible by 3 read every position; other days read 1 + d % 12, so day 5 reads 6
        // positions and day 11 reads 12.
        const int32_t head = d % 3 == 0 ? n : 1 + d % 12;
        for (int32_t j = 0; j < head; ++j)
            ASSERT_EQ(view.member_at(j), expected[static_cast<size_t>(j)]) << "day " << d << " position " << j;
        for (int32_t m : ask) {
            // The member's index in the reference order is its expected rank.
            const int32_t at = static_cast<int32_t>(std::find(expected.begin(), expected.end(), m) - expected.begin());
            ASSERT_EQ(view.rank(m), at) << "day " << d << " member " << m;
            // Asked a second time, the answer must not change.
            ASSERT_EQ(view.rank(m), at);
        }
        // Positions read after the ranks, from the start again.
        ASSERT_EQ(view.member_at(0), expected[0]);
        ASSERT_EQ(view.member_at(n - 1), expected[static_cast<size_t>(n - 1)]);
    }
}

TEST(RankByValue, MemberFirstDatedOnTheDayDoesNotExistYet) {
    HandFamily fam(3, 4);
    for (int32_t m = 0; m < 3; ++m) fam.value[static_cast<size_t>(m)][2] = 10.0f - static_cast<float>(m);
    // first_date equal to the ranked day's date means the member does not exist yet, so its key 10
    // is replaced by FILL_VALUE and it goes last.
    fam.states[0].first_date = fund_db.dates[2];  // the ranked day itself
    std::vector<int32_t> ranks;
    std::vector<RankPair> pairs;
    rank_by_value(2, fam.states, ranks, pairs, fam.vectors, fam.scratch);
    EXPECT_EQ(members_of(pairs), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(pairs[2].key, FILL_VALUE);
    EXPECT_EQ(count_existing_members(fam.states, 3, 2), 2);
    // On day 3 (serial 40003), first_date 40002 is earlier, so all three members exist.
    EXPECT_EQ(count_existing_members(fam.states, 3, 3), 3);

    // The slope ranking ranks it with its real keys.
    BlockSettings s;
    s.SlopeRankType = SLOPE_DELTA_VALUE_EMA;
    for (int32_t m = 0; m < 3; ++m) fam.slope[static_cast<size_t>(m)][2] = 1.0f + static_cast<float>(m);
    rank_by_slope(2, fam.states, ranks, pairs, s, fam.vectors, fam.scratch);
    // Slope keys 1, 2, 3 rank member 0 with its own key even though it does not exist by value.
    EXPECT_EQ(members_of(pairs), (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(ranks, (std::vector<int32_t>{0, 1, 2}));
}

TEST(RankBySlope, DeltaPositionRiseAndYoungMembers) {
    // Earlier day 1: values 5 4 3 2 1 0 (member 5 last); day 3: member 5 first.
    HandFamily fam(6, 4);
    for (int32_t m = 0; m < 6; ++m) {
        fam.value[static_cast<size_t>(m)][1] = 5.0f - static_cast<float>(m);
        fam.value[static_cast<size_t>(m)][3] = 5.0f - static_cast<float>(m);
    }
    fam.value[5][3] = 9.0f;
    // Serial 40002 is before day 3 (40003) and after day 1 (40001).
    fam.states[4].first_date = fund_db.dates[2];  // exists on day 3, not on day 1
    BlockSettings s;
    s.SlopeRankType = SLOPE_DELTA_POSITION;
    // Two days back from day 3 is day 1, the earlier day the position change is measured against.
    s.SlopeDays = 2;
    std::vector<int32_t> ranks;
    std::vector<RankPair> pairs;
    rank_by_slope(3, fam.states, ranks, pairs, s, fam.vectors, fam.scratch);
    // Value keys of day 3: member 4 counts 0.0 (young), so: 5, 0, 1, 2, 3, 4.
    EXPECT_EQ(ranks, (std::vector<int32_t>{1, 2, 3, 4, 5, 0}));
    // Member 5 rose from position 4 (member 4 is -1000 earlier) to 0.
    ASSERT_EQ(pairs.size(), 6u);
    EXPECT_EQ(pairs[0].member, 5);
    // Earlier position 4 minus current position 0 gives the key 4.
    EXPECT_EQ(pairs[0].key, 4.0f);
    EXPECT_EQ(pairs[5].member, 4);
    EXPECT_EQ(pairs[5].key, ABSENT_SLOPE_KEY);

    // An earlier day before the calendar: no member existed then.
    rank_by_slope(1, fam.states, ranks, pairs, s, fam.vectors, fam.scratch);
    for (const RankPair& p : pairs) EXPECT_EQ(p.key, ABSENT_SLOPE_KEY);
    EXPECT_EQ(members_of(pairs), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(RankCombined, EqualKeysAndZeroWeightsGiveThatPartZero) {
    HandFamily fam(3, 2);
    for (int32_t m = 0; m < 3; ++m) {
        fam.value[static_cast<size_t>(m)][1] = 7.0f;                           // all equal
        fam.slope[static_cast<size_t>(m)][1] = static_cast<float>(m) * 2.0f;  // 0 2 4
    }
    BlockSettings s;
    s.SlopeRankType = SLOPE_DELTA_VALUE_EMA;
    s.Combine[0] = 1.0f;
    s.Combine[1] = 3.0f;
    std::vector<int32_t> ranks;
    std::vector<RankPair> pairs;
    // The equal values give a value part of 0. The expected keys fit slopes 0 to 4 scaled onto 0
    // to 100 and weighted 3 / (1 + 3): member 2 gives 100 × 0.75 = 75, member 1 gives 50 × 0.75 =
    // 37.5.
    rank_combined(1, fam.states, ranks, pairs, s, fam.vectors, fam.scratch);
    EXPECT_EQ(members_of(pairs), (std::vector<int32_t>{2, 1, 0}));
    EXPECT_FLOAT_EQ(pairs[0].key, 75.0f);
    EXPECT_FLOAT_EQ(pairs[1].key, 37.5f);
    EXPECT_EQ(pairs[2].key, 0.0f);

    // Weights that sum to 0: every score is 0, members in their own order.
    s.Combine[0] = 1.0f;
    s.Combine[1] = -1.0f;
    rank_combined(1, fam.states, ranks, pairs, s, fam.vectors, fam.scratch);
    EXPECT_EQ(members_of(pairs), (std::vector<int32_t>{0, 1, 2}));
    for (const RankPair& p : pairs) EXPECT_EQ(p.key, 0.0f);
}

// Indicators on prices written into fund_db by hand.
struct LoadedPrices {
    int32_t saved_ndays = fund_db.ndays;
    std::vector<float> saved;
    // saved copies the first p.size() prices in the initialiser list, before the body overwrites
    // them.
    explicit LoadedPrices(const std::vector<float>& p) : saved(fund_db.adjusted, fund_db.adjusted + p.size()) {
        fund_db.ndays = static_cast<int32_t>(p.size());
        std::copy(p.begin(), p.end(), fund_db.adjusted);
    }
    ~LoadedPrices() {
        std::copy(saved.begin(), saved.end(), fund_db.adjusted);
        fund_db.ndays = saved_ndays;
    }
};

BlockSettings filters(float fast, float slow, float slope) {
    BlockSettings s;
    s.CorvFilter[0] = fast;
    s.CorvFilter[1] = slow;
    s.SlopeFilter = slope;
    return s;
}

TEST(Indicators, ValueIsTheScaledChangeWithFiltersOfOne) {
    LoadedPrices p({10.0f, 10.5f, 0.0f, 12.0f, 12.0f, 13.2f});
    std::vector<float> v(6, -5.0f), s(6, -5.0f);
    compute_value_slope(6, filters(1, 1, 1), v.data(), s.data());
    EXPECT_EQ(v[0], -5.0f);  // day 0 is not written
    // 10 to 10.5 is a 5% rise, and 0.05 × 26500 = 1325. The drop to a price of 0 is -1 × 26500,
    // and 12 to 13.2 gives 0.1 × 26500 = 2650.
    EXPECT_FLOAT_EQ(v[1], 1325.0f);
    EXPECT_FLOAT_EQ(v[2], -26500.0f);
    // Day 3 follows a price of 0: nothing changes that day.
    EXPECT_EQ(v[3], v[2]);
    EXPECT_EQ(s[3], s[2]);
    EXPECT_EQ(v[4], 0.0f);
    EXPECT_FLOAT_EQ(v[5], 2650.0f);
    // SlopeFilter 1: the slope is the day's change of value, taken whole.
    EXPECT_FLOAT_EQ(s[1], 1325.0f);
    // Each slope is the value's change from the day before: s[2] = -26500 - 1325 = -27825, and
    // s[4] = 0 - (-26500) = 26500.
    EXPECT_FLOAT_EQ(s[2], -27825.0f);
    EXPECT_FLOAT_EQ(s[4], 26500.0f);
}

TEST(Indicators, SlopeFilterNotSetLeavesTheSlopeZero) {
    LoadedPrices p({10.0f, 11.0f, 12.0f, 11.0f});
    std::vector<float> v(4), s(4);
    // A negative SlopeFilter counts as not set, so the values are computed but every slope stays
    // 0.
    compute_value_slope(4, filters(3, 5, -1.0f), v.data(), s.data());
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(std::isfinite(v[static_cast<size_t>(i)]));
        EXPECT_EQ(s[static_cast<size_t>(i)], 0.0f);
    }
}

TEST(Indicators, DeltaValueSlopeOverSlopeDays) {
    std::vector<float> prices;
    for (int i = 0; i < 12; ++i) prices.push_back(10.0f + static_cast<float>(i * i) * 0.1f);
    LoadedPrices p(prices);
    std::vector<float> v(12), s(12), ev(12), es(12);
    BlockSettings set = filters(2, 3, -1.0f);
    set.SlopeDays = 3;
    compute_delta_value(12, set, v.data(), s.data());
    compute_value_slope(12, set, ev.data(), es.data());
    // Delta-value values equal the EMA path's values; only the slope differs.
    for (int i = 1; i < 12; ++i) EXPECT_EQ(v[static_cast<size_t>(i)], ev[static_cast<size_t>(i)]);
    EXPECT_EQ(s[1], 0.0f);
    EXPECT_EQ(s[2], v[2] - v[1]);
    // The 3-day look-back is clamped at day 1, the first written day: s[2] and s[4] both measure
    // from v[1], and s[1] is 0.
    EXPECT_EQ(s[4], v[4] - v[1]);
    EXPECT_EQ(s[10], v[10] - v[7]);

    // Zero, not-set and negative look-backs all give zero slopes, overwriting the 9.0 prefill.
    for (int32_t days : {0, SETTING_NOT_SET, -5}) {
        set.SlopeDays = days;
        std::fill(s.begin(), s.end(), 9.0f);
        compute_delta_value(12, set, v.data(), s.data());
        for (int i = 1; i < 12; ++i) EXPECT_EQ(s[static_cast<size_t>(i)], 0.0f) << days;
    }
}

TEST(Indicators, LastNDaysGoToTheStartOfTheOutput) {
    LoadedPrices p({10.0f, 11.0f, 12.0f, 13.0f, 14.0f});
    std::vector<float> full(5), fs(5), tail(2, -1.0f), ts(2, -1.0f);
    BlockSettings set = filters(1, 1, 1);
    compute_value_slope(5, set, full.data(), fs.data());
    // Asking for 2 days over 5 loaded prices writes the last two days at output positions 0 and 1.
    compute_value_slope(2, set, tail.data(), ts.data());
    EXPECT_EQ(tail[0], full[3]);
    EXPECT_EQ(tail[1], full[4]);
}

TEST(RankThreshold, RoundsHalfAwayFromZeroAndTakesPercents) {
    struct Case {
        float value;
        bool percent;
        int32_t existing, expected;
    } cases[] = {
        {2.5f, false, 0, 3},   {2.49f, false, 0, 2}, {-2.5f, false, 0, -3}, {0.0f, false, 0, 0},
        {25.0f, true, 10, 3},  {24.0f, true, 10, 2}, {150.0f, true, 4, 6},  {3e10f, false, 0, INT32_MAX},
        {-3e10f, false, 0, INT32_MIN},
    };
    // 25% of 10 members is 2.5 and rounds to 3, while 24% gives 2.4 and rounds to 2. 150% of 4
    // gives 6, and ±3e10 saturates to the int32 limits.
    for (const Case& c : cases) EXPECT_EQ(rank_threshold(c.value, c.percent, c.existing), c.expected) << c.value;
}

}  // namespace

namespace {

// The indicators at every vector level give the bits of the plain steps, one
// fund at a time: twenty-one funds (a full group and a partial one) of random
// prices with zeros and repeats, under every slope kind.
class IndicatorSteps : public AtEveryVectorLevel {};

TEST_P(IndicatorSteps, GiveTheSameBitsAsSingleLanes) {
    const int32_t n = 21, days = 700;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> move(-0.03f, 0.03f);
    std::vector<std::vector<float>> prices(n, std::vector<float>(days));
    for (auto& p : prices) {
        float x = 5.0f + static_cast<float>(rng() % 100);
        for (int32_t d = 0; d < days; ++d) {
            unsigned r = rng() % 50;
            // About 2% zero prices, 8% repeats of the last price, and the rest a move of up to
            // ±3%.
            if (r == 0) p[static_cast<size_t>(d)] = 0.0f;
            else p[static_cast<size_t>(d)] = r < 5 ? x : (x *= 1.0f + move(rng));
        }
    }
    for (int32_t type : {SLOPE_DELTA_VALUE_EMA, SLOPE_DELTA_VALUE, SLOPE_DELTA_POSITION}) {
        BlockSettings s;
        s.CorvFilter[0] = 7.3f;
        s.CorvFilter[1] = 13.0f;
        s.SlopeFilter = 4.5f;
        s.SlopeDays = 6;
        s.SlopeRankType = type;
        // Values and slopes of every fund, one array each.
        auto compute = [&](std::vector<float>& v, std::vector<float>& sl) {
            // One flat array per quantity, with fund m's days starting at m × days.
            v.assign(static_cast<size_t>(n * days), 0.0f);
            sl = v;
            std::vector<const float*> pp;
            std::vector<float*> vp, sp;
            for (int32_t m = 0; m < n; ++m) {
                pp.push_back(prices[static_cast<size_t>(m)].data());
                vp.push_back(v.data() + m * days);
                sp.push_back(sl.data() + m * days);
            }
            compute_indicators(IndicatorJob{pp.data(), vp.data(), sp.data(), n, days}, s);
        };
        std::vector<float> wide[2], plain[2];
        compute(wide[0], wide[1]);
        // set_vector_ceiling returns the level it replaces, which is put back afterwards so the
        // rest of this level's run is unaffected.
        const plat::VectorLevel level = plat::set_vector_ceiling(plat::VectorLevel::Plain);
        compute(plain[0], plain[1]);
        plat::set_vector_ceiling(level);
        // memcmp compares bytes, so -0 against 0 or different not-a-number bits count as
        // mismatches, which float equality would miss.
        for (int k = 0; k < 2; ++k)
            ASSERT_EQ(std::memcmp(plain[k].data(), wide[k].data(), plain[k].size() * sizeof(float)), 0)
                << "type " << type << (k == 0 ? " values" : " slopes");
    }
}

INSTANTIATE_AT_EVERY_VECTOR_LEVEL(IndicatorSteps);

}  // namespace

#include "tests/unit/family_fixture.h"

namespace {

TEST(LoadFamilyVectors, FundsAndASavedScriptFamily) {
    // AAA rises 10% from day 0 to day 1, giving value 2650. BBB stays at 5 for three days and then
    // rises 10% on day 3.
    OpenDatabase db(R"(calendar 01/04/2016 6
table qmf61.dat
fund AAA
prices 10 11 12 11 12 13
fund BBB
prices 5*3 5.5 6 6.5
)");
    FundFamily family;
    family.members = {0, 1};
    BlockSettings s;
    s.CorvFilter[0] = 1.0f;
    s.CorvFilter[1] = 1.0f;
    s.SlopeFilter = 1.0f;
    s.SlopeRankType = SLOPE_DELTA_VALUE_EMA;
    std::vector<MemberState> states;
    FamilyVectors vectors;
    ASSERT_EQ(load_family_vectors(family, vectors, s, states), 2);
    EXPECT_EQ(states[1].fund_index, 1);
    // BBB's prices start 5*3, so its first date is day 2.
    EXPECT_EQ(states[1].first_date, fund_db.dates[2]);  // the last day at its opening price
    EXPECT_EQ(fund_db.record.first_date, fund_db.dates[2]);  // the last member stays loaded
    EXPECT_EQ(vectors.prices[0][3], 11.0f);
    EXPECT_FLOAT_EQ(vectors.value[0][1], 2650.0f);
    EXPECT_EQ(vectors.value[0][0], 0.0f);
    // BBB's day-3 slope is 2650 - 0, as its day-2 value is 0.
    EXPECT_FLOAT_EQ(vectors.slope[1][3], 2650.0f);

    // From a saved family: its vectors become the values, shorter ones filled
    // out with FILL_VALUE, and the slopes stay 0.
    ExprPtr saved = new_expr(VECTOR_FAMILY);
    for (int k = 0; k < 2; ++k) {
        ExprPtr v = new_expr(VECTOR);
        v->values = {1.0f + static_cast<float>(k), 2.0f, 3.0f};
        saved->members.push_back(std::move(v));
    }
    // Values now come from the saved vectors: member 1 holds {2, 2, 3}, so days 3 to 5 get
    // FILL_VALUE, while prices still come from the funds.
    family.source = saved.get();
    ASSERT_EQ(load_family_vectors(family, vectors, s, states), 2);
    EXPECT_EQ(vectors.value[1][0], 2.0f);
    EXPECT_EQ(vectors.value[1][2], 3.0f);
    EXPECT_EQ(vectors.value[1][5], FILL_VALUE);
    EXPECT_EQ(vectors.slope[0][4], 0.0f);
    EXPECT_EQ(vectors.prices[1][5], 6.5f);

    // Loaded without a slope (all 0), then computed with one: each member
    // gets its own slope, the same as loading with it.
    family.source = nullptr;
    BlockSettings flat = s;
    flat.SlopeFilter = SETTING_NOT_SET_FLOAT;
    ASSERT_EQ(load_family_vectors(family, vectors, flat, states), 2);
    for (int32_t m = 0; m < 2; ++m)
        for (int32_t d = 0; d < 6; ++d) ASSERT_EQ(vectors.slope[static_cast<size_t>(m)][d], 0.0f);
    // Recomputes slopes from the loaded prices, matching what loading with the slope setting
    // gives.
    compute_family_indicators(vectors, s);
    EXPECT_FLOAT_EQ(vectors.slope[1][3], 2650.0f);
    EXPECT_NE(vectors.slope[0][1], vectors.slope[1][1]);
    free_family_vectors(vectors);
    // free_family_vectors leaves count at 0.
    EXPECT_EQ(vectors.count, 0);
}

// The prices a member's row gets are those LoadFund gives the fund, also
// after option -d shortens the working history (the row is built over the
// whole calendar) and for a price-series file among the members; its first
// date too, and the last member stays the loaded fund.
TEST(LoadFamilyVectors, EachRowHoldsThePricesOfLoadingItsFund) {
    OpenDatabase db(R"(calendar 01/04/2016 40
table qmf61.dat
fund AAA
prices 10 11 12 11 12 13 14*4 15*30
dist 01/20/2016 0.5
fund BBB
prices 5*3 5.5 6 6.5 7*34
dist 02/10/2016 0.25
fund MMF
prices 1.00
dist 01/29/2016 0.01
qdl SER "a series" 3*5 4*35
)");
    // The end dates are applied in turn, each shortening fund_db.ndays, while the rows still span
    // the whole calendar.
    for (const char* end : {"", "01/15/16", "01/04/16"}) {
        if (*end) fund_db.SetEndDate(end);
        std::string ser = "SER";
        FundFamily family;
        // Fund 0 comes first and last, so AAA is the last member loaded, and SER is found by its
        // symbol.
        family.members = {0, fund_db.FindSymbol(ser), 2, 1, 0};
        BlockSettings s;
        s.CorvFilter[0] = 2.0f;
        s.CorvFilter[1] = 3.0f;
        std::vector<MemberState> states;
        FamilyVectors vectors;
        ASSERT_EQ(load_family_vectors(family, vectors, s, states), 5);
        for (int32_t m = 0; m < 5; ++m) {
            // Each fund is loaded again on its own, and its adjusted prices for the current
            // working days must equal the member's row.
            ASSERT_NE(fund_db.LoadFund(family.members[static_cast<size_t>(m)]), FUND_NOT_FOUND);
            for (int32_t d = 0; d < fund_db.ndays; ++d)
                ASSERT_EQ(vectors.prices[static_cast<size_t>(m)][d], fund_db.adjusted[d]) << end << " member " << m << " day " << d;
            EXPECT_EQ(states[static_cast<size_t>(m)].first_date, fund_db.record.first_date);
        }
        // The checks above loaded other funds, so the family is loaded again to see which fund it
        // leaves behind.
        ASSERT_EQ(load_family_vectors(family, vectors, s, states), 5);
        EXPECT_EQ(std::string(fund_db.record.symbol, 3), "AAA");
        // The prices left by loading the family must equal those of loading fund 0 directly.
        const std::vector<float> loaded(fund_db.adjusted, fund_db.adjusted + fund_db.header.days);
        fund_db.LoadFund(0);
        EXPECT_EQ(loaded, std::vector<float>(fund_db.adjusted, fund_db.adjusted + fund_db.header.days));
    }
}

}  // namespace
