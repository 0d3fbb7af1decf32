// The indicators of the pair strategies (deviation window, band machine,
// regression line, RSI) and the marking rules on loaded pairs: the first
// day's mark, the seed of the relative strength, pairs whose data begin past
// the working history, and the recent values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "blocks/indicator_pairs.h"
#include "blocks/indicators.h"
#include "blocks/pair_trade.h"
#include "db/fund_database.h"
#include "tests/support/capture.h"
#include "tests/support/test_drive.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- the band machine ----

struct StepCase {
    const char* what;
    BandState from;
    float q;
    bool extreme;
    bool crossing;
    BandState to;
    BandMark mark;
};

TEST(BandMachine, EachStateTakesItsFirstTestThatHolds) {
    // Bands: lower2 80, lower1 90, upper1 110, upper2 120.
    const StepCase cases[] = {
        {"start, extreme low", BAND_UNKNOWN, 80, true, true, BAND_BUY, BAND_MARK_BUY},
        {"start, extreme high", BAND_UNKNOWN, 120, true, true, BAND_SELL, BAND_MARK_SELL},
        {"start, extreme not given", BAND_UNKNOWN, 80, false, true, BAND_OVERSOLD, BAND_NO_MARK},
        {"start, above", BAND_UNKNOWN, 110, true, true, BAND_OVERBOUGHT, BAND_NO_MARK},
        {"start, below", BAND_UNKNOWN, 90, true, true, BAND_OVERSOLD, BAND_NO_MARK},
        {"start, between", BAND_UNKNOWN, 100, true, true, BAND_UNKNOWN, BAND_NO_MARK},
        {"sold, extreme low", BAND_SELL, 79, true, false, BAND_BUY, BAND_MARK_BUY},
        {"sold, below", BAND_SELL, 90, true, false, BAND_OVERSOLD, BAND_NO_MARK},
        {"sold, high changes nothing", BAND_SELL, 130, true, false, BAND_SELL, BAND_NO_MARK},
        {"below, extreme low", BAND_OVERSOLD, 70, true, true, BAND_BUY, BAND_MARK_BUY},
        {"below, still below", BAND_OVERSOLD, 89, true, true, BAND_OVERSOLD, BAND_NO_MARK},
        {"below, back to the band", BAND_OVERSOLD, 90, false, true, BAND_BUY, BAND_MARK_BUY},
        {"below, jump above: no mark", BAND_OVERSOLD, 115, false, true, BAND_OVERBOUGHT, BAND_NO_MARK},
        {"below, jump above: bands mark", BAND_OVERSOLD, 115, false, false, BAND_BUY, BAND_MARK_BUY},
        {"bought, extreme high", BAND_BUY, 120, true, false, BAND_SELL, BAND_MARK_SELL},
        {"bought, above", BAND_BUY, 110, true, false, BAND_OVERBOUGHT, BAND_NO_MARK},
        {"bought, low changes nothing", BAND_BUY, 60, true, false, BAND_BUY, BAND_NO_MARK},
        {"above, extreme high", BAND_OVERBOUGHT, 125, true, true, BAND_SELL, BAND_MARK_SELL},
        {"above, still above", BAND_OVERBOUGHT, 111, true, true, BAND_OVERBOUGHT, BAND_NO_MARK},
        {"above, back to the band", BAND_OVERBOUGHT, 110, false, true, BAND_SELL, BAND_MARK_SELL},
        {"above, jump below: no mark", BAND_OVERBOUGHT, 85, false, true, BAND_OVERSOLD, BAND_NO_MARK},
        {"above, jump below: bands mark", BAND_OVERBOUGHT, 85, false, false, BAND_SELL, BAND_MARK_SELL},
        {"not a number tests nothing", BAND_OVERSOLD, kNaN, true, true, BAND_OVERSOLD, BAND_NO_MARK},
    };
    for (const StepCase& c : cases) {
        Bands bands;
        bands.lower2 = 80;
        bands.lower1 = 90;
        bands.upper1 = 110;
        bands.upper2 = 120;
        bands.extreme = c.extreme;
        BandState state = c.from;
        EXPECT_EQ(band_step(state, c.q, bands, c.crossing), c.mark) << c.what;
        EXPECT_EQ(state, c.to) << c.what;
    }
}

TEST(BandMachine, BandsThatAreNotNumbersHoldNoTest) {
    Bands bands;
    bands.lower1 = bands.upper1 = bands.lower2 = bands.upper2 = kNaN;
    bands.extreme = true;
    for (BandState from : {BAND_UNKNOWN, BAND_SELL, BAND_OVERSOLD, BAND_BUY, BAND_OVERBOUGHT}) {
        BandState state = from;
        EXPECT_EQ(band_step(state, 100.0f, bands, true), BAND_NO_MARK);
        EXPECT_EQ(state, from);
    }
}

TEST(BandMachine, StateNames) {
    const char* names[] = {"UNKNOWN", "OVERSOLD", "SELL", "BUY", "OVERBOUGHT", "WTG_UPTICK"};
    for (int32_t i = 0; i < 6; ++i) EXPECT_STREQ(bband_state_name(i), names[i]);
    EXPECT_STREQ(bband_state_name(-1), "");
    EXPECT_STREQ(bband_state_name(6), "");
}

// ---- the indicators ----

TEST(BandWindow, AverageStartsAtZeroAndTheDeviationCoversTheSamplesHeld) {
    BandWindow w;
    w.Init(3, 3.0f);  // weight 1/2
    w.Add(8.0f);
    EXPECT_EQ(w.average(), 4.0f);
    EXPECT_EQ(w.deviation(), 0.0f);  // one sample
    w.Add(2.0f);
    EXPECT_EQ(w.average(), 3.0f);
    EXPECT_EQ(w.deviation(), 3.0f);  // of 8 and 2
    w.Add(4.0f);
    w.Add(6.0f);  // replaces 8: the samples are 2, 4, 6
    EXPECT_EQ(w.count(), 3);
    EXPECT_FLOAT_EQ(w.deviation(), std::sqrt(8.0f / 3.0f));
}

TEST(BandWindow, ALookBackBelowOneKeepsOneSample) {
    for (int32_t capacity : {0, -5}) {
        BandWindow w;
        w.Init(capacity, 1.0f);
        EXPECT_EQ(w.capacity(), 1);
        w.Add(5.0f);
        w.Add(7.0f);
        EXPECT_EQ(w.count(), 1);
        EXPECT_EQ(w.average(), 7.0f);  // period 1 follows the price
        EXPECT_EQ(w.deviation(), 0.0f);
    }
}

TEST(LinearReg, FitsTheLatestPointsOfAStraightLine) {
    std::vector<float> y;
    for (int32_t j = 0; j < 10; ++j) y.push_back(j < 5 ? 100.0f : 2.0f * static_cast<float>(j) + 1.0f);
    LinearReg reg;
    reg.SetPeriod(4);
    reg.Fit(9, y.data());  // points 6 to 9
    EXPECT_EQ(reg.slope(), 2.0f);
    EXPECT_EQ(reg.intercept(), 1.0f);
    EXPECT_EQ(reg.At(9), 19.0f);
}

TEST(LinearReg, FewerThanTwoPointsGiveNoLine) {
    const std::vector<float> y(5, 3.0f);
    LinearReg reg;
    reg.SetPeriod(5);
    reg.Fit(1, y.data());  // one point: day 1
    EXPECT_TRUE(std::isnan(reg.At(1)));
    reg.SetPeriod(0);
    reg.Fit(4, y.data());
    EXPECT_TRUE(std::isnan(reg.At(4)));
    reg.SetPeriod(2);
    reg.Fit(4, y.data());
    EXPECT_EQ(reg.At(4), 3.0f);
}

TEST(RsiState, AveragesRisesAndFallsWithWeightOneOverThePeriod) {
    RsiState rsi;
    EXPECT_EQ(rsi.SetPeriod(3), 5);
    rsi.Update(0.0f);
    EXPECT_EQ(rsi.rsi(), 100.0f);  // nothing moved
    rsi.Update(3.0f);
    EXPECT_FLOAT_EQ(rsi.up(), 1.0f);
    EXPECT_EQ(rsi.rsi(), 100.0f);
    rsi.Update(-3.0f);
    EXPECT_FLOAT_EQ(rsi.up(), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(rsi.down(), 1.0f);
    EXPECT_FLOAT_EQ(rsi.rsi(), 40.0f);
}

// ---- the marking rules on a loaded pair ----

// Twenty weekdays from Monday 01/06/2020.  UP rises 2% a day, SLOW 1% a day,
// DOWN falls; LATE has data from day 12 (01/22/2020); FLAT never moves.
const char* const kDatabase =
    "calendar 01/06/2020 20\n"
    "table qmf61.dat\n"
    "fund UP\n"
    "prices 10 10.2 10.4 10.61 10.82 11.04 11.26 11.49 11.72 11.95 12.19 12.43 12.68 12.94 13.19 13.46 13.73 "
    "14 14.28 14.57\n"
    "fund SLOW\n"
    "prices 10 10.1 10.2 10.3 10.41 10.51 10.62 10.72 10.83 10.94 11.05 11.16 11.27 11.38 11.49 11.61 11.73 "
    "11.84 11.96 12.08\n"
    "fund DOWN\n"
    "prices 20 19.9 19.8 19.7 19.6 19.5 19.4 19.3 19.2 19.1 19 18.9 18.8 18.7 18.6 18.5 18.4 18.3 18.2 18.1\n"
    "fund LATE first_date=01/22/2020\n"
    "prices 30\n"
    "fund FLAT\n"
    "prices 15\n";

class MarkingRules : public ::testing::Test {
protected:
    void SetUp() override {
        drive.Build(kDatabase);
        testdb::StdoutCapture out;
        ASSERT_EQ(fund_db.Open(), 0);
    }
    void TearDown() override { fund_db.Close(); }

    void Load(PairTrade& trade, const char* fund, const char* index) {
        testdb::StdoutCapture out;
        ASSERT_EQ(trade.LoadFunds(fund, index, ""), 0) << out.Text();
    }
    // The days with a buy mark ('B') or a sell mark ('S'), in order.
    static std::string Marks(const PairTrade& trade) {
        std::string out;
        const EXPR& s = trade.trade_signal();
        for (size_t d = 0; d < s.buy.size(); ++d) {
            if (s.buy[d]) out += "B" + std::to_string(d) + " ";
            if (s.sell[d]) out += "S" + std::to_string(d) + " ";
        }
        return out;
    }

    testdb::TestDrive drive;
};

TEST_F(MarkingRules, RelativeStrengthMarksDayOneByTheSeedAverages) {
    RecentCorvValues recent;
    PairTrade faster;
    Load(faster, "UP", "SLOW");
    mark_corv_pair(faster, 10.0f, 10.0f, 19, recent);
    EXPECT_EQ(Marks(faster), "B0 ");  // stays bought: UP keeps outgaining SLOW
    PairTrade slower;
    Load(slower, "SLOW", "UP");
    mark_corv_pair(slower, 10.0f, 10.0f, 19, recent);
    EXPECT_EQ(Marks(slower), "S0 ");
    // The recent values keep the sign of the line that sold.
    for (int32_t k = 0; k < RecentCorvValues::COUNT; ++k) {
        EXPECT_TRUE(recent.known[k]) << k;
        EXPECT_LT(recent.values[k], 0.0f) << k;
    }
}

TEST_F(MarkingRules, RelativeStrengthSeedsFromTheFirstCommonDay) {
    // The common days begin on day 12; the Fund's change on day 12 counts in
    // the seed because it has a day before, and LATE never moves, so the
    // rising Fund is bought there.
    RecentCorvValues recent;
    PairTrade trade;
    Load(trade, "UP", "LATE");
    EXPECT_EQ(trade.first_common_day(), 12);
    mark_corv_pair(trade, 3.0f, 2.0f, 19, recent);
    EXPECT_EQ(Marks(trade), "B12 ");
    EXPECT_EQ(recent.stop_day, 19);
    for (int32_t k = 0; k < RecentCorvValues::COUNT; ++k) EXPECT_TRUE(recent.known[k]) << k;
    // The stop day two days after the first common day: days 13 and 14 are
    // stepped; day 12 and the days before it have no value.
    mark_corv_pair(trade, 3.0f, 2.0f, 14, recent);
    EXPECT_TRUE(recent.known[0]);
    EXPECT_TRUE(recent.known[1]);
    for (int32_t k = 2; k < RecentCorvValues::COUNT; ++k) EXPECT_FALSE(recent.known[k]) << k;
}

TEST_F(MarkingRules, APairWhoseDataBeginPastTheWorkingHistoryGetsNoMarks) {
    fund_db.SetEndDate("01/17/2020");  // ten working days; LATE begins on day 12
    ASSERT_EQ(fund_db.ndays, 10);
    const float levels[2] = {1.0f, 2.0f};
    RecentCorvValues recent;
    for (int rule = 0; rule < 4; ++rule) {
        PairTrade trade;
        Load(trade, "UP", "LATE");
        switch (rule) {
            case 0: mark_corv_pair(trade, 10.0f, 3.0f, 9, recent); break;
            case 1: mark_bband(trade, 5, 3.0f, levels); break;
            case 2: mark_rsi(trade, 5, levels); break;
            case 3: mark_linear_reg(trade, 5, levels); break;
        }
        EXPECT_EQ(Marks(trade), "") << rule;
        testdb::StdoutCapture out;
        EXPECT_EQ(trade.Run(fund_db.dates[0], fund_db.dates[9], 1, 1, "", 0.0f, 0, 0), 1) << rule;
    }
    for (bool known : recent.known) EXPECT_FALSE(known);
}

TEST_F(MarkingRules, BandsMarkTheFirstDayOnlyWithAnExtremeLevel) {
    // The average starts at 0 and one sample has no deviation, so the first
    // price lies above every band.
    const float two_levels[2] = {1.0f, 2.0f};
    PairTrade with_extreme;
    Load(with_extreme, "UP", "DOWN");
    mark_bband(with_extreme, 5, 3.0f, two_levels);
    EXPECT_EQ(Marks(with_extreme).substr(0, 3), "S0 ");
    // With one level day 0 is overbought; DOWN's falling price meets the
    // rising upper band on day 6 (19.40 against 19.34 + 0.14), which sells.
    const float one_level[2] = {1.0f, -1.0f};
    PairTrade without;
    Load(without, "DOWN", "UP");
    mark_bband(without, 5, 3.0f, one_level);
    EXPECT_EQ(Marks(without).substr(0, 3), "S6 ");
}

TEST_F(MarkingRules, RsiOfAFlatPriceStaysAtOneHundred) {
    // 100 lies above the upper band (50 + 10) and below the extreme one only
    // when that is above 100: with 60 as the extreme level nothing is marked.
    const float levels[2] = {10.0f, 60.0f};
    PairTrade trade;
    Load(trade, "FLAT", "DOWN");
    mark_rsi(trade, 4, levels);
    EXPECT_EQ(Marks(trade), "");
    const float lower_extreme[2] = {10.0f, 50.0f};
    PairTrade sold;
    Load(sold, "FLAT", "DOWN");
    mark_rsi(sold, 4, lower_extreme);
    EXPECT_EQ(Marks(sold), "S1 ");  // the first day stepped is day 1
}

TEST_F(MarkingRules, RegressionOfASteadyRiseStaysWithinItsBands) {
    // SLOW rises almost on a line, well inside 5% bands: nothing is marked;
    // day 0 is never a point, so no line exists before day 2.
    const float levels[2] = {5.0f, -1.0f};
    PairTrade trade;
    Load(trade, "SLOW", "DOWN");
    mark_linear_reg(trade, 4, levels);
    EXPECT_EQ(Marks(trade), "");
}

TEST_F(MarkingRules, RecentValuesTableLeavesUnknownAndPreCalendarCellsBlank) {
    RecentCorvValues recent;
    recent.stop_day = 2;
    recent.known[0] = true;
    recent.values[0] = -12.25f;
    recent.known[1] = true;
    recent.values[1] = 3.0f;
    testdb::StdoutCapture out;
    print_recent_corv_values(recent);
    const std::string blank(11, ' ');
    EXPECT_EQ(out.Text(),
              "\nRecent Corvanta Values\n\n"
              "   01/08/20   01/07/20   01/06/20" + blank + blank + blank + "\n" +
              "   --------   --------   --------   --------   --------   --------\n"
              "      -12.2        3.0" + blank + blank + blank + blank + "\n\n");
}

}  // namespace
