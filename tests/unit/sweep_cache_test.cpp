// The cache of a parameter sweep: what it keeps and for how long, the files an
// entry stands on (written by the program, changed from outside, looked for
// and not found), the one budget of what it keeps for later, what it makes
// only for itself and its idle spare blocks, the pinning of what a run holds,
// and the family loads and rank tables that take from it.
#include "cache/sweep_cache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

#include "blocks/block_settings.h"
#include "cache/inputs.h"
#include "cache/run_buffer.h"
#include "db/fund_database.h"
#include "db/qdl_file.h"
#include "family/family_load.h"
#include "platform/console.h"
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

constexpr size_t MB = size_t{1} << 20;

// An entry of n bytes; cache_only when no run takes its memory without the cache.
struct Held : cache::Entry {
    explicit Held(size_t n = 1, bool only = false) : n(n), only(only) {}
    size_t n;
    bool only;
    size_t bytes() const override { return n; }
    bool cache_only() const override { return only; }
};

cache::Key key(const char* name) { return cache::Key("test").add(std::string(name)); }

cache::SettingSet fields(std::initializer_list<int> list) {
    cache::SettingSet set;
    for (int f : list) set.add(f);
    return set;
}

class SweepCacheTest : public testing::Test {
protected:
    void SetUp() override {
        drive_.Build(kDatabase);
        ASSERT_EQ(fund_db.Open(), 0);
    }
    void TearDown() override { fund_db.Close(); }

    // An entry built while a fund or series is looked up.
    static bool KeepLookingUp(cache::SweepCache& c, const char* name, const char* symbol,
                              cache::SettingSet settings = {}, size_t bytes = 1) {
        cache::Recording recording(&c);
        std::string lookup = symbol;
        fund_db.FindSymbol(lookup);
        return c.keep(key(name), std::make_shared<Held>(bytes), recording, settings);
    }
    // An entry built from the table files alone.
    static bool KeepRoot(cache::SweepCache& c, const char* name, cache::SettingSet settings, size_t bytes,
                         cache::Worth worth = {}) {
        cache::Recording recording(&c);
        return c.keep(key(name), std::make_shared<Held>(bytes), recording, settings, worth);
    }

    testdb::TestDrive drive_;
};

TEST_F(SweepCacheTest, KeysTellEveryListOfValuesApart) {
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

// Nothing is kept without a cache, by a cache whose policy keeps nothing, or
// from a building that reported an error; a cache's entries go with it.
TEST_F(SweepCacheTest, WhatIsKeptIsKeptByACacheThatKeepsAndGoesWithIt) {
    {
        cache::Recording nowhere(nullptr);
        EXPECT_FALSE(nowhere.clean());
    }
    cache::Policy off;
    off.keep = false;
    {
        cache::SweepCache c(off);
        EXPECT_FALSE(c.keeping());
        EXPECT_FALSE(KeepLookingUp(c, "a", "AAA"));
        EXPECT_EQ(c.find(key("a")), nullptr);
    }
    std::weak_ptr<cache::Entry> kept;
    {
        cache::SweepCache c;
        ASSERT_TRUE(KeepLookingUp(c, "a", "AAA"));
        kept = c.find(key("a"));
        c.begin_combination();
        EXPECT_NE(c.find(key("a")), nullptr);
        {
            testdb::StdoutCapture out;
            cache::Recording recording(&c);
            print_error_banner();
            EXPECT_FALSE(recording.clean());
            EXPECT_FALSE(c.keep(key("b"), std::make_shared<Held>(), recording, {}));
        }
        // A recording of another cache does not serve this one.
        cache::SweepCache other;
        cache::Recording elsewhere(&other);
        EXPECT_FALSE(c.keep(key("c"), std::make_shared<Held>(), elsewhere, {}));
        EXPECT_EQ(c.entry_count(), 1u);
    }
    EXPECT_TRUE(kept.expired());
}

// The program writes a file an entry read, or a series one looked for: the
// entry goes at once, whatever the case of the name written.
TEST_F(SweepCacheTest, AWriteOfAFileReadOrLookedForDropsItsEntriesAtOnce) {
    cache::SweepCache c;
    ASSERT_TRUE(KeepLookingUp(c, "series", "s1"));
    ASSERT_TRUE(KeepLookingUp(c, "missing", "NEWQ"));
    ASSERT_TRUE(KeepLookingUp(c, "table", "AAA"));
    ASSERT_TRUE(c.keep_derived(key("derived"), std::make_shared<Held>(), key("missing"), {}));
    ExprPtr v = new_expr(VECTOR);
    testdb::StdoutCapture out;

    write_qdl_file(*v, "other", "unrelated");
    EXPECT_EQ(c.entry_count(), 4u);
    write_qdl_file(*v, "newq", "now there");
    EXPECT_EQ(c.find(key("missing")), nullptr);
    EXPECT_EQ(c.find(key("derived")), nullptr);
    EXPECT_NE(c.find(key("series")), nullptr);
    write_qdl_file(*v, "S1", "rewritten");
    EXPECT_EQ(c.find(key("series")), nullptr);
    // A table fund found by its symbol does not depend on a series file of its name.
    write_qdl_file(*v, "AAA", "a series beside the fund");
    EXPECT_NE(c.find(key("table")), nullptr);
}

// Files changed by someone else are found when the next combination starts.
TEST_F(SweepCacheTest, AFileChangedFromOutsideDropsItsEntriesAtTheNextCombination) {
    cache::SweepCache c;
    ASSERT_TRUE(KeepLookingUp(c, "series", "S1"));
    ASSERT_TRUE(KeepLookingUp(c, "missing", "NEWQ"));
    ASSERT_TRUE(KeepLookingUp(c, "table", "BBB"));
    c.begin_combination();
    EXPECT_EQ(c.entry_count(), 3u);

    testdb::write_file(drive_.path("qm/S1.qdl"), std::string("S1\r\nchanged\r\n\"01/04/2016\",7,0\r\n"));
    testdb::write_file(drive_.path("qm/newq.qdl"), std::string("NEWQ\r\nnew\r\n\"01/04/2016\",7,0\r\n"));
    EXPECT_EQ(c.entry_count(), 3u);
    c.begin_combination();
    EXPECT_EQ(c.find(key("series")), nullptr);
    EXPECT_EQ(c.find(key("missing")), nullptr);
    EXPECT_NE(c.find(key("table")), nullptr);

    // The table files stand under every entry.
    std::FILE* table = std::fopen(drive_.path("qm/qmf61.dat").c_str(), "ab");
    ASSERT_NE(table, nullptr);
    std::fputc(0, table);
    std::fclose(table);
    c.begin_combination();
    EXPECT_EQ(c.find(key("table")), nullptr);
}

// What the sweep reads next decides what stays: an entry the next
// combination reads stays whatever it holds, and is not charged (its run
// takes that memory anyway); of those only later ones read, the soonest read
// stay within the budget, charged; what no combination reads any more goes.
TEST_F(SweepCacheTest, WhatTheNextCombinationReadsStaysAndOfTheRestTheSoonestReadWithinTheBudget) {
    const int outer = ITER_POSITIONS, inner = ITER_HOLD_MIN_DAYS;
    SweepPlan plan;
    plan.set_level(0, outer, 20);
    plan.set_level(1, inner, 4);
    cache::Policy policy;
    policy.least_budget = 10 * MB;
    policy.run_memory_percent = 0;  // a budget that does not grow with the entries read
    policy.kept_run_percent = 100;
    cache::SweepCache c(policy, &plan);
    // Made at (0, 0): read by every combination, by inner = 0 (again at
    // (1, 0)), and by outer = 0 alone.
    ASSERT_TRUE(KeepRoot(c, "every", {}, 30 * MB));
    ASSERT_TRUE(KeepRoot(c, "inner 0", fields({inner}), 6 * MB));
    ASSERT_TRUE(KeepRoot(c, "outer 0", fields({outer}), 1 * MB));
    plan.set_at(1, 1);
    ASSERT_TRUE(KeepRoot(c, "inner 1", fields({inner}), 6 * MB));  // made at (0, 1)
    EXPECT_EQ(c.charged_bytes(), 0u);  // what a run reads is what it takes anyway

    plan.set_at(1, 2);  // (0, 2) comes: inner 0 is read 2 combinations on, inner 1 3
    c.begin_combination();
    EXPECT_TRUE(c.contains(key("every")));  // read now, however large
    EXPECT_TRUE(c.contains(key("outer 0")));
    EXPECT_TRUE(c.contains(key("inner 0")));  // the sooner read of the two within the budget
    EXPECT_FALSE(c.contains(key("inner 1")));
    EXPECT_EQ(c.charged_bytes(), 6 * MB);

    plan.set_at(0, 1);  // (1, 0) reads inner 0 now; outer 0 is behind
    plan.set_at(1, 0);
    c.begin_combination();
    EXPECT_FALSE(c.contains(key("outer 0")));
    EXPECT_TRUE(c.contains(key("inner 0")));
    EXPECT_EQ(c.charged_bytes(), 0u);
    EXPECT_EQ(c.held_bytes(), 36 * MB);
}

// Past a combination that does not read it, an entry stays only when enough
// of the sweep ahead reads it, as its kind needs: so many combinations, in so
// many stretches (each a remake saved); once it stayed so, it stays while
// any read is ahead.
TEST_F(SweepCacheTest, AnEntryStaysForLaterOnlyWhenEnoughOfTheSweepAheadReadsIt) {
    const int outer = ITER_POSITIONS, inner = ITER_CORV_FILTER_SECOND, innermost = ITER_HOLD_MIN_DAYS;
    SweepPlan plan;
    plan.set_level(0, outer, 4);
    plan.set_level(1, inner, 2);
    plan.set_level(2, innermost, 2);
    cache::SweepCache c(cache::Policy{}, &plan);
    // Made at (0, 0, 0), read again under inner = 0 at (1, 0, *), (2, 0, *)
    // and (3, 0, *): six combinations in three stretches.
    ASSERT_TRUE(KeepRoot(c, "three stretches", fields({inner}), 1, cache::Worth{1, 3}));
    ASSERT_TRUE(KeepRoot(c, "four stretches", fields({inner}), 1, cache::Worth{1, 4}));
    ASSERT_TRUE(KeepRoot(c, "six reads", fields({inner}), 1, cache::Worth{6, 1}));
    ASSERT_TRUE(KeepRoot(c, "seven reads", fields({inner}), 1, cache::Worth{7, 1}));
    plan.set_at(1, 1);  // (0, 1, 0)
    c.begin_combination();
    EXPECT_TRUE(c.contains(key("three stretches")));
    EXPECT_FALSE(c.contains(key("four stretches")));
    EXPECT_TRUE(c.contains(key("six reads")));
    EXPECT_FALSE(c.contains(key("seven reads")));
    plan.set_at(0, 1);
    plan.set_at(1, 0);  // (1, 0, 0) reads them: they stay whatever their worth
    c.begin_combination();
    EXPECT_TRUE(c.contains(key("three stretches")));
    EXPECT_TRUE(c.contains(key("six reads")));
    // Made here, read in the same two stretches ahead, an entry that never
    // stayed past a combination that does not read it.
    ASSERT_TRUE(KeepRoot(c, "made late", fields({inner}), 1, cache::Worth{1, 3}));
    plan.set_at(1, 1);  // two stretches, four combinations ahead
    c.begin_combination();
    // What stayed once stays for the reads left: the runs in between took
    // their memory in its place already.
    EXPECT_TRUE(c.contains(key("three stretches")));
    EXPECT_TRUE(c.contains(key("six reads")));
    EXPECT_FALSE(c.contains(key("made late")));
    plan.set_at(0, 3);
    plan.set_at(1, 0);
    c.begin_combination();  // (3, 0, 0), the last that reads them
    EXPECT_EQ(c.entry_count(), 2u);
    plan.set_at(1, 1);
    c.begin_combination();
    EXPECT_EQ(c.entry_count(), 0u);
}

// An entry derived from another goes with it; one kept for later keeps what
// it hangs from, however seldom that is read itself, and what is kept only
// for what hangs from it goes when that does not fit.
TEST_F(SweepCacheTest, WhatHangsFromAnEntryGoesWithItAndKeepsIt) {
    const int x = ITER_POSITIONS, a = ITER_CORV_FILTER_SECOND, y = ITER_HOLD_MIN_DAYS, b = ITER_DELAY;
    for (const size_t budget : {10 * MB, 4 * MB}) {
        SweepPlan plan;
        plan.set_level(0, x, 2);
        plan.set_level(1, a, 2);
        plan.set_level(2, y, 3);
        plan.set_level(3, b, 2);
        cache::Policy policy;
        policy.least_budget = budget;
        cache::SweepCache c(policy, &plan);
        // Made at (0, 0, 0, 0): a root read under a = 0, a child (made only
        // for the cache) under b = 0 too, and one below it; each stays for
        // later when read in three stretches ahead.
        const cache::Worth three{1, 3};
        ASSERT_TRUE(KeepRoot(c, "root", fields({a}), 2 * MB, three));
        ASSERT_TRUE(c.keep_derived(key("child"), std::make_shared<Held>(3 * MB, true), key("root"), fields({b}), three));
        ASSERT_TRUE(c.keep_derived(key("grandchild"), std::make_shared<Held>(1), key("child"), {}, three));
        EXPECT_EQ(c.held_bytes(), 5 * MB + 1);
        EXPECT_EQ(c.charged_bytes(), 3 * MB);  // what only the cache makes, from the moment it is made
        // (0, 1, 0, 0): the root is read again in one stretch, (1, 0, *, *),
        // too few to keep it; the child at (1, 0, y, 0) for each y, three.
        plan.set_at(1, 1);
        c.begin_combination();
        if (budget == 4 * MB) {
            EXPECT_EQ(c.entry_count(), 0u) << "the child does not fit beside the root, which goes without it";
            continue;
        }
        EXPECT_EQ(c.entry_count(), 3u);
        EXPECT_EQ(c.charged_bytes(), 5 * MB + 1);
        plan.set_at(0, 1);  // (1, 1, 0, 0): a = 0 is behind
        c.begin_combination();
        EXPECT_EQ(c.entry_count(), 0u);
        EXPECT_EQ(c.held_bytes(), 0u);
        EXPECT_EQ(c.charged_bytes(), 0u);
    }
}

// The budget grows with the memory the sweep's runs hold: half the most they
// held at once, never less than the least budget.
TEST_F(SweepCacheTest, TheBudgetGrowsWithWhatTheRunsHold) {
    cache::Policy policy;
    policy.least_budget = 4 * MB;
    cache::SweepCache c(policy);
    EXPECT_EQ(c.budget(), 4 * MB);
    {
        cache::RunBuffer a(c.spares()), b(c.spares()), table(c.spares());
        a.take(6 * MB);
        b.take(6 * MB);
        table.set_cache_only();
        table.take(20 * MB);  // not what a run holds
        EXPECT_EQ(c.budget(), 12 * MB);
    }
    EXPECT_EQ(c.budget(), 12 * MB);  // the most held at once
    EXPECT_EQ(c.run_budget(), 6 * MB);  // half of it for run memory kept for later
    // Entries a run reads count where they hold more than the runs' blocks
    // (a saved family's values are no run blocks); what only the cache
    // makes does not.
    ASSERT_TRUE(KeepRoot(c, "values", {}, 30 * MB));
    EXPECT_EQ(c.budget(), 30 * MB);
    cache::Recording recording(&c);
    ASSERT_TRUE(c.keep(key("table"), std::make_shared<Held>(40 * MB, true), recording, {}));
    EXPECT_EQ(c.budget(), 30 * MB);
}

// Run memory kept for later holds at most its share of the budget; what only
// the cache makes may take the rest.
TEST_F(SweepCacheTest, RunMemoryKeptForLaterHoldsItsShareOfTheBudget) {
    SweepPlan plan;
    plan.set_level(0, ITER_POSITIONS, 3);
    plan.set_level(1, ITER_HOLD_MIN_DAYS, 2);
    cache::Policy policy;
    policy.least_budget = 4 * MB;
    cache::SweepCache c(policy, &plan);
    EXPECT_EQ(c.run_budget(), 4 * MB);  // never less than the least budget
    {
        cache::RunBuffer run(c.spares());
        run.take(12 * MB);
    }
    ASSERT_EQ(c.budget(), 12 * MB);
    ASSERT_EQ(c.run_budget(), 6 * MB);
    ASSERT_TRUE(KeepRoot(c, "vectors", fields({ITER_HOLD_MIN_DAYS}), 7 * MB));
    {
        cache::Recording recording(&c);
        ASSERT_TRUE(c.keep(key("table"), std::make_shared<Held>(3 * MB, true), recording, fields({ITER_HOLD_MIN_DAYS})));
    }
    ASSERT_TRUE(KeepRoot(c, "small", fields({ITER_HOLD_MIN_DAYS}), 2 * MB));
    plan.set_at(1, 1);  // all three are read again at (1, 0)
    c.begin_combination();
    EXPECT_TRUE(c.contains(key("table")));
    EXPECT_FALSE(c.contains(key("vectors")));  // all three fit the budget; this one is beyond run memory's share
    EXPECT_TRUE(c.contains(key("small")));     // within both
    EXPECT_EQ(c.charged_bytes(), 5 * MB);
}

// Making room for what only the cache makes lets go what is kept for later,
// the latest read first, and never what a run holds; no room is made beyond
// the budget, nor while the cache does not keep.
TEST_F(SweepCacheTest, MakingRoomLetsTheLatestReadGoAndNeverWhatARunHolds) {
    const int outer = ITER_POSITIONS, inner = ITER_HOLD_MIN_DAYS;
    SweepPlan plan;
    plan.set_level(0, outer, 20);
    plan.set_level(1, inner, 4);
    cache::Policy policy;
    policy.least_budget = 10 * MB;
    policy.run_memory_percent = 0;
    policy.kept_run_percent = 100;
    cache::SweepCache c(policy, &plan);
    ASSERT_TRUE(KeepRoot(c, "family", {}, 1));
    std::shared_ptr<Held> held;  // a run holds the latest read
    for (int64_t v = 0; v < 3; ++v) {
        plan.set_at(1, v);
        auto entry = std::make_shared<Held>(3 * MB);
        cache::Recording recording(&c);
        ASSERT_TRUE(c.keep(key(("inner " + std::to_string(v)).c_str()), entry, recording, fields({inner})));
        if (v == 2) held = entry;
    }
    plan.set_at(1, 3);
    c.begin_combination();  // (0, 3): inner 0 is read next, then 1, then 2
    ASSERT_EQ(c.entry_count(), 4u);
    ASSERT_EQ(c.charged_bytes(), 9 * MB);
    EXPECT_TRUE(c.room_to_make(key("family"), {}, 4 * MB, 1));
    EXPECT_FALSE(c.contains(key("inner 1")));  // the latest read that no run holds
    EXPECT_TRUE(c.contains(key("inner 0")));
    EXPECT_TRUE(c.contains(key("inner 2")));
    EXPECT_LE(c.charged_bytes() + 4 * MB, c.budget());
    EXPECT_FALSE(c.room_to_make(key("family"), {}, 11 * MB, 1));  // beyond the budget
    EXPECT_FALSE(c.room_to_make(key("nothing"), {}, 1, 1));        // from what is not kept
    // Enough combinations must read it: 1 + 19 * 4 from (0, 3).
    EXPECT_TRUE(c.room_to_make(key("family"), {}, 1, 77));
    EXPECT_FALSE(c.room_to_make(key("family"), {}, 1, 78));
}

// The reads of what only the cache makes beyond the stretch now running
// count only when it can stay for them with what it hangs from, beside what
// is kept for later already: one that cannot would be made again for each
// stretch.
TEST_F(SweepCacheTest, WhatOnlyTheCacheMakesCountsTheReadsItCanStayFor) {
    const int outer = ITER_HOLD_MIN_DAYS, inner = ITER_CORV_FILTER_SECOND;
    struct Row {
        size_t parent, kept;
        bool stays;
    };
    const Row rows[] = {
        {2 * MB, 0, true},
        {9 * MB, 0, false},      // with its parent beyond the budget
        {2 * MB, 7 * MB, false},  // within it, but not beside what is kept
    };
    for (const Row& r : rows) {
        SweepPlan plan;
        plan.set_level(0, outer, 6);
        plan.set_level(1, inner, 3);
        cache::Policy policy;
        policy.least_budget = 10 * MB;
        cache::SweepCache c(policy, &plan);
        // Read under inner = 0 once in each of the six values outside; a
        // table of 2 MB on it would be read as often.
        ASSERT_TRUE(KeepRoot(c, "indicators", fields({inner}), r.parent));
        if (r.kept > 0) {
            cache::Recording recording(&c);
            ASSERT_TRUE(c.keep(key("kept"), std::make_shared<Held>(r.kept, true), recording, {}));
        }
        EXPECT_EQ(c.room_to_make(key("indicators"), {}, 2 * MB, 6), r.stays) << r.parent << " " << r.kept;
        EXPECT_TRUE(c.room_to_make(key("indicators"), {}, 2 * MB, 1)) << r.parent;
        EXPECT_FALSE(c.room_to_make(key("indicators"), {}, 2 * MB, 7)) << r.parent;
    }
}

// What only the cache makes takes the surplus spares first: making room for
// it frees none that it would take, and once it is kept the cache holds it
// within the budget.
TEST_F(SweepCacheTest, WhatOnlyTheCacheMakesTakesTheSurplusSparesFirst) {
    struct Table : cache::Entry {
        explicit Table(cache::Spares* spares) : a(spares), b(spares) {
            a.set_cache_only();
            b.set_cache_only();
        }
        cache::RunBuffer a, b;
        size_t bytes() const override { return a.capacity() + b.capacity(); }
        bool cache_only() const override { return true; }
    };
    SweepPlan plan;
    plan.set_level(0, ITER_POSITIONS, 10);
    cache::Policy policy;
    policy.least_budget = 10 * MB;
    cache::SweepCache c(policy, &plan);
    ASSERT_TRUE(KeepRoot(c, "indicators", {}, 1));
    void* first = nullptr;
    void* second = nullptr;
    {
        Table gone(c.spares());  // a table that went: its blocks are no run's
        first = gone.a.take(4 * MB);
        second = gone.b.take(4 * MB);
    }
    ASSERT_EQ(c.spares()->surplus_bytes(), 8 * MB);
    EXPECT_TRUE(c.room_to_make(key("indicators"), {}, 8 * MB, 1));
    EXPECT_EQ(c.spares()->count(), 2u);
    auto table = std::make_shared<Table>(c.spares());
    EXPECT_EQ(table->a.take(4 * MB), first);
    EXPECT_EQ(table->b.take(4 * MB), second);
    EXPECT_EQ(c.spares()->count(), 0u);
    ASSERT_TRUE(c.keep_derived(key("table"), table, key("indicators"), {}));
    EXPECT_EQ(c.charged_bytes(), 8 * MB);
    EXPECT_LE(c.charged_bytes() + c.spares()->surplus_bytes(), c.budget());
}

// What only the cache makes stays made from what the program has not
// written in the sweep: a sweep that writes a file its family is read from
// would take every such entry the same way again.
TEST_F(SweepCacheTest, NothingOnlyTheCacheMakesIsMadeFromAFileTheSweepWrote) {
    SweepPlan plan;
    plan.set_level(0, ITER_POSITIONS, 8);
    cache::SweepCache c(cache::Policy{}, &plan);
    ASSERT_TRUE(KeepLookingUp(c, "family", "NEWQ"));
    ASSERT_TRUE(c.room_to_make(key("family"), {}, 10, 1));
    {
        ExprPtr v = new_expr(VECTOR);
        v->first_day = 0;
        for (float& x : v->values) x = 3.0f;
        testdb::StdoutCapture out;
        write_qdl_file(*v, "newq", "written by the run");
    }
    EXPECT_EQ(c.entry_count(), 0u);
    ASSERT_TRUE(KeepLookingUp(c, "family", "NEWQ"));  // read again
    EXPECT_FALSE(c.room_to_make(key("family"), {}, 10, 1));
    ASSERT_TRUE(KeepLookingUp(c, "other", "AAA"));
    EXPECT_TRUE(c.room_to_make(key("other"), {}, 10, 1));
}

// Memory that runs out takes everything no run holds, entries and spares,
// and nothing a run holds: that stays with the run, whole, until it ends.
// The rest of the sweep keeps nothing more, so that its runs take no more
// memory than without the cache.
TEST_F(SweepCacheTest, GivingBackFreesWhatNoRunHoldsAndTheSweepKeepsNothingMore) {
    auto in_use = std::make_shared<Held>(1);
    cache::SweepCache c;
    {
        cache::Recording recording(&c);
        ASSERT_TRUE(c.keep(key("in use"), in_use, recording, {}));
        ASSERT_TRUE(c.keep_derived(key("below"), std::make_shared<Held>(1), key("in use"), {}));
    }
    ASSERT_TRUE(KeepRoot(c, "kept", {}, 1));
    {
        cache::RunBuffer spare(c.spares());
        spare.take(1);
    }
    ASSERT_EQ(c.spares()->count(), 1u);
    EXPECT_TRUE(plat::give_back_kept_memory());
    EXPECT_FALSE(c.contains(key("kept")));
    EXPECT_EQ(c.spares()->count(), 0u);
    EXPECT_EQ(in_use.use_count(), 1);  // only the run holds it now
    EXPECT_FALSE(c.keeping());
    EXPECT_EQ(c.entry_count(), 0u);
    EXPECT_FALSE(KeepRoot(c, "kept", {}, 1));
    c.begin_combination();
    EXPECT_FALSE(c.keeping());
    EXPECT_FALSE(plat::give_back_kept_memory());  // nothing more to give
    // The next sweep keeps again; what a run holds is not counted as given back.
    cache::SweepCache next;
    {
        cache::Recording recording(&next);
        ASSERT_TRUE(next.keep(key("in use"), in_use, recording, {}));
    }
    EXPECT_FALSE(plat::give_back_kept_memory());
    EXPECT_EQ(in_use.use_count(), 1);
}

// An entry that holds a run block.
struct HeldBlock : cache::Entry {
    explicit HeldBlock(cache::Spares* spares, size_t n) : block(spares) { block.take(n); }
    cache::RunBuffer block;
    size_t bytes() const override { return block.capacity(); }
};

// Spares up to what the runs may take again stay, however many combinations
// take none of them (they read what is kept meanwhile): the next that makes
// its own vectors takes them back.  Run memory kept for later is no run's
// own: beside it the runs may take as much again, and it does not make the
// budget grow.
TEST_F(SweepCacheTest, SparesTheRunsMayTakeAgainStayWhileCombinationsReadWhatIsKept) {
    SweepPlan plan;
    plan.set_level(0, ITER_HOLD_MIN_DAYS, 3);
    plan.set_level(1, ITER_POSITIONS, 4);
    cache::Policy policy;
    policy.least_budget = 0;  // the runs' most: 6 MB, half of it for run memory kept for later
    cache::SweepCache c(policy, &plan);
    {
        // A run holds 6 MB at once, of which the cache keeps 2 MB for later.
        cache::RunBuffer a(c.spares()), b(c.spares());
        a.take(2 * MB);
        b.take(2 * MB);
        cache::Recording recording(&c);
        ASSERT_TRUE(c.keep(key("later"), std::make_shared<HeldBlock>(c.spares(), 2 * MB), recording,
                           fields({ITER_POSITIONS})));
    }
    for (int64_t at = 1; at < 4; ++at) {
        plan.set_at(1, at);  // none of these reads it nor takes a spare
        c.begin_combination();
        EXPECT_TRUE(c.contains(key("later"))) << at;
        EXPECT_EQ(c.charged_bytes(), 2 * MB);
        EXPECT_EQ(c.spares()->bytes(), 4 * MB) << at;
        EXPECT_EQ(c.spares()->surplus_bytes(), 0u);
    }
    EXPECT_EQ(c.budget(), 6 * MB);
    {
        cache::RunBuffer d(c.spares());
        d.take(1 * MB);  // fresh, beside the spares and the kept block
        EXPECT_EQ(c.spares()->run_memory_peak(), 6 * MB);
    }
    // What no combination ahead reads goes: its block is surplus beyond what
    // the runs may take again, and the budget trims it.
    plan.set_at(0, 2);
    plan.set_at(1, 1);
    c.begin_combination();
    EXPECT_EQ(c.entry_count(), 0u);
    EXPECT_EQ(c.charged_bytes(), 0u);
    EXPECT_EQ(c.spares()->bytes(), 7 * MB);  // 6 MB the runs may take again, 1 MB within the budget
    EXPECT_EQ(c.spares()->surplus_bytes(), 1 * MB);
}

// What is being built when memory runs out is not kept: the sweep keeps
// nothing more.
TEST_F(SweepCacheTest, MemoryGivenBackWhileSomethingIsBuiltLeavesItUnkept) {
    cache::SweepCache c;
    cache::Recording recording(&c);
    EXPECT_TRUE(recording.clean());
    plat::give_back_kept_memory();
    EXPECT_FALSE(recording.clean());
    EXPECT_FALSE(c.keep(key("a"), std::make_shared<Held>(), recording, {}));
}

// ---- The spare blocks -------------------------------------------------------

// A block given back serves the next run of its size; a spare serves only a
// request it is not much larger than; the most run memory handed out at once
// is counted, not what only the cache takes.
TEST(Spares, ABlockGivenBackServesTheNextRunOfItsSize) {
    cache::Spares spares;
    void* first = nullptr;
    {
        cache::RunBuffer b(&spares);
        first = b.take(3 * MB);
        EXPECT_GE(b.capacity(), 3 * MB);
    }
    EXPECT_EQ(spares.count(), 1u);
    {
        cache::RunBuffer small(&spares);
        small.take(64 << 10);  // much smaller: a block of its own
        EXPECT_NE(small.data(), first);
        cache::RunBuffer again(&spares);
        EXPECT_EQ(again.take(3 * MB - 4096), first);
    }
    EXPECT_EQ(spares.count(), 2u);
    EXPECT_EQ(spares.run_memory_peak(), plat::block_capacity(3 * MB) + plat::block_capacity(64 << 10));
    EXPECT_TRUE(spares.free_all());
    EXPECT_EQ(spares.bytes(), 0u);
    EXPECT_FALSE(spares.free_all());
}

// Spares up to what the runs may take again, the most they held at once
// beyond what they hold now, are the runs' memory; the rest is surplus, and
// is trimmed the least recently given back first.  Run memory the cache
// keeps for later is no run's own.
TEST(Spares, SparesBeyondWhatTheRunsMayTakeAgainAreSurplus) {
    cache::Spares spares;
    const size_t one = plat::block_capacity(1 * MB), two = plat::block_capacity(2 * MB);
    const size_t four = plat::block_capacity(4 * MB);
    {
        cache::RunBuffer a(&spares), b(&spares);
        a.take(1 * MB);
        b.take(2 * MB);
        a.release();
        b.release();
    }
    EXPECT_EQ(spares.run_memory_peak(), one + two);
    EXPECT_EQ(spares.surplus_bytes(), 0u);
    {
        cache::RunBuffer c(&spares);
        c.take(2 * MB);  // the spare of 2 MB; the runs may take the other still
        EXPECT_EQ(spares.surplus_bytes(), 0u);
    }
    cache::RunBuffer kept(&spares);
    kept.take(4 * MB);  // fresh: the runs held 4 MB at once
    EXPECT_EQ(spares.run_memory_peak(), four);
    spares.set_kept(four);  // and the cache keeps it for later
    {
        cache::RunBuffer d(&spares);
        d.take(2 * MB);
        EXPECT_EQ(spares.run_memory_peak(), four);  // 2 MB of the runs' own
    }
    // Given back, the kept block is a spare beyond the runs' most.
    kept.release();
    spares.set_kept(0);
    EXPECT_EQ(spares.surplus_bytes(), one + two);
    EXPECT_TRUE(spares.trim_surplus(two));
    EXPECT_EQ(spares.count(), 2u);  // the 1 MB block, given back first, went
    EXPECT_FALSE(spares.trim_surplus(two));
    // A closed list frees what it is given.
    spares.set_closed(true);
    {
        cache::RunBuffer e(&spares);
        e.take(1 * MB);
    }
    EXPECT_EQ(spares.count(), 2u);
}

// Without spares a buffer's block comes from the system and goes back to it.
TEST(Spares, ABufferWithoutSparesHoldsItsOwnBlock) {
    cache::RunBuffer b;
    void* p = b.take(100);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(b.size(), 100u);
    EXPECT_EQ(b.capacity(), plat::block_capacity(100));
    cache::RunBuffer moved(std::move(b));
    EXPECT_EQ(moved.data(), p);
    EXPECT_EQ(b.data(), nullptr);
    moved.release();
    EXPECT_EQ(moved.capacity(), 0u);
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

TEST_F(SweepCacheTest, AFamilyIsLoadedOnceForTheSameSettingsAndItsPricesServeOtherIndicators) {
    cache::SweepCache c;
    BlockSettings s = trade_settings();
    FamilyLoad first(&c);
    ASSERT_EQ(first.Load(s, with_mmarket()), FamilyLoad::LOADED);
    ASSERT_EQ(first.count(), 4);  // AAA BBB S1 and MMF; NEWQ is not found
    EXPECT_EQ(first.mmarket_index(), 2);

    FamilyLoad again(&c);
    ASSERT_EQ(again.Load(s, with_mmarket()), FamilyLoad::LOADED);
    EXPECT_EQ(&again.vectors(), &first.vectors());

    s.CorvFilter[1] = 3.0f;
    FamilyLoad other(&c);
    ASSERT_EQ(other.Load(s, with_mmarket()), FamilyLoad::LOADED);
    EXPECT_NE(&other.vectors(), &first.vectors());
    EXPECT_EQ(other.vectors().prices[1], first.vectors().prices[1]);
    // The same values as a load of its own.
    FamilyLoad own;
    ASSERT_EQ(own.Load(s, with_mmarket()), FamilyLoad::LOADED);
    for (int32_t m = 0; m < other.count(); ++m)
        for (int32_t d = 0; d < fund_db.ndays; ++d)
            EXPECT_EQ(other.vectors().value[static_cast<size_t>(m)][d], own.vectors().value[static_cast<size_t>(m)][d]);

    // Another money-market fund is another family.
    FamilyRequest bbb = with_mmarket();
    bbb.mmarket = "BBB";
    FamilyLoad without_mmf(&c);
    ASSERT_EQ(without_mmf.Load(s, bbb), FamilyLoad::LOADED);
    EXPECT_EQ(without_mmf.count(), 3);
}

TEST_F(SweepCacheTest, AFamilyThatGainsAMemberIsReadAgain) {
    cache::SweepCache c;
    BlockSettings s = trade_settings();
    FamilyLoad first(&c);
    ASSERT_EQ(first.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_EQ(first.count(), 3);
    {
        testdb::StdoutCapture out;
        ExprPtr v = new_expr(VECTOR);
        v->first_day = 0;
        for (float& x : v->values) x = 3.0f;
        write_qdl_file(*v, "NewQ", "a member at last");
    }
    c.begin_combination();
    FamilyLoad second(&c);
    ASSERT_EQ(second.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_EQ(second.count(), 4);
}

// The indicators of a value no later combination reads go before the next
// combination runs, their blocks left as spares for the next run; the family
// they hung from stays for the indicators of the next value.
TEST_F(SweepCacheTest, IndicatorsNoLaterCombinationReadsGoAndTheFamilyStays) {
    SweepPlan plan;
    cache::SweepCache c(cache::Policy{}, &plan);
    BlockSettings& s = family_block(BLOCK_SLOPE_FAMILY_TRADE);
    plan.set_level(0, ITER_CORV_FILTER_SECOND, 2);
    const float* first_prices = nullptr;
    size_t first_bytes = 0;
    {
        FamilyLoad first(&c);  // the family and the indicators of the first value
        ASSERT_EQ(first.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
        first_prices = first.vectors().prices[0];
        first_bytes = c.held_bytes();
        EXPECT_EQ(c.entry_count(), 2u);
    }
    EXPECT_EQ(c.spares()->count(), 0u);
    plan.set_at(0, 1);
    s.CorvFilter[1] = 3.0f;
    c.begin_combination();
    EXPECT_EQ(c.entry_count(), 1u);
    EXPECT_LT(c.held_bytes(), first_bytes);
    EXPECT_GT(c.spares()->count(), 0u);
    FamilyLoad second(&c);  // other indicators over the prices kept, in the blocks the first left
    ASSERT_EQ(second.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_EQ(second.vectors().prices[0], first_prices);
    EXPECT_EQ(c.entry_count(), 2u);
    EXPECT_EQ(c.held_bytes(), first_bytes);
    EXPECT_EQ(c.spares()->count(), 0u);
}

// A family's vectors read again only after a combination that does not
// read them stay for it only when they are large enough: small ones are
// made again.  Once they stayed, they stay for the reads left.
TEST_F(SweepCacheTest, OnlyLargeEnoughVectorsStayForALaterRead) {
    for (const bool large : {false, true}) {
        SweepPlan plan;
        plan.set_level(0, ITER_HOLD_MIN_DAYS, 3);
        plan.set_level(1, ITER_CORV_FILTER_SECOND, 2);
        cache::Policy policy;
        policy.vector_stretches = 2;
        if (large) policy.least_vector_bytes = 1;  // every family's vectors count as large
        cache::SweepCache c(policy, &plan);
        BlockSettings& s = family_block(BLOCK_SLOPE_FAMILY_TRADE);
        {
            FamilyLoad first(&c);
            ASSERT_EQ(first.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
        }
        // (0, 1) reads other vectors; those of CorvFilter 2 come back at
        // (1, 0) and (2, 0).
        plan.set_at(1, 1);
        s.CorvFilter[1] = 3.0f;
        c.begin_combination();
        EXPECT_EQ(c.entry_count(), large ? 2u : 1u) << large;  // the family stays either way
        {
            FamilyLoad second(&c);
            ASSERT_EQ(second.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
        }
        plan.set_at(0, 1);
        plan.set_at(1, 0);
        s.CorvFilter[1] = 2.0f;
        c.begin_combination();
        plan.set_at(1, 1);
        s.CorvFilter[1] = 3.0f;
        c.begin_combination();  // one stretch ahead for each set of vectors
        EXPECT_EQ(c.entry_count(), large ? 3u : 1u) << large;
    }
}

// Every input of the indicators and rankings is part of the key of what a
// sweep keeps of them, and names the setting a sweep writes it from: a sweep
// of a setting changes the key exactly when the inputs name it.
TEST_F(SweepCacheTest, EveryInputFeedsTheKeyAndNamesTheSettingASweepWritesItFrom) {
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
        cache::Key k("k");
        return cache::add_inputs(k, in).text();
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

// ---- Rank tables ------------------------------------------------------------

// A table holds a run's days once each of them is ranked (a run that reads
// only those fills nothing, and takes nothing to fill with).
TEST(RankTable, HoldsARunsDaysOnceEachIsRanked) {
    RankTable table(3, 10, nullptr);
    std::vector<int32_t> ranks(3);
    std::vector<RankPair> pairs(3);
    int ranked = 0;
    auto rank = [&](std::vector<int32_t>& r, std::vector<RankPair>& p) {
        ++ranked;
        for (size_t m = 0; m < r.size(); ++m) {
            r[m] = static_cast<int32_t>(2 - m);
            p[m].member = static_cast<int32_t>(m);
        }
    };
    EXPECT_FALSE(table.holds(2, 4));
    for (int32_t d = 2; d <= 4; ++d) table.Ensure(d, ranks, pairs, rank);
    table.Ensure(3, ranks, pairs, rank);
    EXPECT_EQ(ranked, 3);  // each day once
    EXPECT_EQ(table.value_ranks(3)[0], 2);
    EXPECT_EQ(table.order(3)[2], 2);
    EXPECT_TRUE(table.holds(2, 4));
    EXPECT_TRUE(table.holds(3, 3));
    EXPECT_FALSE(table.holds(1, 4));
    EXPECT_FALSE(table.holds(2, 5));
    EXPECT_FALSE(table.holds(4, 2));
    EXPECT_FALSE(table.holds(2, 10));  // beyond its days
    EXPECT_TRUE(table.cache_only());
    EXPECT_EQ(table.bytes(), RankTable::bytes_of(3, 10));
}

class RankTables : public SweepCacheTest {
protected:
    BlockSettings& Block(int32_t kind) { return family_block(kind); }
};

// A table is made when enough combinations ahead rank alike, counted by how
// the runs rank without one: many for the order by value read on demand,
// which costs a run little, a few for a ranking that sorts the family every
// day; past the stretch it is made in, only those it would be kept for count.
TEST_F(RankTables, ATableComesWhenEnoughCombinationsAheadRankAlike) {
    SweepPlan plan;
    cache::Policy policy;
    cache::SweepCache c(policy, &plan);
    BlockSettings& s = Block(BLOCK_CORV_FAMILY_TRADE);
    s.SlopeRankType = SLOPE_DELTA_VALUE_EMA;
    plan.set_level(0, ITER_POSITIONS, policy.on_demand_table_reads - 1);
    FamilyLoad load(&c);
    ASSERT_EQ(load.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_EQ(load.rank_table(s, RankingKind::BY_VALUE, RankReading::ON_DEMAND), nullptr);
    EXPECT_NE(load.rank_table(s, RankingKind::BY_SLOPE, RankReading::SORTED), nullptr);
    plan.set_level(0, ITER_POSITIONS, policy.on_demand_table_reads);
    RankTable* by_value = load.rank_table(s, RankingKind::BY_VALUE, RankReading::ON_DEMAND);
    ASSERT_NE(by_value, nullptr);
    EXPECT_EQ(load.rank_table(s, RankingKind::BY_VALUE, RankReading::ON_DEMAND), by_value);  // found again
    EXPECT_EQ(c.charged_bytes(), 2 * RankTable::bytes_of(load.count(), fund_db.ndays));

    // Nothing without a plan of the sweep, nor without a cache.
    cache::SweepCache blind;
    FamilyLoad unplanned(&blind);
    ASSERT_EQ(unplanned.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_EQ(unplanned.rank_table(s, RankingKind::BY_SLOPE, RankReading::SORTED), nullptr);
    FamilyLoad alone;
    ASSERT_EQ(alone.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    EXPECT_EQ(alone.rank_table(s, RankingKind::BY_SLOPE, RankReading::SORTED), nullptr);
}

// A table stays past a combination that does not read it for any later read
// (made again, it would rank every day again), and keeps the indicators it
// hangs from, though these would not stay for their own few remakes.
TEST_F(RankTables, ATableStaysForTheCombinationsAheadWithTheIndicatorsItHangsFrom) {
    SweepPlan plan;
    const cache::Policy policy;
    cache::SweepCache c(policy, &plan);
    BlockSettings& s = Block(BLOCK_COMBINE_FAMILY_TRADE);
    s.SlopeRankType = SLOPE_DELTA_VALUE_EMA;
    s.Combine[0] = s.Combine[1] = 1.0f;
    // The indicators' filter inside a setting the rankings do not read.
    plan.set_level(0, ITER_POSITIONS, policy.sorted_table_reads + 1);
    plan.set_level(1, ITER_CORV_FILTER_SECOND, 4);
    size_t indicators = 0;
    {
        FamilyLoad load(&c);
        ASSERT_EQ(load.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
        indicators = load.vectors().held_bytes();
        ASSERT_NE(load.rank_table(s, RankingKind::COMBINED, RankReading::SORTED), nullptr);
    }
    const size_t table = RankTable::bytes_of(3, fund_db.ndays);
    EXPECT_EQ(c.charged_bytes(), table);
    plan.set_at(1, 1);  // read again under the next three values outside
    c.begin_combination();
    EXPECT_EQ(c.entry_count(), 3u);  // the family, its indicators and the table
    EXPECT_EQ(c.charged_bytes(), table + indicators);
    plan.set_at(0, policy.sorted_table_reads - 1);  // read once more
    c.begin_combination();
    EXPECT_EQ(c.entry_count(), 3u);
    plan.set_at(0, policy.sorted_table_reads);  // none reads them again
    c.begin_combination();
    EXPECT_EQ(c.entry_count(), 1u);
    EXPECT_EQ(c.charged_bytes(), 0u);
}

// A table a run holds stays whole while the run reads it, whatever memory
// is given back meanwhile; it goes with the run.
TEST_F(RankTables, ATableARunHoldsStaysWholeWhenMemoryIsGivenBack) {
    SweepPlan plan;
    plan.set_level(0, ITER_POSITIONS, 10);
    cache::SweepCache c(cache::Policy{}, &plan);
    BlockSettings& s = Block(BLOCK_SLOPE_FAMILY_TRADE);
    s.SlopeRankType = SLOPE_DELTA_VALUE_EMA;
    FamilyLoad load(&c);
    ASSERT_EQ(load.Load(s, FamilyRequest{}), FamilyLoad::LOADED);
    RankTable* table = load.rank_table(s, RankingKind::BY_SLOPE, RankReading::SORTED);
    ASSERT_NE(table, nullptr);
    std::vector<int32_t> ranks(static_cast<size_t>(load.count()));
    std::vector<RankPair> pairs(static_cast<size_t>(load.count()));
    RankScratch scratch;
    const int32_t last = fund_db.ndays - 1;
    for (int32_t d = 0; d <= last; ++d)
        table->Ensure(d, ranks, pairs, [&](std::vector<int32_t>& r, std::vector<RankPair>& p) {
            rank_by_slope(d, load.states(), r, p, s, load.vectors(), scratch);
        });
    plat::give_back_kept_memory();
    EXPECT_EQ(c.entry_count(), 0u);
    // Still every day, as ranked: read under the address checker too.
    ASSERT_TRUE(table->holds(0, last));
    rank_by_slope(last, load.states(), ranks, pairs, s, load.vectors(), scratch);
    for (int32_t j = 0; j < load.count(); ++j)
        EXPECT_EQ(table->order(last)[j], pairs[static_cast<size_t>(j)].member) << j;
}

}  // namespace
