#include "cache/run_buffer.h"

#include <cstdint>
#include <new>
#include <utility>

#include "cache/keeping.h"
#include "cache/store.h"
#include "platform/out_of_memory.h"
#include "platform/system_memory.h"

namespace cache {

namespace {

// A spare block serves a request when its capacity is at most this much
// above what the request takes fresh: a quarter more, or one step of blocks.
size_t largest_serving(size_t capacity) { return capacity + capacity / 4 + plat::block_capacity(1); }

// The spare blocks, the least recently given back first.  Within a sweep the
// blocks given back by the combination running or the one before are its
// run's memory and the next one's, which takes as much again: they stay
// whatever they hold; the others may hold what the budget leaves.  They hold
// no constructor to wait for, and once they are gone (at program end) blocks
// go straight back to the system, whatever order the program's objects end
// in.
struct Spares {
    struct Spare {
        plat::SystemBlock block;
        uint64_t combination = 0;  // the one that gave it back
        bool run_memory = true;    // what a run takes without the cache too
    };
    static constexpr int MAX = 256;
    Spare spares[MAX];
    int count = 0;
    size_t bytes = 0;
    size_t allowance = BUDGET;  // what the spares not in use may hold
    uint64_t combination = 0;   // the sweep's combination running
    bool in_sweep = false;
    bool closed = false;

    ~Spares() {
        trim(0);
        closed = true;
    }
    bool in_use(int k) const {
        return in_sweep && spares[k].run_memory && spares[k].combination + 1 >= combination;
    }
    void remove(int k) {
        bytes -= spares[k].block.capacity;
        for (int j = k; j + 1 < count; ++j) spares[j] = spares[j + 1];
        --count;
    }
    void free(int k) {
        plat::free_system_block(spares[k].block);
        remove(k);
    }
    // Frees the least recently given back until the spares hold at most
    // bytes; true when any went.
    bool trim(size_t to) {
        const bool any = count > 0 && bytes > to;
        while (count > 0 && bytes > to) free(0);
        return any;
    }
    // Frees the least recently given back of those not in use until these
    // hold at most the allowance.
    void trim_unused() {
        size_t unused = 0;
        for (int k = 0; k < count; ++k)
            if (!in_use(k)) unused += spares[k].block.capacity;
        for (int k = 0; k < count && unused > allowance;) {
            if (in_use(k)) {
                ++k;
                continue;
            }
            unused -= spares[k].block.capacity;
            free(k);
        }
    }
    // The smallest spare that serves a request of bytes, the most recently
    // given back of equals, taken out; none when no spare does.
    plat::SystemBlock take(size_t request) {
        const size_t fresh = plat::block_capacity(request);
        const size_t largest = largest_serving(fresh);
        int best = -1;
        for (int k = 0; k < count; ++k) {
            const size_t c = spares[k].block.capacity;
            if (c >= request && c <= largest && (best < 0 || c <= spares[best].block.capacity)) best = k;
        }
        if (best < 0) return {};
        plat::SystemBlock b = spares[best].block;
        remove(best);
        return b;
    }
    void keep(const plat::SystemBlock& b, bool run_memory) {
        if (closed) return plat::free_system_block(b);
        plat::add_memory_keeper(give_back);  // what is spare goes back before an allocation fails
        plat::mark_block_kept(b);
        if (count == MAX) free(0);
        spares[count++] = {b, combination, run_memory};
        bytes += b.capacity;
        trim_unused();
    }
};

constinit Spares spares;

}  // namespace

RunBuffer::RunBuffer(RunBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      cache_only_(std::exchange(other.cache_only_, false)) {}

RunBuffer& RunBuffer::operator=(RunBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        cache_only_ = std::exchange(other.cache_only_, false);
    }
    return *this;
}

void* RunBuffer::take(size_t bytes) {
    release();
    if (bytes == 0) bytes = 1;
    plat::SystemBlock b = spares.take(bytes);
    if (!b.data) b = plat::take_system_block(bytes);
    // What is only kept may be what the system lacks; but what is only kept
    // does not go for more of it.
    while (!b.data && !cache_only_ && !plat::giving_back_kept_memory() && plat::give_back_kept_memory())
        b = plat::take_system_block(bytes);
    if (!b.data) plat::throw_out_of_memory();
    plat::mark_block_given(b, bytes);
    data_ = b.data;
    size_ = bytes;
    capacity_ = b.capacity;
    return data_;
}

void RunBuffer::release() {
    if (!data_) return;
    spares.keep({data_, capacity_}, !cache_only_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

double RunBuffer::fresh_cost() const { return data_ ? cache::fresh_cost(size_, capacity_) : 0.0; }

size_t spare_blocks() { return static_cast<size_t>(spares.count); }

size_t spare_bytes() { return spares.bytes; }

bool trim_spares(size_t bytes) { return spares.trim(bytes); }

void sweep_spares(bool in_sweep) {
    spares.in_sweep = in_sweep;
    spares.allowance = BUDGET;
    spares.trim_unused();
}

void begin_combination_spares(size_t allowance) {
    ++spares.combination;
    spares.allowance = allowance;
    spares.trim_unused();
}

void set_spare_allowance(size_t allowance) {
    spares.allowance = allowance;
    spares.trim_unused();
}

void end_of_runs() {
    spares.allowance = BUDGET;
    spares.trim(RESERVE);
}

}  // namespace cache
