// Memory kept from run to run: a block given back serves a later request it
// is not much larger than, the spare blocks share the cache's budget, the
// least recently given back going first, and a family block run on kept
// memory that earlier runs (or garbage) filled reports exactly what it
// reports on fresh memory.
#include "cache/run_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cache/keeping.h"
#include "cache/store.h"
#include "db/fund_database.h"
#include "db/run_state.h"
#include "platform/system_memory.h"
#include "values/expr.h"
#include "script/script_runner.h"
#include "tests/support/capture.h"
#include "tests/support/test_drive.h"

namespace {

constexpr size_t MB = size_t{1} << 20;
constexpr size_t KB = size_t{1} << 10;

TEST(RunBuffer, ABlockGivenBackServesTheNextRunOfItsSize) {
    cache::trim_spares(0);
    cache::RunBuffer a;
    void* first = a.take(3 * MB);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
    EXPECT_EQ(a.size(), 3 * MB);
    std::memset(first, 1, a.size());
    a.release();
    EXPECT_EQ(cache::spare_blocks(), 1u);

    cache::RunBuffer b, c;
    EXPECT_EQ(b.take(3 * MB + 1), first);  // the spare is large enough, and no larger than a fresh one
    EXPECT_EQ(cache::spare_blocks(), 0u);
    void* other = c.take(3 * MB);  // none is spare now: a block of its own
    EXPECT_NE(other, first);

    // A larger request than any spare gets a new block, and the smaller
    // stays spare.
    c.release();
    void* large = c.take(8 * MB);
    EXPECT_NE(large, other);
    EXPECT_EQ(cache::spare_blocks(), 1u);

    // Taking again gives back what was held first; moving hands the block on.
    cache::RunBuffer d(std::move(c));
    EXPECT_EQ(c.data(), nullptr);
    EXPECT_EQ(d.data(), large);
    b.release();
    d.release();
    EXPECT_EQ(cache::spare_blocks(), 3u);
    cache::trim_spares(0);
    EXPECT_EQ(cache::spare_blocks(), 0u);
}

// A spare serves a request only when it is not much larger than the block
// the request would take fresh: a quarter more, or one 64 KB step.
TEST(RunBuffer, ASpareServesOnlyARequestItIsNotMuchLargerThan) {
    struct Row {
        size_t spare, asked;
        bool served;
    };
    const Row rows[] = {
        {64 * KB, 1, true},
        {128 * KB, 64 * KB, true},       // one step more
        {192 * KB, 64 * KB, false},
        {2 * MB, 64 * KB, false},        // a small array does not hold a large block
        {4 * MB, 3 * MB, true},
        {6 * MB, 4 * MB, false},
        {100 * MB, 64 * KB, false},
        {64 * KB, 64 * KB + 1, false},   // too small
    };
    for (const Row& r : rows) {
        cache::trim_spares(0);
        void* spare = nullptr;
        {
            cache::RunBuffer b;
            spare = b.take(r.spare);
        }
        cache::RunBuffer b;
        EXPECT_EQ(b.take(r.asked) == spare, r.served) << r.spare << " for " << r.asked;
        b.release();
        cache::trim_spares(0);
    }
}

// The spares hold the budget at most, the least recently given back going
// first; when a block or a sweep ends they keep a small reserve.
TEST(RunBuffer, SparesHoldTheBudgetAtMostTheLeastRecentlyGivenBackGoingFirst) {
    cache::trim_spares(0);
    const size_t quarter = cache::BUDGET / 4;
    std::vector<void*> blocks;
    {
        std::vector<cache::RunBuffer> held(6);
        for (cache::RunBuffer& b : held) blocks.push_back(b.take(quarter));
    }  // given back first to last
    EXPECT_EQ(cache::spare_blocks(), 4u);
    EXPECT_EQ(cache::spare_bytes(), cache::BUDGET);
    {
        cache::RunBuffer b;
        EXPECT_EQ(b.take(quarter), blocks[5]);  // of equals, the most recently given back
    }
    cache::end_of_runs();
    EXPECT_LE(cache::spare_bytes(), cache::RESERVE);
    cache::trim_spares(0);

    // A bound below the budget (what the entries kept for later leave)
    // holds too, and a block larger than it goes back at once.
    cache::begin_combination_spares(8 * MB);
    {
        cache::RunBuffer small, large;
        small.take(6 * MB);
        large.take(10 * MB);
    }
    EXPECT_EQ(cache::spare_blocks(), 1u);
    EXPECT_EQ(cache::spare_bytes(), 6 * MB);
    cache::end_of_runs();
    EXPECT_EQ(cache::spare_bytes(), 0u);
}

// When an allocation fails, every spare goes, after what the other keepers
// give back; memory_room reserves nothing it keeps.
TEST(RunBuffer, EverySpareGoesWhenMemoryRunsOut) {
    cache::trim_spares(0);
    {
        cache::RunBuffer small, large;
        small.take(1 * MB);
        large.take(64 * MB);
    }
    static int asked = 0;
    plat::add_memory_keeper([] {
        ++asked;
        return false;
    });
    EXPECT_EQ(cache::spare_blocks(), 1u);  // the large one is beyond the budget
    asked = 0;
    EXPECT_TRUE(plat::give_back_kept_memory());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(cache::spare_blocks(), 0u);
    EXPECT_FALSE(plat::give_back_kept_memory());  // nothing left to give
    EXPECT_TRUE(plat::memory_room(1 * MB));
    EXPECT_FALSE(plat::memory_room(size_t{1} << 62));
}

// Memory a run cannot do without has every spare given back before it fails;
// memory taken only for the cache (a rank table's) fails at once, the spares
// kept.
TEST(RunBuffer, MemoryOnlyForTheCacheHasNothingGivenBackForIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address checker ends a request it cannot serve";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address checker ends a request it cannot serve";
#endif
#endif
    cache::trim_spares(0);
    {
        cache::RunBuffer spare;
        spare.take(1 * MB);
    }
    ASSERT_EQ(cache::spare_blocks(), 1u);
    const size_t impossible = size_t{1} << 62;
    cache::RunBuffer table;
    table.set_cache_only();
    EXPECT_THROW(table.take(impossible), std::bad_alloc);
    EXPECT_EQ(cache::spare_blocks(), 1u);
    cache::RunBuffer run;
    EXPECT_THROW(run.take(impossible), std::bad_alloc);
    EXPECT_EQ(cache::spare_blocks(), 0u);
}

// A block is the memory asked for rounded up to 64 KB, or to 2 MB pages
// from 2 MB on; what it holds is what capacity() says.
TEST(RunBuffer, ABlockHoldsTheMemoryAskedForInSmallOrHugeSteps) {
    cache::trim_spares(0);
    struct Row {
        size_t asked, held;
    };
    const Row rows[] = {
        {1, 64 * KB},
        {64 * KB + 1, 128 * KB},
        {2 * MB - 1, 2 * MB},
        {2 * MB + 1, 4 * MB},
    };
    for (const Row& r : rows) {
        cache::RunBuffer b;
        b.take(r.asked);
        EXPECT_EQ(b.capacity(), r.held) << r.asked;
        b.release();
        cache::trim_spares(0);
    }
}

// Forty market days of 24 funds, one starting late and one money-market fund,
// in two families (the larger holds the money-market fund too).
std::string database() {
    std::mt19937 rng(5);
    std::string d = "calendar 01/04/2016 40\ntable qmf61.dat\n";
    std::string small = "family userdef SMALL", large = "family userdef LARGE";
    for (int f = 0; f < 24; ++f) {
        std::string symbol = "F" + std::to_string(f);
        d += "fund " + symbol + "\nprices";
        double price = 10.0 + f;
        for (int day = 0; day < 40; ++day) {
            if (!(f == 7 && day < 15)) price *= 1.0 + (static_cast<double>(rng() % 81) - 40.0) / 1000.0;
            d += " " + std::to_string(static_cast<int>(price * 100) / 100.0);
        }
        d += "\n";
        if (f < 5) small += " " + symbol;
        large += " " + symbol;
    }
    d += "fund MMF\nprices 1.00*40\n" + small + "\n" + large + " MMF\n";
    return d;
}

// The blocks read every kind of row; the money-market fund exists on day 0,
// so a ranking of day 0 reads its value there.
const char* const kScript = R"([CorvFamilyTrade]
Family = SMALL
MMarket = MMF
CorvFilter = 2, 3
StartDate = 01/04/16
Positions = 2
BuyMinRank = 2
HoldMaxRank = 3
HoldMinDays = 2
[SlopeFamilyTrade]
Family = LARGE
MMarket = MMF
CorvFilter = 2, 3
SlopeRankType = DeltaValueEMA
SlopeFilter = 3
StartDate = 01/05/16
Positions = 3
BuyMinRank = 4
HoldMaxRank = 8
HoldMinDays = 2
[CombineFamilyTrade]
Family = LARGE
MMarket = MMF
CorvFilter = 1, 1
SlopeRankType = DeltaPosition
SlopeDays = 2
Combine = 1, 2
StartDate = 01/08/16
Positions = 2
BuyMinRank = 40%
HoldMaxRank = 60%
HoldMinDays = 1
[SlopeRank]
Family = LARGE
StartDate = 01/04/16
CorvFilter = 1, 2
SlopeRankType = DeltaValue
SlopeDays = 3
RankInterval = 2
[CorvFamilyEval]
Family = LARGE
StartDate = 01/04/16
CorvFilter = 1, 1
BuyMinRank = 3
HoldMaxRank = 6
[Expression]
mine = Roc(SMALL, 2)
Save(mine)
[ExprFamilyTrade]
Family = MINE
MMarket = MMF
StartDate = 01/06/16
Positions = 2
BuyMinRank = 3
HoldMaxRank = 3
HoldMinDays = 1
)";

TEST(RunBuffer, FamilyBlocksOnKeptMemoryReportWhatTheyReportOnFreshMemory) {
    testdb::TestDrive drive;
    drive.Build(database());
    const std::string script = drive.path("blocks.ost");
    std::ofstream(script) << kScript;
    ASSERT_EQ(fund_db.Open(), 0);
    auto run = [&] {
        saved_families.clear();
        testdb::StdoutCapture capture;
        run_script_file(script.c_str());
        return capture.Text();
    };

    cache::trim_spares(0);
    const std::string fresh = run();
    EXPECT_EQ(fresh.find("***"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("ExprFamilyTrade"), std::string::npos);

    // Kept memory that earlier runs filled, then kept memory full of bytes
    // that are no number.
    EXPECT_EQ(run(), fresh);
    cache::trim_spares(0);
    {
        std::vector<cache::RunBuffer> garbage(4);
        for (cache::RunBuffer& g : garbage) std::memset(g.take(size_t{2} << 20), 0xFF, size_t{2} << 20);
    }
    EXPECT_EQ(run(), fresh);
    cache::trim_spares(0);
    saved_families.clear();
    fund_db.Close();
}

}  // namespace
