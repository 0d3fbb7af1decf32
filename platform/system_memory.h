// Memory straight from the system for the large arrays of the runs, and the
// giving back of what the program keeps only to save time before an
// allocation is given up.
//
// A block of 2 MB or more is taken in whole 2 MB pages that the system is
// asked to back with huge pages, so that its first touch costs one page fault
// per 2 MB rather than one per 4 KB; a smaller block is taken in 64 KB steps.
// Every block comes straight from the system and goes straight back to it, so
// a block given back leaves no hole in the heap.
//
// What is only kept (the cache's entries and spare blocks, cache/) goes back
// to the system before an allocation is given up: with
// install_memory_handler, a failed operator new first asks the registered
// keepers for it, and so do the takers of system blocks that cannot be had.
#pragma once

#include <cstddef>

namespace plat {

struct SystemBlock {
    void* data = nullptr;
    size_t capacity = 0;  // the whole block
};

// The capacity of the block that a request of bytes takes.
size_t block_capacity(size_t bytes);
// A block of at least bytes bytes, 64-byte aligned; no data when the system
// has none.
SystemBlock take_system_block(size_t bytes);
void free_system_block(const SystemBlock& block);
// A block handed to a run for bytes of it, and a block kept aside: under the
// address checker what a run was not given is marked unusable, so that a run
// reading past its arrays or after it gave them back is caught.  In a debug
// build with OSTREL_FILL_RUN_MEMORY set, what is handed to a run is first
// filled with a pattern, so that a run that reads what it never wrote shows
// it.
void mark_block_given(const SystemBlock& block, size_t bytes);
void mark_block_kept(const SystemBlock& block);

// A holder of memory that the program keeps only to save time (a sweep's
// cache).  Asked to give back what it can, it returns whether it freed
// anything.  It may be asked from inside any allocation, so it must free
// without allocating, and give back nothing while it is in the middle of
// changing what it holds.
class MemoryKeeper {
public:
    virtual bool give_back_memory() = 0;

protected:
    ~MemoryKeeper() = default;
};
// Registers a keeper while it lives (registering it again changes nothing),
// and forgets it.
void add_memory_keeper(MemoryKeeper* keeper);
void remove_memory_keeper(MemoryKeeper* keeper);
// Asks every keeper, then returns the heap's free top to the system; true
// when a keeper freed anything.
bool give_back_kept_memory();
// Whether the keepers are being asked now (an allocation that fails meanwhile
// is not retried).
bool giving_back_kept_memory();
// From now on a failed operator new gives back what is only kept and tries
// again; it throws std::bad_alloc only when nothing more can go back.
void install_memory_handler();

// Whether bytes more of memory could be had now: that much address space is
// reserved and given back at once, nothing is touched.
bool memory_room(size_t bytes);

}  // namespace plat
