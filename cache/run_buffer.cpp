/*
 * Gets and returns the single block behind one buffer, through the sweep's spares when set, else
 * straight from the system. take always releases the block held first, then asks again after the
 * platform gives back kept memory, except for cache-only memory; release passes the same
 * cache_only flag, so the spares count the block the way it was taken.
 */
#include "cache/run_buffer.h"

#include <utility>

#include "cache/spares.h"
#include "platform/out_of_memory.h"
#include "platform/system_memory.h"

namespace cache {

// spares_ is copied, not cleared, so the moved-from buffer still takes from the same spares later.
RunBuffer::RunBuffer(RunBuffer&& other) noexcept
    : spares_(other.spares_),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      cache_only_(std::exchange(other.cache_only_, false)) {}

RunBuffer& RunBuffer::operator=(RunBuffer&& other) noexcept {
    if (this != &other) {
        // The block held is given back first; overwriting data_ would otherwise lose it.
        release();
        spares_ = other.spares_;
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        cache_only_ = std::exchange(other.cache_only_, false);
    }
    return *this;
}

void* RunBuffer::take(size_t bytes) {
    release();
    // Zero bytes becomes one, so a block is always taken.
    if (bytes == 0) bytes = 1;
    auto block = [&] { return spares_ ? spares_->take(bytes, cache_only_) : plat::take_system_block(bytes); };
    plat::SystemBlock b = block();
    // What is only kept may be what the system lacks; but what is only kept
    // does not go for more of it.
    while (!b.data && !cache_only_ && !plat::giving_back_kept_memory() && plat::give_back_kept_memory()) b = block();
    // Reached only when the system had nothing even after kept memory went back, or for cache-only
    // memory, which never asks for that.
    if (!b.data) plat::throw_out_of_memory();
    plat::mark_block_given(b, bytes);
    data_ = b.data;
    size_ = bytes;
    capacity_ = b.capacity;
    return data_;
}

void RunBuffer::release() {
    if (!data_) return;
    const plat::SystemBlock b{data_, capacity_};
    if (spares_) spares_->give(b, cache_only_);
    else plat::free_system_block(b);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

}  // namespace cache
