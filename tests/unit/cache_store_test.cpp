// The cache of a parameter sweep: what it keeps and for how long, the files an
// entry stands on (written by the program, changed from outside, looked for
// and not found), the one budget of entries and spare blocks, and the family
// loads that take from it.
#include "cache/store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "blocks/block_settings.h"
#include "cache/inputs.h"
#include "cache/run_buffer.h"
#include "platform/console.h"
#include "db/fund_database.h"
#include "db/qdl_file.h"
#include "family/family_load.h"
#include "platform/system_memory.h"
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

// An entry of n bytes; each later read saves `read`, its memory costs
// `fresh`; cache_only when no run takes its memory without the cache.
struct Held : cache::Entry {
    explicit Held(size_t n = 1, double read = 1e6, double fresh = 0.0, bool cache_only = false)
        : n(n), read(read), fresh(fresh), cache_only(cache_only) {}
    size_t n;
    double read, fresh;
    bool cache_only;
    cache::Weight weight() const override {
        cache::Weight w;
        w.bytes = n;
        w.read = read;
        w.fresh = fresh;
        w.cache_only = cache_only;
        return w;
    }
};

cache::Key key(const char* name) { return cache::Key("test").add(std::string(name)); }

cache::SettingSet fields(std::initializer_list<int> list) {
    cache::SettingSet set;
    for (int f : list) set.add(f);
    return set;
}

class SweepReuse : public testing::Test {
protected:
    void SetUp() override {
        cache::trim_spares(0);
        drive_.Build(kDatabase);
        ASSERT_EQ(fund_db.Open(), 0);
    }
    void TearDown() override { fund_db.Close(); }

    // An entry built while a fund or series is looked up.
    bool KeepLookingUp(const char* name, const char* symbol) {
        cache::Recording recording;
        std::string lookup = symbol;
        fund_db.FindSymbol(lookup);
        return cache::keep(key(name), std::make_shared<Held>(), recording, {});
    }

    testdb::TestDrive drive_;
};

TEST_F(SweepReuse, KeysTellEveryListOfValuesApart) {
    using cache::Key;
    EXPECT_NE(Key("k").add(std::string("ab")).add(std::string("c")).text(),
              Key("k").add(std::string("a")).add(std::string("bc")).text());
    // A text that holds what marks fields off is still one field.
    EXPECT_NE(Key("k").add(std::string("a|b")).text(), Key("k").add(std::string("a")).add(std::string("b")).text());
    EXPECT_NE(Key("k").add(std::string("1|2")).text(), Key("k").add(int64_t{1}).add(int64_t{2}).text());
    // Nor can a text pass for a field boundary followed by another field.
    EXPECT_NE(Key("k").add(std::string("a|:b")).text(), Key("k").add(std::string("a")).add(std::string("b")).text());
    EXPECT_NE(Key("k").add(std::string("x|3")).text(), Key("k").add(std::string("x")).add(int64_t{3}).text());
    EXPECT_NE(Key("k").add(std::string("x|f7")).text(), Key("k").add(std::string("x")).add(9.8e-45f).text());
    EXPECT_NE(Key("k").add(std::string("7")).text(), Key("k").add(int64_t{7}).text());
    EXPECT_NE(Key("k").add(std::string("")).text(), Key("k").text());
    EXPECT_NE(Key("k").add(0.0f).text(), Key("k").add(-0.0f).text());
    EXPECT_NE(Key("k").add(int64_t{1}).text(), Key("k").add(1.0f).text());
    EXPECT_NE(Key("a").text(), Key("b").text());
    EXPECT_EQ(Key("k").add(2.5f).add(int64_t{7}).text(), Key("k").add(2.5f).add(int64_t{7}).text());
}

TEST_F(SweepReuse, NothingIsKeptOutsideASweepNorAfterIt) {
    EXPECT_FALSE(cache::active());
    EXPECT_FALSE(KeepLookingUp("a", "AAA"));
    EXPECT_EQ(cache::find(key("a")), nullptr);
    {
        cache::Sweep sweep;
        EXPECT_TRUE(cache::active());
        EXPECT_TRUE(KeepLookingUp("a", "AAA"));
        cache::begin_combination();
        EXPECT_NE(cache::find(key("a")), nullptr);
    }
    EXPECT_EQ(cache::entry_count(), 0u);
    cache::Sweep next;
    EXPECT_EQ(cache::find(key("a")), nullptr);
}

TEST_F(SweepReuse, ABuildingThatReportedAnErrorIsNotKept) {
    cache::Sweep sweep;
    testdb::StdoutCapture out;
    cache::Recording recording;
    print_error_banner();
    EXPECT_FALSE(recording.clean());
    EXPECT_FALSE(cache::keep(key("a"), std::make_shared<Held>(), recording, {}));
    EXPECT_EQ(cache::entry_count(), 0u);
}

TEST_F(SweepReuse, SwitchedOffItKeepsNothing) {
    cache::set_allowed(false);
    {
        cache::Sweep sweep;
        EXPECT_FALSE(cache::active());
        EXPECT_FALSE(KeepLookingUp("a", "AAA"));
    }
    cache::set_allowed(true);
}

// The program writes a file an entry read, or a series one looked for: the
// entry goes at once, whatever the case of the name written.
TEST_F(SweepReuse, AWriteOfAFileReadOrLookedForDropsItsEntriesAtOnce) {
    cache::Sweep sweep;
    ASSERT_TRUE(KeepLookingUp("series", "s1"));
    ASSERT_TRUE(KeepLookingUp("missing", "NEWQ"));
    ASSERT_TRUE(KeepLookingUp("table", "AAA"));
    ASSERT_TRUE(cache::keep_derived(key("derived"), std::make_shared<Held>(), key("missing"), {}));
    ExprPtr v = new_expr(VECTOR);
    testdb::StdoutCapture out;

    write_qdl_file(*v, "other", "unrelated");
    EXPECT_EQ(cache::entry_count(), 4u);
    write_qdl_file(*v, "newq", "now there");
    EXPECT_EQ(cache::find(key("missing")), nullptr);
    EXPECT_EQ(cache::find(key("derived")), nullptr);
    EXPECT_NE(cache::find(key("series")), nullptr);
    write_qdl_file(*v, "S1", "rewritten");
    EXPECT_EQ(cache::find(key("series")), nullptr);
    // A table fund found by its symbol does not depend on a series file of its name.
    write_qdl_file(*v, "AAA", "a series beside the fund");
    EXPECT_NE(cache::find(key("table")), nullptr);
}

// What only the cache makes and the program's own write takes before any
// run found it is not worth making again in the sweep: the sweep writes what
// it is built from as it goes.  What a run found first is.
TEST_F(SweepReuse, WhatOnlyTheCacheMadeInVainIsNotMadeAgain) {
    SweepPlan plan;
    plan.set_level(0, ITER_POSITIONS, 8);
    cache::Sweep sweep(&plan);
    const cache::Weight table = Held(10, 1e9, 0.0, true).weight();
    ASSERT_TRUE(KeepLookingUp("family", "NEWQ"));
    ASSERT_TRUE(cache::worth_making(key("vain"), table, key("family"), {}));
    ASSERT_TRUE(cache::keep_derived(key("vain"), std::make_shared<Held>(10, 1e9, 0.0, true), key("family"), {}));
    ASSERT_TRUE(cache::keep_derived(key("found"), std::make_shared<Held>(10, 1e9, 0.0, true), key("family"), {}));
    ASSERT_NE(cache::find(key("found")), nullptr);
    {
        ExprPtr v = new_expr(VECTOR);
        testdb::StdoutCapture out;
        write_qdl_file(*v, "newq", "written by the run");
    }
    EXPECT_EQ(cache::entry_count(), 0u);
    ASSERT_TRUE(KeepLookingUp("family", "AAA"));  // built again
    EXPECT_FALSE(cache::worth_making(key("vain"), table, key("family"), {}));
    EXPECT_TRUE(cache::worth_making(key("found"), table, key("family"), {}));
}

// Files changed by someone else are found when the next combination starts.
TEST_F(SweepReuse, AFileChangedFromOutsideDropsItsEntriesAtTheNextCombination) {
    cache::Sweep sweep;
    ASSERT_TRUE(KeepLookingUp("series", "S1"));
    ASSERT_TRUE(KeepLookingUp("missing", "NEWQ"));
    ASSERT_TRUE(KeepLookingUp("table", "BBB"));
    cache::begin_combination();
    EXPECT_EQ(cache::entry_count(), 3u);

    testdb::write_file(drive_.path("qm/S1.qdl"), std::string("S1\r\nchanged\r\n\"01/04/2016\",7,0\r\n"));
    testdb::write_file(drive_.path("qm/newq.qdl"), std::string("NEWQ\r\nnew\r\n\"01/04/2016\",7,0\r\n"));
    EXPECT_EQ(cache::entry_count(), 3u);
    cache::begin_combination();
    EXPECT_EQ(cache::find(key("series")), nullptr);
    EXPECT_EQ(cache::find(key("missing")), nullptr);
    EXPECT_NE(cache::find(key("table")), nullptr);

    // The table files stand under every entry.
    std::FILE* table = std::fopen(drive_.path("qm/qmf61.dat").c_str(), "ab");
    ASSERT_NE(table, nullptr);
    std::fputc(0, table);
    std::fclose(table);
    cache::begin_combination();
    EXPECT_EQ(cache::find(key("table")), nullptr);
}

// What the sweep reads next decides what stays: an entry the next
// combination reads stays whatever it holds; of those only later ones read,
// the soonest read stay within the budget, and those whose later reads do not
// repay their memory go; what no combination reads any more goes at once.
TEST_F(SweepReuse, BeyondWhatTheNextCombinationReadsTheStoreKeepsTheSoonestReadWithinItsBudget) {
    const int outer = ITER_POSITIONS, inner = ITER_HOLD_MIN_DAYS;
    SweepPlan plan;
    plan.set_level(0, outer, 3);
    plan.set_level(1, inner, 4);
    cache::Sweep sweep(&plan);
    const size_t big = cache::BUDGET / 2 + 1;
    // Whether an entry is kept is seen from outside, without reading it
    // (a read is a use by the combination running).
    std::map<std::string, std::weak_ptr<Held>> entries;
    auto keep = [&](const char* name, size_t bytes, cache::SettingSet settings, double fresh = 0.0) {
        cache::Recording recording;
        auto entry = std::make_shared<Held>(bytes, 10.0, fresh);
        entries[name] = entry;
        return cache::keep(key(name), entry, recording, settings);
    };
    auto kept = [&](const char* name) { return !entries[name].expired(); };
    // Combination (0, 0): an entry every combination reads, and three that
    // only the combinations of their inner or outer value read.
    ASSERT_TRUE(keep("all", cache::BUDGET * 4, {}));
    ASSERT_TRUE(keep("inner 0", big, fields({inner})));
    ASSERT_TRUE(keep("inner 0 costly", 1, fields({inner}), 25.0));  // two later reads save 20
    ASSERT_TRUE(keep("outer 0", 1, fields({outer})));
    EXPECT_EQ(cache::held_bytes(), cache::BUDGET * 4 + big + 2);
    plan.set_at(1, 1);
    cache::begin_combination();
    // (0, 1): the one read two more times stays, the one whose memory costs
    // more than those reads save goes.
    EXPECT_TRUE(kept("all"));
    EXPECT_TRUE(kept("inner 0"));
    EXPECT_FALSE(kept("inner 0 costly"));
    ASSERT_TRUE(keep("inner 1", big, fields({inner})));
    plan.set_at(1, 2);
    cache::begin_combination();
    // (0, 2): the two halves do not fit together; inner 0 is read again
    // sooner (at (1, 0)) than inner 1 (at (1, 1)).
    EXPECT_TRUE(kept("inner 0"));
    EXPECT_FALSE(kept("inner 1"));
    EXPECT_TRUE(kept("outer 0"));
    plan.set_at(0, 1);
    plan.set_at(1, 0);
    cache::begin_combination();
    // (1, 0): no combination reads the first outer value again.
    EXPECT_FALSE(kept("outer 0"));
    EXPECT_TRUE(kept("all"));
    EXPECT_NE(cache::find(key("inner 0")), nullptr);
}

// The fresh memory an entry kept for later costs is taken once, by the first
// run that does without its blocks: from then on it stays for every read
// left, however few, until no combination reads it any more.
TEST_F(SweepReuse, OnceARunHasTakenFreshMemoryInItsPlaceAnEntryStaysForTheReadsLeft) {
    const int outer = ITER_POSITIONS, inner = ITER_HOLD_MIN_DAYS;
    SweepPlan plan;
    plan.set_level(0, outer, 4);
    plan.set_level(1, inner, 2);
    cache::Sweep sweep(&plan);
    std::weak_ptr<Held> entry;
    {
        cache::Recording recording;
        auto e = std::make_shared<Held>(1, 10.0, 25.0);  // read at (1, 0), (2, 0) and (3, 0)
        entry = e;
        ASSERT_TRUE(cache::keep(key("inner 0"), e, recording, fields({inner})));
    }
    auto step = [&](int at_outer, int at_inner) {
        plan.set_at(0, at_outer);
        plan.set_at(1, at_inner);
        cache::begin_combination();
    };
    step(0, 1);  // three reads ahead save 30: worth the memory (0, 1) takes in its place
    EXPECT_FALSE(entry.expired());
    step(1, 0);
    EXPECT_NE(cache::find(key("inner 0")), nullptr);
    step(1, 1);  // two reads save 20, and the runs took their memory already
    EXPECT_FALSE(entry.expired());
    step(2, 0);
    step(2, 1);  // one read
    EXPECT_FALSE(entry.expired());
    step(3, 0);
    EXPECT_NE(cache::find(key("inner 0")), nullptr);
    step(3, 1);  // none
    EXPECT_TRUE(entry.expired());
}

// The blocks a combination's run gave back stay for the next one, whatever
// they hold; older spare blocks share the budget with the entries kept for
// later, and one call gives every spare and every entry no run holds back.
TEST_F(SweepReuse, SpareBlocksAndEntriesKeptForLaterShareOneBudget) {
    const int outer = ITER_POSITIONS, inner = ITER_HOLD_MIN_DAYS;
    SweepPlan plan;
    plan.set_level(0, outer, 2);
    plan.set_level(1, inner, 4);
    cache::Sweep sweep(&plan);
    const size_t third = cache::BUDGET / 3;
    {
        cache::RunBuffer run;  // what the run of (0, 0) took and gave back
        run.take(cache::BUDGET - third);
    }
    ASSERT_EQ(cache::spare_bytes(), cache::BUDGET - third);
    std::weak_ptr<Held> a;
    {
        cache::Recording recording;
        auto x = std::make_shared<Held>(third + 1);
        a = x;
        ASSERT_TRUE(cache::keep(key("a"), x, recording, fields({inner})));  // read again at (1, 0)
    }
    plan.set_at(1, 1);
    cache::begin_combination();  // (0, 1) takes as much as (0, 0) did
    EXPECT_FALSE(a.expired());
    EXPECT_EQ(cache::spare_bytes(), cache::BUDGET - third);
    plan.set_at(1, 2);
    cache::begin_combination();  // (0, 2): no run took it since; it fits the budget, but not beside a
    EXPECT_FALSE(a.expired());
    EXPECT_EQ(cache::spare_bytes(), 0u);
    {
        cache::RunBuffer run;
        run.take(third);
    }
    plan.set_at(1, 3);
    cache::begin_combination();
    plan.set_at(0, 1);
    plan.set_at(1, 0);
    cache::begin_combination();  // (1, 0): beside a it fits
    EXPECT_EQ(cache::spare_bytes(), third);
    EXPECT_LE(cache::spare_bytes() + cache::held_bytes(), cache::BUDGET);
    EXPECT_TRUE(cache::give_back());
    EXPECT_TRUE(a.expired());
    EXPECT_EQ(cache::spare_bytes(), 0u);
    EXPECT_EQ(cache::entry_count(), 0u);
}

// What is made only for the cache (a rank table) counts against the budget
// even while the combination reads it: the spare blocks keep what it leaves,
// one larger than the budget goes, and its blocks, given back, share the
// budget at once instead of waiting for the next run.
TEST_F(SweepReuse, WhatOnlyTheCacheMakesCountsAgainstTheBudgetWhileItIsRead) {
    SweepPlan plan;
    plan.set_level(0, ITER_POSITIONS, 4);
    cache::Sweep sweep(&plan);
    const size_t half = cache::BUDGET / 2;
    {
        cache::RunBuffer run;  // what the run of 0 took and gave back
        run.take(half);
    }
    std::weak_ptr<Held> table, big;
    {
        cache::Recording recording;
        auto t = std::make_shared<Held>(half + 1, 1e9, 0.0, true);
        auto b = std::make_shared<Held>(cache::BUDGET + 1, 1e9, 0.0, true);
        auto r = std::make_shared<Held>(cache::BUDGET + 1, 1e9, 0.0, false);
        table = t;
        big = b;
        ASSERT_TRUE(cache::keep(key("table"), t, recording, {}));  // read by every combination
        ASSERT_TRUE(cache::keep(key("too big"), b, recording, {}));
        ASSERT_TRUE(cache::keep(key("run memory"), r, recording, {}));
    }
    plan.set_at(0, 1);
    cache::begin_combination();
    EXPECT_FALSE(table.expired());
    EXPECT_TRUE(big.expired());
    EXPECT_NE(cache::find(key("run memory")), nullptr);  // read now: what the run takes anyway
    EXPECT_EQ(cache::spare_bytes(), half);                // given back by the combination before
    plan.set_at(0, 2);
    cache::begin_combination();
    EXPECT_FALSE(table.expired());
    EXPECT_EQ(cache::spare_bytes(), 0u);  // beside the table it does not fit

    {
        cache::RunBuffer own;
        own.set_cache_only();
        own.take(half);
    }
    EXPECT_EQ(cache::spare_bytes(), 0u);  // beside the table it does not fit either
    {
        cache::RunBuffer run;
        run.take(half);
    }
    EXPECT_EQ(cache::spare_bytes(), half);  // a run's memory stays for the next run
}

// A rank table that goes at a boundary leaves its blocks as spares within
// the budget it no longer shares: the next table is made in them, not in
// fresh memory.
TEST_F(SweepReuse, ATableThatGoesLeavesItsBlocksForTheNextOne) {
    const int outer = ITER_POSITIONS, inner = ITER_HOLD_MIN_DAYS;
    SweepPlan plan;
    plan.set_level(0, outer, 2);
    plan.set_level(1, inner, 2);
    cache::Sweep sweep(&plan);
    struct Table : cache::Entry {
        cache::RunBuffer block;
        cache::Weight weight() const override {
            cache::Weight w;
            w.bytes = block.capacity();
            w.read = 1e12;
            w.cache_only = true;
            return w;
        }
    };
    const size_t bytes = cache::BUDGET / 2 + (size_t{4} << 20);
    {
        cache::Recording recording;
        auto table = std::make_shared<Table>();
        table->block.set_cache_only();
        table->block.take(bytes);
        ASSERT_TRUE(cache::keep(key("table"), table, recording, fields({outer})));
    }
    plan.set_at(1, 1);
    cache::begin_combination();  // (0, 1) reads it, within the budget
    EXPECT_EQ(cache::entry_count(), 1u);
    EXPECT_EQ(cache::spare_bytes(), 0u);
    plan.set_at(0, 1);
    plan.set_at(1, 0);
    cache::begin_combination();  // (1, 0): none reads it again
    EXPECT_EQ(cache::entry_count(), 0u);
    EXPECT_GE(cache::spare_bytes(), bytes);
}

// An entry derived from another goes with it, and the bytes count both.
TEST_F(SweepReuse, AnEntryDerivedFromAnotherGoesWithIt) {
    const int setting = ITER_DELAY;
    SweepPlan plan;
    plan.set_level(0, setting, 2);
    cache::Sweep sweep(&plan);
    cache::Recording recording;
    ASSERT_TRUE(cache::keep(key("root"), std::make_shared<Held>(10), recording, fields({setting})));
    ASSERT_TRUE(cache::keep_derived(key("child"), std::make_shared<Held>(20), key("root"), {}));
    ASSERT_TRUE(cache::keep_derived(key("grandchild"), std::make_shared<Held>(30), key("child"), {}));
    EXPECT_EQ(cache::held_bytes(), 60u);
    plan.set_at(0, 1);
    cache::begin_combination();  // the root reads setting 0: none reads it again
    EXPECT_EQ(cache::entry_count(), 0u);
    EXPECT_EQ(cache::held_bytes(), 0u);
}

// A failed allocation first empties the store: what only the store holds is
// freed, what a run still holds stays with the run.  The rest of the sweep
// keeps nothing more, so that its runs take no more memory than without the
// cache; the next sweep keeps again.
TEST_F(SweepReuse, AFailedAllocationTakesEveryEntryOnlyTheStoreHolds) {
    auto in_use = std::make_shared<Held>(1);
    {
        cache::Sweep sweep;
        cache::Recording recording;
        ASSERT_TRUE(cache::keep(key("in use"), in_use, recording, {}));
        std::weak_ptr<Held> only_kept;
        {
            auto entry = std::make_shared<Held>(1);
            only_kept = entry;
            ASSERT_TRUE(cache::keep(key("kept"), entry, recording, {}));
        }
        EXPECT_TRUE(plat::give_back_kept_memory());
        EXPECT_TRUE(only_kept.expired());
        EXPECT_EQ(cache::entry_count(), 0u);
        EXPECT_EQ(in_use.use_count(), 1);
        EXPECT_FALSE(cache::active());
        EXPECT_FALSE(cache::keep(key("kept"), std::make_shared<Held>(1), recording, {}));
        cache::begin_combination();
        EXPECT_FALSE(cache::active());
    }
    cache::Sweep sweep;
    EXPECT_TRUE(cache::active());
    {
        cache::Recording recording;
        ASSERT_TRUE(cache::keep(key("in use"), in_use, recording, {}));
    }
    EXPECT_FALSE(plat::give_back_kept_memory());  // nothing but what a run holds
    EXPECT_EQ(cache::entry_count(), 0u);
    EXPECT_FALSE(cache::active());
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
    cache::Sweep sweep;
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
        cache::set_allowed(false);
        ASSERT_EQ(fresh_load.Load(s, with_mmarket()), FamilyLoad::LOADED);
        cache::set_allowed(true);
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
    cache::Sweep sweep;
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
    cache::begin_combination();
    FamilyLoad second;
    ASSERT_EQ(second.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_EQ(second.count(), 4);
}

// The indicators of a value no later combination reads go before the next
// combination runs; the family stays for the indicators of the next value.
TEST_F(SweepReuse, IndicatorsNoLaterCombinationReadsGoAndTheFamilyStays) {
    SweepPlan plan;
    cache::Sweep sweep(&plan);
    BlockSettings& s = family_block(BLOCK_SLOPE_FAMILY_TRADE);
    plan.set_level(0, ITER_CORV_FILTER_SECOND, 2);
    const float* first_prices = nullptr;
    size_t first_bytes = 0;
    {
        FamilyLoad first;  // the family and the indicators of the first value
        ASSERT_EQ(first.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
        first_prices = first.vectors().prices[0];
        first_bytes = cache::held_bytes();
        EXPECT_EQ(cache::entry_count(), 2u);
    }
    plan.set_at(0, 1);
    s.CorvFilter[1] = 3.0f;
    cache::begin_combination();
    // The indicators went, with what they held; the family they hung from stays.
    EXPECT_EQ(cache::entry_count(), 1u);
    EXPECT_LT(cache::held_bytes(), first_bytes);
    FamilyLoad second;  // other indicators over the prices kept
    ASSERT_EQ(second.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_EQ(second.vectors().prices[0], first_prices);
    EXPECT_EQ(cache::entry_count(), 2u);
    EXPECT_EQ(cache::held_bytes(), first_bytes);
}

// Indicators of a small family cost less to compute again than the fresh
// memory that keeping them makes the runs in between take: a few later reads
// do not keep them, the next combination's read does.
TEST_F(SweepReuse, SmallIndicatorsStayOnlyForTheNextCombination) {
    SweepPlan plan;
    cache::Sweep sweep(&plan);
    BlockSettings& s = family_block(BLOCK_CORV_FAMILY_TRADE);
    plan.set_level(0, ITER_POSITIONS, 3);
    plan.set_level(1, ITER_CORV_FILTER_SECOND, 2);
    {
        FamilyLoad load;
        ASSERT_EQ(load.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    }
    ASSERT_EQ(cache::entry_count(), 2u);
    plan.set_at(1, 1);  // read again at (1, 0) and (2, 0), not next
    cache::begin_combination();
    EXPECT_EQ(cache::entry_count(), 1u);  // the family alone
    plan.set_level(1, ITER_CORV_FILTER_SECOND, 1);  // now the next reads them
    s.CorvFilter[1] = 3.0f;
    {
        FamilyLoad load;
        ASSERT_EQ(load.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    }
    plan.set_at(0, 1);
    cache::begin_combination();
    EXPECT_EQ(cache::entry_count(), 2u);
}

// Every input of the indicators and rankings is part of the key of what a
// sweep keeps of them, and names the setting a sweep writes it from: a sweep
// of a setting changes the key exactly when the inputs name it.
TEST_F(SweepReuse, EveryInputFeedsTheKeyAndNamesTheSettingASweepWritesItFrom) {
    BlockSettings s = trade_settings();
    s.SlopeFilter = 3.0f;
    s.SlopeDays = 4;
    s.SlopeRankType = SLOPE_DELTA_VALUE;
    s.Combine[0] = 1.0f;
    s.Combine[1] = 2.0f;
    // What a sweep writes, field by field: a value other than the one above.
    using Write = void (*)(BlockSettings&);
    const Write writes[ITER_FIELD_COUNT] = {
        [](BlockSettings& b) { b.SlopeFilter += 1.0f; },
        [](BlockSettings& b) { b.CorvFilter[0] += 1.0f; },
        [](BlockSettings& b) { b.CorvFilter[1] += 1.0f; },
        [](BlockSettings& b) { b.BuySellLevel[0] += 1.0f; },
        [](BlockSettings& b) { b.BuySellLevel[1] += 1.0f; },
        [](BlockSettings& b) { b.SlopeDays += 1; },
        [](BlockSettings& b) { b.FilterDays += 1.0f; },
        [](BlockSettings& b) { b.LookbackDays += 1; },
        [](BlockSettings& b) { b.Combine[0] += 1.0f; },
        [](BlockSettings& b) { b.Combine[1] += 1.0f; },
        [](BlockSettings& b) { b.HoldMinDays += 1; },
        [](BlockSettings& b) { b.PenaltyDays += 1; },
        [](BlockSettings& b) { b.RelativeRankSell += 1; },
        [](BlockSettings& b) { set_text_setting(b.Signal, "OTHER"); },
        [](BlockSettings& b) { b.Positions += 1; },
        [](BlockSettings& b) { b.BuyMinRank += 1.0f; },
        [](BlockSettings& b) { b.HoldMaxRank += 1.0f; },
        [](BlockSettings& b) { b.StartDate += 1; },
        [](BlockSettings& b) { b.Delay += 1; },
    };
    auto key_of = [](const auto& in) {
        cache::Key key("k");
        return cache::add_inputs(key, in).text();
    };
    auto check = [&](auto inputs_of, std::initializer_list<int> named) {
        using In = decltype(inputs_of(s));
        EXPECT_EQ(cache::input_fields<In>(), fields(named));
        const std::string before = key_of(In(s));
        for (int f = 0; f < ITER_FIELD_COUNT; ++f) {
            BlockSettings changed = s;
            writes[f](changed);
            EXPECT_EQ(key_of(In(changed)) != before, cache::input_fields<In>().has(f)) << "field " << f;
        }
        // An input no sweep writes feeds the key too.
        BlockSettings other = s;
        other.SlopeRankType = SLOPE_DELTA_POSITION;
        EXPECT_NE(key_of(In(other)), before);
    };
    check([](const BlockSettings& b) { return IndicatorInputs(b); },
          {ITER_CORV_FILTER_FIRST, ITER_CORV_FILTER_SECOND, ITER_SLOPE_FILTER, ITER_SLOPE_DAYS});
    check([](const BlockSettings& b) { return SlopeRankInputs(b); }, {ITER_SLOPE_DAYS});
    check([](const BlockSettings& b) { return CombinedRankInputs(b); },
          {ITER_SLOPE_DAYS, ITER_COMBINE_FIRST, ITER_COMBINE_SECOND});
}

// ---- Rank tables, on a family large enough to repay them ----------------------

// 2,500 market days of ten funds and a money-market fund.
std::string large_database() {
    std::string d = "calendar 01/04/2010 2500\ntable qmf61.dat\n";
    std::string family = "family userdef BIG";
    uint32_t seed = 7;
    for (int f = 0; f < 10; ++f) {
        const std::string symbol = "F" + std::to_string(f);
        d += "fund " + symbol + "\nprices";
        double price = 10.0 + f;
        for (int day = 0; day < 2500; ++day) {
            seed = seed * 1103515245u + 12345u;
            price *= 1.0 + (static_cast<double>(seed >> 16 & 0xFF) - 127.5) / 12000.0;
            d += " " + std::to_string(static_cast<int>(price * 100) / 100.0);
        }
        d += "\n";
        family += " " + symbol;
    }
    return d + "fund MMF\nprices 1.00*2500\n" + family + "\n";
}

class RankTables : public testing::Test {
protected:
    void SetUp() override {
        cache::trim_spares(0);
        drive_.Build(large_database());
        ASSERT_EQ(fund_db.Open(), 0);
    }
    void TearDown() override { fund_db.Close(); }

    BlockSettings& Block(int32_t kind) {
        BlockSettings& s = family_block(kind);
        set_text_setting(s.Family, "BIG");
        return s;
    }

    testdb::TestDrive drive_;
};

// What a run that reads the order by value on demand counts over every day
// but the first: the rank of one member, and the first positions of the
// order (from the ninth on, the day is sorted).
RankWork read_on_demand(const FamilyLoad& load, int32_t positions) {
    ValueRankView view;
    view.reserve(load.count());
    for (int32_t d = 1; d < fund_db.ndays; ++d) {
        view.prepare(d, load.states(), load.vectors());
        view.rank(0);
        for (int32_t j = 0; j < positions; ++j) view.member_at(j);
    }
    return view.counted();
}

// A table is made when the combinations ahead that rank alike repay its
// making with the work of the days their runs rank: a few for a ranking that
// sorts the family every day anyway, when the runs rank days enough; for the
// order by value read on demand, when what the runs counted of that reading
// costs enough, or before any run counted it, when the least of it does.
TEST_F(RankTables, ATableComesWhenTheReadsAheadRepayItsMaking) {
    SweepPlan plan;
    cache::Sweep sweep(&plan);
    BlockSettings& s = Block(BLOCK_CORV_FAMILY_TRADE);
    const int32_t last = fund_db.ndays - 1;
    // Forty combinations of a setting the rankings do not read.
    plan.set_level(0, ITER_POSITIONS, 40);
    FamilyLoad load;
    ASSERT_EQ(load.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_NE(load.rank_table(s, RankingKind::BY_SLOPE, RankReading::SORTED, 0, last), nullptr);
    // Runs that rank a few days each spare too little for its memory.
    EXPECT_EQ(load.rank_table(s, RankingKind::COMBINED, RankReading::SORTED, last - 2, last), nullptr);
    EXPECT_NE(load.rank_table(s, RankingKind::COMBINED, RankReading::SORTED, 0, last), nullptr);

    // By value on demand, twenty alike: no run has read so yet, and
    // preparing the days alone would not repay a table.
    plan.set_level(0, ITER_POSITIONS, 20);
    EXPECT_EQ(load.rank_table(s, RankingKind::BY_VALUE, RankReading::ON_DEMAND, 0, last), nullptr);
    // A run that asked for the rank of a member and the best of the order each day.
    load.note_ranking_work(s, RankingKind::BY_VALUE, read_on_demand(load, 1));
    EXPECT_EQ(load.rank_table(s, RankingKind::BY_VALUE, RankReading::ON_DEMAND, 0, last), nullptr);
    // One that read far into the order each day, sorting it.
    load.note_ranking_work(s, RankingKind::BY_VALUE, read_on_demand(load, 9));
    RankTable* table = load.rank_table(s, RankingKind::BY_VALUE, RankReading::ON_DEMAND, 0, last);
    ASSERT_NE(table, nullptr);
    // Each day is ranked once, as rank_by_value ranks it.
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

    // Twenty values of a filter length: no two combinations rank alike.
    const size_t kept = cache::entry_count();
    plan.set_level(0, ITER_CORV_FILTER_SECOND, 20);
    s.CorvFilter[1] = 4.0f;
    FamilyLoad alone;
    ASSERT_EQ(alone.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_EQ(alone.rank_table(s, RankingKind::BY_VALUE, RankReading::ON_DEMAND, 0, last), nullptr);
    EXPECT_EQ(alone.rank_table(s, RankingKind::BY_SLOPE, RankReading::SORTED, 0, last), nullptr);
    // A few alike are enough for a ranking that sorts the family anyway; the
    // work the runs counted of the order by value serves other indicators too.
    plan.set_level(0, ITER_POSITIONS, 3);
    EXPECT_EQ(alone.rank_table(s, RankingKind::BY_VALUE, RankReading::ON_DEMAND, 0, last), nullptr);
    EXPECT_NE(alone.rank_table(s, RankingKind::BY_SLOPE, RankReading::SORTED, 0, last), nullptr);
    plan.set_level(0, ITER_POSITIONS, 40);
    EXPECT_NE(alone.rank_table(s, RankingKind::BY_VALUE, RankReading::ON_DEMAND, 0, last), nullptr);
    EXPECT_GT(cache::entry_count(), kept);
}

// Before any run has read the order by value on demand, a table of it comes
// only for combinations enough that preparing their days alone repays it.
TEST_F(RankTables, BeforeAnyRunReadTheOrderTheLeastOfItsReadingDecides) {
    SweepPlan plan;
    cache::Sweep sweep(&plan);
    BlockSettings& s = Block(BLOCK_CORV_FAMILY_TRADE);
    const int32_t last = fund_db.ndays - 1;
    FamilyLoad load;
    ASSERT_EQ(load.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    plan.set_level(0, ITER_POSITIONS, 40);
    EXPECT_EQ(load.rank_table(s, RankingKind::BY_VALUE, RankReading::ON_DEMAND, 0, last), nullptr);
    plan.set_level(0, ITER_POSITIONS, 100);
    EXPECT_NE(load.rank_table(s, RankingKind::BY_VALUE, RankReading::ON_DEMAND, 0, last), nullptr);
}

// A table holds a run's days once each of them is ranked (a run that reads
// only those fills nothing, and takes nothing to fill with), and none once
// it has given its memory back.
TEST(RankTable, HoldsARunsDaysOnceEachIsRanked) {
    RankTable table(3, 10, RankTable::Costs{});
    std::vector<int32_t> ranks(3);
    std::vector<RankPair> pairs(3);
    auto rank = [](std::vector<int32_t>& r, std::vector<RankPair>& p) {
        for (size_t m = 0; m < r.size(); ++m) {
            r[m] = static_cast<int32_t>(m);
            p[m].member = static_cast<int32_t>(m);
        }
    };
    EXPECT_FALSE(table.holds(2, 4));
    for (int32_t d = 2; d <= 4; ++d) table.Ensure(d, ranks, pairs, rank);
    EXPECT_TRUE(table.holds(2, 4));
    EXPECT_TRUE(table.holds(3, 3));
    EXPECT_FALSE(table.holds(1, 4));
    EXPECT_FALSE(table.holds(2, 5));
    EXPECT_FALSE(table.holds(4, 2));
    EXPECT_FALSE(table.holds(2, 10));  // beyond its days
    EXPECT_TRUE(table.give_back_held());
    EXPECT_FALSE(table.holds(2, 4));
}

// When memory runs out, a table gives its memory back even while a run reads
// it, but not while it fills a day: from then on it covers no day, and the
// run ranks for itself.
TEST_F(RankTables, WhenMemoryRunsOutATableARunHoldsGivesItsMemoryBack) {
    SweepPlan plan;
    BlockSettings& s = Block(BLOCK_SLOPE_FAMILY_TRADE);
    plan.set_level(0, ITER_POSITIONS, 10);
    FamilyLoad load;
    RankTable* table = nullptr;
    {
        cache::Sweep sweep(&plan);
        ASSERT_EQ(load.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
        table = load.rank_table(s, RankingKind::BY_SLOPE, RankReading::SORTED, 0, fund_db.ndays - 1);
        ASSERT_NE(table, nullptr);
        std::vector<int32_t> ranks(static_cast<size_t>(load.count()));
        std::vector<RankPair> pairs(static_cast<size_t>(load.count()));
        bool given = true;
        table->Ensure(5, ranks, pairs, [&](std::vector<int32_t>& r, std::vector<RankPair>& p) {
            given = plat::give_back_kept_memory();
            for (size_t m = 0; m < r.size(); ++m) {
                r[m] = static_cast<int32_t>(m);
                p[m].member = static_cast<int32_t>(m);
            }
        });
        // While it fills a day it keeps its memory, and the run holds the rest.
        EXPECT_FALSE(given);
        EXPECT_TRUE(table->covers(5));
        EXPECT_EQ(table->value_ranks(5)[3], 3);
        EXPECT_EQ(cache::entry_count(), 0u);  // the store let go of them all
    }

    cache::Sweep sweep(&plan);  // another sweep, whose run makes a table of its own
    FamilyLoad later;
    ASSERT_EQ(later.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    RankTable* again = later.rank_table(s, RankingKind::BY_SLOPE, RankReading::SORTED, 0, fund_db.ndays - 1);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(plat::give_back_kept_memory());
    EXPECT_FALSE(again->covers(5));
    EXPECT_FALSE(again->covers(0));
    EXPECT_TRUE(table->covers(5));  // the first run's table is no longer the cache's to give
    EXPECT_EQ(cache::spare_bytes(), 0u);
    EXPECT_FALSE(plat::give_back_kept_memory());  // nothing more: the runs hold only what they need
}

// A table made for later combinations keeps the indicators it is ranked
// from, however little they weigh themselves, until it is read again; one
// whose reads would come after the indicators went is not made.
TEST_F(RankTables, ATableMadeForLaterCombinationsKeepsTheIndicatorsItHangsFrom) {
    SweepPlan plan;
    cache::Sweep sweep(&plan);
    BlockSettings& s = Block(BLOCK_SLOPE_FAMILY_TRADE);
    s.SlopeRankType = SLOPE_DELTA_VALUE_EMA;
    // Six values of a setting the rankings do not read outside, three
    // indicator inputs inside.
    plan.set_level(0, ITER_POSITIONS, 6);
    plan.set_level(1, ITER_SLOPE_FILTER, 3);
    s.SlopeFilter = 2.0f;
    RankTable* first = nullptr;
    const FamilyVectors* first_vectors = nullptr;
    {
        FamilyLoad load;
        ASSERT_EQ(load.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
        first = load.rank_table(s, RankingKind::BY_SLOPE, RankReading::SORTED, 0, fund_db.ndays - 1);
        ASSERT_NE(first, nullptr);
        first_vectors = &load.vectors();
    }
    ASSERT_EQ(cache::entry_count(), 3u);  // the family, its indicators, the table
    plan.set_at(1, 1);
    s.SlopeFilter = 4.0f;
    cache::begin_combination();
    EXPECT_EQ(cache::entry_count(), 3u);
    plan.set_at(0, 1);
    plan.set_at(1, 0);
    s.SlopeFilter = 2.0f;
    cache::begin_combination();
    FamilyLoad again;
    ASSERT_EQ(again.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_EQ(&again.vectors(), first_vectors);
    EXPECT_EQ(again.rank_table(s, RankingKind::BY_SLOPE, RankReading::SORTED, 0, fund_db.ndays - 1), first);

    // Two values outside: the one later read of a table whose runs rank a
    // thousand days would repay the table's own fresh memory, but not that
    // of the indicators it would hold up meanwhile; over the whole history it
    // repays both.
    plan.set_level(0, ITER_POSITIONS, 2);
    plan.set_at(0, 0);
    plan.set_at(1, 2);
    s.SlopeFilter = 6.0f;
    FamilyLoad last;
    ASSERT_EQ(last.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    const int32_t end = fund_db.ndays - 1;
    EXPECT_EQ(last.rank_table(s, RankingKind::BY_SLOPE, RankReading::SORTED, end - 999, end), nullptr);
    EXPECT_NE(last.rank_table(s, RankingKind::BY_SLOPE, RankReading::SORTED, 0, end), nullptr);
}

}  // namespace
