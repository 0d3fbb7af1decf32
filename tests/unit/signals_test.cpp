// Signal values: the state walk, copying, normalising, keeping run edges and
// stretching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/builtin_handlers.h"
#include "db/fund_database.h"
#include "values/expr.h"
#include "values/signals.h"

namespace {

class SignalOps : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ndays_ = fund_db.ndays;
        fund_db.ndays = 12;
    }
    void TearDown() override { fund_db.ndays = saved_ndays_; }

private:
    int32_t saved_ndays_ = 0;
};

// A signal over ndays days from a text of one letter per day: B buy flag,
// S sell flag, X both, '.' none.
ExprPtr signal_of(const std::string& days) {
    ExprPtr s = new_expr(SIGNAL);
    for (size_t i = 0; i < days.size() && i < s->buy.size(); ++i) {
        s->buy[i] = days[i] == 'B' || days[i] == 'X';
        s->sell[i] = days[i] == 'S' || days[i] == 'X';
    }
    return s;
}

std::string flags_of(const EXPR& s) {
    std::string text;
    for (size_t i = 0; i < s.buy.size(); ++i)
        text += s.buy[i] && s.sell[i] ? 'X' : s.buy[i] ? 'B' : s.sell[i] ? 'S' : '.';
    return text;
}

// The walk's state after every day: b Buy, s Sell, - none.
std::string states_of(const EXPR& s) {
    std::string text;
    int32_t state = SIGNAL_STATE_NONE;
    for (int32_t i = 0; i < signal_day_count(s); ++i) {
        state = signal_walk_step(state, s.buy[i], s.sell[i]);
        text += state == SIGNAL_STATE_BUY ? 'b' : state == SIGNAL_STATE_SELL ? 's' : '-';
    }
    return text;
}

TEST_F(SignalOps, WalkFollowsLoneFlagsOnly) {
    struct Case { const char* flags; const char* states; };
    const Case cases[] = {
        {"............", "------------"},
        {"X...........", "------------"},  // both flags before any state: still none
        {"..B....S....", "--bbbbbsssss"},
        {"..B..X.S....", "--bbbbbsssss"},  // both flags change nothing
        {"..B..B.S..S.", "--bbbbbsssss"},  // a repeated flag changes nothing
        {"S..X..B.....", "ssssssbbbbbb"},
    };
    for (const Case& c : cases) {
        ExprPtr s = signal_of(c.flags);
        EXPECT_EQ(states_of(*s), c.states) << c.flags;
    }
    ExprPtr s = signal_of("..B....S....");
    EXPECT_EQ(signal_state_at(*s, 1), SIGNAL_STATE_NONE);
    EXPECT_EQ(signal_state_at(*s, 6), SIGNAL_STATE_BUY);
    EXPECT_EQ(signal_state_at(*s, 7), SIGNAL_STATE_SELL);
    EXPECT_EQ(signal_state_at(*s, 500), SIGNAL_STATE_SELL);
    EXPECT_EQ(signal_state_at(*s, -1), SIGNAL_STATE_NONE);
}

TEST_F(SignalOps, WalkStopsAtShortArrays) {
    ExprPtr s = signal_of("..B.........");
    s->sell.resize(5);
    EXPECT_EQ(signal_day_count(*s), 5);
    EXPECT_EQ(signal_state_at(*s, 11), SIGNAL_STATE_BUY);
}

TEST_F(SignalOps, CopyKeepsFlagsAndMarkButNotNameOrDescription) {
    ExprPtr s = signal_of("B..S..X.....");
    s->set_name("mine");
    s->set_description("described");
    s->normalized = 1;
    ExprPtr c = copy_signal(*s);
    EXPECT_EQ(c->type, SIGNAL);
    EXPECT_EQ(flags_of(*c), "B..S..X.....");
    EXPECT_EQ(c->normalized, 1);
    EXPECT_STREQ(c->name, "");
    EXPECT_STREQ(c->description, "");
    s->buy[0] = 0;  // the copy owns its arrays
    EXPECT_EQ(c->buy[0], 1);
    s->normalized = 0;
    EXPECT_EQ(copy_signal(*s)->normalized, 0);
}

TEST_F(SignalOps, NormalizeKeepsFirstOfRepeatsAndDropsBothFlagDays) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"..B..B..S...", "..B.....S..."},
        {"X...B.......", "....B......."},  // both flags before the first flag
        {"..B.X..S..SB", "..B....S...B"},  // both flags in Buy; a repeated sell
        {"S.X.S.B.X.B.", "S.....B....."},
        {"............", "............"},
    };
    for (const Case& c : cases) {
        ExprPtr s = signal_of(c.in);
        const std::string before = states_of(*s);
        normalize_signal(*s);
        EXPECT_EQ(flags_of(*s), c.out) << c.in;
        EXPECT_EQ(states_of(*s), before) << c.in;
        EXPECT_EQ(s->normalized, 1);
    }
    // Marked normalised already: left alone.
    ExprPtr s = signal_of("..B..B......");
    s->normalized = 1;
    normalize_signal(*s);
    EXPECT_EQ(flags_of(*s), "..B..B......");
}

TEST_F(SignalOps, KeepEdgesClearsTheRestOfEachRun) {
    ExprPtr s = signal_of("BBB.SSXXB.SS");
    keep_signal_edges(*s);
    // Day i loses a flag that day i - 1 carried before the pass: day 6 keeps
    // its buy flag only, day 7 keeps nothing, nor day 8 after day 7's buy.
    EXPECT_EQ(flags_of(*s), "B...S.B...S.");
    EXPECT_EQ(s->normalized, 0);
}

TEST_F(SignalOps, StretchHoldsChangesForTheGivenDays) {
    struct Case { const char* in; int32_t w; const char* out; };
    const Case cases[] = {
        {"B.S.........", 5, "B....S......"},   // the sell waits out the hold
        {"B.S.B.......", 5, "B...B......."},   // taken back inside the hold: dropped
        {"B.S.........", 1, "B.S........."},   // w 1 holds nothing back
        {"B.S.........", 0, "B.S........."},   // below 1 counts as 1
        {"..S.B.S.B...", 3, "..S..B..B..."},   // held back, then an agreeing flag stays
        {"X...........", 4, "X..........."},   // both flags, input still none: unchanged
        {"B.S.........", 400, "B..........."}, // longer than the history
    };
    for (const Case& c : cases) {
        ExprPtr s = signal_of(c.in);
        EXPR& same = stretch_signal(*s, c.w);
        EXPECT_EQ(&same, s.get());
        EXPECT_EQ(flags_of(*s), c.out) << c.in << " w " << c.w;
    }
}

}  // namespace

// The built-ins on signals, called as the dispatch calls them.
namespace {

ExprPtr vector_of(const std::vector<float>& values, int32_t first_day) {
    ExprPtr v = new_expr(VECTOR);
    v->first_day = first_day;
    for (size_t i = 0; i < values.size() && first_day + i < v->values.size(); ++i) v->values[first_day + i] = values[i];
    return v;
}

ExprPtr scalar(float x) { return new_scalar_expr(x); }

// The days of a vector from its first day, as integers.
std::vector<int> days_of(const EXPR& v) {
    std::vector<int> out;
    for (int32_t i = v.first_day; i < fund_db.ndays; ++i) out.push_back(static_cast<int>(v.values[i] * 10.0f));
    return out;
}

TEST_F(SignalOps, SignalMarksZeroCrossings) {
    ExprPtr s = builtin_signal(*vector_of({-1, -1, 2, 3, -4, 0, MISSING_VALUE, 5, 6, 7, 8, 9}, 0));
    EXPECT_EQ(flags_of(*s), "S.B.SBSB....");  // 0 counts as true, a missing value as false
    EXPECT_EQ(s->normalized, 1);
    ExprPtr late = builtin_signal(*vector_of({2, 3, -1}, 9));
    EXPECT_EQ(flags_of(*late), ".........B.S");
    ExprPtr empty = builtin_signal(*vector_of({}, 12));
    EXPECT_EQ(flags_of(*empty), "............");
    EXPECT_EQ(empty->normalized, 1);
}

TEST_F(SignalOps, VectorAndDaysFollowTheWalk) {
    ExprPtr s = signal_of("...B...S....");
    ExprPtr v = builtin_vector(*s);
    EXPECT_EQ(v->first_day, 3);
    EXPECT_EQ(days_of(*v), (std::vector<int>{5, 5, 5, 5, -5, -5, -5, -5, -5}));
    ExprPtr d = builtin_days(*s);
    EXPECT_EQ(d->first_day, 3);
    EXPECT_EQ(days_of(*d), (std::vector<int>{0, 10, 20, 30, 0, 10, 20, 30, 40}));

    // Both flags change nothing; a second buy does not restart the count.
    ExprPtr t = signal_of(".X.B.B..X...");
    ExprPtr tv = builtin_vector(*t);
    EXPECT_EQ(tv->first_day, 3);
    EXPECT_EQ(days_of(*tv), std::vector<int>(9, 5));
    ExprPtr td = builtin_days(*t);
    EXPECT_EQ(td->first_day, 3);
    EXPECT_EQ(days_of(*td), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80}));

    // No lone flag: no data.
    for (const char* flags : {"............", "..X...X....."}) {
        EXPECT_EQ(builtin_vector(*signal_of(flags))->first_day, 12) << flags;
        EXPECT_EQ(builtin_days(*signal_of(flags))->first_day, 12) << flags;
    }
}

TEST_F(SignalOps, NotSwapsFlagsAndKeepsTheMark) {
    ExprPtr s = signal_of("B..S..X.....");
    s->normalized = 1;
    ExprPtr n = builtin_not_signal(*s);
    EXPECT_EQ(flags_of(*n), "S..B..X.....");
    EXPECT_EQ(n->normalized, 1);
    s->normalized = 0;
    EXPECT_EQ(builtin_not_signal(*s)->normalized, 0);
}

TEST_F(SignalOps, AndFlagsTheFirstDayOfEachAgreement) {
    struct Case { const char* a; const char* b; const char* out; };
    const Case cases[] = {
        {"..B.........", ".....B......", ".....B......"},
        {"..B...S.B...", "B...........", "..B.....B..."},  // two buys in a row
        {"S....B......", "..S.....S...", "..S........."},
        {"..X.........", "..B.........", "............"},  // both flags set no state
    };
    for (const Case& c : cases) {
        ExprPtr a = signal_of(c.a);
        ExprPtr b = signal_of(c.b);
        a->normalized = b->normalized = 1;
        ExprPtr r = builtin_and_signals(*a, *b);
        EXPECT_EQ(flags_of(*r), c.out) << c.a << " And " << c.b;
        EXPECT_EQ(r->normalized, 0);
    }
}

TEST_F(SignalOps, OrJoinsFlagsDayByDay) {
    ExprPtr a = signal_of("..B...S.....");
    ExprPtr b = signal_of("..S.B.......");
    a->normalized = b->normalized = 1;
    ExprPtr r = builtin_or_signals(*a, *b);
    EXPECT_EQ(flags_of(*r), "..X.B.S.....");
    EXPECT_EQ(r->normalized, 0);
}

TEST_F(SignalOps, StretchRoundsItsCountAndCopies) {
    ExprPtr s = signal_of("B.S.........");
    struct Case { float days; const char* out; };
    const Case cases[] = {
        {5.0f, "B....S......"}, {4.5f, "B....S......"}, {4.4f, "B...S......."},
        {MISSING_VALUE, "B.S........."}, {-3.0f, "B.S........."}, {3e9f, "B..........."},
    };
    for (const Case& c : cases) {
        ExprPtr r = builtin_stretch(*s, *scalar(c.days));
        EXPECT_EQ(flags_of(*r), c.out) << c.days;
        EXPECT_EQ(r->normalized, 1);
    }
    EXPECT_EQ(flags_of(*s), "B.S.........");  // the argument is left alone
}

TEST_F(SignalOps, ZigZagFlagsConfirmedTurns) {
    struct Case { std::vector<float> v; int32_t first; float pcnt; const char* out; };
    const Case cases[] = {
        {{100, 105, 111, 99, 98, 110, 110, 110, 110, 110, 110, 110}, 0, 10, "B.S.B......."},
        // Falling first: the peak of the first day gets the sell flag.
        {{100, 95, 89, 92, 101, 103, 103, 103, 103, 103, 103, 103}, 0, 10, "S.B........."},
        // Moves below the threshold confirm nothing.
        {{100, 105, 96, 104, 97, 103, 103, 103, 103, 103, 103, 103}, 0, 10, "............"},
        // From day 6: the fall from 50 to 40 is 0.2 in double, just below the
        // 32-bit threshold 0.2f, so it confirms nothing; the rise to 60 puts a
        // buy on the trough, day 7; in Buy, the fall from the peak 70 to 55
        // puts a sell on day 9.
        {{50, 40, 60, 70, 55, 52}, 6, 20, ".......B.S.."},
        // The sell lands on the peak of day 1; a small rise (day 4) confirms
        // nothing, and the buy lands on the newer low of day 5.
        {{100, 120, 100, 90, 95, 80, 100, 100, 100, 100, 100, 100}, 0, 15, "BS...B......"},
        {{100}, 11, 10, "............"},                    // one day of data
        {{100, 200, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50}, 0, MISSING_VALUE, "............"},
    };
    for (const Case& c : cases) {
        ExprPtr r = builtin_zig_zag(*vector_of(c.v, c.first), *scalar(c.pcnt));
        EXPECT_EQ(flags_of(*r), c.out) << c.v[0] << " from " << c.first;
        EXPECT_EQ(r->normalized, 1);
    }
}

TEST_F(SignalOps, EditRangeSetsOneChangeAndClearsTheRest) {
    ExprPtr s = signal_of("B..S..B..S..");
    struct Case { float d1, d2, x; const char* out; };
    const Case cases[] = {
        {3, 7, 1, "B..B.....S.."},    // buy on day 3, days 4 to 7 cleared
        {5, 3, -1, "B..S.SB..S.."},   // reversed: day 5 only
        {2.5f, 6.4f, -1, "B..S.....S.."},
        {10, 400, 1, "B..S..B..SB."},  // the end lowered to the last day
        {400, 500, -1, "B..S..B..S.S"},
        {-3, 2, 1, "B..S..B..S.."},   // a day below 0 counts as day 0
        {MISSING_VALUE, MISSING_VALUE, MISSING_VALUE, "S..S..B..S.."},
    };
    for (const Case& c : cases) {
        ExprPtr r = builtin_edit_signal_range(*s, *scalar(c.d1), *scalar(c.d2), *scalar(c.x));
        EXPECT_EQ(flags_of(*r), c.out) << c.d1 << " .. " << c.d2;
        EXPECT_EQ(r->normalized, 1);
    }
    EXPECT_EQ(flags_of(*s), "B..S..B..S..");
}

// Edit and Stretch mark their results normalised, which a trade takes on
// trust; the days with both flags they would keep from their input (no change
// in the walk) are dropped, and the walk's states stay as they were.
TEST_F(SignalOps, EditAndStretchDropDaysWithBothFlags) {
    ExprPtr s = signal_of("S.X..B..X...");
    ExprPtr e = builtin_edit_signal_day(*s, *scalar(10), *scalar(-1));
    EXPECT_EQ(flags_of(*e), "S....B....S.");
    ExprPtr t = builtin_stretch(*s, *scalar(2));
    EXPECT_EQ(flags_of(*t), "S....B......");
    EXPECT_EQ(states_of(*t), states_of(*s));
    // Repeated flags of one kind stay, as a trade passes over them.
    ExprPtr r = builtin_edit_signal_day(*s, *scalar(7), *scalar(1));
    EXPECT_EQ(flags_of(*r), "S....B.B....");
    EXPECT_EQ(r->normalized, 1);
}

TEST_F(SignalOps, EditDayIsTheRangeOfOneDay) {
    ExprPtr s = signal_of("B.....S.....");
    s->normalized = 1;
    ExprPtr r = builtin_edit_signal_day(*s, *scalar(3), *scalar(1));
    EXPECT_EQ(flags_of(*r), "B..B..S.....");
    ExprPtr t = builtin_edit_signal_day(*s, *scalar(6), *scalar(1));
    EXPECT_EQ(flags_of(*t), "B.....B.....");
}

}  // namespace
