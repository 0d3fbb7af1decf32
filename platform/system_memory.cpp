#include "platform/system_memory.h"

#include "platform/out_of_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <malloc.h>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_SYSTEM_MEMORY_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_SYSTEM_MEMORY_CHECKED 1
#endif
#endif
#ifdef OSTREL_SYSTEM_MEMORY_CHECKED
#include <sanitizer/asan_interface.h>
#endif

namespace plat {

namespace {

constexpr size_t HUGE_PAGE = size_t{2} << 20;
constexpr size_t SMALL_STEP = size_t{64} << 10;

// In a debug build, OSTREL_FILL_RUN_MEMORY set fills every block handed to a
// run with a pattern.
bool fill_given_blocks() {
#ifndef NDEBUG
    static const bool fill = [] {
        const char* v = std::getenv("OSTREL_FILL_RUN_MEMORY");
        return v && *v;
    }();
    return fill;
#else
    return false;
#endif
}
constexpr int FILL_BYTE = 0x7F;

constexpr int MAX_KEEPERS = 4;
constinit MemoryKeeper* keepers[MAX_KEEPERS] = {};
constinit int keeper_count = 0;
constinit bool giving_back = false;

void on_allocation_failure() {
    // An allocation inside the giving back that fails in turn is not
    // retried: it fails.
    if (!giving_back && give_back_kept_memory()) return;  // operator new tries again
    throw_out_of_memory();
}

}  // namespace

size_t block_capacity(size_t bytes) {
    if (bytes == 0) bytes = 1;
    const size_t step = bytes >= HUGE_PAGE ? HUGE_PAGE : SMALL_STEP;
    return (bytes + step - 1) / step * step;
}

#ifdef OSTREL_SYSTEM_MEMORY_CHECKED
// Under the address checker the blocks come from the checked heap.
SystemBlock take_system_block(size_t bytes) {
    const size_t capacity = block_capacity(bytes);
    return {::operator new(capacity, std::align_val_t{64}, std::nothrow), capacity};
}
void free_system_block(const SystemBlock& b) { ::operator delete(b.data, std::align_val_t{64}); }
void mark_block_given(const SystemBlock& b, size_t bytes) {
    ASAN_UNPOISON_MEMORY_REGION(b.data, bytes);
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(b.data) + bytes, b.capacity - bytes);
    if (fill_given_blocks()) std::memset(b.data, FILL_BYTE, bytes);
}
void mark_block_kept(const SystemBlock& b) { ASAN_POISON_MEMORY_REGION(b.data, b.capacity); }
#else
// A large block is whole 2 MB pages at a 2 MB boundary, which the system may
// back with huge pages when it is asked to; where the address space has no
// room for the span that finds the boundary, the block goes without it.
SystemBlock take_system_block(size_t bytes) {
    const size_t capacity = block_capacity(bytes);
    if (capacity < HUGE_PAGE) {
        void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? SystemBlock{} : SystemBlock{p, capacity};
    }
    const size_t span = capacity + HUGE_PAGE;
    char* aligned = nullptr;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
        char* start = static_cast<char*>(p);
        aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE);
        if (aligned > start) ::munmap(start, static_cast<size_t>(aligned - start));
        char* end = aligned + capacity;
        if (start + span > end) ::munmap(end, static_cast<size_t>(start + span - end));
    } else {
        p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return {};
        aligned = static_cast<char*>(p);
    }
#ifdef MADV_HUGEPAGE
    ::madvise(aligned, capacity, MADV_HUGEPAGE);
#endif
    return {aligned, capacity};
}
void free_system_block(const SystemBlock& b) { ::munmap(b.data, b.capacity); }
void mark_block_given(const SystemBlock& b, size_t bytes) {
    if (fill_given_blocks()) std::memset(b.data, FILL_BYTE, bytes);
}
void mark_block_kept(const SystemBlock&) {}
#endif

void add_memory_keeper(MemoryKeeper* keeper) {
    for (int k = 0; k < keeper_count; ++k)
        if (keepers[k] == keeper) return;
    if (keeper_count < MAX_KEEPERS) keepers[keeper_count++] = keeper;
}

void remove_memory_keeper(MemoryKeeper* keeper) {
    for (int k = 0; k < keeper_count; ++k) {
        if (keepers[k] != keeper) continue;
        for (int j = k; j + 1 < keeper_count; ++j) keepers[j] = keepers[j + 1];
        keepers[--keeper_count] = nullptr;
        return;
    }
}

bool give_back_kept_memory() {
    if (giving_back) return false;
    giving_back = true;
    bool freed = false;
    for (int k = 0; k < keeper_count; ++k) freed = keepers[k]->give_back_memory() || freed;
    // The heap's free top goes back too; it is not counted as freed, so
    // that a failing allocation is not retried on its account alone.
    ::malloc_trim(0);
    giving_back = false;
    return freed;
}

bool giving_back_kept_memory() { return giving_back; }

void install_memory_handler() { std::set_new_handler(on_allocation_failure); }

bool memory_room(size_t bytes) {
    if (bytes == 0) return true;
    void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    ::munmap(p, bytes);
    return true;
}

}  // namespace plat
