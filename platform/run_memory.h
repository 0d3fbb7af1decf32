// Memory for the large arrays of one run (a family's indicator vectors, a
// sweep's rank tables), and the memory the program keeps only to save time.
//
// A block of 2 MB or more is taken in whole 2 MB pages that the system is
// asked to back with huge pages, so that its first touch costs one page fault
// per 2 MB rather than one per 4 KB; a smaller block is taken in 64 KB steps.
// Every block comes straight from the system and goes straight back to it, so
// a block given back leaves no hole in the heap.  A few blocks given back are
// kept for the next run, which then touches no fresh page at all; what a
// block holds when it is taken is unspecified (whatever the run before left
// there).
//
// What is only kept (those spare blocks, and what registered keepers such as
// a sweep's store hold) goes back to the system before an allocation is
// given up: with install_memory_handler, a failed operator new first asks
// for it, and so does a RunBuffer that cannot be had.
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
    // 64-byte aligned; throws std::bad_alloc when the memory cannot be had,
    // even after everything only kept went back.
    void* take(size_t bytes);
    // Gives the block back for a later run.
    void release();
    void* data() const { return data_; }
    size_t size() const { return size_; }
    // The whole block behind it: the memory it really holds.
    size_t capacity() const { return capacity_; }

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
// Returns the kept blocks to the system beyond a small reserve (a few MB):
// what a block or a sweep kept does not stay with the program after it.
void trim_kept_run_blocks();

// A holder of memory that the program keeps only to save time; asked to give
// back what it can, it returns whether it freed anything.  It may be asked
// from inside any allocation, so it must free without allocating, and give
// back nothing while it is in the middle of changing what it holds.
using MemoryKeeper = bool (*)();
// Registers a keeper (once; registering it again changes nothing).
void add_memory_keeper(MemoryKeeper keeper);
// Asks every keeper, then returns the kept run blocks and the heap's free
// top to the system; true when anything was freed.
bool give_back_kept_memory();
// From now on a failed operator new gives back what is only kept and tries
// again; it throws std::bad_alloc only when nothing more can go back.
void install_memory_handler();

// Whether bytes more of memory could be had now: that much address space is
// reserved and given back at once, nothing is touched.
bool memory_room(size_t bytes);

}  // namespace plat
