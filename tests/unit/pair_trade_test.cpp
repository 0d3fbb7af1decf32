// The two-fund simulator: switch timing with and without delay, the minimum
// holding time, the penalty, the money-market moves of a signal file, the open
// position at the stop day, the summary, the files, and the annual return.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "blocks/pair_trade.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "tests/support/capture.h"
#include "tests/support/test_drive.h"
#include "values/expr.h"

namespace {

// Fifteen weekdays, Monday 01/06/2020 (day 0) to Friday 01/24/2020 (day 14).
// FUNDA rises by 1 a day from 10, INDXB falls by 1 a day from 20, MMKT stays
// at 5, LATE has data only from day 13.
const char* const kDatabase =
    "calendar 01/06/2020 15\n"
    "table qmf61.dat\n"
    "fund FUNDA\n"
    "prices 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24\n"
    "fund INDXB\n"
    "prices 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6\n"
    "fund MMKT\n"
    "prices 5\n"
    "fund LATE\n"
    "prices 30*14 31\n"
    "sig OUT \"out on day 5, in on day 8\" B @0 S @5 B @8\n"
    "sig LASTOUT \"out on the stop day\" B @0 S @14\n"
    "sig ALLOUT \"out from day 2\" S @2\n";

const char* const kHeader =
    "\n          Buy      Sell    Hold   Pcnt    Pos    Next\n"
    " Fund    Date      Date    Days   Gain   Value  Trade\n"
    "-----  --------  --------  ----   ----   -----  -----\n";

int32_t day_date(int32_t day) { return fund_db.dates[day]; }

std::string slurp(const std::string& host_path) {
    std::ifstream f(host_path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// What one simulation gives.
struct Settings {
    int32_t start = 0, stop = 14;  // market days
    int32_t delay = 1;
    int32_t hold_min_days = 1;
    std::string signal;
    float penalty = 0.0f;
    int32_t penalty_days = 0;
    int32_t history_days = 100;
    std::string mmarket = "MMKT";
};

class PairTradeTest : public ::testing::Test {
protected:
    void SetUp() override {
        drive.Build(kDatabase);
        testdb::StdoutCapture out;
        ASSERT_EQ(fund_db.Open(), 0);
    }

    // Loads FUNDA, INDXB and the MMarket, makes the marks and runs; returns
    // what was printed.
    std::string Simulate(PairTrade& trade, const Settings& s, const std::function<void(PairTrade&)>& marks,
                         const char* fund = "FUNDA", const char* index = "INDXB") {
        testdb::StdoutCapture out;
        EXPECT_EQ(trade.LoadFunds(fund, index, s.mmarket), 0);
        marks(trade);
        rc = trade.Run(day_date(s.start), day_date(s.stop), s.delay, s.hold_min_days, s.signal, s.penalty,
                       s.penalty_days, s.history_days);
        return out.Text();
    }

    testdb::TestDrive drive;
    int rc = -1;
};

void no_marks(PairTrade&) {}

TEST_F(PairTradeTest, WithoutMarksTheFundIsHeldThroughout) {
    PairTrade trade;
    std::string out = Simulate(trade, {}, no_marks);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(out, std::string(kHeader) + "FUNDA  01/06/20   Holding    18  140.0    2400       \n");
    EXPECT_EQ(trade.value(), 2400.0f);
    EXPECT_EQ(trade.fund().trades, 1);
    EXPECT_EQ(trade.fund().winning_trades, 1);
    EXPECT_EQ(trade.fund().days_held, 18);
    EXPECT_EQ(trade.index().trades, 0);
    EXPECT_EQ(trade.max_drawdown(), 0.0f);
    EXPECT_EQ(trade.max_drawdown_day(), 0);
    const EXPR& equity = trade.equity();
    EXPECT_EQ(equity.first_day, 0);
    for (int32_t d = 0; d <= 14; ++d) EXPECT_EQ(equity.values[d], 100.0f * static_cast<float>(10 + d)) << d;
}

TEST_F(PairTradeTest, ASellMarkBeforeTheStartDayHoldsTheIndex) {
    PairTrade trade;
    Settings s;
    s.start = 3;
    std::string out = Simulate(trade, s, [](PairTrade& t) { t.MarkSell(1); });
    EXPECT_EQ(out, std::string(kHeader) + "INDXB  01/09/20   Holding    15  -64.7     353       \n");
}

// A sell mark on day 3 and a buy mark on day 8: with delay 0 the money moves at
// the end of days 3 and 8, with delay 1 at the end of days 4 and 9.
TEST_F(PairTradeTest, MarksTakeEffectOnTheirDayOrOneDayLater) {
    auto marks = [](PairTrade& t) {
        t.MarkSell(3);
        t.MarkBuy(8);
    };
    PairTrade at_once;
    Settings s;
    s.delay = 0;
    // 1000 x 13/10 = 1300; x 12/17 = 917.6; x 24/18 = 1223.5.
    EXPECT_EQ(Simulate(at_once, s, marks), std::string(kHeader) +
                                               "FUNDA  01/06/20  01/09/20     3   30.0    1300\n"
                                               "INDXB  01/09/20  01/16/20     7  -29.4     918\n"
                                               "FUNDA  01/16/20   Holding     8   33.3    1224       \n");
    PairTrade delayed;
    s.delay = 5;  // any non-zero delay is one day
    // 1000 x 14/10 = 1400; x 11/16 = 962.5; x 24/19 = 1215.8.
    EXPECT_EQ(Simulate(delayed, s, marks), std::string(kHeader) +
                                               "FUNDA  01/06/20  01/10/20     4   40.0    1400\n"
                                               "INDXB  01/10/20  01/17/20     7  -31.2     962\n"
                                               "FUNDA  01/17/20   Holding     7   26.3    1216       \n");
    EXPECT_EQ(delayed.equity().values[9], 962.5f);
    EXPECT_EQ(delayed.fund().trades, 2);
    EXPECT_EQ(delayed.fund().days_held, 11);
    EXPECT_EQ(delayed.index().trades, 1);
    EXPECT_EQ(delayed.index().winning_trades, 0);
    // The fall from 1400 to 962.5, on day 9.
    EXPECT_FLOAT_EQ(delayed.max_drawdown(), 437.5f / 1400.0f);
    EXPECT_EQ(delayed.max_drawdown_day(), 9);
}

// HoldMinDays 10: a sell mark on 01/07, one calendar day after the start,
// waits until the Fund has been held 10 calendar days (Thursday 01/16).
TEST_F(PairTradeTest, HoldMinDaysDefersAChangeOfFund) {
    PairTrade trade;
    Settings s;
    s.delay = 0;
    s.hold_min_days = 10;
    std::string out = Simulate(trade, s, [](PairTrade& t) { t.MarkSell(1); });
    EXPECT_EQ(out, std::string(kHeader) +
                       "FUNDA  01/06/20  01/16/20    10   80.0    1800\n"
                       "INDXB  01/16/20   Holding     8  -50.0     900       \n");
}

// A change taken back before the holding time is over is not made at all.
TEST_F(PairTradeTest, HoldMinDaysDropsAChangeTakenBack) {
    PairTrade trade;
    Settings s;
    s.delay = 0;
    s.hold_min_days = 10;
    std::string out = Simulate(trade, s, [](PairTrade& t) {
        t.MarkSell(1);
        t.MarkBuy(3);
    });
    EXPECT_EQ(out, std::string(kHeader) + "FUNDA  01/06/20   Holding    18  140.0    2400       \n");
}

// Leaving a fund of the pair within PenaltyDays costs Penalty percent of the
// value and of that fund's own value; the printed gain does not show it.
TEST_F(PairTradeTest, PenaltyWithinPenaltyDays) {
    PairTrade trade;
    Settings s;
    s.delay = 0;
    s.penalty = 2.0f;
    s.penalty_days = 5;
    std::string out = Simulate(trade, s, [](PairTrade& t) {
        t.MarkSell(3);   // after 3 days: 1300 less 2% = 1274
        t.MarkBuy(10);   // after 11 days: no penalty
    });
    EXPECT_EQ(out, std::string(kHeader) +
                       "FUNDA  01/06/20  01/09/20     3   30.0    1274\n"
                       "INDXB  01/09/20  01/20/20    11  -41.2     749\n"
                       "FUNDA  01/20/20   Holding     4   20.0     899       \n");
    EXPECT_FLOAT_EQ(trade.fund().value, 1274.0f * 24.0f / 20.0f);
    EXPECT_FLOAT_EQ(trade.index().value, 1000.0f * 10.0f / 17.0f);
}

// The signal file takes the money out of the pair on the change's next day
// (delay 1) and back in; leaving the money market costs no penalty.
TEST_F(PairTradeTest, SignalFileMovesTheMoneyToTheMoneyMarketAndBack) {
    PairTrade trade;
    Settings s;
    s.signal = "OUT";
    s.penalty = 2.0f;
    s.penalty_days = 30;
    std::string out = Simulate(trade, s, no_marks);
    ASSERT_EQ(rc, 0);
    // Out at the end of day 6 (1000 x 16/10 less 2% = 1568), in at the end of
    // day 9 (flat in MMKT), then FUNDA from 19 to 24.
    EXPECT_EQ(out, std::string(kHeader) +
                       "FUNDA  01/06/20  01/14/20     8   60.0    1568\n"
                       " MMKT  01/14/20  01/17/20     3    0.0    1568\n"
                       "FUNDA  01/17/20   Holding     7   26.3    1981       \n");
    EXPECT_EQ(trade.mmarket().trades, 1);
    EXPECT_EQ(trade.fund().trades, 2);
}

TEST_F(PairTradeTest, SignalFileWithoutDelay) {
    PairTrade trade;
    Settings s;
    s.signal = "OUT";
    s.delay = 0;
    std::string out = Simulate(trade, s, no_marks);
    EXPECT_EQ(out, std::string(kHeader) +
                       "FUNDA  01/06/20  01/13/20     7   50.0    1500\n"
                       " MMKT  01/13/20  01/16/20     3    0.0    1500\n"
                       "FUNDA  01/16/20   Holding     8   33.3    2000       \n");
}

// Open positions at the stop day: pending out shows the money market next;
// held in the money market while out, it is holding.
TEST_F(PairTradeTest, OpenPositionLines) {
    PairTrade pending;
    Settings s;
    s.signal = "LASTOUT";
    EXPECT_EQ(Simulate(pending, s, no_marks),
              std::string(kHeader) + "FUNDA  01/06/20   NextMkt    18  140.0    2400   MMKT\n");

    PairTrade out_of_the_pair;
    s.signal = "ALLOUT";  // a Buy on day 0 first; out at the end of day 3
    EXPECT_EQ(Simulate(out_of_the_pair, s, no_marks), std::string(kHeader) +
                                                         "FUNDA  01/06/20  01/09/20     3   30.0    1300\n"
                                                         " MMKT  01/09/20   Holding    15    0.0    1300       \n");

    // A change of fund pending at the stop day (Friday 01/24, 18 days after
    // the start) shows the other fund next when the holding time is reached by
    // the next market day (Monday: 18 + 3 days).
    for (int32_t hold : {21, 22}) {
        PairTrade next_fund;
        Settings t;
        t.hold_min_days = hold;
        std::string out = Simulate(next_fund, t, [](PairTrade& p) { p.MarkSell(14); });
        EXPECT_EQ(out, std::string(kHeader) + (hold == 21 ? "FUNDA  01/06/20   NextMkt    18  140.0    2400  INDXB\n"
                                                           : "FUNDA  01/06/20   Holding    18  140.0    2400       \n"))
            << hold;
    }
}

// The trade list shows only the trades closed within HistoryDays market days
// of the stop day; with HistoryDays 0 nothing is printed, but everything counts.
TEST_F(PairTradeTest, HistoryDaysLimitsTheTradeList) {
    auto marks = [](PairTrade& t) {
        t.MarkSell(2);
        t.MarkBuy(5);
        t.MarkSell(11);
    };
    PairTrade limited;
    Settings s;
    s.delay = 0;
    s.history_days = 4;
    // Not shown: FUNDA closed on day 2 (1200) and INDXB on day 5 (1000).
    EXPECT_EQ(Simulate(limited, s, marks), std::string(kHeader) +
                                               "FUNDA  01/13/20  01/21/20     8   40.0    1400\n"
                                               "INDXB  01/21/20   Holding     3  -33.3     933       \n");
    EXPECT_EQ(limited.fund().trades, 2);
    PairTrade silent;
    s.history_days = 0;
    EXPECT_EQ(Simulate(silent, s, marks), "");
    EXPECT_EQ(silent.value(), limited.value());
    EXPECT_EQ(silent.index().trades, 2);
}

TEST_F(PairTradeTest, StartDayOnTheStopDay) {
    PairTrade trade;
    Settings s;
    s.start = s.stop = 6;
    std::string out = Simulate(trade, s, no_marks);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(out, std::string(kHeader) + "FUNDA  01/14/20   Holding     0    0.0    1000       \n");
    EXPECT_EQ(trade.fund().trades, 0);
    testdb::StdoutCapture summary;
    trade.PrintSummary();
    EXPECT_EQ(summary.Text(), "");
}

TEST_F(PairTradeTest, RunFails) {
    PairTrade late;
    Settings s;
    s.stop = 12;
    EXPECT_EQ(Simulate(late, s, no_marks, "LATE"), std::string(kHeader));
    EXPECT_EQ(rc, 1);  // LATE's data begin on day 13

    PairTrade unreadable;
    s.signal = "NOSUCH";
    std::string out = Simulate(unreadable, s, no_marks);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("Cannot open \\qm\\sig\\NOSUCH.sig"), std::string::npos) << out;
    EXPECT_EQ(out.find("Buy"), std::string::npos) << out;
}

TEST_F(PairTradeTest, LoadingFailures) {
    testdb::StdoutCapture out;
    PairTrade unknown;
    EXPECT_EQ(unknown.LoadFunds("FUNDA", "nosuchfund", ""), 1);
    PairTrade unknown_mmarket;
    EXPECT_EQ(unknown_mmarket.LoadFunds("FUNDA", "INDXB", "mmx"), 1);
    EXPECT_EQ(out.Text(), "\n***********************\nFund NOSUC not found\n\n***********************\nFund MMX not found\n");
    // The lookup uses the first five characters, upper-cased.
    PairTrade cut;
    EXPECT_EQ(cut.LoadFunds("fundaxyz", "indxb", ""), 0);
    EXPECT_STREQ(cut.fund().symbol, "FUNDA");
    EXPECT_STREQ(cut.index().symbol, "INDXB");
    EXPECT_FALSE(cut.mmarket().loaded());
}

TEST_F(PairTradeTest, SummaryAndComparisonTable) {
    PairTrade trade;
    Settings s;
    s.delay = 0;
    Simulate(trade, s, [](PairTrade& t) {
        t.MarkSell(3);
        t.MarkBuy(8);
    });
    testdb::StdoutCapture out;
    trade.PrintSummary();
    const float annual = annual_return(1000.0f, trade.value(), day_date(0), day_date(14));
    char line[128];
    std::snprintf(line, sizeof line, "LastValue   1224, AnnRet %5.1f%%, Mdd 29.4%% on 01/16/20\n\n",
                  static_cast<double>(annual));
    const float fund_annual = annual_return(1000.0f, trade.fund().value, 0, 11);
    const float index_annual = annual_return(1000.0f, trade.index().value, 0, 7);
    char annual_line[128];
    std::snprintf(annual_line, sizeof annual_line, "%25s%10.1f%10.1f\n", "Annual %return",
                  static_cast<double>(fund_annual), static_cast<double>(index_annual));
    char buy_hold_line[128];
    std::snprintf(buy_hold_line, sizeof buy_hold_line, "%25s%10.1f%10.1f\n", "Buy-hold annual %return",
                  static_cast<double>(annual_return(10.0f, 24.0f, day_date(0), day_date(14))),
                  static_cast<double>(annual_return(20.0f, 6.0f, day_date(0), day_date(14))));
    // FUNDA: 13/10 x 24/18 = 1.7333; INDXB: 12/17 = 0.7059.
    EXPECT_EQ(out.Text(), std::string(line) +
                              "                               Fund     Index\n"
                              "                               ----     -----\n"
                              "                   Trades         2         1\n"
                              "           Winning trades         2         0\n"
                              "                Days held        11         7\n"
                              "            Total %return      73.3     -29.4\n" +
                              annual_line + buy_hold_line + "\n");
}

TEST_F(PairTradeTest, EquityAndSignalFiles) {
    PairTrade trade;
    Settings s;
    s.delay = 0;
    s.stop = 11;
    Simulate(trade, s, [](PairTrade& t) {
        t.MarkSell(3);
        t.MarkSell(4);  // a repeat: normalised away
        t.MarkBuy(8);
        t.MarkBuy(9);
        t.MarkSell(9);  // both marks on one day: both go
    });
    testdb::StdoutCapture out;
    trade.WriteEquity("EQ", "pair, equity");
    trade.WriteSignal("MARKS", "the marks");
    EXPECT_EQ(out.Text(), "\\qm\\EQ.qdl created\n\\qm\\sig\\MARKS.sig created\n");
    std::string equity = slurp(drive.path("qm/EQ.qdl"));
    const std::string head = "EQ\r\npair; equity\r\n\"01/06/2020\",1000,0\r\n\"01/07/2020\",1100,0\r\n";
    EXPECT_EQ(equity.substr(0, head.size()), head);
    // 1300 x 12/17 x 21/18, flat after the stop day (day 11, 01/21).
    const std::string tail = "\"01/21/2020\",1070.588,0\r\n\"01/22/2020\",1070.588,0\r\n"
                             "\"01/23/2020\",1070.588,0\r\n\"01/24/2020\",1070.588,0\r\n";
    ASSERT_GE(equity.size(), tail.size());
    EXPECT_EQ(equity.substr(equity.size() - tail.size()), tail);
    EXPECT_EQ(slurp(drive.path("qm/sig/MARKS.sig")),
              "\"314 the marks\"\r\nS,01/09/2020\r\nB,01/16/2020\r\n");
}

TEST_F(PairTradeTest, TheMarksOfVectors) {
    ExprPtr x = new_expr(VECTOR), y = new_expr(VECTOR);
    x->set_name("first series");
    for (int32_t d = 0; d < 15; ++d) x->values[d] = static_cast<float>(d + 1);
    for (int32_t d = 0; d < 15; ++d) y->values[d] = 2.0f;
    x->first_day = 0;
    y->first_day = 4;
    PairTrade trade;
    ASSERT_EQ(trade.LoadVectors(*x, *y), 0);
    EXPECT_STREQ(trade.fund().symbol, "first");
    EXPECT_EQ(trade.first_common_day(), 4);
    testdb::StdoutCapture out;
    ASSERT_EQ(trade.Run(day_date(0), day_date(14), 0, 0, "", 0.0f, 0, 0), 0);
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(trade.start_day(), 4);
    EXPECT_EQ(trade.equity().first_day, 4);
    EXPECT_EQ(trade.value(), 3000.0f);  // 5 to 15
}

TEST(AnnualReturn, Formula) {
    EXPECT_EQ(annual_return(1000.0f, 1000.0f, 100, 5000), 0.0f);
    EXPECT_EQ(annual_return(1000.0f, 1000.0f, 0, 0), 0.0f);
    // A year of 365 days (first to last inclusive) gives the ratio itself.
    EXPECT_NEAR(annual_return(1.0f, 1.1f, 1000, 1364), 10.0f, 1e-4f);
    // Equal dates raise the ratio to the power 365.
    EXPECT_NEAR(annual_return(1.0f, 1.01f, 7, 7), (std::pow(1.01, 365.0) - 1.0) * 100.0, 0.5);
    // Two years halve the rate's logarithm.
    EXPECT_NEAR(annual_return(100.0f, 121.0f, 0, 729), 10.0f, 1e-3f);
}

}  // namespace
