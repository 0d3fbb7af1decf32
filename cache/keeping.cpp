#include "cache/keeping.h"

#include <algorithm>
#include <limits>

namespace cache {

namespace {

// Measured on this kind of machine (bench/memory_bench.cpp): the first touch
// of memory costs about 3 ns a byte in 4 KB pages (some 12 us a page fault),
// and 0.05 ns a byte in the 2 MB pages that blocks of 2 MB or more are backed
// with.
constexpr size_t SMALL_PAGE = size_t{4} << 10;
constexpr size_t HUGE_PAGE = size_t{2} << 20;
constexpr double FRESH_SMALL_PAGES = 3.0;
constexpr double FRESH_HUGE_PAGES = 0.05;

double pages_cost(size_t bytes, size_t page, double per_byte) {
    return static_cast<double>((bytes + page - 1) / page * page) * per_byte;
}

constexpr double FREE = std::numeric_limits<double>::infinity();

// Whether the member is read by this combination and its memory is what the
// combination's run takes anyway.
bool outside_room(const Member& m) { return m.gap == 0 && m.made && !m.weight.cache_only; }

// What keeping a member for the reads ahead of it is worth by itself.  Its
// memory costs what as much taken fresh costs the runs in between when it is
// first kept for a later combination (once they have taken it, keeping the
// member longer takes none), and the run that makes it when it is not made
// yet; one made and read by this combination stands in no run's way.
double own_value(const Member& m) {
    if (m.gap < 0) return -FREE;
    if (outside_room(m)) return FREE;
    const Weight& w = m.weight;
    const double memory = !m.made || (m.gap > 0 && !m.paid) ? w.fresh : 0.0;
    return w.read * static_cast<double>(m.reads) - memory - (m.made ? 0.0 : w.making);
}

}  // namespace

double fresh_cost(size_t bytes, size_t capacity) {
    return capacity >= HUGE_PAGE ? pages_cost(bytes, HUGE_PAGE, FRESH_HUGE_PAGES)
                                 : pages_cost(bytes, SMALL_PAGE, FRESH_SMALL_PAGES);
}

double fresh_heap_cost(size_t bytes) { return static_cast<double>(bytes) * FRESH_SMALL_PAGES; }

size_t decide(const std::vector<Member>& members, size_t room, std::vector<Kept>& keep) {
    const size_t n = members.size();
    keep.assign(n, GOES);
    std::vector<double> own(n), net(n);
    for (size_t k = 0; k < n; ++k) net[k] = own[k] = own_value(members[k]);
    // What a member holds up: the members below it that are worth keeping.
    for (size_t k = n; k-- > 0;) {
        const int p = members[k].parent;
        if (p >= 0 && net[k] > 0.0 && net[static_cast<size_t>(p)] != FREE) net[static_cast<size_t>(p)] += net[k];
    }
    // Those read now whose memory their run takes anyway stay, with what
    // they hang from; of the others worth keeping, the soonest read first
    // (what a member hangs from before it).
    std::vector<size_t> later;
    for (size_t k = 0; k < n; ++k) {
        if (own[k] == FREE) {
            for (int j = static_cast<int>(k); j >= 0; j = members[static_cast<size_t>(j)].parent)
                keep[static_cast<size_t>(j)] = KEPT_OUTSIDE;
        } else if (net[k] > 0.0) {
            later.push_back(k);
        }
    }
    std::stable_sort(later.begin(), later.end(), [&](size_t a, size_t b) {
        const Member &x = members[a], &y = members[b];
        return x.gap != y.gap ? x.gap < y.gap : x.depth < y.depth;
    });
    size_t used = 0;
    for (size_t k : later) {
        if (keep[k]) continue;  // held up by one read now
        const int p = members[k].parent;
        if (p >= 0 && !keep[static_cast<size_t>(p)]) continue;
        const Member& m = members[k];
        // One to be made for this combination's run, whose memory that run
        // takes anyway, needs no room.
        if (m.gap == 0 && !m.weight.cache_only) {
            keep[k] = KEPT_OUTSIDE;
            continue;
        }
        if (m.weight.bytes > room - used) continue;
        keep[k] = KEPT_WITHIN;
        used += m.weight.bytes;
    }
    // A member kept for what it holds up, none of which was kept, goes (the
    // members below it first).
    std::vector<int> holding(n, 0);
    for (size_t k = 0; k < n; ++k)
        if (keep[k] && members[k].parent >= 0) ++holding[static_cast<size_t>(members[k].parent)];
    for (size_t k = n; k-- > 0;) {
        if (keep[k] != KEPT_WITHIN || own[k] > 0.0 || holding[k] > 0) continue;
        keep[k] = GOES;
        used -= members[k].weight.bytes;
        if (members[k].parent >= 0) --holding[static_cast<size_t>(members[k].parent)];
    }
    return used;
}

}  // namespace cache
