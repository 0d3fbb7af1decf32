#include "platform/run_memory.h"

#include <cstdint>
#include <new>
#include <utility>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define OSTREL_RUN_MEMORY_CHECKED 1
#endif

namespace plat {

namespace {

constexpr size_t HUGE_PAGE = size_t{2} << 20;
constexpr int KEPT_BLOCKS = 4;

struct Block {
    void* data = nullptr;
    size_t capacity = 0;
};

#ifdef OSTREL_RUN_MEMORY_CHECKED
// Under the address checker the blocks come from the checked heap, and what
// a run was not given of a block, or gave back, is marked unusable, so that
// a run reading past its arrays or after it gave them back is caught.
Block system_block(size_t bytes) {
    const size_t capacity = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    return {::operator new(capacity, std::align_val_t{64}, std::nothrow), capacity};
}
void system_free(const Block& b) { ::operator delete(b.data, std::align_val_t{64}); }
void mark_given(const Block& b, size_t bytes) {
    ASAN_UNPOISON_MEMORY_REGION(b.data, bytes);
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(b.data) + bytes, b.capacity - bytes);
}
void mark_kept(const Block& b) { ASAN_POISON_MEMORY_REGION(b.data, b.capacity); }
#else
// Whole 2 MB pages at a 2 MB boundary, which the system may back with huge
// pages when it is asked to.
Block system_block(size_t bytes) {
    const size_t capacity = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    const size_t span = capacity + HUGE_PAGE;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return {};
    char* start = static_cast<char*>(p);
    char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE);
    if (aligned > start) ::munmap(start, static_cast<size_t>(aligned - start));
    char* end = aligned + capacity;
    if (start + span > end) ::munmap(end, static_cast<size_t>(start + span - end));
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
    void release_all() {
        for (int k = 0; k < count; ++k) system_free(blocks[k]);
        count = 0;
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
    if (!b.data) {  // the kept blocks may be what the system lacks
        kept.release_all();
        b = system_block(bytes);
    }
    if (!b.data) throw std::bad_alloc();
    mark_given(b, bytes);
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

size_t kept_run_bytes() {
    size_t total = 0;
    for (int k = 0; k < kept.count; ++k) total += kept.blocks[k].capacity;
    return total;
}

void release_kept_run_blocks() { kept.release_all(); }

}  // namespace plat
