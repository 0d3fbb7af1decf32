// The spare run blocks of a sweep: the blocks (platform/system_memory.h) that
// its runs gave back, kept so that later runs take them in place of fresh
// memory and touch no new page.  A spare serves a request it is not much
// larger than, so that a small array does not hold a large block.
//
// The list counts the run memory handed out, beside what of it the cache
// keeps for later: the most the runs held at once is what the budget grows
// with (sweep_cache.h), and spares up to what the runs may take again, that
// most beyond what they hold now, stand for the runs' own memory.  Spares
// beyond it are surplus and share the cache's budget with what it keeps.
// It never allocates: blocks are given back to it while memory is being
// given back.
#pragma once

#include <cstddef>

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

    // The run memory handed out that the cache keeps for later (no run's
    // own memory).
    void set_kept(size_t bytes) { kept_ = bytes; }
    // Frees spares, the least recently given back first, until the surplus
    // is at most bytes; true when any went.
    bool trim_surplus(size_t bytes);
    // Frees every spare; true when any went.
    bool free_all();
    // While closed, a block given back goes straight back to the system
    // (memory being given back, the sweep ending).
    void set_closed(bool closed) { closed_ = closed; }

    size_t count() const { return static_cast<size_t>(count_); }
    size_t bytes() const { return bytes_; }
    // The spares beyond what the runs may take again.
    size_t surplus_bytes() const;
    // The most run memory the runs held at once, beside what the cache
    // kept for later.
    size_t run_memory_peak() const { return run_peak_; }

private:
    static constexpr int MAX = 256;

    // The run memory handed out that the cache does not keep for later.
    size_t runs_own() const { return run_in_use_ > kept_ ? run_in_use_ - kept_ : 0; }
    void remove(int k);
    void free(int k);

    plat::SystemBlock spares_[MAX];  // the least recently given back first
    int count_ = 0;
    size_t bytes_ = 0;
    size_t run_in_use_ = 0, kept_ = 0, run_peak_ = 0;
    bool closed_ = false;
};

}  // namespace cache
