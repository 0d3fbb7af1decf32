// Memory for the large arrays of one run (a family's indicator vectors, a
// sweep's rank tables), in whole blocks straight from the system
// (platform/system_memory.h).
//
// A block a run gives back stays with the cache as a spare for a later run,
// which then touches no fresh page at all: a spare serves a request it is not
// much larger than, so that a small array does not hold a large block.
// Within a sweep the blocks that the combination running or the one before
// gave back stay, as what the next combination reads does: its run takes as
// much again.  The other spares, and those of memory that no run takes
// without the cache (a rank table's), share the cache's budget with the
// entries kept within it (cache/keeping.h); beyond it the least recently
// given back go back to the system, and when a block or a sweep ends all but
// RESERVE bytes of them do.  What a block holds when it is taken is
// unspecified (whatever the run before left there).
#pragma once

#include <cstddef>

namespace cache {

class RunBuffer {
public:
    RunBuffer() = default;
    ~RunBuffer() { release(); }
    RunBuffer(const RunBuffer&) = delete;
    RunBuffer& operator=(const RunBuffer&) = delete;
    RunBuffer(RunBuffer&& other) noexcept;
    RunBuffer& operator=(RunBuffer&& other) noexcept;

    // Gives back the block held and takes one of at least bytes bytes,
    // 64-byte aligned; throws std::bad_alloc when the memory cannot be had,
    // even after everything only kept went back (for memory taken only for
    // the cache, without that).
    void* take(size_t bytes);
    // Gives the block back for a later run.
    void release();
    // The memory is taken only to save time (no run without the cache takes
    // it): what the cache keeps does not go to make room for it, and once
    // given back, its block shares the budget at once.
    void set_cache_only() { cache_only_ = true; }
    void* data() const { return data_; }
    size_t size() const { return size_; }
    // The whole block behind it: the memory it really holds.
    size_t capacity() const { return capacity_; }
    // What the memory asked for would cost a run taking it fresh (keeping.h).
    double fresh_cost() const;

private:
    void* data_ = nullptr;
    size_t size_ = 0;      // what was asked for
    size_t capacity_ = 0;  // the whole block
    bool cache_only_ = false;
};

// The spare blocks and their bytes.
size_t spare_blocks();
size_t spare_bytes();
// Returns spare blocks to the system, the least recently given back first,
// until they hold at most bytes; true when any went.
bool trim_spares(size_t bytes);
// A sweep starts or ends (the store tells).
void sweep_spares(bool in_sweep);
// Before each combination of a sweep: what the spares that the runs no
// longer use may hold from now on, the budget less what the entries kept for
// later hold (the store tells).
void begin_combination_spares(size_t allowance);
// The same allowance, told before the entries that go at that boundary give
// their blocks back, so that these stay as spares within it (a rank table's
// blocks for the next table).
void set_spare_allowance(size_t allowance);
// A block or a sweep ended: the spares keep RESERVE bytes at most.
void end_of_runs();

}  // namespace cache
