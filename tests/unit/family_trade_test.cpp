// The family-trade runner on small databases: the holding-time test with its
// week-end flag, the result handed to the sweep, a saved script family that
// gains the money-market member once, and the runs that end the program.
#include "family/family_trade.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstring>
#include <string>

#include "blocks/block_settings.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "db/fund_family.h"
#include "platform/fatal.h"
#include "tests/support/capture.h"
#include "tests/support/test_drive.h"
#include "values/expr.h"

namespace {

// Eight market days from Monday 01/04/2016.  AAA first moves on Wednesday
// 01/06 and leads that day; BBB first moves on Thursday 01/07 and leads from
// then on, so AAA, bought on Thursday, is second from Thursday on.
const char* const kDatabase =
    "calendar 01/04/2016 8\n"
    "table qmf61.dat\n"
    "fund AAA\n"
    "prices 10 10 11 11.1 11.2 11.3 11.4 11.5\n"
    "fund BBB\n"
    "prices 10 10 10 10.5 11 11.5 12 12.5\n"
    "fund MMF\n"
    "prices 1.00*8\n"
    "family userdef AB AAA BBB\n";

class FamilyTrade : public testing::Test {
protected:
    void SetUp() override {
        drive_.Build(kDatabase);
        ASSERT_EQ(fund_db.Open(), 0);
        saved_families.clear();
    }
    void TearDown() override {
        saved_families.clear();
        fund_db.Close();
    }

    // One position over the whole calendar, sold when it is not the leader.
    BlockSettings& Settings(int32_t kind, int32_t hold_min_days) {
        reset_block_settings(kind);
        BlockSettings& s = block_settings;
        set_text_setting(s.Family, "AB");
        set_text_setting(s.MMarket, "mmf");
        s.CorvFilter[0] = s.CorvFilter[1] = 1.0f;
        s.StartDate = parse_date("01/04/16");
        s.Positions = 1;
        s.BuyMinRank = 1.0f;
        s.HoldMaxRank = 1.0f;
        s.HoldMinDays = hold_min_days;
        return s;
    }

    std::string Run(BlockSettings& s, RunResult& result) {
        testdb::StdoutCapture out;
        trade(s, result);
        return out.Text();
    }

    testdb::TestDrive drive_;
};

// AAA is entered on Thursday.  HoldMinDays 1 lets the sale be decided that
// same day (0 days plus the flag 1) and executed on Friday; with HoldMinDays 2
// Thursday counts 1, and Friday counts 1 day plus the flag 3, so the sale is
// decided on Friday and executed on Monday.  With HoldMinDays 5 Friday counts
// 4 and Monday 5.
TEST_F(FamilyTrade, HoldingTimeCountsTheWeekEndFlagOfTheDay) {
    struct Case {
        int32_t hold_min_days;
        const char* sale;
    };
    const Case cases[] = {
        {1, "  1    AAA  01/07/16  01/08/16     1     2     1"},
        {2, "  1    AAA  01/07/16  01/11/16     4     2     1"},
        {4, "  1    AAA  01/07/16  01/11/16     4     2     1"},
        {5, "  1    AAA  01/07/16  01/12/16     5     2     1"},
    };
    for (const Case& c : cases) {
        RunResult result;
        std::string out = Run(Settings(BLOCK_CORV_FAMILY_TRADE, c.hold_min_days), result);
        EXPECT_THAT(out, testing::HasSubstr(std::string("\n") + c.sale)) << "HoldMinDays " << c.hold_min_days;
    }
}

TEST_F(FamilyTrade, HandsItsGainDrawdownAndDayToTheSweep) {
    RunResult result;
    result.annual_gain = 1234.0f;
    std::string out = Run(Settings(BLOCK_CORV_FAMILY_TRADE, 1), result);
    EXPECT_NE(result.annual_gain, 1234.0f);
    // The summary line shows what the result holds.
    char line[96];
    std::snprintf(line, sizeof line, ", AnnRet %5.1f%%, Mdd %4.1f%% on %s\n\n\n",
                  static_cast<double>(result.annual_gain), static_cast<double>(result.max_drawdown),
                  format_date_short(fund_db.dates[result.drawdown_day]).c_str());
    EXPECT_THAT(out, testing::EndsWith(line));
    // MMF joined the family after its two members.
    EXPECT_EQ(block_settings.MMarketMember, 2);
    EXPECT_STREQ(block_settings.MMarket, "MMF");
}

TEST_F(FamilyTrade, WritesNoResultWhenTheCheckFailsOrTheFamilyIsMissing) {
    RunResult result;
    result.annual_gain = 7.0f;
    result.max_drawdown = 8.0f;
    result.drawdown_day = 9;
    BlockSettings& s = Settings(BLOCK_CORV_FAMILY_TRADE, 1);
    s.HoldMinDays = SETTING_NOT_SET;
    EXPECT_THAT(Run(s, result), testing::HasSubstr("HoldMinDays not specified\n"));
    BlockSettings& t = Settings(BLOCK_CORV_FAMILY_TRADE, 1);
    set_text_setting(t.Family, "NOSUCH");
    EXPECT_THAT(Run(t, result), testing::HasSubstr("Family NOSUCH not found\n"));
    EXPECT_EQ(result.annual_gain, 7.0f);
    EXPECT_EQ(result.max_drawdown, 8.0f);
    EXPECT_EQ(result.drawdown_day, 9);
}

// A saved family of two vectors whose values put BBB first on every day on
// which it exists.  On 01/04 no fund exists yet (all keys FILL_VALUE) and AAA,
// first in member order, is bought; MMF ranks last and does not stop the walk.
// BBB exists from 01/07 and takes over.  The money-market fund joins the saved
// family as a third member holding FILL_VALUE, once: a second run finds it.
TEST_F(FamilyTrade, SavedFamilyGainsTheMoneyMarketMemberOnce) {
    ExprPtr family = new_expr(VECTOR_FAMILY);
    family->set_name("Mine");
    for (const char* name : {"aaa", "bbb"}) {
        ExprPtr v = new_expr(VECTOR);
        v->set_name(name);
        v->values.assign(static_cast<size_t>(fund_db.ndays), name[0] == 'a' ? 1.0f : 2.0f);
        family->members.push_back(std::move(v));
    }
    saved_families.push_back(std::move(family));

    for (int run = 0; run < 2; ++run) {
        BlockSettings& s = Settings(BLOCK_EXPR_FAMILY_TRADE, 1);
        set_text_setting(s.Family, "MINE");
        RunResult result;
        std::string out = Run(s, result);
        EXPECT_THAT(out, testing::HasSubstr("\n  1    AAA  01/05/16  01/08/16     3     2     1"));
        EXPECT_THAT(out, testing::HasSubstr("\n  1    BBB  01/08/16   Holding"));
        const EXPR& saved = *saved_families[0];
        ASSERT_EQ(saved.count(), 3);
        EXPECT_STREQ(saved.members[2]->name, "MMF");
        for (float x : saved.members[2]->values) ASSERT_EQ(x, FILL_VALUE);
    }
}

TEST_F(FamilyTrade, AMissingMoneyMarketEndsTheProgram) {
    BlockSettings& s = Settings(BLOCK_CORV_FAMILY_TRADE, 1);
    set_text_setting(s.MMarket, "nope");
    testdb::StdoutCapture out;
    RunResult result;
    try {
        trade(s, result);
        ADD_FAILURE() << "the run went on";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_THAT(out.Text(), testing::EndsWith("\n***********************\nMMarket NOPE not found\n"));
}

TEST_F(FamilyTrade, AnUnreadableSignalOrEquityFileEndsTheProgram) {
    BlockSettings& s = Settings(BLOCK_CORV_FAMILY_TRADE, 1);
    set_text_setting(s.Signal, "NOSIG");
    {
        testdb::StdoutCapture out;
        RunResult result;
        EXPECT_THROW(trade(s, result), ProgramExit);
        EXPECT_THAT(out.Text(), testing::HasSubstr("Cannot open \\qm\\sig\\NOSIG.sig, "));
    }
    BlockSettings& t = Settings(BLOCK_CORV_FAMILY_TRADE, 1);
    set_text_setting(t.QdlFile, "userdef");  // \qm\userdef.qdl ...
    drive_.Build("folder qm/userdef.qdl\n");  // ... is a folder
    {
        testdb::StdoutCapture out;
        RunResult result;
        EXPECT_THROW(trade(t, result), ProgramExit);
        EXPECT_THAT(out.Text(), testing::HasSubstr("Cannot open \\qm\\userdef.qdl, "));
    }
}

}  // namespace
