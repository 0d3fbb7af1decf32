// Where a sweep stands: how many combinations ahead find given settings as
// they are now or as they were, and how soon the first of them comes.
#include "sweep/sweep_plan.h"

#include <gtest/gtest.h>

namespace {

// a outermost with 4 values, b with 2, c innermost with 3: 24 combinations.
struct Plan {
    int a = 0, b = 0, c = 0;
    SweepPlan plan;
    Plan() {
        plan.set_level(0, &a, 4);
        plan.set_level(1, &b, 2);
        plan.set_level(2, &c, 3);
    }
    void at(int64_t x, int64_t y, int64_t z) {
        plan.set_at(0, x);
        plan.set_at(1, y);
        plan.set_at(2, z);
    }
};

TEST(SweepPlan, UsesCountTheCombinationsThatLeaveTheSettingsAlone) {
    Plan p;
    const auto now = [&] { return p.plan.place(); };
    EXPECT_EQ(p.plan.uses_from(now(), {}), 24);
    EXPECT_EQ(p.plan.uses_from(now(), {&p.a, &p.b}), 3);
    EXPECT_EQ(p.plan.uses_from(now(), {&p.c}), 8);
    EXPECT_EQ(p.plan.uses_from(now(), {&p.a, &p.b, &p.c}), 1);
    p.at(1, 1, 1);  // combination 10 of 24 (from 0)
    EXPECT_EQ(p.plan.uses_from(now(), {}), 14);
    EXPECT_EQ(p.plan.uses_from(now(), {&p.a, &p.b}), 2);
    EXPECT_EQ(p.plan.uses_from(now(), {&p.c}), 5);  // c at 1 under a at 1 (b at 1), 2 and 3
    EXPECT_EQ(p.plan.uses_from(now(), {&p.b}), 8);
}

// From a place left behind: the combinations still ahead that find the
// settings as they were there, and how many come before the first of them.
TEST(SweepPlan, APlaceLeftBehindIsFoundAgainWhereItsSettingsComeBack) {
    Plan p;
    p.at(1, 0, 2);
    const sweep_reuse::Ahead::Place was = p.plan.place();
    p.at(1, 1, 0);  // combination 9
    struct Row {
        sweep_reuse::Settings settings;
        int64_t next, uses;
    };
    const Row rows[] = {
        {{}, 0, 15},                    // read by every combination
        {{&p.c}, 2, 5},                 // c = 2: at (1, 1, 2), then under a = 2, 3
        {{&p.b, &p.c}, 5, 2},           // (2, 0, 2) is the next, then (3, 0, 2)
        {{&p.a}, 0, 3},                 // a = 1 holds to the end of its values
        {{&p.a, &p.b}, -1, 0},          // (1, 0, *) is behind
        {{&p.a, &p.c}, 2, 1},           // (1, 1, 2)
        {{&p.a, &p.b, &p.c}, -1, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(p.plan.next_use(was, r.settings), r.next) << r.settings.size();
        EXPECT_EQ(p.plan.uses_from(was, r.settings), r.uses) << r.settings.size();
    }
    // At the last combination nothing is ahead but itself.
    p.at(3, 1, 2);
    EXPECT_EQ(p.plan.next_use(was, {&p.c}), 0);
    EXPECT_EQ(p.plan.next_use(was, {&p.b}), -1);
    EXPECT_EQ(p.plan.uses_from(was, {&p.b}), 0);
}

// The combination after the current one moves its innermost level with a
// value left and starts the levels inside it again.
TEST(SweepPlan, TheNextCombinationKeepsTheSettingsNoLevelItMovesWrites) {
    Plan p;
    EXPECT_TRUE(p.plan.read_next({&p.a, &p.b}));
    EXPECT_FALSE(p.plan.read_next({&p.c}));
    p.at(1, 0, 2);  // next: (1, 1, 0)
    EXPECT_TRUE(p.plan.read_next({&p.a}));
    EXPECT_FALSE(p.plan.read_next({&p.b}));
    EXPECT_FALSE(p.plan.read_next({&p.c}));
    p.at(3, 1, 2);  // the last
    EXPECT_FALSE(p.plan.read_next({}));
}

// Sweeps of very many combinations count as very many, without overflow.
TEST(SweepPlan, VeryLargeSweepsSaturate) {
    int s[10] = {};
    SweepPlan plan;
    for (int k = 0; k < 10; ++k) plan.set_level(static_cast<size_t>(k), &s[k], 100000);
    const sweep_reuse::Ahead::Place start = plan.place();
    EXPECT_GT(plan.uses_from(start, {}), int64_t{1} << 39);
    plan.set_at(9, 1);
    EXPECT_EQ(plan.next_use(start, {&s[9]}), 99999);
    EXPECT_EQ(plan.next_use(start, {&s[0]}), 0);
    plan.set_at(1, 1);
    EXPECT_GT(plan.next_use(start, {&s[1]}), int64_t{1} << 39);
}

}  // namespace
