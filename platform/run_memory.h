// Memory for the large arrays of one run (a family's indicator vectors): whole
// 2 MB pages that the system is asked to back with huge pages, so that the
// first touch of the memory costs one page fault per 2 MB rather than one per
// 4 KB; and a block given back stays with the program for the next run, which
// then touches no fresh page at all.  What a block holds when it is taken is
// unspecified (whatever the run before left there).
#pragma once

#include <cstddef>

namespace plat {

class RunBuffer {
public:
    RunBuffer() = default;
    ~RunBuffer() { release(); }
    RunBuffer(const RunBuffer&) = delete;
    RunBuffer& operator=(const RunBuffer&) = delete;
    RunBuffer(RunBuffer&& other) noexcept;
    RunBuffer& operator=(RunBuffer&& other) noexcept;

    // Gives back the block held and takes one of at least bytes bytes,
    // 64-byte aligned; throws std::bad_alloc when the memory cannot be had.
    void* take(size_t bytes);
    // Gives the block back for a later run.
    void release();
    void* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void* data_ = nullptr;
    size_t size_ = 0;      // what was asked for
    size_t capacity_ = 0;  // the whole block
};

// The blocks given back and kept for later runs, and their bytes.
size_t kept_run_blocks();
size_t kept_run_bytes();
// Returns every kept block to the system.
void release_kept_run_blocks();

}  // namespace plat
