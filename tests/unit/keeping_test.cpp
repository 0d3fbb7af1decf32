// The rule of what the cache keeps: what is read now stays, outside the room
// when its run would take its memory anyway; of the rest, a member stays when
// the reads ahead of it, with those of the members it holds up, repay what
// its memory costs while it is kept (and its making, for one not made yet),
// the soonest read first within the room, and never without what it hangs
// from.
#include "cache/keeping.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system_memory.h"

namespace {

using cache::Member;

// A member with a parent, a gap to its next read, its reads ahead, the bytes
// it holds, and what a read saves and its memory costs taken fresh.
Member member(int parent, int64_t gap, int64_t reads, size_t bytes, double read, double fresh, double making = 0.0,
              bool made = true) {
    Member m;
    m.parent = parent;
    m.gap = gap;
    m.reads = reads;
    m.weight.bytes = bytes;
    m.weight.read = read;
    m.weight.fresh = fresh;
    m.weight.making = making;
    m.made = made;
    return m;
}

// The same, made only for the cache (a rank table).
Member cache_only(Member m) {
    m.weight.cache_only = true;
    return m;
}

// The same, kept before through a combination that did not read it.
Member paid(Member m) {
    m.paid = true;
    return m;
}

// What the rule keeps, a character a member: 0 goes, 1 kept outside the
// room, 2 kept within it; later gets the bytes kept within the room.
std::string kept_of(std::vector<Member> members, size_t room, size_t* later = nullptr) {
    for (Member& m : members) m.depth = m.parent < 0 ? 0 : members[static_cast<size_t>(m.parent)].depth + 1;
    std::vector<cache::Kept> keep;
    const size_t bytes = cache::decide(members, room, keep);
    if (later) *later = bytes;
    std::string text;
    for (cache::Kept k : keep) text += static_cast<char>('0' + k);
    return text;
}

TEST(Keeping, WhatTheReadsAheadRepayStaysTheSoonestReadFirst) {
    struct Case {
        const char* what;
        std::vector<Member> members;
        size_t room;
        const char* kept;
        size_t later;
    };
    const Case cases[] = {
        {"read now: stays, whatever it holds, outside the room",
         {member(-1, 0, 5, 1000, 0.0, 1e9)}, 0, "1", 0},
        {"read by none ahead: goes, with what hangs from it",
         {member(-1, -1, 0, 10, 1e9, 0.0), member(0, 3, 4, 10, 1e9, 0.0)}, 100, "00", 0},
        {"later reads that repay its memory: stays",
         {member(-1, 0, 9, 10, 1.0, 0.0), member(0, 2, 3, 10, 10.0, 29.0)}, 100, "12", 10},
        {"later reads that do not: goes",
         {member(-1, 0, 9, 10, 1.0, 0.0), member(0, 2, 3, 10, 10.0, 31.0)}, 100, "10", 0},
        {"later reads that do not, but a run took its memory fresh before: stays",
         {member(-1, 0, 9, 10, 1.0, 0.0), paid(member(0, 2, 3, 10, 10.0, 31.0))}, 100, "12", 10},
        {"a table worth keeping holds up indicators not worth keeping alone",
         {member(-1, 0, 9, 10, 1.0, 0.0), member(0, 2, 5, 30, 1.0, 20.0), member(1, 2, 5, 10, 30.0, 20.0)}, 100,
         "122", 40},
        {"what it holds up is not worth enough: both go",
         {member(-1, 0, 9, 10, 1.0, 0.0), member(0, 2, 5, 30, 1.0, 20.0), member(1, 2, 5, 10, 5.0, 20.0)}, 100,
         "100", 0},
        {"two that do not fit together: the sooner read stays",
         {member(-1, 0, 9, 10, 1.0, 0.0), member(0, 5, 2, 60, 100.0, 0.0), member(0, 2, 2, 60, 1.0, 0.0)}, 100,
         "102", 60},
        {"one that hangs from what does not fit goes with it",
         {member(-1, 0, 9, 10, 1.0, 0.0), member(0, 2, 5, 120, 100.0, 0.0), member(1, 2, 5, 10, 100.0, 0.0)}, 100,
         "100", 0},
        {"one kept only for what it holds up goes when that does not fit",
         {member(-1, 0, 9, 10, 1.0, 0.0), member(0, 2, 5, 50, 1.0, 20.0), member(1, 2, 5, 60, 30.0, 20.0)}, 100,
         "100", 0},
        {"one to be made, read next: its making must be repaid too",
         {member(-1, 0, 9, 10, 1.0, 0.0), member(0, 0, 5, 10, 10.0, 10.0, 35.0, false)}, 0, "11", 0},
        {"one to be made whose making is not repaid is not made",
         {member(-1, 0, 9, 10, 1.0, 0.0), member(0, 0, 5, 10, 10.0, 10.0, 45.0, false)}, 0, "10", 0},
        {"one to be made for later combinations needs the room",
         {member(-1, 0, 9, 10, 1.0, 0.0), member(0, 2, 5, 10, 1.0, 20.0), member(1, 2, 5, 30, 30.0, 5.0, 10.0, false)},
         30, "100", 0},
        {"made only for the cache and read now: within the room, before those read later",
         {member(-1, 0, 9, 10, 1.0, 0.0), cache_only(member(0, 0, 5, 60, 10.0, 0.0)), member(0, 1, 2, 60, 100.0, 0.0)},
         100, "120", 60},
        {"made only for the cache and read now, beyond the room: goes",
         {member(-1, 0, 9, 10, 1.0, 0.0), cache_only(member(0, 0, 5, 60, 10.0, 0.0))}, 50, "10", 0},
        {"made only for the cache and read now: its memory stands in no run's way",
         {member(-1, 0, 9, 10, 1.0, 0.0), cache_only(member(0, 0, 2, 60, 10.0, 25.0))}, 100, "12", 60},
        {"made only for the cache and read now, saving nothing: goes",
         {member(-1, 0, 9, 10, 1.0, 0.0), cache_only(member(0, 0, 2, 60, 0.0, 0.0))}, 100, "10", 0},
        {"to be made only for the cache, read next: needs the room",
         {member(-1, 0, 9, 10, 1.0, 0.0), cache_only(member(0, 0, 5, 60, 10.0, 10.0, 35.0, false))}, 50, "10", 0},
        {"to be made only for the cache, read next, within the room",
         {member(-1, 0, 9, 10, 1.0, 0.0), cache_only(member(0, 0, 5, 60, 10.0, 10.0, 35.0, false))}, 60, "12", 60},
    };
    for (const Case& c : cases) {
        size_t later = 0;
        EXPECT_EQ(kept_of(c.members, c.room, &later), c.kept) << c.what;
        EXPECT_EQ(later, c.later) << c.what;
    }
}

// The first touch of fresh memory costs a page fault for each page it
// reaches: what the rule charges for touching part of a fresh run block, in
// proportion to what it charges for one byte, is the number of faults the
// system takes to touch it.  (Blocks of 2 MB or more may be backed with huge
// pages or not, as the system chooses; the small blocks always take 4 KB
// pages.)
TEST(Keeping, FreshMemoryCostsAPageFaultForEachPageReached) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under the address checker run blocks come from its heap";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "under the address checker run blocks come from its heap";
#endif
#endif
    {
        std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string mode;
        if (thp && std::getline(thp, mode) && mode.find("[always]") != std::string::npos)
            GTEST_SKIP() << "the system may back any region with huge pages";
    }
    auto faults = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return static_cast<double>(u.ru_minflt);
    };
    const size_t KB = size_t{1} << 10;
    const size_t capacity = plat::block_capacity(60 * KB);
    ASSERT_EQ(capacity, 64 * KB);
    const double one_page = cache::fresh_cost(1, capacity);
    ASSERT_GT(one_page, 0.0);
    for (size_t bytes : {size_t{1}, 4 * KB, 4 * KB + 1, 10 * 4 * KB + 1, 60 * KB, 64 * KB}) {
        plat::SystemBlock block = plat::take_system_block(bytes);
        ASSERT_NE(block.data, nullptr);
        ASSERT_EQ(block.capacity, capacity);
        const double before = faults();
        std::memset(block.data, 1, bytes);
        const double taken = faults() - before;
        plat::free_system_block(block);
        EXPECT_DOUBLE_EQ(cache::fresh_cost(bytes, capacity) / one_page, taken) << bytes << " bytes";
    }
    // Heap memory is charged by the byte, as the small blocks that share its
    // pages reach them: what a page of it costs is what a page of a run block
    // costs.
    EXPECT_DOUBLE_EQ(cache::fresh_heap_cost(4 * KB), one_page);
}

}  // namespace
