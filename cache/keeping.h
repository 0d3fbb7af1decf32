// What the cache keeps, decided in one place.
//
// The cache holds two kinds of things only to save time: the entries that a
// sweep's combinations compute alike (a family read and loaded, its
// indicators, its rank tables, a pair's funds), and the spare run blocks that
// runs gave back, which spare the next run fresh memory.  An entry that the
// next combination reads always stays when its memory is what the next run
// would take anyway (a family's prices and indicators); one that no run takes
// without the cache (a rank table) counts against the budget even then.
// Everything else shares that one byte budget.
//
// Entries hang from the entry they were computed from, in trees whose roots
// were read from files.  One rule weighs each member of a tree: what the
// reads ahead of it save, against what its memory costs while it is kept
// (the runs in between take as much fresh memory in its place, once: the
// first time it is kept through a combination that does not read it) and,
// for one not made yet, what making it costs; a member is worth keeping when
// that balance, together with what it holds up (the members hanging from it
// that are worth keeping), is above zero.  Of those worth keeping, the soonest
// read are kept within the budget, a member only with what it hangs from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cache {

// What the entries kept for later combinations and the spare run blocks may
// hold together, in bytes.
constexpr size_t BUDGET = size_t{48} << 20;
// What stays of the spare run blocks when a block, or a sweep, ends.
constexpr size_t RESERVE = size_t{4} << 20;

// What an entry weighs, in nanoseconds of run time: the work it stands for,
// counted (never timed) and priced at costs measured once on the runs that
// do it, so that the same script keeps the same things on every machine.
struct Weight {
    size_t bytes = 0;    // the memory it holds: the whole blocks behind it
    double fresh = 0.0;  // what as much memory costs a run that takes it fresh
    double read = 0.0;   // what a run that reads it saves
    double making = 0.0;  // what making it costs the run that makes it, beyond that run's own work
    // Made only to save time: no run without the cache takes its memory, so
    // it counts against the budget even while the combination reads it.
    bool cache_only = false;
};

// What bytes of a run block of that capacity cost taken fresh from the
// system: their first touch, a page fault for each page they reach.
double fresh_cost(size_t bytes, size_t capacity);
// The same for memory from the heap, where small blocks share their pages.
double fresh_heap_cost(size_t bytes);

// A member of a tree as the rule sees it from one combination.
struct Member {
    int parent = -1;  // the member it hangs from, earlier in the list; -1 for a root
    int depth = 0;    // hangings from its root
    Weight weight;
    int64_t gap = 0;    // combinations before its next read: 0 when this one reads it, -1 when none does
    int64_t reads = 0;  // combinations from this one on that read it
    bool made = true;   // false for one that would be made now
    // Kept before through a combination that did not read it: that run took
    // its memory fresh in its place, once; keeping it longer takes no more.
    bool paid = false;
};

// Whether a member stays, and where its bytes count.
enum Kept : char {
    GOES = 0,
    KEPT_OUTSIDE = 1,  // read by the combination, the memory its run takes anyway
    KEPT_WITHIN = 2,   // within the room
};

// Which of the members stay (keep[k]); room is what the budget leaves for
// the members kept within it (those the combination does not read, and those
// made only for the cache).  Returns the bytes of those.
size_t decide(const std::vector<Member>& members, size_t room, std::vector<Kept>& keep);

}  // namespace cache
