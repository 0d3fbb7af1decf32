// The store of a parameter sweep: what it keeps and for how long, the files an
// entry stands on (written by the program, changed from outside, looked for
// and not found), and the family loads that take from it.
#include "blocks/sweep_reuse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/console.h"
#include "blocks/block_settings.h"
#include "db/fund_database.h"
#include "db/qdl_file.h"
#include "family/family_load.h"
#include "platform/run_memory.h"
#include "sweep/sweep_plan.h"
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
    int64_t repay = 1;
    size_t held_bytes() const override { return n; }
    int64_t reads_to_repay() const override { return repay; }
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
        return sweep_reuse::keep(key(name), std::make_shared<Held>(), recording, {});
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
    EXPECT_FALSE(sweep_reuse::keep(key("a"), std::make_shared<Held>(), recording, {}));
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
    ASSERT_TRUE(sweep_reuse::keep_derived(key("derived"), std::make_shared<Held>(), key("missing"), {}));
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

// What the sweep reads next decides what stays: an entry the next
// combination reads stays whatever it holds; of those only later ones read,
// the soonest read stay within the bound, and those read too seldom to repay
// their keeping go; what no combination reads any more goes at once.
TEST_F(SweepReuse, BeyondWhatTheNextCombinationReadsTheStoreKeepsTheSoonestReadWithinItsBound) {
    int outer = 0, inner = 0;
    SweepPlan plan;
    plan.set_level(0, &outer, 3);
    plan.set_level(1, &inner, 4);
    sweep_reuse::Sweep sweep(&plan);
    const size_t big = sweep_reuse::STORE_BOUND / 2 + 1;
    // Whether an entry is kept is seen from outside, without reading it
    // (a read is a use by the combination running).
    std::map<std::string, std::weak_ptr<Held>> entries;
    auto keep = [&](const char* name, size_t bytes, sweep_reuse::Settings settings, int64_t repay = 1) {
        sweep_reuse::Recording recording;
        auto entry = std::make_shared<Held>(bytes);
        entry->repay = repay;
        entries[name] = entry;
        return sweep_reuse::keep(key(name), entry, recording, settings);
    };
    auto kept = [&](const char* name) { return !entries[name].expired(); };
    // Combination (0, 0): an entry every combination reads, and three that
    // only the combinations of their inner or outer value read.
    ASSERT_TRUE(keep("all", sweep_reuse::STORE_BOUND * 4, {}));
    ASSERT_TRUE(keep("inner 0", big, {&inner}));
    ASSERT_TRUE(keep("inner 0 seldom", 1, {&inner}, 3));
    ASSERT_TRUE(keep("outer 0", 1, {&outer}));
    EXPECT_EQ(sweep_reuse::held_bytes(), sweep_reuse::STORE_BOUND * 4 + big + 2);
    plan.set_at(1, 1);
    sweep_reuse::begin_combination();
    // (0, 1): the one read two more times stays, the one read as seldom as it
    // takes to repay its keeping goes.
    EXPECT_TRUE(kept("all"));
    EXPECT_TRUE(kept("inner 0"));
    EXPECT_FALSE(kept("inner 0 seldom"));
    ASSERT_TRUE(keep("inner 1", big, {&inner}));
    plan.set_at(1, 2);
    sweep_reuse::begin_combination();
    // (0, 2): the two halves do not fit together; inner 0 is read again
    // sooner (at (1, 0)) than inner 1 (at (1, 1)).
    EXPECT_TRUE(kept("inner 0"));
    EXPECT_FALSE(kept("inner 1"));
    EXPECT_TRUE(kept("outer 0"));
    plan.set_at(0, 1);
    plan.set_at(1, 0);
    sweep_reuse::begin_combination();
    // (1, 0): no combination reads the first outer value again.
    EXPECT_FALSE(kept("outer 0"));
    EXPECT_TRUE(kept("all"));
    EXPECT_NE(sweep_reuse::find(key("inner 0")), nullptr);
}

// An entry derived from another goes with it, and the bound counts both.
TEST_F(SweepReuse, AnEntryDerivedFromAnotherGoesWithIt) {
    int setting = 0;
    SweepPlan plan;
    plan.set_level(0, &setting, 2);
    sweep_reuse::Sweep sweep(&plan);
    sweep_reuse::Recording recording;
    ASSERT_TRUE(sweep_reuse::keep(key("root"), std::make_shared<Held>(10), recording, {&setting}));
    ASSERT_TRUE(sweep_reuse::keep_derived(key("child"), std::make_shared<Held>(20), key("root"), {}));
    ASSERT_TRUE(sweep_reuse::keep_derived(key("grandchild"), std::make_shared<Held>(30), key("child"), {}));
    EXPECT_EQ(sweep_reuse::held_bytes(), 60u);
    plan.set_at(0, 1);
    sweep_reuse::begin_combination();  // the root reads setting 0: none reads it again
    EXPECT_EQ(sweep_reuse::entry_count(), 0u);
    EXPECT_EQ(sweep_reuse::held_bytes(), 0u);
}

// A failed allocation first empties the store: what only the store holds is
// freed, what a run still holds stays with the run.
TEST_F(SweepReuse, AFailedAllocationTakesEveryEntryOnlyTheStoreHolds) {
    sweep_reuse::Sweep sweep;
    sweep_reuse::Recording recording;
    auto in_use = std::make_shared<Held>(1);
    ASSERT_TRUE(sweep_reuse::keep(key("in use"), in_use, recording, {}));
    EXPECT_FALSE(plat::give_back_kept_memory());  // nothing but what a run holds
    std::weak_ptr<Held> only_kept;
    {
        auto entry = std::make_shared<Held>(1);
        only_kept = entry;
        ASSERT_TRUE(sweep_reuse::keep(key("kept"), entry, recording, {}));
    }
    EXPECT_TRUE(plat::give_back_kept_memory());
    EXPECT_TRUE(only_kept.expired());
    EXPECT_EQ(sweep_reuse::entry_count(), 0u);
    EXPECT_EQ(in_use.use_count(), 1);
}

// ---- The family loads ------------------------------------------------------

// The block's record, reset for a family block of the kind on family AB.
BlockSettings& family_block(int32_t kind) {
    reset_block_settings(kind);
    BlockSettings& s = block_settings;
    set_text_setting(s.Family, "AB");
    s.CorvFilter[0] = 1.0f;
    s.CorvFilter[1] = 2.0f;
    return s;
}

BlockSettings trade_settings() { return family_block(BLOCK_CORV_FAMILY_TRADE); }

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

TEST_F(SweepReuse, RankTablesComeWhenEnoughCombinationsAheadRankAlike) {
    SweepPlan plan;
    sweep_reuse::Sweep sweep(&plan);
    BlockSettings& s = family_block(BLOCK_CORV_FAMILY_TRADE);
    // Forty combinations of a setting the rankings do not read.
    plan.set_level(0, &s.Positions, 40);
    {
        FamilyLoad load;
        ASSERT_EQ(load.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
        RankTable* table = load.rank_table(s, RankingKind::BY_VALUE);
        ASSERT_NE(table, nullptr);
        std::vector<MemberState> states = load.states();
        RankScratch scratch;
        int calls = 0;
        auto rank = [&](std::vector<int32_t>& ranks, std::vector<RankPair>& pairs) {
            ++calls;
            rank_by_value(5, states, ranks, pairs, load.vectors(), scratch);
        };
        std::vector<int32_t> day_ranks;
        std::vector<RankPair> day_pairs;
        table->Ensure(5, day_ranks, day_pairs, rank);
        table->Ensure(5, day_ranks, day_pairs, rank);
        EXPECT_EQ(calls, 1);
        std::vector<int32_t> ranks;
        std::vector<RankPair> pairs;
        rank_by_value(5, states, ranks, pairs, load.vectors(), scratch);
        for (int32_t m = 0; m < load.count(); ++m) {
            EXPECT_EQ(table->value_ranks(5)[m], ranks[static_cast<size_t>(m)]);
            EXPECT_EQ(table->order(5)[m], pairs[static_cast<size_t>(m)].member);
        }
    }
    const size_t kept = sweep_reuse::entry_count();
    // Twenty values of a filter length: no two combinations rank alike.
    plan.set_level(0, &s.CorvFilter[1], 20);
    s.CorvFilter[1] = 4.0f;
    FamilyLoad alone;
    ASSERT_EQ(alone.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_EQ(alone.rank_table(s, RankingKind::BY_VALUE), nullptr);
    EXPECT_EQ(alone.rank_table(s, RankingKind::BY_SLOPE), nullptr);
    // A few alike are enough for a ranking that sorts the family anyway.
    plan.set_level(0, &s.Positions, 3);
    EXPECT_EQ(alone.rank_table(s, RankingKind::BY_VALUE), nullptr);
    EXPECT_NE(alone.rank_table(s, RankingKind::BY_SLOPE), nullptr);
    EXPECT_GT(sweep_reuse::entry_count(), kept);
}

// The indicators of a value no later combination reads go before the next
// combination runs; the family stays for the indicators of the next value.
TEST_F(SweepReuse, IndicatorsNoLaterCombinationReadsGoAndTheFamilyStays) {
    SweepPlan plan;
    sweep_reuse::Sweep sweep(&plan);
    BlockSettings& s = family_block(BLOCK_SLOPE_FAMILY_TRADE);
    plan.set_level(0, &s.CorvFilter[1], 2);
    const FamilyVectors* first_vectors = nullptr;
    {
        FamilyLoad first;  // the family and the indicators of the first value
        ASSERT_EQ(first.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
        first_vectors = &first.vectors();
        EXPECT_EQ(sweep_reuse::entry_count(), 2u);
    }
    plan.set_at(0, 1);
    s.CorvFilter[1] = 3.0f;
    sweep_reuse::begin_combination();
    EXPECT_EQ(sweep_reuse::entry_count(), 1u);
    FamilyLoad second;  // other indicators over the prices kept
    ASSERT_EQ(second.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_EQ(sweep_reuse::entry_count(), 2u);
    (void)first_vectors;
}

// Indicators small enough to stay in the caches are computed again sooner
// than kept ones are read back: a later read does not keep them, the next
// combination's read does.
TEST_F(SweepReuse, SmallIndicatorsStayOnlyForTheNextCombination) {
    SweepPlan plan;
    sweep_reuse::Sweep sweep(&plan);
    BlockSettings& s = family_block(BLOCK_CORV_FAMILY_TRADE);
    plan.set_level(0, &s.Positions, 3);
    plan.set_level(1, &s.CorvFilter[1], 2);
    {
        FamilyLoad load;
        ASSERT_EQ(load.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    }
    ASSERT_EQ(sweep_reuse::entry_count(), 2u);
    plan.set_at(1, 1);  // read again at (1, 0) and (2, 0), not next
    sweep_reuse::begin_combination();
    EXPECT_EQ(sweep_reuse::entry_count(), 1u);  // the family alone
    plan.set_level(1, &s.CorvFilter[1], 1);      // now the next reads them
    s.CorvFilter[1] = 3.0f;
    {
        FamilyLoad load;
        ASSERT_EQ(load.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    }
    plan.set_at(0, 1);
    sweep_reuse::begin_combination();
    EXPECT_EQ(sweep_reuse::entry_count(), 2u);
}

// Every input of the indicators and rankings is part of the key of what a
// sweep keeps of them, and a setting a sweep must leave alone for it.
TEST_F(SweepReuse, EveryInputListedFeedsTheKeyAndTheSettingsHeldStill) {
    BlockSettings s = trade_settings();
    s.SlopeFilter = 3.0f;
    s.SlopeDays = 4;
    s.SlopeRankType = SLOPE_DELTA_VALUE;
    s.Combine[0] = 1.0f;
    s.Combine[1] = 2.0f;
    auto key_of = [](const auto& in, const BlockSettings& from) {
        sweep_reuse::Key key("k");
        return sweep_reuse::add_inputs(key, in, from).text();
    };
    auto check = [&](auto inputs_of, size_t expected_settings) {
        using In = decltype(inputs_of(s));
        const sweep_reuse::Settings settings = sweep_reuse::input_settings<In>(s);
        ASSERT_EQ(settings.size(), expected_settings);
        const std::string before = key_of(In(s), s);
        for (const void* place : settings) {
            ASSERT_GE(static_cast<const char*>(place), reinterpret_cast<const char*>(&s));
            ASSERT_LT(static_cast<const char*>(place), reinterpret_cast<const char*>(&s + 1));
            BlockSettings changed = s;
            const size_t offset = static_cast<size_t>(static_cast<const char*>(place) - reinterpret_cast<const char*>(&s));
            // Every input is a float or an int32 of the record: add one to it.
            char* field = reinterpret_cast<char*>(&changed) + offset;
            int32_t bits;
            std::memcpy(&bits, field, sizeof bits);
            bits += 1;
            std::memcpy(field, &bits, sizeof bits);
            EXPECT_NE(key_of(In(changed), changed), before) << "offset " << offset;
        }
    };
    check([](const BlockSettings& b) { return IndicatorInputs(b); }, 5);
    check([](const BlockSettings& b) { return SlopeRankInputs(b); }, 2);
    check([](const BlockSettings& b) { return CombinedRankInputs(b); }, 4);
}

}  // namespace
