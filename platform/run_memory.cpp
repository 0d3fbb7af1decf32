#include "platform/run_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <malloc.h>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define OSTREL_RUN_MEMORY_CHECKED 1
#endif

namespace plat {

namespace {

constexpr size_t HUGE_PAGE = size_t{2} << 20;
constexpr size_t SMALL_STEP = size_t{64} << 10;
constexpr int KEPT_BLOCKS = 4;
// What trim_kept_run_blocks leaves kept: enough for the blocks of a small
// family, so that a script of several small blocks touches few fresh pages.
constexpr size_t KEPT_RESERVE = size_t{4} << 20;

struct Block {
    void* data = nullptr;
    size_t capacity = 0;
};

size_t capacity_for(size_t bytes) {
    const size_t step = bytes >= HUGE_PAGE ? HUGE_PAGE : SMALL_STEP;
    return (bytes + step - 1) / step * step;
}

// In a debug build, OSTREL_FILL_RUN_MEMORY set fills every block taken with
// a pattern, so that a run that reads what it never wrote shows it.
bool fill_taken_blocks() {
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

#ifdef OSTREL_RUN_MEMORY_CHECKED
// Under the address checker the blocks come from the checked heap, and what
// a run was not given of a block, or gave back, is marked unusable, so that
// a run reading past its arrays or after it gave them back is caught.
Block system_block(size_t bytes) {
    const size_t capacity = capacity_for(bytes);
    return {::operator new(capacity, std::align_val_t{64}, std::nothrow), capacity};
}
void system_free(const Block& b) { ::operator delete(b.data, std::align_val_t{64}); }
void mark_given(const Block& b, size_t bytes) {
    ASAN_UNPOISON_MEMORY_REGION(b.data, bytes);
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(b.data) + bytes, b.capacity - bytes);
}
void mark_kept(const Block& b) { ASAN_POISON_MEMORY_REGION(b.data, b.capacity); }
#else
// A large block is whole 2 MB pages at a 2 MB boundary, which the system may
// back with huge pages when it is asked to; where the address space has no
// room for the span that finds the boundary, the block goes without it.
Block system_block(size_t bytes) {
    const size_t capacity = capacity_for(bytes);
    if (capacity < HUGE_PAGE) {
        void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? Block{} : Block{p, capacity};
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
void system_free(const Block& b) { ::munmap(b.data, b.capacity); }
void mark_given(const Block&, size_t) {}
void mark_kept(const Block&) {}
#endif

// The blocks kept for later runs.  It holds no constructor to wait for, and
// once it is gone (at program end) blocks go straight back to the system,
// whatever order the program's objects end in.
struct KeptBlocks {
    Block blocks[KEPT_BLOCKS];
    int count = 0;
    bool closed = false;

    ~KeptBlocks() {
        release_all();
        closed = true;
    }
    bool release_all() {
        const bool any = count > 0;
        for (int k = 0; k < count; ++k) system_free(blocks[k]);
        count = 0;
        return any;
    }
    size_t bytes() const {
        size_t total = 0;
        for (int k = 0; k < count; ++k) total += blocks[k].capacity;
        return total;
    }
    void release(int k) {
        system_free(blocks[k]);
        blocks[k] = blocks[--count];
    }
    int largest() const {
        int best = 0;
        for (int k = 1; k < count; ++k)
            if (blocks[k].capacity > blocks[best].capacity) best = k;
        return best;
    }
    // The smallest kept block of at least bytes, taken out; none when no
    // kept block is large enough.
    Block take(size_t bytes) {
        int best = -1;
        for (int k = 0; k < count; ++k)
            if (blocks[k].capacity >= bytes && (best < 0 || blocks[k].capacity < blocks[best].capacity)) best = k;
        if (best < 0) return {};
        Block b = blocks[best];
        blocks[best] = blocks[--count];
        return b;
    }
    // Keeps a block; with no room the smallest block goes back to the system.
    void keep(const Block& b) {
        if (closed) return system_free(b);
        mark_kept(b);
        if (count == KEPT_BLOCKS) {
            int smallest = 0;
            for (int k = 1; k < count; ++k)
                if (blocks[k].capacity < blocks[smallest].capacity) smallest = k;
            if (blocks[smallest].capacity >= b.capacity) return system_free(b);
            system_free(blocks[smallest]);
            blocks[smallest] = b;
            return;
        }
        blocks[count++] = b;
    }
};

constinit KeptBlocks kept;

constexpr int MAX_KEEPERS = 4;
constinit MemoryKeeper keepers[MAX_KEEPERS] = {};
constinit int keeper_count = 0;
constinit bool giving_back = false;

void on_allocation_failure() {
    // An allocation inside the giving back that fails in turn is not
    // retried: it fails.
    if (!giving_back && give_back_kept_memory()) return;  // operator new tries again
    throw std::bad_alloc();
}

}  // namespace

RunBuffer::RunBuffer(RunBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

RunBuffer& RunBuffer::operator=(RunBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void* RunBuffer::take(size_t bytes) {
    release();
    if (bytes == 0) bytes = 1;
    Block b = kept.take(bytes);
    if (!b.data) b = system_block(bytes);
    // What is only kept may be what the system lacks.
    while (!b.data && !giving_back && give_back_kept_memory()) b = system_block(bytes);
    if (!b.data) throw std::bad_alloc();
    mark_given(b, bytes);
    if (fill_taken_blocks()) std::memset(b.data, FILL_BYTE, bytes);
    data_ = b.data;
    size_ = bytes;
    capacity_ = b.capacity;
    return data_;
}

void RunBuffer::release() {
    if (!data_) return;
    kept.keep({data_, capacity_});
    data_ = nullptr;
    size_ = capacity_ = 0;
}

size_t kept_run_blocks() { return static_cast<size_t>(kept.count); }

size_t kept_run_bytes() { return kept.bytes(); }

void release_kept_run_blocks() { kept.release_all(); }

void trim_kept_run_blocks() {
    while (kept.count > 0 && kept.bytes() > KEPT_RESERVE) kept.release(kept.largest());
}

void add_memory_keeper(MemoryKeeper keeper) {
    for (int k = 0; k < keeper_count; ++k)
        if (keepers[k] == keeper) return;
    if (keeper_count < MAX_KEEPERS) keepers[keeper_count++] = keeper;
}

bool give_back_kept_memory() {
    if (giving_back) return false;
    giving_back = true;
    bool freed = false;
    // The keepers first: what they free may come back as kept run blocks.
    for (int k = 0; k < keeper_count; ++k) freed = keepers[k]() || freed;
    freed = kept.release_all() || freed;
    // The heap's free top goes back too; it is not counted as freed, so
    // that a failing allocation is not retried on its account alone.
    ::malloc_trim(0);
    giving_back = false;
    return freed;
}

void install_memory_handler() { std::set_new_handler(on_allocation_failure); }

bool memory_room(size_t bytes) {
    if (bytes == 0) return true;
    void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    ::munmap(p, bytes);
    return true;
}

}  // namespace plat
