// Signal values: the state walk, copying, normalising, keeping run edges and
// stretching.
#include <gtest/gtest.h>

#include <string>

#include "builtins/signals.h"
#include "db/fund_database.h"
#include "values/expr.h"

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
