// The blocks of a run's large arrays: how much a block holds, which spare
// serves which request, and what goes back to the system when an allocation
// fails (every spare, but never for memory only the cache wants).
#include "cache/run_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

#include "cache/spares.h"
#include "cache/sweep_cache.h"
#include "platform/system_memory.h"

namespace {

constexpr size_t MB = size_t{1} << 20;
constexpr size_t KB = size_t{1} << 10;

// A block is the memory asked for rounded up to 64 KB, or to 2 MB pages
// from 2 MB on; what it holds is what capacity() says.
TEST(RunBuffer, ABlockHoldsTheMemoryAskedForInSmallOrHugeSteps) {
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
    }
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
        {128 * KB, 64 * KB, true},  // one step more
        {192 * KB, 64 * KB, false},
        {2 * MB, 64 * KB, false},  // a small array does not hold a large block
        {4 * MB, 3 * MB, true},
        {6 * MB, 4 * MB, false},
        {100 * MB, 64 * KB, false},
        {64 * KB, 64 * KB + 1, false},  // too small
    };
    for (const Row& r : rows) {
        cache::Spares spares;
        void* spare = nullptr;
        {
            cache::RunBuffer b(&spares);
            spare = b.take(r.spare);
        }
        ASSERT_EQ(spares.count(), 1u);
        cache::RunBuffer b(&spares);
        EXPECT_EQ(b.take(r.asked) == spare, r.served) << r.spare << " for " << r.asked;
    }
}

// Of spares that serve alike, the most recently given back is taken.
TEST(RunBuffer, OfEqualSparesTheLastGivenBackServes) {
    cache::Spares spares;
    void* last = nullptr;
    {
        cache::RunBuffer a(&spares), b(&spares);
        a.take(1 * MB);
        last = b.take(1 * MB);
        a.release();
        b.release();
    }
    cache::RunBuffer c(&spares);
    EXPECT_EQ(c.take(1 * MB), last);
}

// When an allocation fails every spare goes back to the system with what
// the cache keeps; memory only the cache wants (a rank table's) fails at
// once instead, the spares and entries kept.
TEST(RunBuffer, MemoryOnlyForTheCacheHasNothingGivenBackForIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address checker ends a request it cannot serve";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address checker ends a request it cannot serve";
#endif
#endif
    cache::SweepCache c;
    {
        cache::RunBuffer spare(c.spares());
        spare.take(1 * MB);
    }
    ASSERT_EQ(c.spares()->count(), 1u);
    const size_t impossible = size_t{1} << 62;
    cache::RunBuffer table(c.spares());
    table.set_cache_only();
    EXPECT_THROW(table.take(impossible), std::bad_alloc);
    EXPECT_EQ(c.spares()->count(), 1u);
    cache::RunBuffer run(c.spares());
    EXPECT_THROW(run.take(impossible), std::bad_alloc);
    EXPECT_EQ(c.spares()->count(), 0u);
    EXPECT_FALSE(plat::give_back_kept_memory());  // nothing left to give
}

}  // namespace
