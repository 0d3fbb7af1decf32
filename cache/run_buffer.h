// Memory for the large arrays of one run (a family's indicator vectors, a
// sweep's rank tables), in whole blocks straight from the system
// (platform/system_memory.h).  Within a sweep a buffer takes its blocks from
// the sweep's spares and gives them back there for later runs (spares.h);
// without spares, straight from and to the system.  What a block holds when
// it is taken is unspecified (whatever the run before left there).
#pragma once

#include <cstddef>

namespace cache {

class Spares;

class RunBuffer {
public:
    // spares, when given, must outlive the buffer.
    explicit RunBuffer(Spares* spares = nullptr) : spares_(spares) {}
    ~RunBuffer() { release(); }
    RunBuffer(const RunBuffer&) = delete;
    RunBuffer& operator=(const RunBuffer&) = delete;
    RunBuffer(RunBuffer&& other) noexcept;
    RunBuffer& operator=(RunBuffer&& other) noexcept;

    // Where the blocks come from and go (nullptr: the system); set before
    // the first take.
    void use_spares(Spares* spares) { spares_ = spares; }
    // Gives back the block held and takes one of at least bytes bytes,
    // 64-byte aligned; throws std::bad_alloc when the memory cannot be had,
    // even after everything only kept went back (for memory taken only for
    // the cache, without that: what the cache keeps does not go for it).
    void* take(size_t bytes);
    // Gives the block back.
    void release();
    // The memory is taken only to save time: no run without the cache takes it.
    void set_cache_only() { cache_only_ = true; }
    void* data() const { return data_; }
    size_t size() const { return size_; }
    // The whole block behind it: the memory it really holds.
    size_t capacity() const { return capacity_; }

private:
    Spares* spares_ = nullptr;
    void* data_ = nullptr;
    size_t size_ = 0;      // what was asked for
    size_t capacity_ = 0;  // the whole block
    bool cache_only_ = false;
};

}  // namespace cache
