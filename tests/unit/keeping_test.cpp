// The rule of what the cache keeps: what is read now stays; of the rest, a
// member stays when the reads ahead of it, with those of the members it holds
// up, repay what its memory costs while it is kept (and its making, for one
// not made yet), the soonest read first within the room, and never without
// what it hangs from.
#include "cache/keeping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

std::string kept_of(std::vector<Member> members, size_t room, size_t* later = nullptr) {
    for (Member& m : members) m.depth = m.parent < 0 ? 0 : members[static_cast<size_t>(m.parent)].depth + 1;
    std::vector<char> keep;
    const size_t bytes = cache::decide(members, room, keep);
    if (later) *later = bytes;
    std::string text;
    for (char k : keep) text += k ? '1' : '0';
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
         {member(-1, 0, 9, 10, 1.0, 0.0), member(0, 2, 3, 10, 10.0, 29.0)}, 100, "11", 10},
        {"later reads that do not: goes",
         {member(-1, 0, 9, 10, 1.0, 0.0), member(0, 2, 3, 10, 10.0, 31.0)}, 100, "10", 0},
        {"a table worth keeping holds up indicators not worth keeping alone",
         {member(-1, 0, 9, 10, 1.0, 0.0), member(0, 2, 5, 30, 1.0, 20.0), member(1, 2, 5, 10, 30.0, 20.0)}, 100,
         "111", 40},
        {"what it holds up is not worth enough: both go",
         {member(-1, 0, 9, 10, 1.0, 0.0), member(0, 2, 5, 30, 1.0, 20.0), member(1, 2, 5, 10, 5.0, 20.0)}, 100,
         "100", 0},
        {"two that do not fit together: the sooner read stays",
         {member(-1, 0, 9, 10, 1.0, 0.0), member(0, 5, 2, 60, 100.0, 0.0), member(0, 2, 2, 60, 1.0, 0.0)}, 100,
         "101", 60},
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
    };
    for (const Case& c : cases) {
        size_t later = 0;
        EXPECT_EQ(kept_of(c.members, c.room, &later), c.kept) << c.what;
        EXPECT_EQ(later, c.later) << c.what;
    }
}

// The first touch of fresh memory costs a page fault for each page it
// reaches, far more in 4 KB pages than in the 2 MB pages of large blocks.
TEST(Keeping, FreshMemoryCostsAPageFaultForEachPageReached) {
    const size_t KB = size_t{1} << 10, MB = size_t{1} << 20;
    EXPECT_GT(cache::fresh_cost(MB, MB), cache::fresh_cost(4 * MB, 4 * MB));
    EXPECT_DOUBLE_EQ(cache::fresh_cost(1, 64 * KB), cache::fresh_cost(4 * KB, 64 * KB));
    EXPECT_LT(cache::fresh_cost(4 * KB, 64 * KB), cache::fresh_cost(4 * KB + 1, 64 * KB));
    EXPECT_DOUBLE_EQ(cache::fresh_cost(2 * MB + 1, 4 * MB), cache::fresh_cost(4 * MB, 4 * MB));
    EXPECT_DOUBLE_EQ(cache::fresh_heap_cost(MB), cache::fresh_cost(MB, MB));
    EXPECT_LT(cache::fresh_heap_cost(16), cache::fresh_cost(16, 64 * KB));
}

}  // namespace
