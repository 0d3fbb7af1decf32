// The store of a parameter sweep: what it keeps and for how long, the files an
// entry stands on (written by the program, changed from outside, looked for
// and not found), and the family loads that take from it.
#include "blocks/sweep_reuse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "blocks/block_settings.h"
#include "db/fund_database.h"
#include "db/qdl_file.h"
#include "family/family_load.h"
#include "tests/support/capture.h"
#include "tests/support/test_drive.h"
#include "tests/support/testdb.h"
#include "values/expr.h"

namespace {

// Eight market days; S1 is a price-series file, NEWQ a member that has no
// fund or series behind it yet.
const char* const kDatabase =
    "calendar 01/04/2016 8\n"
    "table qmf61.dat\n"
    "fund AAA\n"
    "prices 10 10 11 11.1 11.2 11.3 11.4 11.5\n"
    "fund BBB\n"
    "prices 10 10 10 10.5 11 11.5 12 12.5\n"
    "fund MMF\n"
    "prices 1.00*8\n"
    "qdl S1 \"series\" 5 5.1 5.2 5.3 5.4 5.5 5.6 5.7\n"
    "family userdef AB AAA BBB S1 NEWQ\n";

struct Held : sweep_reuse::Entry {
    explicit Held(size_t n = 1) : n(n) {}
    size_t n;
    size_t held_bytes() const override { return n; }
};

sweep_reuse::Key key(const char* name) { return sweep_reuse::Key("test").add(std::string(name)); }

class SweepReuse : public testing::Test {
protected:
    void SetUp() override {
        drive_.Build(kDatabase);
        ASSERT_EQ(fund_db.Open(), 0);
    }
    void TearDown() override { fund_db.Close(); }

    // An entry built while a fund or series is looked up.
    bool KeepLookingUp(const char* name, const char* symbol) {
        sweep_reuse::Recording recording;
        std::string lookup = symbol;
        fund_db.FindSymbol(lookup);
        return sweep_reuse::keep(key(name), std::make_shared<Held>(), recording);
    }

    testdb::TestDrive drive_;
};

TEST_F(SweepReuse, KeysTellEveryListOfValuesApart) {
    using sweep_reuse::Key;
    EXPECT_NE(Key("k").add(std::string("ab")).add(std::string("c")).text(),
              Key("k").add(std::string("a")).add(std::string("bc")).text());
    EXPECT_NE(Key("k").add(0.0f).text(), Key("k").add(-0.0f).text());
    EXPECT_NE(Key("k").add(int64_t{1}).text(), Key("k").add(1.0f).text());
    EXPECT_NE(Key("a").text(), Key("b").text());
    EXPECT_EQ(Key("k").add(2.5f).add(int64_t{7}).text(), Key("k").add(2.5f).add(int64_t{7}).text());
}

TEST_F(SweepReuse, NothingIsKeptOutsideASweepNorAfterIt) {
    EXPECT_FALSE(sweep_reuse::active());
    EXPECT_FALSE(KeepLookingUp("a", "AAA"));
    EXPECT_EQ(sweep_reuse::find(key("a")), nullptr);
    {
        sweep_reuse::Sweep sweep;
        EXPECT_TRUE(sweep_reuse::active());
        EXPECT_TRUE(KeepLookingUp("a", "AAA"));
        sweep_reuse::begin_combination();
        EXPECT_NE(sweep_reuse::find(key("a")), nullptr);
    }
    EXPECT_EQ(sweep_reuse::entry_count(), 0u);
    sweep_reuse::Sweep next;
    EXPECT_EQ(sweep_reuse::find(key("a")), nullptr);
}

TEST_F(SweepReuse, ABuildingThatReportedAnErrorIsNotKept) {
    sweep_reuse::Sweep sweep;
    testdb::StdoutCapture out;
    sweep_reuse::Recording recording;
    print_error_banner();
    EXPECT_FALSE(recording.clean());
    EXPECT_FALSE(sweep_reuse::keep(key("a"), std::make_shared<Held>(), recording));
    EXPECT_EQ(sweep_reuse::entry_count(), 0u);
}

TEST_F(SweepReuse, SwitchedOffItKeepsNothing) {
    sweep_reuse::set_allowed(false);
    {
        sweep_reuse::Sweep sweep;
        EXPECT_FALSE(sweep_reuse::active());
        EXPECT_FALSE(KeepLookingUp("a", "AAA"));
    }
    sweep_reuse::set_allowed(true);
}

// The program writes a file an entry read, or a series one looked for: the
// entry goes at once, whatever the case of the name written.
TEST_F(SweepReuse, AWriteOfAFileReadOrLookedForDropsItsEntriesAtOnce) {
    sweep_reuse::Sweep sweep;
    ASSERT_TRUE(KeepLookingUp("series", "s1"));
    ASSERT_TRUE(KeepLookingUp("missing", "NEWQ"));
    ASSERT_TRUE(KeepLookingUp("table", "AAA"));
    ASSERT_TRUE(sweep_reuse::keep_derived(key("derived"), std::make_shared<Held>(), key("missing")));
    ExprPtr v = new_expr(VECTOR);
    testdb::StdoutCapture out;

    write_qdl_file(*v, "other", "unrelated");
    EXPECT_EQ(sweep_reuse::entry_count(), 4u);
    write_qdl_file(*v, "newq", "now there");
    EXPECT_EQ(sweep_reuse::find(key("missing")), nullptr);
    EXPECT_EQ(sweep_reuse::find(key("derived")), nullptr);
    EXPECT_NE(sweep_reuse::find(key("series")), nullptr);
    write_qdl_file(*v, "S1", "rewritten");
    EXPECT_EQ(sweep_reuse::find(key("series")), nullptr);
    // A table fund found by its symbol does not depend on a series file of its name.
    write_qdl_file(*v, "AAA", "a series beside the fund");
    EXPECT_NE(sweep_reuse::find(key("table")), nullptr);
}

// Files changed by someone else are found when the next combination starts.
TEST_F(SweepReuse, AFileChangedFromOutsideDropsItsEntriesAtTheNextCombination) {
    sweep_reuse::Sweep sweep;
    ASSERT_TRUE(KeepLookingUp("series", "S1"));
    ASSERT_TRUE(KeepLookingUp("missing", "NEWQ"));
    ASSERT_TRUE(KeepLookingUp("table", "BBB"));
    sweep_reuse::begin_combination();
    EXPECT_EQ(sweep_reuse::entry_count(), 3u);

    testdb::write_file(drive_.path("qm/S1.qdl"), std::string("S1\r\nchanged\r\n\"01/04/2016\",7,0\r\n"));
    testdb::write_file(drive_.path("qm/newq.qdl"), std::string("NEWQ\r\nnew\r\n\"01/04/2016\",7,0\r\n"));
    EXPECT_EQ(sweep_reuse::entry_count(), 3u);
    sweep_reuse::begin_combination();
    EXPECT_EQ(sweep_reuse::find(key("series")), nullptr);
    EXPECT_EQ(sweep_reuse::find(key("missing")), nullptr);
    EXPECT_NE(sweep_reuse::find(key("table")), nullptr);

    // The table files stand under every entry.
    std::FILE* table = std::fopen(drive_.path("qm/qmf61.dat").c_str(), "ab");
    ASSERT_NE(table, nullptr);
    std::fputc(0, table);
    std::fclose(table);
    sweep_reuse::begin_combination();
    EXPECT_EQ(sweep_reuse::find(key("table")), nullptr);
}

TEST_F(SweepReuse, OverItsBoundTheStoreLetsTheLeastRecentlyUsedGo) {
    sweep_reuse::Sweep sweep;
    const size_t big = size_t{200} << 20;
    sweep_reuse::Recording recording;
    ASSERT_TRUE(sweep_reuse::keep(key("first"), std::make_shared<Held>(big), recording));
    ASSERT_TRUE(sweep_reuse::keep(key("second"), std::make_shared<Held>(big), recording));
    ASSERT_NE(sweep_reuse::find(key("first")), nullptr);  // now the more recent
    ASSERT_TRUE(sweep_reuse::keep(key("third"), std::make_shared<Held>(big), recording));
    EXPECT_NE(sweep_reuse::find(key("first")), nullptr);
    EXPECT_EQ(sweep_reuse::find(key("second")), nullptr);
    EXPECT_NE(sweep_reuse::find(key("third")), nullptr);
    // One entry over the bound on its own is still kept.
    ASSERT_TRUE(sweep_reuse::keep(key("huge"), std::make_shared<Held>(size_t{600} << 20), recording));
    EXPECT_EQ(sweep_reuse::entry_count(), 1u);
}

// ---- The family loads ------------------------------------------------------

BlockSettings trade_settings() {
    reset_block_settings(BLOCK_CORV_FAMILY_TRADE);
    BlockSettings s = block_settings;
    set_text_setting(s.Family, "AB");
    s.CorvFilter[0] = 1.0f;
    s.CorvFilter[1] = 2.0f;
    return s;
}

FamilyRequest with_mmarket() {
    FamilyRequest r;
    r.add_mmarket = true;
    r.mmarket = "mmf";
    return r;
}

TEST_F(SweepReuse, AFamilyIsLoadedOnceForTheSameSettingsAndItsPricesServeOtherIndicators) {
    sweep_reuse::Sweep sweep;
    BlockSettings s = trade_settings();
    FamilyLoad first;
    ASSERT_EQ(first.Load(s, with_mmarket()), FamilyLoad::LOADED);
    ASSERT_EQ(first.count(), 4);  // AAA BBB S1 and MMF; NEWQ is not found
    EXPECT_EQ(first.mmarket_index(), 2);

    FamilyLoad again;
    ASSERT_EQ(again.Load(s, with_mmarket()), FamilyLoad::LOADED);
    EXPECT_EQ(&again.vectors(), &first.vectors());

    s.CorvFilter[1] = 3.0f;
    FamilyLoad other;
    ASSERT_EQ(other.Load(s, with_mmarket()), FamilyLoad::LOADED);
    EXPECT_NE(&other.vectors(), &first.vectors());
    EXPECT_EQ(other.vectors().prices[1], first.vectors().prices[1]);
    // The same values as a load of its own.
    FamilyLoad fresh_load;
    {
        sweep_reuse::set_allowed(false);
        ASSERT_EQ(fresh_load.Load(s, with_mmarket()), FamilyLoad::LOADED);
        sweep_reuse::set_allowed(true);
    }
    for (int32_t m = 0; m < other.count(); ++m)
        for (int32_t d = 0; d < fund_db.ndays; ++d)
            EXPECT_EQ(other.vectors().value[static_cast<size_t>(m)][d], fresh_load.vectors().value[static_cast<size_t>(m)][d]);

    // Another money-market fund is another family.
    FamilyRequest bbb = with_mmarket();
    bbb.mmarket = "BBB";
    FamilyLoad without_mmf;
    ASSERT_EQ(without_mmf.Load(s, bbb), FamilyLoad::LOADED);
    EXPECT_EQ(without_mmf.count(), 3);
}

TEST_F(SweepReuse, AFamilyThatGainsAMemberIsReadAgain) {
    sweep_reuse::Sweep sweep;
    BlockSettings s = trade_settings();
    FamilyLoad first;
    ASSERT_EQ(first.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_EQ(first.count(), 3);
    {
        testdb::StdoutCapture out;
        ExprPtr v = new_expr(VECTOR);
        v->first_day = 0;
        for (float& x : v->values) x = 3.0f;
        write_qdl_file(*v, "NewQ", "a member at last");
    }
    sweep_reuse::begin_combination();
    FamilyLoad second;
    ASSERT_EQ(second.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_EQ(second.count(), 4);
}

// Where the sweep stands decides what is worth keeping: the combinations
// ahead that find the given settings as they are now.
TEST_F(SweepReuse, UsesAheadCountTheCombinationsThatLeaveTheSettingsAlone) {
    sweep_reuse::Sweep sweep;
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(sweep_reuse::uses_ahead({&a}), 1);
    // a outermost with 4 values, b with 2, c innermost with 3: 24 combinations.
    sweep_reuse::set_level(0, &a, 4);
    sweep_reuse::set_level(1, &b, 2);
    sweep_reuse::set_level(2, &c, 3);
    EXPECT_EQ(sweep_reuse::uses_ahead({}), 24);
    EXPECT_EQ(sweep_reuse::uses_ahead({&a, &b}), 3);
    EXPECT_EQ(sweep_reuse::uses_ahead({&c}), 8);
    EXPECT_EQ(sweep_reuse::uses_ahead({&a, &b, &c}), 1);
    sweep_reuse::set_level_at(0, 1);
    sweep_reuse::set_level_at(1, 1);
    sweep_reuse::set_level_at(2, 1);
    EXPECT_EQ(sweep_reuse::uses_ahead({}), 14);  // combination 11 of 24 and those after it
    EXPECT_EQ(sweep_reuse::uses_ahead({&a, &b}), 2);
    EXPECT_EQ(sweep_reuse::uses_ahead({&c}), 5);  // c at 1 under a at 1 (b at 1), 2 and 3
    EXPECT_EQ(sweep_reuse::uses_ahead({&b}), 8);
}

TEST_F(SweepReuse, RankTablesComeWhenEnoughCombinationsAheadRankAlike) {
    sweep_reuse::Sweep sweep;
    reset_block_settings(BLOCK_CORV_FAMILY_TRADE);
    BlockSettings& s = block_settings;
    set_text_setting(s.Family, "AB");
    s.CorvFilter[0] = 1.0f;
    s.CorvFilter[1] = 2.0f;
    // Forty combinations of a setting the rankings do not read.
    sweep_reuse::set_level(0, &s.Positions, 40);
    {
        FamilyLoad load;
        ASSERT_EQ(load.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
        RankTable* table = load.rank_table(s, RankingKind::BY_VALUE);
        ASSERT_NE(table, nullptr);
        std::vector<MemberState> states = load.states();
        int calls = 0;
        auto rank = [&](std::vector<int32_t>& ranks, std::vector<RankPair>& pairs) {
            ++calls;
            rank_by_value(5, states, ranks, pairs, load.vectors());
        };
        table->Ensure(5, rank);
        table->Ensure(5, rank);
        EXPECT_EQ(calls, 1);
        std::vector<int32_t> ranks;
        std::vector<RankPair> pairs;
        rank_by_value(5, states, ranks, pairs, load.vectors());
        for (int32_t m = 0; m < load.count(); ++m) {
            EXPECT_EQ(table->value_ranks(5)[m], ranks[static_cast<size_t>(m)]);
            EXPECT_EQ(table->order(5)[m], pairs[static_cast<size_t>(m)].member);
        }
    }
    const size_t kept = sweep_reuse::entry_count();
    // Twenty values of a filter length: no two combinations rank alike.
    sweep_reuse::set_level(0, &s.CorvFilter[1], 20);
    s.CorvFilter[1] = 4.0f;
    FamilyLoad alone;
    ASSERT_EQ(alone.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_EQ(alone.rank_table(s, RankingKind::BY_VALUE), nullptr);
    EXPECT_EQ(alone.rank_table(s, RankingKind::BY_SLOPE), nullptr);
    // A few alike are enough for a ranking that sorts the family anyway.
    sweep_reuse::set_level(0, &s.Positions, 3);
    EXPECT_EQ(alone.rank_table(s, RankingKind::BY_VALUE), nullptr);
    EXPECT_NE(alone.rank_table(s, RankingKind::BY_SLOPE), nullptr);
    EXPECT_GT(sweep_reuse::entry_count(), kept);
}

// The last combination that reads indicators or a table lets them go.
TEST_F(SweepReuse, TheLastCombinationToReadIndicatorsLetsThemGo) {
    sweep_reuse::Sweep sweep;
    reset_block_settings(BLOCK_SLOPE_FAMILY_TRADE);
    BlockSettings& s = block_settings;
    set_text_setting(s.Family, "AB");
    s.CorvFilter[0] = 1.0f;
    s.CorvFilter[1] = 2.0f;
    sweep_reuse::set_level(0, &s.CorvFilter[1], 2);
    size_t with_first = 0;
    {
        FamilyLoad first;  // the family and the indicators of the first value
        ASSERT_EQ(first.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
        with_first = sweep_reuse::entry_count();
    }
    EXPECT_LT(sweep_reuse::entry_count(), with_first);
    sweep_reuse::set_level_at(0, 1);
    s.CorvFilter[1] = 3.0f;
    {
        FamilyLoad second;  // other indicators over the prices kept
        ASSERT_EQ(second.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
        EXPECT_EQ(sweep_reuse::entry_count(), with_first);
    }
    EXPECT_EQ(sweep_reuse::entry_count(), with_first - 1);  // the family stays
}

}  // namespace
