// Settings lines and portfolio statements read through the parser: what each
// key stores, how Iterate values are collected, the parser's stack limit, and
// the filing of portfolio statements.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "blocks/block_settings.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "portfolio/transactions.h"
#include "script/lexer.h"
#include "script/parser.h"
#include "script/parser_actions.h"
#include "script/script_runner.h"
#include "sweep/block_dispatch.h"
#include "sweep/iterate.h"
#include "tests/support/capture.h"
#include "tests/support/test_drive.h"
#include "tests/support/testdb.h"

namespace {

// The runner prints this ahead of each error it reports, so expected error output starts with it.
const std::string kBanner = "\n***********************\n";

// One run of a block as the runner saw it: the settings and the Iterate
// settings waiting in the sweep.
struct Iterate {
    // 0 marks a list of values, kept in values. 1 marks a range, kept in from, to and step, and a
    // range written without a step gets "1".
    int32_t kind;
    IterField field;
    std::vector<std::string> values;
    std::string from, to, step;
};
struct Run {
    BlockSettings settings;
    std::vector<Iterate> iterates;
    int check = -1;  // the settings check's result, when the runner makes it
};
// Every run the recording runners saw, in order. It is cleared before each test and before each
// script whose runs are counted.
std::vector<Run> runs;

// Copies the global block_settings and every Iterate waiting in iterator_list at the moment of the
// run. The gain is the run's number, so n runs average (n + 1) / 2 in the summary; 4 runs give
// 2.5.
void record(RunResult& result, cache::SweepCache*) {
    Run run{block_settings, {}, -1};
    for (const auto& it : iterator_list)
        run.iterates.push_back({it->kind, it->param->field, it->values, it->from, it->to, it->step});
    runs.push_back(run);
    // Distinct summary values per run: gain 1, 2, ...; drawdown 0.5 each.
    result.annual_gain = static_cast<float>(runs.size());
    result.max_drawdown = 0.5f;
}

// Like the trading runners: checks the settings first.
void checking_record(RunResult& result, cache::SweepCache*) {
    // Recorded first, so runs.back() is this run when the check result is stored.
    record(result, nullptr);
    runs.back().check = validate_block_settings(block_settings);
}

std::string read_file(const std::string& path) {
    // Read in binary so the summary's \r\n line ends reach the comparison unchanged.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Ten weekdays from Monday 01/04/2016 to Friday 01/15/2016; each test runs in
// an empty working folder with recording runners behind [CorvRank] and
// [CorvFamilyTrade] (the latter checks its settings).
class SettingsGrammarTest : public ::testing::Test {
protected:
    // One fund with one price over ten market days, shared by every test in the suite. Opening it
    // must print nothing.
    static void SetUpTestSuite() {
        drive_ = new testdb::TestDrive();
        drive_->Build("calendar 01/04/2016 10\ntable qmf61.dat\nfund AAAAA\nprices 10\n");
        testdb::StdoutCapture out;
        ASSERT_EQ(fund_db.Open(), 0);
        ASSERT_EQ(out.Text(), "");
    }
    // Closes the database before its drive is deleted.
    static void TearDownTestSuite() {
        fund_db.Close();
        delete drive_;
        drive_ = nullptr;
    }

    // Each test gets a new numbered folder, so no summary file carries over. The two block kinds
    // get the recorders, and the old runners are saved to be restored. The day count and end date
    // are saved because one test shortens the history.
    void SetUp() override {
        static int count = 0;
        work_ = drive_->path("work" + std::to_string(++count));
        folder_ = std::make_unique<testdb::WorkingFolder>(work_);
        runs.clear();
        discard_transactions();
        old_rank_ = set_block_runner(BLOCK_CORV_RANK, record);
        old_trade_ = set_block_runner(BLOCK_CORV_FAMILY_TRADE, checking_record);
        saved_ndays_ = fund_db.ndays;
        saved_end_date_ = fund_db.end_date;
    }
    void TearDown() override {
        set_block_runner(BLOCK_CORV_RANK, old_rank_);
        set_block_runner(BLOCK_CORV_FAMILY_TRADE, old_trade_);
        // Drops any Iterate left behind by a failed sweep, and every statement, so the next test
        // starts empty.
        discard_pending_iterators();
        discard_transactions();
        fund_db.ndays = saved_ndays_;
        fund_db.end_date = saved_end_date_;
        folder_.reset();
    }

    // Runs a script file as main does; what it printed after its name.
    std::string run_script(const std::string& text, const std::string& name = "s.ost") {
        // The runner first prints the file's path in angle brackets. That line is checked and cut
        // off; when less than it was printed, the result is empty.
        std::string path = work_ + "/" + name;
        testdb::write_file(path, text);
        testdb::StdoutCapture out;
        run_script_file(path.c_str());
        std::string printed = out.Text();
        std::string echo = "<" + path + ">\n";
        EXPECT_EQ(printed.substr(0, echo.size()), echo);
        return printed.substr(echo.size() < printed.size() ? echo.size() : printed.size());
    }

    // The settings of a [CorvRank] block holding the lines, after one run.
    BlockSettings settings_of(const std::string& lines) {
        // One run and no output are expected. With no run the defaults come back, so the checks
        // that follow never index an empty vector.
        runs.clear();
        EXPECT_EQ(run_script("[CorvRank]\n" + lines + "\n"), "") << lines;
        EXPECT_EQ(runs.size(), 1u) << lines;
        return runs.empty() ? BlockSettings{} : runs[0].settings;
    }

    // The ostrel.sum file a sweep writes in this test's folder.
    std::string summary() const { return read_file(work_ + "/ostrel.sum"); }

    static testdb::TestDrive* drive_;
    std::string work_;
    std::unique_ptr<testdb::WorkingFolder> folder_;
    BlockRunner old_rank_ = nullptr, old_trade_ = nullptr;
    int32_t saved_ndays_ = 0, saved_end_date_ = 0;
};

testdb::TestDrive* SettingsGrammarTest::drive_ = nullptr;

// Expected dates go through the same parse_date as the settings do.
int32_t date(const char* text) { return parse_date(text); }

// --- what each key stores

struct KeyCase {
    std::string lines;
    std::function<void(const BlockSettings&)> check;
};

TEST_F(SettingsGrammarTest, EachKeyStoresItsConvertedValue) {
    // Longer than both the 40 characters Family keeps and the 39 that the other texts keep.
    const std::string long_name(45, 'F');
    // Integer keys keep only the leading digits as written, so 7.9 gives 7, .5 gives 0 and 1e3
    // gives 1. Float keys read the whole number, so 1e1 gives 10.
    const KeyCase cases[] = {
        {"SlopeRankType = DeltaPosition", [](const BlockSettings& s) { EXPECT_EQ(s.SlopeRankType, 281); }},
        {"SlopeRankType = DeltaValue", [](const BlockSettings& s) { EXPECT_EQ(s.SlopeRankType, 282); }},
        {"SlopeRankType = DeltaValueEMA", [](const BlockSettings& s) { EXPECT_EQ(s.SlopeRankType, 283); }},
        {"CorvFilter = 5, 20.5",
         [](const BlockSettings& s) {
             EXPECT_EQ(s.CorvFilter[0], 5.0f);
             EXPECT_EQ(s.CorvFilter[1], 20.5f);
         }},
        {"SlopeFilter = 2.5", [](const BlockSettings& s) { EXPECT_EQ(s.SlopeFilter, 2.5f); }},
        {"SlopeDays = 7.9", [](const BlockSettings& s) { EXPECT_EQ(s.SlopeDays, 7); }},
        {"FilterDays = 1e1", [](const BlockSettings& s) { EXPECT_EQ(s.FilterDays, 10.0f); }},
        {"LookbackDays = 30", [](const BlockSettings& s) { EXPECT_EQ(s.LookbackDays, 30); }},
        {"Combine = 1, 2.25",
         [](const BlockSettings& s) {
             EXPECT_EQ(s.Combine[0], 1.0f);
             EXPECT_EQ(s.Combine[1], 2.25f);
         }},
        {"BuySellLevel = 70",
         [](const BlockSettings& s) {
             EXPECT_EQ(s.BuySellLevel[0], 70.0f);
             // A single BuySellLevel leaves the second level at -1.
             EXPECT_EQ(s.BuySellLevel[1], -1.0f);
         }},
        {"BuySellLevel = 70, 30",
         [](const BlockSettings& s) {
             EXPECT_EQ(s.BuySellLevel[0], 70.0f);
             EXPECT_EQ(s.BuySellLevel[1], 30.0f);
         }},
        {"StartDate = 01/05/16", [](const BlockSettings& s) { EXPECT_EQ(s.StartDate, date("01/05/16")); }},
        {"StopDate = 1/14/2016", [](const BlockSettings& s) { EXPECT_EQ(s.StopDate, date("01/14/16")); }},
        {"DumpDate = 01/06/16", [](const BlockSettings& s) { EXPECT_EQ(s.DumpDate, date("01/06/16")); }},
        {"TaxLots = 1", [](const BlockSettings& s) { EXPECT_EQ(s.TaxLots, 1); }},
        {"BuyMinRank = 10%",
         [](const BlockSettings& s) {
             EXPECT_EQ(s.BuyMinRank, 10.0f);
             // The % mark sets the flag beside its own number and leaves the other rank's flag at
             // 0.
             EXPECT_EQ(s.BuyMinRankPercent, 1);
             EXPECT_EQ(s.HoldMaxRankPercent, 0);
         }},
        // A later line without "%" keeps the flag.
        {"BuyMinRank = 10% BuyMinRank = 3",
         [](const BlockSettings& s) {
             EXPECT_EQ(s.BuyMinRank, 3.0f);
             EXPECT_EQ(s.BuyMinRankPercent, 1);
         }},
        {"HoldMaxRank = 4",
         [](const BlockSettings& s) {
             EXPECT_EQ(s.HoldMaxRank, 4.0f);
             EXPECT_EQ(s.HoldMaxRankPercent, 0);
         }},
        {"HoldMaxRank = 12.5 %",
         [](const BlockSettings& s) {
             EXPECT_EQ(s.HoldMaxRank, 12.5f);
             EXPECT_EQ(s.HoldMaxRankPercent, 1);
         }},
        {"RelativeRankSell = 1", [](const BlockSettings& s) { EXPECT_EQ(s.RelativeRankSell, 1); }},
        {"DisplayRankPositions = 2", [](const BlockSettings& s) { EXPECT_EQ(s.DisplayRankPositions, 2); }},
        {"RankInterval = 10", [](const BlockSettings& s) { EXPECT_EQ(s.RankInterval, 10); }},
        {"PellCompatibility = 1", [](const BlockSettings& s) { EXPECT_EQ(s.PellCompatibility, 1); }},
        {"Positions = 5.9", [](const BlockSettings& s) { EXPECT_EQ(s.Positions, 5); }},
        {"Positions = .5", [](const BlockSettings& s) { EXPECT_EQ(s.Positions, 0); }},
        // Leading digits beyond the int32 range hold at its maximum.
        {"Positions = 99999999999999999999", [](const BlockSettings& s) { EXPECT_EQ(s.Positions, INT32_MAX); }},
        {"HoldMinDays = 20", [](const BlockSettings& s) { EXPECT_EQ(s.HoldMinDays, 20); }},
        {"PenaltyDays = 30", [](const BlockSettings& s) { EXPECT_EQ(s.PenaltyDays, 30); }},
        {"Penalty = 1.5", [](const BlockSettings& s) { EXPECT_EQ(s.Penalty, 1.5f); }},
        {"Delay = 0", [](const BlockSettings& s) { EXPECT_EQ(s.Delay, 0); }},
        {"HistoryDays = 1e3", [](const BlockSettings& s) { EXPECT_EQ(s.HistoryDays, 1); }},
        {"Family = Sector", [](const BlockSettings& s) { EXPECT_STREQ(s.Family, "Sector"); }},
        {"MMarket = FDRXX", [](const BlockSettings& s) { EXPECT_STREQ(s.MMarket, "FDRXX"); }},
        {"Signal = SigA", [](const BlockSettings& s) { EXPECT_STREQ(s.Signal, "SigA"); }},
        {"Signal = 12", [](const BlockSettings& s) { EXPECT_STREQ(s.Signal, "12"); }},
        {"CreateSignal = Out1", [](const BlockSettings& s) { EXPECT_STREQ(s.CreateSignal, "Out1"); }},
        {"QdlFile = 7", [](const BlockSettings& s) { EXPECT_STREQ(s.QdlFile, "7"); }},
        {"AdjustedQdlFile = Adj", [](const BlockSettings& s) { EXPECT_STREQ(s.AdjustedQdlFile, "Adj"); }},
        {"Fund = 123", [](const BlockSettings& s) { EXPECT_STREQ(s.Fund, "123"); }},
        {"Index = BBB", [](const BlockSettings& s) { EXPECT_STREQ(s.Index, "BBB"); }},
        {"Name = Mine", [](const BlockSettings& s) { EXPECT_STREQ(s.Name, "Mine"); }},
        {"MarginLoanFund = FDRXX",
         [](const BlockSettings& s) {
             EXPECT_STREQ(s.MarginLoanFund, "FDRXX");
             // Without "+ rate" the loan rate stays at -1.
             EXPECT_EQ(s.MarginLoanRate, -1.0f);
         }},
        {"MarginLoanFund = FDRXX + 1.5",
         [](const BlockSettings& s) {
             EXPECT_STREQ(s.MarginLoanFund, "FDRXX");
             EXPECT_EQ(s.MarginLoanRate, 1.5f);
         }},
        {"InitPosition = FUNDAB, 01/06/16 InitPosition = 123, 01/07/16",
         [](const BlockSettings& s) {
             ASSERT_EQ(s.InitPositionCount, 2);
             // The fund written as FUNDAB is stored as its first five characters, and a numeric
             // name is stored as text.
             EXPECT_STREQ(s.InitPositions[0].fund, "FUNDA");
             EXPECT_EQ(s.InitPositions[0].date, date("01/06/16"));
             EXPECT_STREQ(s.InitPositions[1].fund, "123");
             EXPECT_EQ(s.InitPositions[1].date, date("01/07/16"));
         }},
        // A key written again overwrites; lines need no separator.
        {"Positions = 3 Positions = 4 Fund = A Fund = B",
         [](const BlockSettings& s) {
             EXPECT_EQ(s.Positions, 4);
             EXPECT_STREQ(s.Fund, "B");
         }},
        // Texts longer than their fields are cut: 40 characters for Family, 39 for the others.
        {"Family = " + long_name + " Fund = " + long_name,
         [&](const BlockSettings& s) {
             EXPECT_EQ(std::string(s.Family), long_name.substr(0, 40));
             EXPECT_EQ(std::string(s.Fund), long_name.substr(0, 39));
         }},
    };
    // Each case is its own [CorvRank] script, and the trace names its lines in any failure.
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.lines);
        BlockSettings s = settings_of(c.lines);
        // Every case runs under [CorvRank], so kind must say so.
        EXPECT_EQ(s.kind, BLOCK_CORV_RANK);
        c.check(s);
    }
}

TEST_F(SettingsGrammarTest, UnwrittenSettingsKeepTheirDefaults) {
    BlockSettings s = settings_of("Positions = 5");
    // The defaults with only kind, StopDate and Positions changed; StopDate takes the database's
    // end date when unwritten. memcmp then requires every other byte, padding and unused text
    // included, to equal the defaults.
    BlockSettings expected = default_block_settings;
    expected.kind = BLOCK_CORV_RANK;
    expected.StopDate = fund_db.end_date;
    expected.Positions = 5;
    EXPECT_EQ(std::memcmp(&s, &expected, sizeof s), 0);
}

TEST_F(SettingsGrammarTest, EveryHeaderStartsFromTheDefaults) {
    EXPECT_EQ(run_script("[CorvRank]\nPositions = 5\nFund = X\n[CorvRank]\nDelay = 0\n"), "");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].settings.Positions, 5);
    // The first block keeps the default Delay of 1. The second block starts over, with Positions
    // SETTING_NOT_SET and Fund empty.
    EXPECT_EQ(runs[0].settings.Delay, 1);
    EXPECT_EQ(runs[1].settings.Positions, SETTING_NOT_SET);
    EXPECT_STREQ(runs[1].settings.Fund, "");
    EXPECT_EQ(runs[1].settings.Delay, 0);
}

// --- the 51st InitPosition

std::string init_positions(int count) {
    // There is no MMarket line, so a block that passes the InitPosition checks is reported for the
    // missing MMarket.
    std::string text = "[CorvFamilyTrade]\nStartDate = 01/04/16\n";
    for (int i = 0; i < count; ++i) text += "InitPosition = F" + std::to_string(i) + ", 01/05/16\n";
    return text;
}

TEST_F(SettingsGrammarTest, FiftyInitPositionsAreKeptAndAFiftyFirstIsReportedByTheCheck) {
    // Fifty pass the InitPosition checks; the check stops at the first setting missing.
    EXPECT_EQ(run_script(init_positions(50)), kBanner + "MMarket not specified\n");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].settings.InitPositionCount, 50);
    EXPECT_STREQ(runs[0].settings.InitPositions[49].fund, "F49");

    runs.clear();
    // With 51 lines the count stops at 50 and the check returns 1. The InitPosition limit is
    // reported in place of the missing MMarket, and the block still reaches the runner.
    EXPECT_EQ(run_script(init_positions(51)), kBanner + "More than 50 InitPosition lines in one block\n");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].settings.InitPositionCount, 50);
    EXPECT_EQ(runs[0].check, 1);
}

// --- Iterate values

struct IterateCase {
    const char* lines;
    std::vector<Iterate> iterates;  // as the sweep receives them, in order
};

TEST_F(SettingsGrammarTest, IterateValuesAreCollectedInOrderAndBoundToTheirSetting) {
    // Lists keep their texts as written, dates included, and ranges without a step get "1".
    const IterateCase cases[] = {
        {"Positions = Iterate(3, 1, 2)", {{0, ITER_POSITIONS, {"3", "1", "2"}, "", "", ""}}},
        {"Positions = Iterate(1 .. 3)", {{1, ITER_POSITIONS, {}, "1", "3", "1"}}},
        {"HoldMinDays = Iterate(10 .. 30, 10)", {{1, ITER_HOLD_MIN_DAYS, {}, "10", "30", "10"}}},
        {"BuySellLevel = Iterate(0.1 .. 1.0, 0.1)", {{1, ITER_BUY_SELL_LEVEL_FIRST, {}, "0.1", "1.0", "0.1"}}},
        {"StartDate = Iterate(01/04/16 .. 01/15/16)", {{1, ITER_START_DATE, {}, "01/04/16", "01/15/16", "1"}}},
        {"StartDate = Iterate(01/04/16 .. 01/15/16, 5)", {{1, ITER_START_DATE, {}, "01/04/16", "01/15/16", "5"}}},
        {"StartDate = Iterate(1/9/16, 01/11/2016)", {{0, ITER_START_DATE, {"1/9/16", "01/11/2016"}, "", "", ""}}},
        {"Signal = Iterate(SigA, 12, SigB)", {{0, ITER_SIGNAL, {"SigA", "12", "SigB"}, "", "", ""}}},
        // The two values of a line: either, or both, the first the outer level.
        {"CorvFilter = Iterate(5, 10), 20", {{0, ITER_CORV_FILTER_FIRST, {"5", "10"}, "", "", ""}}},
        {"CorvFilter = 5, Iterate(10 .. 30, 10)", {{1, ITER_CORV_FILTER_SECOND, {}, "10", "30", "10"}}},
        {"CorvFilter = Iterate(1, 2), Iterate(3, 4)",
         {{0, ITER_CORV_FILTER_FIRST, {"1", "2"}, "", "", ""}, {0, ITER_CORV_FILTER_SECOND, {"3", "4"}, "", "", ""}}},
        {"Combine = Iterate(1, 2), Iterate(3 .. 4)",
         {{0, ITER_COMBINE_FIRST, {"1", "2"}, "", "", ""}, {1, ITER_COMBINE_SECOND, {}, "3", "4", "1"}}},
        {"BuySellLevel = 70, Iterate(20, 30)", {{0, ITER_BUY_SELL_LEVEL_SECOND, {"20", "30"}, "", "", ""}}},
        // Lines in their order; every sweepable number key has its row.
        {"SlopeFilter = Iterate(1) SlopeDays = Iterate(2) FilterDays = Iterate(3) LookbackDays = Iterate(4)"
         " BuyMinRank = Iterate(5) HoldMaxRank = Iterate(6) RelativeRankSell = Iterate(0) PenaltyDays = Iterate(7)"
         " Delay = Iterate(0)",
         {{0, ITER_SLOPE_FILTER, {"1"}, "", "", ""},
          {0, ITER_SLOPE_DAYS, {"2"}, "", "", ""},
          {0, ITER_FILTER_DAYS, {"3"}, "", "", ""},
          {0, ITER_LOOKBACK_DAYS, {"4"}, "", "", ""},
          {0, ITER_BUY_MIN_RANK, {"5"}, "", "", ""},
          {0, ITER_HOLD_MAX_RANK, {"6"}, "", "", ""},
          {0, ITER_RELATIVE_RANK_SELL, {"0"}, "", "", ""},
          {0, ITER_PENALTY_DAYS, {"7"}, "", "", ""},
          {0, ITER_DELAY, {"0"}, "", "", ""}}},
    };
    // Each case reads the Iterates seen by the first run, in the order the sweep received them.
    for (const IterateCase& c : cases) {
        SCOPED_TRACE(c.lines);
        runs.clear();
        EXPECT_EQ(run_script(std::string("[CorvRank]\n") + c.lines + "\n"), "");
        ASSERT_FALSE(runs.empty());
        const std::vector<Iterate>& got = runs[0].iterates;
        ASSERT_EQ(got.size(), c.iterates.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].kind, c.iterates[i].kind);
            EXPECT_EQ(got[i].field, c.iterates[i].field);
            EXPECT_EQ(got[i].values, c.iterates[i].values);
            EXPECT_EQ(got[i].from, c.iterates[i].from);
            EXPECT_EQ(got[i].to, c.iterates[i].to);
            EXPECT_EQ(got[i].step, c.iterates[i].step);
        }
        // The sweep ends with the block: nothing waits for the next one.
        EXPECT_TRUE(iterator_list.empty());
        EXPECT_EQ(pending_iterator, nullptr);
    }
}

TEST_F(SettingsGrammarTest, SweptAndPlainValuesOfOneLineRunEveryCombination) {
    EXPECT_EQ(run_script("[CorvRank]\nCorvFilter = Iterate(1, 2), Iterate(3 .. 4)\nPositions = 7\n"), "");
    // Two swept values give 2 × 2 = 4 runs, with the first value as the outer level: (1, 3), (1,
    // 4), (2, 3), (2, 4). Positions is 7 in each run.
    ASSERT_EQ(runs.size(), 4u);
    const float expected[4][2] = {{1, 3}, {1, 4}, {2, 3}, {2, 4}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(runs[i].settings.CorvFilter[0], expected[i][0]) << i;
        EXPECT_EQ(runs[i].settings.CorvFilter[1], expected[i][1]) << i;
        EXPECT_EQ(runs[i].settings.Positions, 7) << i;
    }
    // The summary has one column per swept value and averages the gains 1 to 4 into 2.5.
    EXPECT_EQ(summary(),
              "AnnGain  MaxDD  FastF  SlowF\r\n"
              "-------  -----  -----  -----\r\n"
              "    1.0   0.50    1.0    3.0\r\n"
              "    2.0   0.50    1.0    4.0\r\n"
              "    3.0   0.50    2.0    3.0\r\n"
              "    4.0   0.50    2.0    4.0\r\n"
              "\r\n"
              "    2.5   0.50  <--Averages\r\n");
}

TEST_F(SettingsGrammarTest, FirstValueSweptSecondPlain) {
    EXPECT_EQ(run_script("[CorvRank]\nCorvFilter = Iterate(5, 10), 20\n"), "");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].settings.CorvFilter[0], 5.0f);
    EXPECT_EQ(runs[1].settings.CorvFilter[0], 10.0f);
    EXPECT_EQ(runs[1].settings.CorvFilter[1], 20.0f);
}

TEST_F(SettingsGrammarTest, SweptPercentRankKeepsItsMark) {
    // The % after the Iterate list marks the swept values as percents.
    EXPECT_EQ(run_script("[CorvRank]\nBuyMinRank = Iterate(5, 10)%\n"), "");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].settings.BuyMinRank, 10.0f);
    EXPECT_EQ(runs[1].settings.BuyMinRankPercent, 1);
}

TEST_F(SettingsGrammarTest, DateRangeStepsMarketDaysAndSignalListSweepsNames) {
    // Three start dates by two signals give six runs, with the signal swept inside the date. The
    // step of 2 counts market days, so Friday 01/08 is followed by Tuesday 01/12.
    EXPECT_EQ(run_script("[CorvRank]\nStartDate = Iterate(01/09/16 .. 01/15/16, 2)\nSignal = Iterate(SigA, 12)\n"), "");
    // From the market day before the Saturday 01/09: 01/08, 01/12, 01/14.
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(runs[0].settings.StartDate, date("01/08/16"));
    EXPECT_STREQ(runs[0].settings.Signal, "SigA");
    EXPECT_STREQ(runs[1].settings.Signal, "12");
    EXPECT_EQ(runs[2].settings.StartDate, date("01/12/16"));
    EXPECT_EQ(runs[4].settings.StartDate, date("01/14/16"));
    // The gains 1 to 6 average 3.5.
    EXPECT_EQ(summary(),
              "AnnGain  MaxDD  StartDate    Signal\r\n"
              "-------  -----  ---------  --------\r\n"
              "    1.0   0.50   01/08/16      SigA\r\n"
              "    2.0   0.50   01/08/16        12\r\n"
              "    3.0   0.50   01/12/16      SigA\r\n"
              "    4.0   0.50   01/12/16        12\r\n"
              "    5.0   0.50   01/14/16      SigA\r\n"
              "    6.0   0.50   01/14/16        12\r\n"
              "\r\n"
              "    3.5   0.50  <--Averages\r\n");
}

TEST_F(SettingsGrammarTest, SyntaxErrorLeavesNoIterateForTheNextFile) {
    // The error stops the file inside a second Iterate of the line.
    EXPECT_EQ(run_script("[CorvRank]\nPositions = Iterate(1, 2)\nCorvFilter = Iterate(1, 2), Iterate(3, x)\n"),
              kBanner + "parse error, line 3, input 'x'\n");
    EXPECT_TRUE(runs.empty());
    // The Iterates already read for Positions and for the first CorvFilter value are dropped along
    // with the file.
    EXPECT_TRUE(iterator_list.empty());
    EXPECT_EQ(pending_iterator, nullptr);
    EXPECT_EQ(run_script("[CorvRank]\nPositions = 4\n", "t.ost"), "");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].iterates.empty());
    // access returns -1 because the second file's single plain run wrote no summary file.
    EXPECT_EQ(::access((work_ + "/ostrel.sum").c_str(), F_OK), -1);
}

// --- the parser's stack

std::string positions_lines(int count) {
    std::string text = "[CorvRank]\n";
    for (int i = 0; i < count; ++i) text += "Positions = 5\n";
    return text;
}

// 9995 lines of one setting still parse into a single run.
TEST_F(SettingsGrammarTest, StackHoldsNineThousandNineHundredNinetyFiveSettings) {
    EXPECT_EQ(run_script(positions_lines(9995)), "");
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(SettingsGrammarTest, StackOverflowsAtTheLastOfNineThousandNineHundredNinetySix) {
    EXPECT_EQ(run_script(positions_lines(9996)), kBanner + "parser stack overflow, line 9997, input '5'\n");
    EXPECT_TRUE(runs.empty());
}

// --- portfolio statements

struct Filed {
    // type 0 marks a Buy or CashIn and 1 a Sell or CashOut. day is the market day's index in the
    // calendar.
    int32_t type;
    std::string fund;
    int32_t day;
    float per_share, shares, total;
};

std::vector<Filed> filed(const TransactionList& list) {
    std::vector<Filed> out;
    // Copies the compared fields out of each transaction, in list order.
    for (const auto& t : list) out.push_back({t->type, t->fund, t->day, t->PerShare, t->Shares, t->Total});
    return out;
}

void expect_filed(const TransactionList& list, const std::vector<Filed>& expected) {
    std::vector<Filed> got = filed(list);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].type, expected[i].type);
        EXPECT_EQ(got[i].fund, expected[i].fund);
        EXPECT_EQ(got[i].day, expected[i].day);
        EXPECT_EQ(got[i].per_share, expected[i].per_share);
        EXPECT_EQ(got[i].shares, expected[i].shares);
        EXPECT_EQ(got[i].total, expected[i].total);
    }
}

TEST_F(SettingsGrammarTest, StatementsAreRecordedWithTheirAmountsAndMarketDays) {
    EXPECT_EQ(run_script("[CorvRank]\n"
                         "Buy = FUNDAB, 01/05/16, Shares = 10, PerShare = 12.5\n"
                         "Buy = AAA, 01/06/16\n"
                         "Sell = AAA, 01/09/16, PerShare = 3, Total = 40\n"
                         "Buy = BBB, 01/07/16, Total = 100, Shares = 2\n"
                         "Sell = BBB, 01/08/16, Shares = 1, Total = 9\n"
                         "Buy = CCC, 12/31/15, PerShare = 4, Shares = 6\n"
                         "Sell = CCC, 02/01/16, Total = 7, PerShare = 8\n"
                         "CashIn = 1000, 01/05/16\n"
                         "CashOut = 250.5, 01/06/16\n"),
              "");
    // The block still runs; the statements are not settings.
    ASSERT_EQ(runs.size(), 1u);
    // The list runs by market day: Monday 01/04 is day 0, so 01/05 is 1, 01/06 is 2 and Friday
    // 01/08 is 4. A statement written with no amount keeps zeros, and when Shares and Total are
    // both written, both are kept.
    expect_filed(transactions, {
                                   {0, "CCC", 0, 4, 6, 0},       // before the calendar: its first day
                                   {0, "FUNDA", 1, 12.5f, 10, 0},
                                   {0, "AAA", 2, 0, 0, 0},
                                   {0, "BBB", 3, 0, 2, 100},
                                   {1, "BBB", 4, 0, 1, 9},       // Sells with a quantity: the last written first
                                   {1, "AAA", 4, 3, 0, 40},      // a Saturday: the Friday before
                                   {1, "CCC", 9, 8, 0, 7},       // after the calendar: its last day
                               });
    // Cash movements are filed under FDRXX with the amount as Total.
    expect_filed(cash_transactions, {{0, "FDRXX", 1, 0, 0, 1000}, {1, "FDRXX", 2, 0, 0, 250.5f}});
}

TEST_F(SettingsGrammarTest, StatementsCollectAcrossBlocksAndFilesUntilAPortfolioReplaysThem) {
    // The list spans both blocks and both files. Day 1 holds the Sell without a quantity first,
    // then CCC, BBB and AAA, each with a Total, the last written first.
    EXPECT_EQ(run_script("[CorvRank]\nBuy = AAA, 01/05/16, Total = 1\n"
                         "[CorvRank]\nBuy = BBB, 01/05/16, Total = 2\n"),
              "");
    EXPECT_EQ(run_script("[CorvRank]\nBuy = CCC, 01/05/16, Total = 3\nBuy = DDD, 01/06/16, Total = 4\n"
                         "Sell = EEE, 01/05/16 Buy = FFF,",
                         "t.ost"),
              kBanner + "parse error, line 4, input ''\n");
    // The file abandoned by its error keeps what it recorded before; the
    // statement being read is dropped.
    expect_filed(transactions, {
                                   {1, "EEE", 1, 0, 0, 0},
                                   {0, "CCC", 1, 0, 0, 3},
                                   {0, "BBB", 1, 0, 0, 2},
                                   {0, "AAA", 1, 0, 0, 1},
                                   {0, "DDD", 2, 0, 0, 4},
                               });
    EXPECT_EQ(pending_transaction, nullptr);
}

TEST_F(SettingsGrammarTest, StatementsWithinADayRunInTheirFilingOrder) {
    struct Statement {
        bool sell;
        const char* fund;
        float shares, total;
    };
    // written is the filing order, and executed is the order the list holds for that one day.
    struct Case {
        const char* what;
        std::vector<Statement> written;
        std::vector<std::string> executed;
    } cases[] = {
        {"a Sell with Shares goes before a Buy with Total written first", {{false, "B", 0, 5}, {true, "S", 1, 0}},
         {"S", "B"}},
        {"Buys with a quantity: the one written last first", {{false, "B1", 0, 5}, {false, "B2", 2, 0}},
         {"B2", "B1"}},
        {"Buys without a quantity: in written order, after every other",
         {{false, "N1", 0, 0}, {false, "B1", 1, 0}, {false, "N2", 0, 0}, {true, "S1", 0, 0}},
         {"S1", "B1", "N1", "N2"}},
        {"Sells with a quantity: the one written last first", {{true, "S1", 1, 0}, {true, "S2", 0, 1}},
         {"S2", "S1"}},
        {"a Sell without a quantity after a Sell with Shares, whichever first, before a Buy",
         {{false, "B1", 0, 5}, {true, "X1", 0, 0}, {true, "S1", 3, 0}, {true, "X2", 0, 0}},
         {"S1", "X1", "X2", "B1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so the order holds only that case's statements.
        discard_transactions();
        for (const Statement& s : c.written) {
            begin_transaction();
            // After the move, the pointer is not used again until the next begin_transaction makes
            // a new one.
            pending_transaction->Shares = s.shares;
            pending_transaction->Total = s.total;
            if (s.sell)
                portfolio_sell_statement(s.fund, "01/06/16", std::move(pending_transaction));
            else
                portfolio_buy_statement(s.fund, "01/06/16", std::move(pending_transaction));
        }
        std::vector<std::string> order;
        // The funds in the list's order, compared with the order the case names.
        for (const auto& t : transactions) order.push_back(t->fund);
        EXPECT_EQ(order, c.executed);
    }
}

TEST_F(SettingsGrammarTest, SharesZeroWithPerShareIsABuyWithoutAQuantity) {
    EXPECT_EQ(run_script("[CorvRank]\nBuy = NOQ, 01/06/16, Shares = 0, PerShare = 12\n"
                         "Buy = QTY, 01/06/16, Shares = 1\n"),
              "");
    // Shares = 0 counts as no quantity even with a PerShare, so NOQ comes after QTY even though it
    // was written first.
    expect_filed(transactions, {{0, "QTY", 2, 0, 1, 0}, {0, "NOQ", 2, 12, 0, 0}});
}

TEST_F(SettingsGrammarTest, CashMovementsDepositsFirstEachLastFiledFirst) {
    portfolio_cash_out("500", "01/06/16");
    portfolio_cash_in("1000", "01/06/16");
    portfolio_cash_out("600", "01/06/16");
    portfolio_cash_in("2000", "01/06/16");
    portfolio_cash_in("5", "01/05/16");
    queue_cash_deposit(7.0f, 9);
    queue_cash_withdrawal(8.0f, 2);
    std::vector<float> amounts;
    for (const auto& t : cash_transactions) amounts.push_back(t->Total);
    // 01/05 is day 1 and 01/06 is day 2. Within a day, deposits come before withdrawals, each kind
    // with the last filed first. The queued withdrawal of 8 is filed last on day 2, so it leads
    // that day's withdrawals, and the deposit of 7 on day 9 comes last.
    EXPECT_EQ(amounts, (std::vector<float>{5, 2000, 1000, 8, 600, 500, 7}));
}

TEST_F(SettingsGrammarTest, StatementsBeyondAShortenedHistoryAreDropped) {
    // Five market days remain, 01/04 to 01/08, numbered 0 to 4. Statements landing later are
    // dropped, 01/11 and 01/12 included, while Sunday 01/10 moves back to day 4. TearDown restores
    // the day count and end date.
    fund_db.SetEndDate("01/08/16");  // -d: five market days remain
    ASSERT_EQ(fund_db.ndays, 5);
    EXPECT_EQ(run_script("[CorvRank]\n"
                         "Buy = IN, 01/08/16, Total = 1\n"
                         "Buy = HOL, 01/10/16, Total = 1\n"   // Sunday: Friday 01/08, kept
                         "Buy = OUT, 01/11/16, Total = 1\n"
                         "Sell = LATE, 06/01/16\n"           // after the calendar: its last day, dropped
                         "CashIn = 10, 01/08/16 CashIn = 20, 01/11/16 CashOut = 30, 01/12/16\n"),
              "");
    // HOL and IN both carry a Total, so the one written last comes first.
    expect_filed(transactions, {{0, "HOL", 4, 0, 0, 1}, {0, "IN", 4, 0, 0, 1}});
    expect_filed(cash_transactions, {{0, "FDRXX", 4, 0, 0, 10}});
    queue_cash_deposit(1.0f, 5);  // the ledger's amounts obey the same limit
    // Day 5 lies past the last kept day, 4, so nothing is added.
    EXPECT_EQ(cash_transactions.size(), 1u);
}

}  // namespace
