/*
 * Tests the Iterate sweep and the block dispatch behind it. The parser calls begin_iterate, then
 * AddValue or the SetRange calls, then add_iterate_param; together these build Iterators in
 * iterator_list. run_iterations then runs the block once per combination of values, with the first
 * Iterate outermost. For each run it writes a line to ostrel.sum with CR LF endings, then a blank
 * line and the averages. Each test puts a recording runner in place of the [CorvPairTrade] runner.
 * This runner stores what block_settings held in each run and hands back canned results, so the
 * tests can check the values set, the label formats, when lines reach the file, and how refused
 * ranges and failed writes are reported. The last tests check that run_block copies
 * PellCompatibility and picks the runner for the block kind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "blocks/block_settings.h"
#include "blocks/indicator_pairs.h"
#include "blocks/signal_pair_trade.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "sweep/block_dispatch.h"
#include "sweep/iterate.h"
#include "tests/support/capture.h"
#include "tests/support/exit_capture.h"
#include "tests/support/test_drive.h"
#include "tests/support/testdb.h"

namespace {

// Printed before each error message checked in these tests.
const std::string kBanner = "\n***********************\n";

// What the test runner saw of block_settings in one run.
struct Seen {
    // The settings copied in each run, so a test can see which swept value reached block_settings.
    int32_t positions, hold_min_days, start_date, delay;
    float level, corv_first;
    std::string signal;
};

// A runner is a plain function with a fixed signature and carries no data of its own, so what it
// records lives in these globals; SetUp clears them for each test.
std::vector<Seen> seen;
std::vector<RunResult> results;  // handed back run by run; none once used up

void recording_runner(RunResult& result, cache::SweepCache*) {
    const BlockSettings& s = block_settings;
    seen.push_back({s.Positions, s.HoldMinDays, s.StartDate, s.Delay, s.BuySellLevel[0], s.CorvFilter[0], s.Signal});
    // Run n gets results[n - 1] while the list lasts. Later runs leave result as run_iterations
    // passed it, which the summaries show as 0.0 and 0.00.
    if (seen.size() <= results.size()) result = results[seen.size() - 1];
}

// Like a family-trade runner: hands back nothing when the settings check fails.
void checking_runner(RunResult& result, cache::SweepCache*) {
    recording_runner(result, nullptr);
    // Clearing the result after a failed check makes that run count as zero gain and zero drawdown
    // in the averages.
    if (validate_block_settings(block_settings) != 0) result = RunResult{};
}

std::string read_file(const std::string& path) {
    // Binary mode keeps the CR LF bytes as written, so the text can be compared exactly with
    // crlf() output.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text with each "\n" written as CR LF, as the summary file holds it.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The parser's calls for Key = Iterate(v, v, ...) and Key = Iterate(a .. b[, step]).
void iterate_list(IterField field, const std::vector<std::string>& values) {
    // begin_iterate creates pending_iterator. add_iterate_param binds it to the field, moves it
    // into iterator_list and leaves pending_iterator null.
    begin_iterate();
    for (const std::string& v : values) pending_iterator->AddValue(v);
    add_iterate_param(field);
}
// The default step "1" is what IterateCollection finds stored for a range written without a step.
void iterate_range(IterField field, const char* from, const char* to, const char* step = "1") {
    begin_iterate();
    pending_iterator->SetRangeFrom(from);
    pending_iterator->SetRangeTo(to);
    pending_iterator->SetRangeStep(step);
    add_iterate_param(field);
}

// A database of 2400 weekdays from 08/01/88 (to 04/15/97); each test runs in
// an empty working folder with the recording runner behind [CorvPairTrade].
class IterateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        drive_ = new testdb::TestDrive();
        // One fund over 2400 weekdays covers the 1995 dates used by the StartDate sweeps, so each
        // date lands on the calendar.
        drive_->Build("calendar 08/01/88 2400\ntable qmf61.dat\nfund AAAAA\nprices 10\n");
        testdb::StdoutCapture out;
        ASSERT_EQ(fund_db.Open(), 0);
        // The database must open without printing anything.
        ASSERT_EQ(out.Text(), "");
    }
    static void TearDownTestSuite() {
        fund_db.Close();
        delete drive_;
        drive_ = nullptr;
    }

    void SetUp() override {
        // The counter gives each test its own folder, so an ostrel.sum left by an earlier test is
        // never seen.
        static int count = 0;
        work_ = drive_->path("work" + std::to_string(++count));
        folder_ = std::make_unique<testdb::WorkingFolder>(work_);
        seen.clear();
        results.clear();
        // iterator_list and pending_iterator are globals, so Iterates left by an earlier test,
        // including one that failed midway, are dropped here.
        discard_pending_iterators();
        reset_block_settings(BLOCK_CORV_PAIR_TRADE);
        // The real runner is kept so TearDown can put it back; EveryBlockKindHasItsRunner checks
        // that it is run_corv_pair_trade.
        old_runner_ = set_block_runner(BLOCK_CORV_PAIR_TRADE, recording_runner);
    }
    void TearDown() override {
        set_block_runner(BLOCK_CORV_PAIR_TRADE, old_runner_);
        discard_pending_iterators();
        folder_.reset();
    }

    // Runs the finished block as the parser does; what it printed.
    static std::string run() {
        testdb::StdoutCapture out;
        // Captures stdout so the tests can compare the error messages a sweep prints.
        run_iterations(0);
        return out.Text();
    }
    std::string summary() const { return read_file(work_ + "/ostrel.sum"); }
    // access with F_OK tells whether a file exists at all, whether readable or not.
    bool summary_exists() const { return ::access((work_ + "/ostrel.sum").c_str(), F_OK) == 0; }

    // Not owned by a static smart pointer: a death test's child ends through
    // exit(), and must not remove the drive on its way out.
    static testdb::TestDrive* drive_;
    std::string work_;
    std::unique_ptr<testdb::WorkingFolder> folder_;
    BlockRunner old_runner_ = nullptr;
};

testdb::TestDrive* IterateTest::drive_ = nullptr;

TEST_F(IterateTest, ListWritesOneLinePerValueAndTheAverages) {
    iterate_list(ITER_POSITIONS, {"1", "2", "3"});
    // The first two values of each RunResult fill the AnnGain and MaxDD columns of its line.
    results = {{12.34f, 5.678f, 0}, {-3.0f, 10.0f, 0}, {100.05f, 0.5f, 0}};
    EXPECT_EQ(run(), "");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].positions, 1);
    EXPECT_EQ(seen[2].positions, 3);
    // Gains print with one decimal and drawdowns with two. The averages are (12.34 - 3 + 100.05) /
    // 3 = 36.46, shown as 36.5, and (5.678 + 10 + 0.5) / 3 = 5.393, shown as 5.39.
    EXPECT_EQ(summary(), crlf("AnnGain  MaxDD  Positns\n"
                              "-------  -----  -------\n"
                              "   12.3   5.68        1\n"
                              "   -3.0  10.00        2\n"
                              "  100.1   0.50        3\n"
                              "\n"
                              "   36.5   5.39  <--Averages\n"));
    // After a sweep the collected Iterates are gone, so the next block starts with none.
    EXPECT_TRUE(iterator_list.empty());
    EXPECT_EQ(pending_iterator, nullptr);
}

TEST_F(IterateTest, IntegerRangeDefaultStepAndRangeWithStep) {
    // A range includes both ends, so 2 .. 4 gives 2, 3 and 4.
    iterate_range(ITER_DELAY, "2", "4");
    run();
    EXPECT_EQ(summary(), crlf("AnnGain  MaxDD  Delay\n"
                              "-------  -----  -----\n"
                              "    0.0   0.00      2\n"
                              "    0.0   0.00      3\n"
                              "    0.0   0.00      4\n"
                              "\n"
                              "    0.0   0.00  <--Averages\n"));
    seen.clear();
    // An integer setting reads its texts' leading digits: 10.7 .. 30 step 10.9 is 10 .. 30 step 10.
    iterate_range(ITER_HOLD_MIN_DAYS, "10.7", "35", "10.9");
    run();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].hold_min_days, 10);
    EXPECT_EQ(seen[1].hold_min_days, 20);
    EXPECT_EQ(seen[2].hold_min_days, 30);
    // The HoldMinDays title, HldMinDays, is ten characters wide, and its values are right-aligned
    // under it.
    EXPECT_NE(summary().find("HldMinDays\r\n-------  -----  ----------\r\n    0.0   0.00          10\r\n"),
              std::string::npos)
        << summary();
}

TEST_F(IterateTest, TwoIteratesRunEveryCombinationFirstOutermost) {
    iterate_list(ITER_POSITIONS, {"1", "2", "3"});
    iterate_range(ITER_HOLD_MIN_DAYS, "10", "30", "10");
    // Run i returns gain i and drawdown i / 4, so the averages are 36 / 9 = 4.0 and 9 / 9 = 1.00.
    for (int i = 0; i < 9; ++i) results.push_back({static_cast<float>(i), static_cast<float>(i) / 4, 0});
    run();
    ASSERT_EQ(seen.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        // The first Iterate changes slowest: run 4 has Positions 4 / 3 + 1 = 2 and HoldMinDays (4
        // % 3 + 1) * 10 = 20.
        EXPECT_EQ(seen[i].positions, static_cast<int32_t>(i / 3 + 1)) << i;
        EXPECT_EQ(seen[i].hold_min_days, static_cast<int32_t>((i % 3 + 1) * 10)) << i;
    }
    EXPECT_EQ(summary(), crlf("AnnGain  MaxDD  Positns  HldMinDays\n"
                              "-------  -----  -------  ----------\n"
                              "    0.0   0.00        1          10\n"
                              "    1.0   0.25        1          20\n"
                              "    2.0   0.50        1          30\n"
                              "    3.0   0.75        2          10\n"
                              "    4.0   1.00        2          20\n"
                              "    5.0   1.25        2          30\n"
                              "    6.0   1.50        3          10\n"
                              "    7.0   1.75        3          20\n"
                              "    8.0   2.00        3          30\n"
                              "\n"
                              "    4.0   1.00  <--Averages\n"));
}

TEST_F(IterateTest, FloatRangesAccumulateInFloat) {
    struct Case {
        const char *from, *to, *step;
        size_t runs;
        const char* last_label;
    };
    // 0.1 added nine times in float lies above 1.0, so 1.0 is not reached.
    const Case cases[] = {{"0.1", "1.0", "0.1", 9, "  0.90"}, {"1", "2", "0.1", 10, "  1.90"}, {"1", "2", "0.5", 3, "  2.00"}};
    // Three cases: 0.1 to 1.0 stops after 0.9 because of float drift; 1 to 2 by 0.1 also misses
    // 2.0 and ends at 1.90; 1 to 2 by 0.5 is exact, 1.0, 1.5, 2.0.
    for (const Case& c : cases) {
        seen.clear();
        iterate_range(ITER_BUY_SELL_LEVEL_FIRST, c.from, c.to, c.step);
        run();
        ASSERT_EQ(seen.size(), c.runs) << c.from;
        float expected = std::strtof(c.from, nullptr);
        const float step = std::strtof(c.step, nullptr);
        for (const Seen& s : seen) {
            EXPECT_EQ(s.level, expected) << c.from;
            // The expected value is summed in float the same way the sweep sums it, so exact
            // equality holds even where the sums drift.
            expected = expected + step;
        }
        std::string text = summary();
        // The last run's label comes right before the blank line that separates the runs from the
        // averages.
        std::string last_line = std::string("    0.0   0.00  ") + c.last_label + "\r\n\r\n";
        EXPECT_NE(text.find(last_line), std::string::npos) << text;
    }
}

TEST_F(IterateTest, DateRangeStepsMarketDaysAndDateListKeepsDates) {
    // 01/01/95 is a Sunday: the range starts on Friday 12/30/94, five market days a step.
    iterate_range(ITER_START_DATE, "1/1/95", "2/1/95", "5");
    run();
    ASSERT_EQ(seen.size(), 5u);
    const char* dates[] = {"12/30/94", "01/06/95", "01/13/95", "01/20/95", "01/27/95"};
    // Each step adds five market days, a calendar week here, since every date falls on a Friday.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(seen[i].start_date, parse_date(dates[i])) << i;
    EXPECT_EQ(summary(), crlf("AnnGain  MaxDD  StartDate\n"
                              "-------  -----  ---------\n"
                              "    0.0   0.00   12/30/94\n"
                              "    0.0   0.00   01/06/95\n"
                              "    0.0   0.00   01/13/95\n"
                              "    0.0   0.00   01/20/95\n"
                              "    0.0   0.00   01/27/95\n"
                              "\n"
                              "    0.0   0.00  <--Averages\n"));
    seen.clear();
    // A list stores its dates as written, also one that is no market day.
    iterate_list(ITER_START_DATE, {"1/1/95", "01/02/1995"});
    run();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].start_date, parse_date("01/01/95"));
    EXPECT_EQ(seen[1].start_date, parse_date("01/02/95"));
    // The second date is stored as written, 01/02/1995, and still prints in the two-digit year
    // form.
    EXPECT_NE(summary().find("   01/01/95\r\n    0.0   0.00   01/02/95\r\n"), std::string::npos) << summary();
}

TEST_F(IterateTest, SignalListLabelsRightAlignedAndLongNamesWhole) {
    iterate_list(ITER_SIGNAL, {"A", "T76", "AVeryLongSignalName17"});
    run();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].signal, "A");
    EXPECT_EQ(seen[2].signal, "AVeryLongSignalName17");
    // Signal labels are right-aligned to the eight-character title. A longer name is printed whole
    // and runs past its column rather than being cut.
    EXPECT_EQ(summary(), crlf("AnnGain  MaxDD    Signal\n"
                              "-------  -----  --------\n"
                              "    0.0   0.00         A\n"
                              "    0.0   0.00       T76\n"
                              "    0.0   0.00  AVeryLongSignalName17\n"
                              "\n"
                              "    0.0   0.00  <--Averages\n"));
}

TEST_F(IterateTest, HeaderHasTitlesAndDashesOfEachIterate) {
    iterate_list(ITER_SLOPE_FILTER, {"20"});
    iterate_list(ITER_CORV_FILTER_FIRST, {"5.25"});
    iterate_list(ITER_CORV_FILTER_SECOND, {"40"});
    results = {{1.0f, 2.0f, 0}};
    run();
    ASSERT_EQ(seen.size(), 1u);
    // FastF and SlowF are the two CorvFilter values. 5.25 prints as 5.2 with one decimal, and the
    // whole number 40 prints as 40.0.
    EXPECT_EQ(seen[0].corv_first, 5.25f);
    EXPECT_EQ(summary(), crlf("AnnGain  MaxDD  SlopeF  FastF  SlowF\n"
                              "-------  -----  ------  -----  -----\n"
                              "    1.0   2.00      20    5.2   40.0\n"
                              "\n"
                              "    1.0   2.00  <--Averages\n"));
}

TEST_F(IterateTest, EveryRowHasItsTitleAsWideAsItsLabel) {
    // There is one row per IterField, and each row's field equals its index, so iter_params[field]
    // finds the row for a field.
    ASSERT_EQ(sizeof iter_params / sizeof iter_params[0], 19u);
    for (int i = 0; i < ITER_FIELD_COUNT; ++i) {
        const IterParam& p = iter_params[i];
        EXPECT_EQ(p.field, i);
        char label[64];
        if (p.type == ITER_INTEGER)
            std::snprintf(label, sizeof label, p.format, 1);
        else if (p.type == ITER_FLOAT)
            std::snprintf(label, sizeof label, p.format, 1.0);
        else
            std::snprintf(label, sizeof label, p.format, "01/01/95");
        // Each label has the width of its title, so values line up under their column headers.
        EXPECT_EQ(std::string(label).size(), std::string(p.title).size()) << p.title;
    }
}

TEST_F(IterateTest, FailedSettingsCheckStillWritesItsLineAndCounts) {
    // [CorvFamilyTrade] with Positions 50 and 51: the second fails its check.
    reset_block_settings(BLOCK_CORV_FAMILY_TRADE);
    BlockRunner old = set_block_runner(BLOCK_CORV_FAMILY_TRADE, checking_runner);
    set_text_setting(block_settings.MMarket, "MM");
    set_text_setting(block_settings.Family, "FAM");
    block_settings.CorvFilter[0] = 10.0f;
    block_settings.HoldMinDays = 5;
    block_settings.BuyMinRank = 2.0f;
    block_settings.HoldMaxRank = 4.0f;
    iterate_list(ITER_POSITIONS, {"50", "51"});
    results = {{8.0f, 3.0f, 0}, {99.0f, 99.0f, 0}};
    std::string out = run();
    set_block_runner(BLOCK_CORV_FAMILY_TRADE, old);
    // Only run 51 fails the check and prints its message, yet the runner was called both times.
    // The failed run's line shows zeros, and the averages are (8 + 0) / 2 = 4.0 and (3 + 0) / 2 =
    // 1.50.
    EXPECT_EQ(out, kBanner + "Positions cannot exceed 50\n");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(summary(), crlf("AnnGain  MaxDD  Positns\n"
                              "-------  -----  -------\n"
                              "    8.0   3.00       50\n"
                              "    0.0   0.00       51\n"
                              "\n"
                              "    4.0   1.50  <--Averages\n"));
}

TEST_F(IterateTest, RangeWithoutValuesRunsNothingAndAveragesZero) {
    // A range whose start lies above its end gives no values; the header and zero averages are
    // still written.
    iterate_range(ITER_POSITIONS, "5", "1");
    EXPECT_EQ(run(), "");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(summary(), crlf("AnnGain  MaxDD  Positns\n"
                              "-------  -----  -------\n"
                              "\n"
                              "    0.0   0.00  <--Averages\n"));
}

TEST_F(IterateTest, BlockWithoutIterateRunsOnceAndLeavesSummaryAlone) {
    // A block without Iterate must leave a file from an earlier sweep as it is.
    testdb::write_file(work_ + "/ostrel.sum", std::string("earlier sweep\r\n"));
    block_settings.Positions = 7;
    EXPECT_EQ(run(), "");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].positions, 7);
    EXPECT_EQ(summary(), "earlier sweep\r\n");
}

TEST_F(IterateTest, SummaryReplacesFileOfOtherCase) {
    // The existing upper-case file is overwritten in place, with no second file beside it, and its
    // extra line is gone.
    testdb::write_file(work_ + "/OSTREL.SUM", std::string("earlier sweep\r\nwith more lines\r\n"));
    iterate_list(ITER_DELAY, {"0"});
    run();
    EXPECT_EQ(read_file(work_ + "/OSTREL.SUM"),
              crlf("AnnGain  MaxDD  Delay\n-------  -----  -----\n    0.0   0.00      0\n\n    0.0   0.00  <--Averages\n"));
}

TEST_F(IterateTest, RangesThatWouldNeverEndAreRefused) {
    struct Case {
        IterField field;
        const char *from, *to, *step, *message;
    };
    // Integer and date fields need a whole step above 0, and float fields need a step above 0. A
    // range of 1 to 1e8 with step 1 is refused as too fine for its range. Each message repeats the
    // range as written.
    const Case cases[] = {
        {ITER_POSITIONS, "1", "5", "0", "Iterate(1 .. 5, 0): the step must be a whole number above 0\n"},
        {ITER_HOLD_MIN_DAYS, "1", "5", "0.5", "Iterate(1 .. 5, 0.5): the step must be a whole number above 0\n"},
        {ITER_START_DATE, "1/1/95", "2/1/95", "0", "Iterate(1/1/95 .. 2/1/95, 0): the step must be a whole number above 0\n"},
        {ITER_SLOPE_FILTER, "1", "5", "0", "Iterate(1 .. 5, 0): the step must be above 0\n"},
        {ITER_SLOPE_FILTER, "1", "5", "0.0", "Iterate(1 .. 5, 0.0): the step must be above 0\n"},
        {ITER_FILTER_DAYS, "1", "1e8", "1", "Iterate(1 .. 1e8, 1): the step is too small for the range\n"},
    };
    for (const Case& c : cases) {
        testdb::write_file(work_ + "/ostrel.sum", std::string("earlier sweep\r\n"));
        seen.clear();
        iterate_list(ITER_POSITIONS, {"1", "2"});
        iterate_range(c.field, c.from, c.to, c.step);
        // A refusal happens before any run and before the summary is opened, yet iterator_list is
        // still emptied, so the next block runs normally.
        EXPECT_EQ(run(), kBanner + c.message);
        EXPECT_TRUE(seen.empty()) << c.message;
        EXPECT_EQ(summary(), "earlier sweep\r\n") << c.message;
        EXPECT_TRUE(iterator_list.empty());
    }
    // The next block runs as usual.
    iterate_list(ITER_POSITIONS, {"4"});
    run();
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(IterateTest, MoreThanTenIteratesAreRefused) {
    // Ten Iterates of one value each are accepted and give a single run.
    for (int i = 0; i < 10; ++i) iterate_list(ITER_DELAY, {"1"});
    run();
    EXPECT_EQ(seen.size(), 1u);
    seen.clear();
    for (int i = 0; i < 11; ++i) iterate_list(ITER_DELAY, {"1"});
    EXPECT_EQ(run(), kBanner + "Too many Iterate settings in one block, at most 10\n");
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(iterator_list.empty());
}

TEST_F(IterateTest, IterateCollection) {
    // A second Iterate( replaces one still pending; values keep their order.
    begin_iterate();
    pending_iterator->AddValue("9");
    begin_iterate();
    pending_iterator->AddValue("3");
    pending_iterator->AddValue("1");
    add_iterate_param(ITER_POSITIONS);
    EXPECT_EQ(pending_iterator, nullptr);
    iterate_range(ITER_START_DATE, "1/1/95", "6/30/95");
    ASSERT_EQ(iterator_list.size(), 2u);
    const Iterator& list = *iterator_list[0];
    // kind 0 is a value list and kind 1 is a range; the range keeps its texts unparsed until the
    // sweep.
    EXPECT_EQ(list.kind, 0);
    EXPECT_EQ(list.param, &iter_params[ITER_POSITIONS]);
    EXPECT_EQ(list.values, (std::vector<std::string>{"3", "1"}));
    const Iterator& range = *iterator_list[1];
    EXPECT_EQ(range.kind, 1);
    EXPECT_EQ(range.param->type, ITER_DATE);
    EXPECT_EQ(range.from, "1/1/95");
    EXPECT_EQ(range.to, "6/30/95");
    EXPECT_EQ(range.step, "1");
    // Binding without a pending Iterate does nothing.
    add_iterate_param(ITER_DELAY);
    EXPECT_EQ(iterator_list.size(), 2u);
}

TEST_F(IterateTest, SyntaxErrorDiscardsPendingIterates) {
    iterate_list(ITER_POSITIONS, {"1", "2"});
    begin_iterate();
    pending_iterator->AddValue("5");
    // Discarding clears both the bound Iterates and the pending one.
    discard_pending_iterators();
    EXPECT_TRUE(iterator_list.empty());
    EXPECT_EQ(pending_iterator, nullptr);
    // The next file's block runs once, without a summary.
    run();
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_FALSE(summary_exists());
}

TEST_F(IterateTest, SweptValuesAndCheckDefaultsStayBetweenRuns) {
    // The check fills HoldMinDays 1 in the first run; the second run sees it.
    BlockRunner old = set_block_runner(BLOCK_CORV_PAIR_TRADE, checking_runner);
    set_text_setting(block_settings.Fund, "AAAAA");
    set_text_setting(block_settings.Index, "AAAAA");
    block_settings.HistoryDays = 0;
    iterate_list(ITER_CORV_FILTER_FIRST, {"10", "20"});
    EXPECT_EQ(run(), "");
    set_block_runner(BLOCK_CORV_PAIR_TRADE, old);
    ASSERT_EQ(seen.size(), 2u);
    // A setting filled in by the check stays for the next run. The last swept value also stays in
    // block_settings after the sweep, so CorvFilter[0] is still 20.
    EXPECT_EQ(seen[0].hold_min_days, SETTING_NOT_SET);
    EXPECT_EQ(seen[1].hold_min_days, 1);
    EXPECT_EQ(block_settings.CorvFilter[0], 20.0f);
}

TEST_F(IterateTest, SummaryThatCannotBeCreatedEndsTheProgram) {
    // A directory at the summary's path makes creating the file fail, and the program ends with
    // the message.
    ASSERT_EQ(::mkdir((work_ + "/ostrel.sum").c_str(), 0755), 0);
    iterate_list(ITER_POSITIONS, {"1"});
    EXPECT_FATAL_OUTPUT(kBanner + "Cannopt open ostrel.sum\n", run_iterations(0));
}

// Exits during the second run to stand for a fatal error partway through a sweep.
void failing_second_runner(RunResult& result, cache::SweepCache*) {
    recording_runner(result, nullptr);
    if (seen.size() == 2) {
        std::printf("fatal\n");
        std::exit(1);
    }
    result = {static_cast<float>(seen.size()), 1.0f, 0};
}

TEST_F(IterateTest, FatalErrorInALaterRunKeepsFinishedLines) {
    set_block_runner(BLOCK_CORV_PAIR_TRADE, failing_second_runner);
    iterate_list(ITER_POSITIONS, {"1", "2", "3"});
    EXPECT_FATAL_OUTPUT("fatal\n", run_iterations(0));
    // The first run's line was already in the file before the exit, but the averages never are.
    EXPECT_EQ(summary(), crlf("AnnGain  MaxDD  Positns\n"
                              "-------  -----  -------\n"
                              "    1.0   1.00        1\n"));
}

std::vector<std::string> files_seen;

void file_reading_runner(RunResult& result, cache::SweepCache*) {
    recording_runner(result, nullptr);
    // The relative path works because each test runs inside its own working folder.
    files_seen.push_back(read_file("ostrel.sum"));
}

TEST_F(IterateTest, EachLineIsInTheFileWhenTheNextRunStarts) {
    set_block_runner(BLOCK_CORV_PAIR_TRADE, file_reading_runner);
    files_seen.clear();
    iterate_list(ITER_POSITIONS, {"1", "2"});
    results = {{1.0f, 2.0f, 0}};
    run();
    const std::string header = "AnnGain  MaxDD  Positns\r\n-------  -----  -------\r\n";
    ASSERT_EQ(files_seen.size(), 2u);
    // The header is in the file before the first run starts, and each run's line is there before
    // the next run starts.
    EXPECT_EQ(files_seen[0], header);
    EXPECT_EQ(files_seen[1], header + "    1.0   2.00        1\r\n");
}

TEST_F(IterateTest, FailedWritesAreReportedWhenTheSweepEnds) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // Writes to /dev/full fail with no space left. The sweep still makes both runs and reports the
    // failure once, at its end.
    ASSERT_EQ(::symlink("/dev/full", (work_ + "/ostrel.sum").c_str()), 0);
    iterate_list(ITER_POSITIONS, {"1", "2"});
    std::string out = run();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(out.rfind(kBanner + "Cannot write ostrel.sum, ", 0), 0u) << out;
}

using BlockDispatchTest = IterateTest;

TEST_F(BlockDispatchTest, RunBlockCopiesPellCompatibilityAndCallsTheKindsRunner) {
    block_settings.PellCompatibility = 3;
    fund_db.pell_compatibility = 0;
    // The third value of the RunResult is the drawdown day.
    results = {{1.5f, 2.5f, 7}};
    RunResult result;
    // run_block copies block_settings.PellCompatibility into fund_db before calling the runner for
    // the block's kind.
    run_block(result);
    EXPECT_EQ(fund_db.pell_compatibility, 3);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(result.annual_gain, 1.5f);
    EXPECT_EQ(result.drawdown_day, 7);
    // 275 and kinds outside the table select no runner.
    for (int32_t kind : {275, 0, 259, 279}) {
        reset_block_settings(kind);
        block_settings.PellCompatibility = 0;
        RunResult none;
        run_block(none);
        // A kind without a runner leaves fund_db untouched and the result at zero.
        EXPECT_EQ(fund_db.pell_compatibility, 0);
        EXPECT_EQ(none.annual_gain, 0.0f);
    }
    EXPECT_EQ(seen.size(), 1u);
    // fund_db is global, so its value is restored for the tests that follow.
    fund_db.pell_compatibility = 0;
}

TEST_F(BlockDispatchTest, EveryBlockKindHasItsRunner) {
    // BLOCK_NONE lies inside this span of kinds and has no runner.
    for (int32_t kind = BLOCK_CORV_RANK; kind <= BLOCK_CORV_FAMILY_EVAL; ++kind) {
        if (kind != BLOCK_NONE) {
            EXPECT_NE(block_runner(kind), nullptr) << kind;
        }
    }
    // SetUp stored the runner installed before the recording one, which is the real
    // [CorvPairTrade] runner.
    EXPECT_EQ(old_runner_, &run_corv_pair_trade);
    EXPECT_EQ(block_runner(BLOCK_SIGNAL_PAIR_TRADE), &run_signal_pair_trade);
    EXPECT_EQ(block_runner(BLOCK_BBAND_TRADE), &run_bband_trade);
    EXPECT_EQ(block_runner(BLOCK_RSI_TRADE), &run_rsi_trade);
    EXPECT_EQ(block_runner(BLOCK_LINEAR_REG_TRADE), &run_linear_reg_trade);
}

}  // namespace
