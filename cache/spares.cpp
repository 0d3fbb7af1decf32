/*
 * Spares holds up to MAX given-back blocks in an array, the least recently given back first. take
 * picks the smallest fitting spare or asks the system, and counts run memory handed out and its
 * peak. give reverses that count and stores the block, dropping the oldest when full.
 * surplus_bytes treats spares up to the peak minus what runs own now as run memory.
 */
#include "cache/spares.h"

namespace cache {

namespace {

// A spare block serves a request when its capacity is at most this much
// above what the request takes fresh: a quarter more, or one step of blocks.
size_t largest_serving(size_t capacity) { return capacity + capacity / 4 + plat::block_capacity(1); }

}  // namespace

Spares::~Spares() { free_all(); }

plat::SystemBlock Spares::take(size_t request, bool cache_only) {
    const size_t largest = largest_serving(plat::block_capacity(request));
    int best = -1;
    for (int k = 0; k < count_; ++k) {
        const size_t c = spares_[k].capacity;
        // With <=, a later slot wins a tie, so among equal capacities the most recently given back
        // is taken.
        if (c >= request && c <= largest && (best < 0 || c <= spares_[best].capacity)) best = k;
    }
    plat::SystemBlock b;
    if (best >= 0) {
        b = spares_[best];
        remove(best);
    } else {
        b = plat::take_system_block(request);
        if (!b.data) return b;
    }
    if (!cache_only) {
        run_in_use_ += b.capacity;
        if (runs_own() > run_peak_) run_peak_ = runs_own();
    }
    return b;
}

void Spares::give(const plat::SystemBlock& b, bool cache_only) {
    // Clamped so run_in_use_ never wraps below zero.
    if (!cache_only) run_in_use_ -= b.capacity < run_in_use_ ? b.capacity : run_in_use_;
    if (closed_) return plat::free_system_block(b);
    plat::mark_block_kept(b);
    if (count_ == MAX) free(0);
    spares_[count_++] = b;
    bytes_ += b.capacity;
}

size_t Spares::surplus_bytes() const {
    const size_t own = runs_own();
    // Peak 10 MB and 6 MB owned leaves room 4 MB; with 7 MB of spares the surplus is 3 MB.
    const size_t room = run_peak_ > own ? run_peak_ - own : 0;
    return bytes_ > room ? bytes_ - room : 0;
}

bool Spares::trim_surplus(size_t to) {
    bool any = false;
    while (count_ > 0 && surplus_bytes() > to) {
        free(0);
        any = true;
    }
    return any;
}

bool Spares::free_all() {
    const bool any = count_ > 0;
    while (count_ > 0) free(count_ - 1);
    return any;
}

void Spares::remove(int k) {
    bytes_ -= spares_[k].capacity;
    // Shifting keeps the least-recently-given-back-first order.
    for (int j = k; j + 1 < count_; ++j) spares_[j] = spares_[j + 1];
    --count_;
}

void Spares::free(int k) {
    plat::free_system_block(spares_[k]);
    remove(k);
}

}  // namespace cache
