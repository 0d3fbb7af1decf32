// Memory kept from run to run: blocks go back to the runs that follow, at most
// four are kept, and a family block run on kept memory that earlier runs
// (or garbage) filled reports exactly what it reports on fresh memory.
#include "platform/run_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "db/fund_database.h"
#include "db/run_state.h"
#include "values/expr.h"
#include "script/script_runner.h"
#include "tests/support/capture.h"
#include "tests/support/test_drive.h"

namespace {

TEST(RunBuffer, ABlockGivenBackServesTheNextRunOfItsSize) {
    plat::release_kept_run_blocks();
    plat::RunBuffer a;
    void* first = a.take(3 << 20);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
    EXPECT_EQ(a.size(), size_t{3} << 20);
    std::memset(first, 1, a.size());
    a.release();
    EXPECT_EQ(plat::kept_run_blocks(), 1u);

    plat::RunBuffer b, c;
    EXPECT_EQ(b.take(1 << 20), first);  // the kept block is large enough
    EXPECT_EQ(plat::kept_run_blocks(), 0u);
    void* other = c.take(1 << 20);       // none is kept now: a block of its own
    EXPECT_NE(other, first);

    // A larger request than any kept block gets a new block, and the smaller
    // stays kept.
    c.release();
    void* large = c.take(8 << 20);
    EXPECT_NE(large, other);
    EXPECT_EQ(plat::kept_run_blocks(), 1u);

    // Taking again gives back what was held first; moving hands the block on.
    plat::RunBuffer d(std::move(c));
    EXPECT_EQ(c.data(), nullptr);
    EXPECT_EQ(d.data(), large);
    b.release();
    d.release();
    EXPECT_EQ(plat::kept_run_blocks(), 3u);
    plat::release_kept_run_blocks();
    EXPECT_EQ(plat::kept_run_blocks(), 0u);
}

TEST(RunBuffer, AtMostFourBlocksAreKeptTheLargestOnes) {
    plat::release_kept_run_blocks();
    {
        std::vector<plat::RunBuffer> held(6);
        for (size_t k = 0; k < held.size(); ++k) held[k].take((k + 1) * (size_t{2} << 20));
    }
    EXPECT_EQ(plat::kept_run_blocks(), 4u);
    EXPECT_EQ(plat::kept_run_bytes(), (3 + 4 + 5 + 6) * (size_t{2} << 20));
    plat::release_kept_run_blocks();
}

// A block is the memory asked for rounded up to 64 KB, or to 2 MB pages
// from 2 MB on; what it holds is what capacity() says.
TEST(RunBuffer, ABlockHoldsTheMemoryAskedForInSmallOrHugeSteps) {
    plat::release_kept_run_blocks();
    struct Row {
        size_t asked, held;
    };
    const Row rows[] = {
        {1, size_t{64} << 10},
        {(size_t{64} << 10) + 1, size_t{128} << 10},
        {(size_t{2} << 20) - 1, size_t{2} << 20},
        {(size_t{2} << 20) + 1, size_t{4} << 20},
    };
    for (const Row& r : rows) {
        plat::RunBuffer b;
        b.take(r.asked);
        EXPECT_EQ(b.capacity(), r.held) << r.asked;
        b.release();
        plat::release_kept_run_blocks();
    }
}

// When a block or a sweep ends, the kept blocks go back beyond a small
// reserve; when an allocation fails, every kept block goes, after what the
// keepers give back.
TEST(RunBuffer, KeptBlocksGoBackBeyondASmallReserveAndAllOfThemWhenMemoryRunsOut) {
    plat::release_kept_run_blocks();
    {
        plat::RunBuffer small, large;
        small.take(size_t{1} << 20);
        large.take(size_t{64} << 20);
    }
    EXPECT_EQ(plat::kept_run_blocks(), 2u);
    plat::trim_kept_run_blocks();
    EXPECT_EQ(plat::kept_run_blocks(), 1u);
    EXPECT_EQ(plat::kept_run_bytes(), size_t{1} << 20);

    static int asked = 0;
    plat::add_memory_keeper([] {
        ++asked;
        return false;
    });
    asked = 0;
    EXPECT_TRUE(plat::give_back_kept_memory());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(plat::kept_run_blocks(), 0u);
    EXPECT_FALSE(plat::give_back_kept_memory());  // nothing left to give
    EXPECT_TRUE(plat::memory_room(size_t{1} << 20));
    EXPECT_FALSE(plat::memory_room(size_t{1} << 62));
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

    plat::release_kept_run_blocks();
    const std::string fresh = run();
    EXPECT_EQ(fresh.find("***"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("ExprFamilyTrade"), std::string::npos);

    // Kept memory that earlier runs filled, then kept memory full of bytes
    // that are no number.
    EXPECT_EQ(run(), fresh);
    plat::release_kept_run_blocks();
    {
        std::vector<plat::RunBuffer> garbage(4);
        for (plat::RunBuffer& g : garbage) std::memset(g.take(size_t{2} << 20), 0xFF, size_t{2} << 20);
    }
    EXPECT_EQ(run(), fresh);
    plat::release_kept_run_blocks();
    saved_families.clear();
    fund_db.Close();
}

}  // namespace
