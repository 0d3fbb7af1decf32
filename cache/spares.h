// The spare run blocks of a sweep: the blocks (platform/system_memory.h) that
// its runs gave back, kept so that later runs take them in place of fresh
// memory and touch no new page.  A spare serves a request it is not much
// larger than, so that a small array does not hold a large block.
//
// A spare that a whole combination ran without taking stands for no run's
// memory any more: it is idle, and idle spares share the cache's budget with
// what it keeps (sweep_cache.h).  The list counts the run memory handed out,
// so that the budget can grow with what the runs hold.  It never allocates:
// blocks are given back to it while memory is being given back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system_memory.h"

namespace cache {

class Spares {
public:
    Spares() = default;
    ~Spares();  // every spare goes back to the system
    Spares(const Spares&) = delete;
    Spares& operator=(const Spares&) = delete;

    // A block of at least bytes bytes: the smallest spare that serves the
    // request (the most recently given back of equals), else a fresh one
    // from the system; no data when the system has none.  cache_only: memory
    // that no run takes without the cache (a rank table's), not counted as
    // run memory.
    plat::SystemBlock take(size_t bytes, bool cache_only);
    // A block handed out by take, given back.
    void give(const plat::SystemBlock& block, bool cache_only);

    // A combination is about to run: the spares no run took since the
    // boundary before are idle from now on.
    void next_combination();
    // Frees idle spares, the least recently given back first, until they
    // hold at most bytes; true when any went.
    bool trim_idle(size_t bytes);
    // Frees every spare; true when any went.
    bool free_all();
    // While closed, a block given back goes straight back to the system
    // (memory being given back, the sweep ending).
    void set_closed(bool closed) { closed_ = closed; }

    size_t count() const { return static_cast<size_t>(count_); }
    size_t bytes() const { return bytes_; }
    size_t idle_bytes() const;
    // The most run memory that was handed out at once.
    size_t run_memory_peak() const { return run_peak_; }

private:
    struct Spare {
        plat::SystemBlock block;
        uint64_t given = 0;  // the combination in which it was given back
    };
    static constexpr int MAX = 256;

    bool idle(int k) const { return spares_[k].given + 1 < combination_; }
    void remove(int k);
    void free(int k);

    Spare spares_[MAX];
    int count_ = 0;
    size_t bytes_ = 0;
    uint64_t combination_ = 0;
    size_t run_in_use_ = 0, run_peak_ = 0;
    bool closed_ = false;
};

}  // namespace cache
