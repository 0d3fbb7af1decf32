/*
 * Tests the block settings record: resetting the shared block_settings global for a block kind,
 * the text and init-position setters, validate_block_settings with its ordered checks and the
 * defaults it fills in, and the header and rank printers. One test drive and the opened fund_db
 * are shared by the whole suite, and every expected date is read from them. Each test works on a
 * copy taken right after reset_block_settings. The check's verdict is read from its return code
 * and from what it prints, captured at the level of the stdout file descriptor. A failure is
 * expected to print the banner followed by a single message line.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "blocks/block_settings.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "tests/support/test_drive.h"

namespace {

// Every failing check's output must begin with this string; check() requires it and strips it off
// before returning the message.
const std::string kBanner = "\n***********************\n";

// Turns "MM/DD/YY" text into the day serial used by the record's date fields, through the same
// parse_date the program uses.
int32_t serial(const char* text) { return parse_date(text); }

// Everything the function writes on standard output.
std::string capture_stdout(const std::function<void()>& body) {
    // Flushing first sends anything already buffered to the real stdout, so it does not end up in
    // the capture.
    std::fflush(stdout);
    std::FILE* sink = std::tmpfile();
    if (!sink) throw std::runtime_error("no temporary file");
    // The real descriptor 1 is saved with dup, and dup2 points descriptor 1 at the temporary file,
    // so both stdio output and direct writes from body are caught.
    int saved = ::dup(::fileno(stdout));
    ::dup2(::fileno(sink), ::fileno(stdout));
    body();
    // The second flush pushes whatever body printed into the file before descriptor 1 is pointed
    // back at the saved one.
    std::fflush(stdout);
    ::dup2(saved, ::fileno(stdout));
    ::close(saved);
    std::string text;
    // The file is read back from its start, one byte at a time, until EOF.
    std::rewind(sink);
    for (int c; (c = std::fgetc(sink)) != EOF;) text += static_cast<char>(c);
    std::fclose(sink);
    return text;
}

// A database of 2400 weekdays from 08/01/88 (to 04/15/97).
class BlockSettingsTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. The database must open with return 0 and print nothing; an
    // ASSERT inside the lambda only leaves the lambda, but its failure is still recorded.
    static void SetUpTestSuite() {
        drive_ = std::make_unique<testdb::TestDrive>();
        // A calendar of 2400 days starting 08/01/88, so dates[0] is the first day and dates[2399]
        // is end_date. It holds one table and one fund, AAAAA.
        drive_->Build("calendar 08/01/88 2400\ntable qmf61.dat\nfund AAAAA\nprices 10\n");
        std::string out = capture_stdout([] { ASSERT_EQ(fund_db.Open(), 0); });
        ASSERT_EQ(out, "");
    }
    static void TearDownTestSuite() {
        // The database is closed before the drive is reset, so its files are still there while it
        // closes.
        fund_db.Close();
        drive_.reset();
    }

    // The record as a block header leaves it.
    static BlockSettings fresh(int32_t kind) {
        // Resets the shared global for this kind and returns a copy. A test can then change its
        // record without touching block_settings.
        reset_block_settings(kind);
        return block_settings;
    }

    // Runs the check; the message printed after the banner ("" when it passes).
    static std::string check(BlockSettings& s, int32_t* rc = nullptr) {
        // Starts at -1 so that an unset result can never look like a pass (0) or a failure (1).
        int32_t result = -1;
        std::string out = capture_stdout([&] { result = validate_block_settings(s); });
        if (rc) *rc = result;
        // A pass must print nothing at all. A failure must return exactly 1 and start its output
        // with the banner.
        if (result == 0) {
            EXPECT_EQ(out, "");
            return "";
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(out.rfind(kBanner, 0), 0u) << out;
        // rfind(kBanner, 0) == 0 is a prefix test. When the banner is missing, the whole output is
        // returned so that the message comparison shows what was printed.
        return out.substr(out.rfind(kBanner, 0) == 0 ? kBanner.size() : 0);
    }

    static std::unique_ptr<testdb::TestDrive> drive_;
};

// The out-of-class definition of the static member shared by every test in the suite.
std::unique_ptr<testdb::TestDrive> BlockSettingsTest::drive_;

// Fields dirtied beforehand (Positions, Family, an init position) must all be cleared by the
// reset. The reset sets kind to 260 for BLOCK_CORV_RANK and StopDate to the database's last day.
// default_block_settings keeps StopDate and kind at 0, so those two are filled only into the
// working record.
TEST_F(BlockSettingsTest, ResetTakesDefaultsEndDateAndKind) {
    block_settings.Positions = 7;
    set_text_setting(block_settings.Family, "OLD");
    add_init_position(block_settings, "AAAAA", serial("01/02/95"));
    reset_block_settings(BLOCK_CORV_RANK);
    const BlockSettings& s = block_settings;
    EXPECT_EQ(s.kind, 260);
    EXPECT_EQ(s.StopDate, fund_db.end_date);
    EXPECT_EQ(s.StopDate, fund_db.dates[2399]);
    EXPECT_EQ(s.Positions, SETTING_NOT_SET);
    EXPECT_STREQ(s.Family, "");
    EXPECT_EQ(s.InitPositionCount, 0);
    EXPECT_EQ(s.InitPositionsRefused, 0);
    EXPECT_EQ(s.Delay, 1);
    EXPECT_EQ(s.RankInterval, 5);
    EXPECT_EQ(s.Penalty, 0.0f);
    EXPECT_EQ(s.SlopeRankType, 329);
    EXPECT_EQ(s.CorvFilter[0], -1.0f);
    EXPECT_EQ(s.CorvFilter[1], -1.0f);
    EXPECT_EQ(s.BuySellLevel[1], -1.0f);
    EXPECT_EQ(s.MarginLoanRate, -1.0f);
    EXPECT_EQ(s.DumpDate, 0);
    EXPECT_EQ(default_block_settings.StopDate, 0);
    EXPECT_EQ(default_block_settings.kind, 0);
}

// Signal is one of the 40-char fields that the text helper further down takes, so it keeps 39
// characters plus the terminator. Family keeps 40, so its field is wider.
TEST_F(BlockSettingsTest, TextSettingsAreCutToTheirFields) {
    BlockSettings s = fresh(BLOCK_CORV_FAMILY_TRADE);
    std::string long_text(60, 'x');
    set_text_setting(s.Family, long_text);
    set_text_setting(s.Signal, long_text);
    EXPECT_EQ(std::string(s.Family), std::string(40, 'x'));
    EXPECT_EQ(std::string(s.Signal), std::string(39, 'x'));
    EXPECT_STREQ(s.MMarket, "");  // the neighbour is untouched
    set_text_setting(s.Signal, "SIGA");
    EXPECT_STREQ(s.Signal, "SIGA");
    set_text_setting(s.Signal, "");
    EXPECT_STREQ(s.Signal, "");
}

// Fund names are cut to five characters ("FUNDAB" becomes "FUNDA") and shorter names are kept as
// given. Fifty positions fit. The 51st returns false, leaves the count at 50, bumps
// InitPositionsRefused to 1 and leaves entry 49 as it was.
TEST_F(BlockSettingsTest, InitPositionsKeepFiveCharactersAndRefuseThe51st) {
    BlockSettings s = fresh(BLOCK_CORV_FAMILY_TRADE);
    EXPECT_TRUE(add_init_position(s, "FUNDAB", serial("01/02/97")));
    EXPECT_TRUE(add_init_position(s, "123", serial("01/03/97")));
    EXPECT_STREQ(s.InitPositions[0].fund, "FUNDA");
    EXPECT_EQ(s.InitPositions[0].date, serial("01/02/97"));
    EXPECT_STREQ(s.InitPositions[1].fund, "123");
    for (int i = 2; i < 50; ++i) EXPECT_TRUE(add_init_position(s, "BBBBB", serial("01/02/95")));
    EXPECT_EQ(s.InitPositionCount, 50);
    EXPECT_FALSE(add_init_position(s, "CCCCC", serial("01/02/95")));
    EXPECT_EQ(s.InitPositionCount, 50);
    EXPECT_EQ(s.InitPositionsRefused, 1);
    EXPECT_STREQ(s.InitPositions[49].fund, "BBBBB");

    // The block does not run with a cut list of positions.
    set_text_setting(s.MMarket, "MM");
    // These are the settings kind 263 needs in the step table below. With all of them given, the
    // refused position is the only failure left.
    set_text_setting(s.Family, "FAM");
    s.CorvFilter[0] = 5;
    s.HoldMinDays = 10;
    s.Positions = 2;
    s.BuyMinRank = 1;
    s.HoldMaxRank = 2;
    EXPECT_EQ(check(s), "More than 50 InitPosition lines in one block\n");
}

// With PellCompatibility 0, kinds 263, 266, 277 and 278 default to 09/16/88 and the other kinds
// listed to 09/01/88. With it set to 1, every kind listed defaults to 12/30/88. Only the filled
// StartDate matters here, so the output and the verdict are thrown away.
TEST_F(BlockSettingsTest, DefaultStartDateByKindAndPellCompatibility) {
    struct Case {
        int32_t kind;
        int32_t pell;
        const char* start;
    } cases[] = {
        {260, 0, "09/01/88"}, {263, 0, "09/16/88"}, {266, 0, "09/16/88"}, {267, 0, "09/01/88"},
        {274, 0, "09/01/88"}, {277, 0, "09/16/88"}, {278, 0, "09/16/88"}, {270, 0, "09/01/88"},
        {260, 1, "12/30/88"}, {263, 1, "12/30/88"}, {268, 1, "12/30/88"}, {278, 1, "12/30/88"},
    };
    for (const Case& c : cases) {
        BlockSettings s = fresh(c.kind);
        s.PellCompatibility = c.pell;
        capture_stdout([&] { validate_block_settings(s); });
        EXPECT_EQ(format_date_short(s.StartDate), c.start) << c.kind << " pell " << c.pell;
    }
}

// The expected rows show the order of the checks. First comes StartDate against StopDate, then
// StartDate against the calendar, and only after that is StopDate clamped to end_date. For
// example, a start of end + 1 with a stop of end + 5 fails as a bad start while the stop stays at
// end + 5. Rows that pass the dates go on to reach kind 260's first own check, "Family not
// specified".
TEST_F(BlockSettingsTest, DatesAreCheckedBeforeTheKindsSettings) {
    const int32_t first = fund_db.dates[0];
    const int32_t end = fund_db.end_date;
    struct Case {
        const char* what;
        int32_t start, stop;
        const char* message;
        int32_t stop_after;
    } cases[] = {
        {"start after end, default stop", end + 1, end, "StartDate later than StopDate\n", end},
        {"start after stop", serial("01/02/95"), serial("01/01/95"), "StartDate later than StopDate\n", 0},
        {"start before calendar", first - 1, end, "Bad StartDate\n", end},
        {"start after end, stop later", end + 1, end + 5, "Bad StartDate\n", end + 5},
        // A StopDate before the calendar never reaches its own test: a StartDate
        // not later than it lies before the calendar too.
        {"stop before calendar", first - 10, first - 1, "Bad StartDate\n", first - 1},
        {"stop before calendar, default start", SETTING_NOT_SET, first - 1, "StartDate later than StopDate\n",
         first - 1},
        {"stop after end is clamped", first, end + 30, "Family not specified\n", end},
        {"start on the first day", first, end, "Family not specified\n", end},
    };
    for (const Case& c : cases) {
        BlockSettings s = fresh(BLOCK_CORV_RANK);
        s.StartDate = c.start;
        s.StopDate = c.stop;
        EXPECT_EQ(check(s), c.message) << c.what;
        // A stop_after of 0 means the row does not check StopDate.
        if (c.stop_after) {
            EXPECT_EQ(s.StopDate, c.stop_after) << c.what;
        }
    }
}

// StartDate moves to the latest init date (03/03/97) when that is later than the given start. An
// earlier one (06/01/94) never pulls it back. In the second record the positions are taken in
// order. The first moves StartDate to 01/02/97, and the second, past the StopDate of 02/01/97,
// stops the check before it can move StartDate again.
TEST_F(BlockSettingsTest, InitPositionsMoveStartDateOrFail) {
    BlockSettings s = fresh(BLOCK_CORV_RANK);
    s.StartDate = serial("01/01/95");
    add_init_position(s, "AAAAA", serial("01/02/97"));
    add_init_position(s, "BBBBB", serial("03/03/97"));
    add_init_position(s, "CCCCC", serial("06/01/94"));
    EXPECT_EQ(check(s), "Family not specified\n");
    EXPECT_EQ(s.StartDate, serial("03/03/97"));

    s = fresh(BLOCK_CORV_RANK);
    s.StopDate = serial("02/01/97");
    add_init_position(s, "AAAAA", serial("01/02/97"));
    add_init_position(s, "BBBBB", serial("03/03/97"));
    EXPECT_EQ(check(s), "InitPosition date > StopDate\n");
    EXPECT_EQ(s.StartDate, serial("01/02/97"));  // what was filled before stays
}

// One block kind: settings applied in turn, each followed by the message the
// check gives next ("" for a pass).
struct Step {
    // Changes the record in place. The steps of a kind build on each other.
    std::function<void(BlockSettings&)> set;
    const char* message;
};

// The settings shared by the family-trade kinds: a money market, a family and both CorvFilter
// values.
void set_family_trade_basics(BlockSettings& s) {
    set_text_setting(s.MMarket, "MM");
    set_text_setting(s.Family, "FAM");
    s.CorvFilter[0] = 5;
    s.CorvFilter[1] = 20;
}

struct KindCase {
    int32_t kind;
    std::vector<Step> steps;
};

std::vector<KindCase> kind_cases() {
    // Builds a setter for any 40-char text field through a member pointer. The value pointer is
    // captured, not copied, so only string literals are passed to it.
    auto text = [](char (BlockSettings::*field)[40], const char* value) {
        return [field, value](BlockSettings& s) { set_text_setting(s.*field, value); };
    };
    auto family = [](BlockSettings& s) { set_text_setting(s.Family, "FAM"); };
    auto mmarket = text(&BlockSettings::MMarket, "MM");
    auto corv = [](BlockSettings& s) { s.CorvFilter[0] = 5; };
    auto hold = [](BlockSettings& s) { s.HoldMinDays = 10; };
    // 51 is one past the limit, to draw the "cannot exceed 50" message; the next step's 50 is
    // accepted.
    auto positions = [](BlockSettings& s) { s.Positions = 51; };
    auto positions_ok = [](BlockSettings& s) { s.Positions = 50; };
    auto penalty = [](BlockSettings& s) { s.Penalty = 1.0f; };
    auto penalty_days = [](BlockSettings& s) { s.PenaltyDays = 30; };
    auto buy = [](BlockSettings& s) { s.BuyMinRank = 2; };
    auto holdmax = [](BlockSettings& s) { s.HoldMaxRank = 4; };
    auto slope_ema = [](BlockSettings& s) { s.SlopeRankType = SLOPE_DELTA_VALUE_EMA; };
    auto slope_filter = [](BlockSettings& s) { s.SlopeFilter = 3; };
    auto slope_pos = [](BlockSettings& s) { s.SlopeRankType = SLOPE_DELTA_POSITION; };
    auto slope_days = [](BlockSettings& s) { s.SlopeDays = 7; };
    auto combine = [](BlockSettings& s) { s.Combine[0] = 1; };
    auto fund = text(&BlockSettings::Fund, "AAAAA");
    auto index = text(&BlockSettings::Index, "BBBBB");
    auto signal = text(&BlockSettings::Signal, "SIGA");
    auto lookback = [](BlockSettings& s) { s.LookbackDays = 14; };
    auto level = [](BlockSettings& s) { s.BuySellLevel[0] = 70; };
    auto filter_days = [](BlockSettings& s) { s.FilterDays = 20; };
    auto nothing = [](BlockSettings&) {};

    // Two wordings are in use for a missing PenaltyDays. Kinds 263, 266, 267, 269, 274 and 278
    // expect the one naming Penalty, and kinds 264, 265 and 268 expect the plain one.
    const char* with_penalty = "PenaltyDays not specified with Penalty\n";
    const char* plain_penalty = "PenaltyDays not specified\n";
    // Each kind lists its missing settings in the order the check reports them. In kind 260,
    // setting only CorvFilter[1] still fails because CorvFilter[0] stays at -1. In the trade
    // kinds, setting Penalty right after Positions makes PenaltyDays the first complaint, ahead of
    // BuyMinRank, and BuyMinRank returns once PenaltyDays is given. For kind 277 a Penalty with no
    // PenaltyDays still passes. Kinds 270, 273 and 275 pass with nothing set.
    return {
        {260,
         {{nothing, "Family not specified\n"},
          {family, "CorvFilter not specified\n"},
          {[](BlockSettings& s) { s.CorvFilter[1] = 10; }, "CorvFilter not specified\n"},  // -1, 10
          {corv, ""}}},
        {261,
         {{family, "CorvFilter not specified\n"},
          {corv, "SlopeRankType not specified\n"},
          {slope_ema, "SlopeFilter not specified\n"},
          {slope_filter, ""},
          {slope_pos, "SlopeDays not specified\n"},
          {slope_days, ""}}},
        {262,
         {{family, "CorvFilter not specified\n"},
          {corv, "SlopeRankType not specified\n"},
          {slope_pos, "SlopeDays not specified\n"},
          {slope_days, "Combine not specified\n"},
          {combine, ""}}},
        {263,
         {{nothing, "MMarket not specified\n"},
          {mmarket, "Family not specified\n"},
          {family, "CorvFilter not specified\n"},
          {corv, "HoldMinDays not specified\n"},
          {hold, "Positions not specified\n"},
          {positions, "Positions cannot exceed 50\n"},
          {positions_ok, "BuyMinRank not specified\n"},
          {penalty, with_penalty},
          {penalty_days, "BuyMinRank not specified\n"},
          {buy, "HoldMaxRank not specified\n"},
          {holdmax, ""}}},
        {264,
         {{set_family_trade_basics, "HoldMinDays not specified\n"},
          {hold, "Positions not specified\n"},
          {positions, "Positions cannot exceed 50\n"},
          {positions_ok, "BuyMinRank not specified\n"},
          {penalty, plain_penalty},
          {penalty_days, "BuyMinRank not specified\n"},
          {buy, "HoldMaxRank not specified\n"},
          {holdmax, "SlopeRankType not specified\n"},
          {slope_pos, "SlopeDays not specified\n"},
          {slope_days, ""}}},
        {265,
         {{set_family_trade_basics, "HoldMinDays not specified\n"},
          {hold, "Positions not specified\n"},
          {positions_ok, "BuyMinRank not specified\n"},
          {penalty, plain_penalty},
          {penalty_days, "BuyMinRank not specified\n"},
          {buy, "HoldMaxRank not specified\n"},
          {holdmax, "Combine not specified\n"},
          {combine, "SlopeRankType not specified\n"},
          {slope_ema, "SlopeFilter not specified\n"},
          {slope_filter, ""}}},
        {266,
         {{mmarket, "Family not specified\n"},
          {family, "HoldMinDays not specified\n"},  // no CorvFilter needed
          {hold, "Positions not specified\n"},
          {positions, "Positions cannot exceed 50\n"},
          {positions_ok, "BuyMinRank not specified\n"},
          {penalty, with_penalty},
          {penalty_days, "BuyMinRank not specified\n"},
          {buy, "HoldMaxRank not specified\n"},
          {holdmax, ""}}},
        {267,
         {{signal, "MMarket not defined with signal\n"},
          {mmarket, "CorvFilter not specified\n"},
          {corv, "Fund not specified\n"},
          {fund, "Index not specified\n"},
          {index, ""},
          {penalty, with_penalty},
          {penalty_days, ""}}},
        {268,
         {{nothing, "Signal not specified\n"},
          {signal, "Fund not specified\n"},
          {fund, "Index not specified\n"},
          {index, ""},
          {penalty, plain_penalty},
          {penalty_days, ""}}},
        {269,
         {{nothing, "FilterDays not specified\n"},
          {filter_days, "LookbackDays not specified\n"},
          {lookback, "Fund not specified\n"},
          {fund, "Index not specified\n"},
          {index, "BuySellLevel not specified\n"},
          {level, ""},
          {signal, "MMarket not defined with signal\n"},
          {mmarket, ""},
          {penalty, with_penalty},
          {penalty_days, ""}}},
        {274,
         {{nothing, "LookbackDays not specified\n"},
          {lookback, "Fund not specified\n"},
          {fund, "Index not specified\n"},
          {index, "BuySellLevel not specified\n"},
          {signal, "BuySellLevel not specified\n"},
          {level, "MMarket not defined with signal\n"},
          {mmarket, ""},
          {penalty, with_penalty},
          {penalty_days, ""}}},
        {276, {{lookback, "Fund not specified\n"}, {fund, "Index not specified\n"}, {index, "BuySellLevel not specified\n"}, {level, ""}}},
        {277,
         {{nothing, "Family not specified\n"},
          {family, "CorvFilter not specified\n"},
          {corv, "BuyMinRank not specified\n"},
          {buy, "HoldMaxRank not specified\n"},
          {holdmax, "LookbackDays not specified\n"},
          {lookback, ""},
          {penalty, ""}}},  // no penalty test
        {278,
         {{family, "CorvFilter not specified\n"},
          {corv, "BuyMinRank not specified\n"},
          {penalty, with_penalty},
          {penalty_days, "BuyMinRank not specified\n"},
          {buy, "HoldMaxRank not specified\n"},
          {holdmax, ""}}},
        {270, {{nothing, ""}}},
        {273, {{nothing, ""}}},
        {275, {{nothing, ""}}},
    };
}

// The steps change s one after another, but every check runs on a copy. The check fills defaults
// into the record it is given, and these would otherwise carry over into later steps.
TEST_F(BlockSettingsTest, EachKindReportsItsMissingSettingsInOrder) {
    for (const KindCase& c : kind_cases()) {
        BlockSettings s = fresh(c.kind);
        int n = 0;
        for (const Step& step : c.steps) {
            step.set(s);
            BlockSettings copy = s;
            EXPECT_EQ(check(copy), step.message) << "kind " << c.kind << " step " << n;
            ++n;
        }
    }
}

// For 263, a Penalty of 0 resets the given PenaltyDays to 0, HistoryDays defaults to the
// database's day count and RelativeRankSell to 0. For 264, the HistoryDays of 0 that was given is
// kept, so 0 counts as set, and RelativeRankSell defaults to 1. Switching the same record to
// CorvFamilyEval fills HoldMinDays with 1 and RelativeRankSell with 0.
TEST_F(BlockSettingsTest, BracketDefaultsFillOnlyWhatIsNotSet) {
    // A complete [CorvFamilyTrade]: HistoryDays, RelativeRankSell and PenaltyDays filled.
    BlockSettings s = fresh(BLOCK_CORV_FAMILY_TRADE);
    set_family_trade_basics(s);
    s.HoldMinDays = 10;
    s.Positions = 3;
    s.BuyMinRank = 2;
    s.HoldMaxRank = 4;
    s.PenaltyDays = 30;  // Penalty 0 sets it to 0
    EXPECT_EQ(check(s), "");
    EXPECT_EQ(s.HistoryDays, fund_db.ndays);
    EXPECT_EQ(s.RelativeRankSell, 0);
    EXPECT_EQ(s.PenaltyDays, 0);

    // Given values stay.
    s = fresh(BLOCK_SLOPE_FAMILY_TRADE);
    set_family_trade_basics(s);
    s.HoldMinDays = 10;
    s.Positions = 3;
    s.BuyMinRank = 2;
    s.HoldMaxRank = 4;
    s.HistoryDays = 0;
    s.SlopeRankType = SLOPE_DELTA_VALUE;
    s.SlopeDays = 5;
    s.Penalty = 1.5f;
    s.PenaltyDays = 30;
    EXPECT_EQ(check(s), "");
    EXPECT_EQ(s.HistoryDays, 0);
    EXPECT_EQ(s.RelativeRankSell, 1);
    EXPECT_EQ(s.PenaltyDays, 30);

    s.RelativeRankSell = SETTING_NOT_SET;
    s.kind = BLOCK_CORV_FAMILY_EVAL;
    s.HoldMinDays = SETTING_NOT_SET;
    EXPECT_EQ(check(s), "");
    EXPECT_EQ(s.HoldMinDays, 1);
    EXPECT_EQ(s.RelativeRankSell, 0);
}

// The check stops at the missing CorvFilter, but only after it has filled some fields. Delay 4 has
// become 1, HistoryDays and StartDate are filled, and StopDate is clamped to end_date.
TEST_F(BlockSettingsTest, FailedCheckKeepsWhatItFilledBefore) {
    BlockSettings s = fresh(BLOCK_CORV_PAIR_TRADE);
    s.Delay = 4;
    s.StopDate = fund_db.end_date + 100;
    EXPECT_EQ(check(s), "CorvFilter not specified\n");
    EXPECT_EQ(s.Delay, 1);
    EXPECT_EQ(s.HistoryDays, fund_db.ndays);
    EXPECT_EQ(s.StopDate, fund_db.end_date);
    EXPECT_EQ(s.StartDate, 32387);
    EXPECT_EQ(s.HoldMinDays, SETTING_NOT_SET);  // its default comes after the failure
}

// Each threshold prints as an integer unless its own percent flag is set. With the flag it prints
// with one decimal and a "%". For example, 12.25 prints as "12" without the flag and "12.2%" with
// it.
TEST_F(BlockSettingsTest, RankThresholdsByPercentFlag) {
    BlockSettings s = fresh(BLOCK_CORV_FAMILY_TRADE);
    s.BuyMinRank = 3;
    s.HoldMaxRank = 12.25f;
    EXPECT_EQ(capture_stdout([&] { print_rank_thresholds(s); }), "BuyMinRank = 3\nHoldMaxRank = 12\n");
    s.BuyMinRankPercent = 1;
    EXPECT_EQ(capture_stdout([&] { print_rank_thresholds(s); }), "BuyMinRank = 3.0%\nHoldMaxRank = 12\n");
    s.HoldMaxRankPercent = 1;
    EXPECT_EQ(capture_stdout([&] { print_rank_thresholds(s); }), "BuyMinRank = 3.0%\nHoldMaxRank = 12.2%\n");
}

// Centres the text by padding it with 37 − len/2 spaces, and puts a rule of '=' as long as the
// text above and below it. For example, "CorvFamilyTrade history of TECH 12/31/96" has 40
// characters, so the pad is 17 spaces.
std::string title(const std::string& text) {
    std::string pad(static_cast<size_t>(37 - static_cast<int>(text.size()) / 2), ' ');
    std::string rule(text.size(), '=');
    return pad + rule + "\n" + pad + text + "\n" + pad + rule + "\n";
}

// A record filled the way a checked block leaves it.
BlockSettings echo_record(int32_t kind) {
    reset_block_settings(kind);
    BlockSettings s = block_settings;
    s.StartDate = parse_date("01/03/95");
    s.StopDate = parse_date("12/31/96");
    s.CorvFilter[0] = 5;
    s.CorvFilter[1] = 20;
    s.SlopeDays = 7;
    s.SlopeFilter = 3;
    s.Combine[0] = 1;
    s.Combine[1] = 2;
    s.FilterDays = 20;
    s.LookbackDays = 14;
    s.BuySellLevel[0] = 70;
    s.Positions = 3;
    s.RelativeRankSell = 1;
    s.BuyMinRank = 2;
    s.HoldMaxRank = 4;
    s.HoldMinDays = 10;
    s.PenaltyDays = 30;
    s.Penalty = 1.5f;
    s.Delay = 1;
    set_text_setting(s.Family, "TECH");
    set_text_setting(s.MMarket, "VMFXX");
    set_text_setting(s.Signal, "SIGA");
    set_text_setting(s.QdlFile, "OUT");
    set_text_setting(s.CreateSignal, "NEWSIG");
    set_text_setting(s.Fund, "FUNDA");
    set_text_setting(s.Index, "INDEX");
    return s;
}

// Kinds 267, 268, 269, 274 and 276 turn any Delay into 1, including an unset one, except a Delay
// of 0, which stays. Kind 263 keeps its 5.
TEST_F(BlockSettingsTest, DelayBecomesOneUnlessZero) {
    struct Case {
        int32_t kind;
        int32_t delay, expected;
    } cases[] = {{267, 5, 1}, {267, 0, 0}, {268, 3, 1}, {269, SETTING_NOT_SET, 1},
                 {274, 2, 1}, {276, 0, 0},  {263, 5, 5}};
    for (const Case& c : cases) {
        BlockSettings s = echo_record(c.kind);
        s.Delay = c.delay;
        EXPECT_EQ(check(s), "") << c.kind;
        EXPECT_EQ(s.Delay, c.expected) << c.kind << " delay " << c.delay;
    }
}

// Each kind prints its own fields in its own order. Only 264 and 265 print a SlopeRankType line.
// Kind 265 prints SlopeFilter for DeltaValueEMA and SlopeDays for DeltaValue. Kind 266 prints no
// CorvFilter. Levels and FilterDays print with one decimal. Kinds 260, 262, 270, 273 and 275 print
// nothing.
TEST_F(BlockSettingsTest, EchoOfEachKind) {
    const std::string dates = "StartDate = 01/03/95\nStopDate = 12/31/96\n";
    const std::string hold = "HoldMinDays = 10\nPenaltyDays = 30\nPenalty = 1.50%\n";
    const std::string ranks = "BuyMinRank = 2\nHoldMaxRank = 4\n";
    const std::string family_tail = "Family = TECH\nMMarket = VMFXX\nSignal = SIGA\nQdlFile = OUT\n" + dates +
                                    "Positions = 3\nRelativeRankSell = 1\n" + ranks + hold;
    const std::string level_tail = "Delay = 1\nMMarket = VMFXX\nSignal = SIGA\nQdlFile = OUT\nCreateSignal = NEWSIG\n" +
                                   dates + hold;
    struct Case {
        int32_t kind;
        int32_t slope_type;
        std::string expected;
    } cases[] = {
        {263, SLOPE_RANK_TYPE_NOT_SET,
         title("CorvFamilyTrade history of TECH 12/31/96") + "CorvFilter = 5, 20\n" + family_tail},
        {264, SLOPE_DELTA_POSITION,
         title("SlopeFamilyTrade history of TECH 12/31/96") +
             "SlopeRankType = DeltaPosition\nCorvFilter = 5, 20\nSlopeDays = 7\n" + family_tail},
        {265, SLOPE_DELTA_VALUE_EMA,
         title("CombFamilyTrade history of TECH 12/31/96") +
             "SlopeRankType = DeltaValueEMA\nCorvFilter = 5, 20\nSlopeFilter = 3\nCombine = 1, 2\n" + family_tail},
        {265, SLOPE_DELTA_VALUE,
         title("CombFamilyTrade history of TECH 12/31/96") +
             "SlopeRankType = DeltaValue\nCorvFilter = 5, 20\nSlopeDays = 7\nCombine = 1, 2\n" + family_tail},
        {266, SLOPE_DELTA_POSITION, title("ExprFamilyTrade history of TECH 12/31/96") + family_tail},
        {267, SLOPE_RANK_TYPE_NOT_SET,
         title("Corvanta Pair Trade history of FUNDA/INDEX 12/31/96") +
             "Fund = FUNDA\nIndex = INDEX\nCorvFilter = 5, 20\nDelay = 1\nMMarket = VMFXX\nSignal = SIGA\n"
             "QdlFile = OUT\nCreateSignal = NEWSIG\n" +
             dates + hold},
        {268, SLOPE_RANK_TYPE_NOT_SET,
         title("Signal Pair Trade history of FUNDA/INDEX using SIGA 12/31/96") +
             "Fund = FUNDA\nIndex = INDEX\nSignal = SIGA\nDelay = 1\nQdlFile = OUT\n" + dates + hold},
        {269, SLOPE_RANK_TYPE_NOT_SET,
         title("Bollinger Band Trade history of FUNDA/INDEX 12/31/96") +
             "Fund = FUNDA\nIndex = INDEX\nBuySellLevel = 70.0\nLookbackDays = 14\nFilterDays = 20.0\n" + level_tail},
        {274, SLOPE_RANK_TYPE_NOT_SET,
         title("RSI Trade history of FUNDA/INDEX 12/31/96") +
             "Fund = FUNDA\nIndex = INDEX\nBuySellLevel = 70.0\nLookbackDays = 14\n" + level_tail},
        {276, SLOPE_RANK_TYPE_NOT_SET,
         title("Linear Regression Trade history of FUNDA/INDEX 12/31/96") +
             "Fund = FUNDA\nIndex = INDEX\nBuySellLevel = 70.0\nLookbackDays = 14\n" + level_tail},
        {277, SLOPE_RANK_TYPE_NOT_SET,
         title("CorvFamilyPeriod history of TECH 12/31/96") + "CorvFilter = 5, 20\nFamily = TECH\nQdlFile = OUT\n" +
             dates + ranks + "LookbackDays = 14\n"},
        {278, SLOPE_RANK_TYPE_NOT_SET,
         title("CorvFamilyEval history of TECH 12/31/96") + "CorvFilter = 5, 20\nFamily = TECH\nQdlFile = OUT\n" +
             dates + ranks + hold},
        {260, SLOPE_RANK_TYPE_NOT_SET, ""},
        {262, SLOPE_DELTA_POSITION, ""},
        {270, SLOPE_RANK_TYPE_NOT_SET, ""},
        {273, SLOPE_RANK_TYPE_NOT_SET, ""},
        {275, SLOPE_RANK_TYPE_NOT_SET, ""},
    };
    for (const Case& c : cases) {
        BlockSettings s = echo_record(c.kind);
        s.SlopeRankType = c.slope_type;
        EXPECT_EQ(capture_stdout([&] { print_block_header(s); }), c.expected) << "kind " << c.kind;
    }
}

// A second BuySellLevel, once it is set, prints after the first, separated by a comma. The percent
// form of BuyMinRank also appears in the CorvFamilyPeriod header.
TEST_F(BlockSettingsTest, EchoOfTwoLevelsAndPercentRanks) {
    BlockSettings s = echo_record(BLOCK_RSI_TRADE);
    s.BuySellLevel[1] = 30;
    std::string out = capture_stdout([&] { print_block_header(s); });
    EXPECT_NE(out.find("\nBuySellLevel = 70.0, 30.0\nLookbackDays = 14\n"), std::string::npos) << out;

    s = echo_record(BLOCK_CORV_FAMILY_PERIOD);
    s.BuyMinRank = 10;
    s.BuyMinRankPercent = 1;
    out = capture_stdout([&] { print_block_header(s); });
    EXPECT_NE(out.find("\nBuyMinRank = 10.0%\nHoldMaxRank = 4\nLookbackDays = 14\n"), std::string::npos) << out;
}

// The header prints the values the check filled in: Delay 1, the default StartDate 09/01/88, the
// clamped StopDate, HoldMinDays 1 and PenaltyDays 0. Text fields that were never set print as
// empty.
TEST_F(BlockSettingsTest, EchoShowsWhatTheCheckFilled) {
    // A [CorvPairTrade] written with Delay = 5, Penalty 0, no HoldMinDays and
    // a StopDate past the database end.
    BlockSettings s = fresh(BLOCK_CORV_PAIR_TRADE);
    s.CorvFilter[0] = 5;
    s.CorvFilter[1] = 20;
    s.Delay = 5;
    s.StopDate = fund_db.end_date + 40;
    set_text_setting(s.Fund, "AAAAA");
    set_text_setting(s.Index, "BBBBB");
    ASSERT_EQ(check(s), "");
    // The expected StopDate is formatted from the database's own end, in the same short form the
    // header uses.
    const std::string end = format_date_short(fund_db.end_date);
    EXPECT_EQ(capture_stdout([&] { print_block_header(s); }),
              title("Corvanta Pair Trade history of AAAAA/BBBBB " + end) +
                  "Fund = AAAAA\nIndex = BBBBB\nCorvFilter = 5, 20\nDelay = 1\nMMarket = \nSignal = \nQdlFile = \n"
                  "CreateSignal = \nStartDate = 09/01/88\nStopDate = " +
                  end + "\nHoldMinDays = 1\nPenaltyDays = 0\nPenalty = 0.00%\n");
}

}  // namespace
