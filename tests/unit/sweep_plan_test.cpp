// Where a sweep stands: how many combinations ahead find given settings as
// they are now or as they were, and how soon the first of them comes.
#include "sweep/sweep_plan.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "blocks/block_settings.h"

namespace {

using cache::SettingSet;

// The settings of the fields listed.
SettingSet fields(std::initializer_list<int> list) {
    SettingSet set;
    for (int f : list) set.add(f);
    return set;
}

// a outermost with 4 values, b with 2, c innermost with 3: 24 combinations.
struct Plan {
    const int a = ITER_POSITIONS, b = ITER_HOLD_MIN_DAYS, c = ITER_CORV_FILTER_SECOND;
    SweepPlan plan;
    Plan() {
        plan.set_level(0, a, 4);
        plan.set_level(1, b, 2);
        plan.set_level(2, c, 3);
    }
    void at(int64_t x, int64_t y, int64_t z) {
        plan.set_at(0, x);
        plan.set_at(1, y);
        plan.set_at(2, z);
    }
};

TEST(SweepPlan, UsesCountTheCombinationsThatLeaveTheSettingsAlone) {
    Plan p;
    const auto uses = [&](SettingSet settings) { return p.plan.uses_from(p.plan.place(), p.plan.place(), settings); };
    EXPECT_EQ(uses({}), 24);
    EXPECT_EQ(uses(fields({p.a, p.b})), 3);
    EXPECT_EQ(uses(fields({p.c})), 8);
    EXPECT_EQ(uses(fields({p.a, p.b, p.c})), 1);
    EXPECT_EQ(uses(fields({ITER_DELAY})), 24);  // a setting no level writes
    p.at(1, 1, 1);  // combination 10 of 24 (from 0)
    EXPECT_EQ(uses({}), 14);
    EXPECT_EQ(uses(fields({p.a, p.b})), 2);
    EXPECT_EQ(uses(fields({p.c})), 5);  // c at 1 under a at 1 (b at 1), 2 and 3
    EXPECT_EQ(uses(fields({p.b})), 8);
}

// From a place left behind: the combinations still ahead that find the
// settings as they were there, and how many come before the first of them.
TEST(SweepPlan, APlaceLeftBehindIsFoundAgainWhereItsSettingsComeBack) {
    Plan p;
    p.at(1, 0, 2);
    const cache::Ahead::Place was = p.plan.place();
    p.at(1, 1, 0);  // combination 9
    struct Row {
        SettingSet settings;
        int64_t next, uses;
    };
    const Row rows[] = {
        {{}, 0, 15},                         // read by every combination
        {fields({p.c}), 2, 5},               // c = 2: at (1, 1, 2), then under a = 2, 3
        {fields({p.b, p.c}), 5, 2},          // (2, 0, 2) is the next, then (3, 0, 2)
        {fields({p.a}), 0, 3},               // a = 1 holds to the end of its values
        {fields({p.a, p.b}), -1, 0},         // (1, 0, *) is behind
        {fields({p.a, p.c}), 2, 1},          // (1, 1, 2)
        {fields({p.a, p.b, p.c}), -1, 0},
    };
    for (size_t k = 0; k < std::size(rows); ++k) {
        const Row& r = rows[k];
        EXPECT_EQ(p.plan.next_use(p.plan.place(), was, r.settings), r.next) << k;
        EXPECT_EQ(p.plan.uses_from(p.plan.place(), was, r.settings), r.uses) << k;
    }
    // Seen from a later combination than the current one, (1, 1, 1).
    cache::Ahead::Place later = p.plan.place();
    later.at[2] = 1;
    EXPECT_EQ(p.plan.next_use(later, was, fields({p.c})), 1);
    EXPECT_EQ(p.plan.uses_from(later, was, fields({p.c})), 5);
    EXPECT_EQ(p.plan.uses_from(later, was, {}), 14);
    // At the last combination nothing is ahead but itself.
    p.at(3, 1, 2);
    EXPECT_EQ(p.plan.next_use(p.plan.place(), was, fields({p.c})), 0);
    EXPECT_EQ(p.plan.next_use(p.plan.place(), was, fields({p.b})), -1);
    EXPECT_EQ(p.plan.uses_from(p.plan.place(), was, fields({p.b})), 0);
}

// What the cache is told of an entry's reads ahead: how soon, how many, in
// how many stretches of consecutive combinations (between two of them the
// entry is kept or made again), and how many the first stretch holds.
TEST(SweepPlan, ReadsComeInStretchesOfTheLevelsInsideTheInnermostSettingWritten) {
    Plan p;
    p.at(1, 0, 2);
    const cache::Ahead::Place was = p.plan.place();
    p.at(1, 1, 0);  // combination 9
    struct Row {
        SettingSet settings;
        int64_t next, combinations, stretches, first;
    };
    const Row rows[] = {
        {{}, 0, 15, 1, 15},                // one stretch to the end
        {fields({p.a}), 0, 3, 1, 3},       // the rest of a = 1
        {fields({p.b}), 3, 6, 2, 3},       // (2, 0, *) and (3, 0, *)
        {fields({p.c}), 2, 5, 5, 1},       // c = 2, one combination at a time
        {fields({p.a, p.c}), 2, 1, 1, 1},  // (1, 1, 2)
        {fields({p.a, p.b}), -1, 0, 0, 0}, // (1, 0, *) is behind
    };
    for (size_t k = 0; k < std::size(rows); ++k) {
        const Row& r = rows[k];
        const cache::Ahead::Reads reads = p.plan.reads(was, r.settings);
        EXPECT_EQ(reads.next, r.next) << k;
        EXPECT_EQ(reads.combinations, r.combinations) << k;
        EXPECT_EQ(reads.stretches, r.stretches) << k;
        EXPECT_EQ(reads.first, r.first) << k;
    }
}

// Sweeps of very many combinations count as very many, without overflow.
TEST(SweepPlan, VeryLargeSweepsSaturate) {
    SweepPlan plan;
    for (int k = 0; k < 10; ++k) plan.set_level(static_cast<size_t>(k), k, 100000);
    const cache::Ahead::Place start = plan.place();
    EXPECT_GT(plan.uses_from(start, start, {}), int64_t{1} << 39);
    plan.set_at(9, 1);
    EXPECT_EQ(plan.next_use(plan.place(), start, fields({9})), 99999);
    EXPECT_EQ(plan.next_use(plan.place(), start, fields({0})), 0);
    plan.set_at(1, 1);
    EXPECT_GT(plan.next_use(plan.place(), start, fields({1})), int64_t{1} << 39);
}

}  // namespace
