#include "cache/run_buffer.h"

#include <cstdint>
#include <new>
#include <utility>

#include "cache/keeping.h"
#include "cache/store.h"
#include "platform/system_memory.h"

namespace cache {

namespace {

// A spare block serves a request when its capacity is at most this much
// above what the request takes fresh: a quarter more, or one step of blocks.
size_t largest_serving(size_t capacity) { return capacity + capacity / 4 + plat::block_capacity(1); }

// The spare blocks, the least recently given back first.  They hold no
// constructor to wait for, and once they are gone (at program end) blocks go
// straight back to the system, whatever order the program's objects end in.
struct Spares {
    static constexpr int MAX = 256;
    plat::SystemBlock blocks[MAX];
    int count = 0;
    size_t bytes = 0;
    size_t bound = BUDGET;
    bool closed = false;

    ~Spares() {
        trim(0);
        closed = true;
    }
    void remove(int k) {
        bytes -= blocks[k].capacity;
        for (int j = k; j + 1 < count; ++j) blocks[j] = blocks[j + 1];
        --count;
    }
    bool trim(size_t to) {
        const bool any = bytes > to;
        while (count > 0 && bytes > to) {
            plat::free_system_block(blocks[0]);
            remove(0);
        }
        return any;
    }
    // The smallest spare that serves a request of bytes, the most recently
    // given back of equals, taken out; none when no spare does.
    plat::SystemBlock take(size_t request) {
        const size_t fresh = plat::block_capacity(request);
        const size_t largest = largest_serving(fresh);
        int best = -1;
        for (int k = 0; k < count; ++k) {
            const size_t c = blocks[k].capacity;
            if (c >= request && c <= largest && (best < 0 || c <= blocks[best].capacity)) best = k;
        }
        if (best < 0) return {};
        plat::SystemBlock b = blocks[best];
        remove(best);
        return b;
    }
    void keep(const plat::SystemBlock& b) {
        if (closed || b.capacity > bound) return plat::free_system_block(b);
        give_back_registered();
        plat::mark_block_kept(b);
        if (count == MAX) {
            plat::free_system_block(blocks[0]);
            remove(0);
        }
        blocks[count++] = b;
        bytes += b.capacity;
        trim(bound);
    }
    static void give_back_registered() {
        static bool registered = false;
        if (!registered) plat::add_memory_keeper(give_back);
        registered = true;
    }
};

constinit Spares spares;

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
    plat::SystemBlock b = spares.take(bytes);
    if (!b.data) b = plat::take_system_block(bytes);
    // What is only kept may be what the system lacks.
    while (!b.data && !plat::giving_back_kept_memory() && plat::give_back_kept_memory())
        b = plat::take_system_block(bytes);
    if (!b.data) throw std::bad_alloc();
    plat::mark_block_given(b, bytes);
    data_ = b.data;
    size_ = bytes;
    capacity_ = b.capacity;
    return data_;
}

void RunBuffer::release() {
    if (!data_) return;
    spares.keep({data_, capacity_});
    data_ = nullptr;
    size_ = capacity_ = 0;
}

double RunBuffer::fresh_cost() const { return cache::fresh_cost(capacity_); }

size_t spare_blocks() { return static_cast<size_t>(spares.count); }

size_t spare_bytes() { return spares.bytes; }

bool trim_spares(size_t bytes) { return spares.trim(bytes); }

void bound_spares(size_t bytes) {
    spares.bound = bytes;
    spares.trim(bytes);
}

void end_of_runs() {
    spares.bound = BUDGET;
    spares.trim(RESERVE);
}

}  // namespace cache
