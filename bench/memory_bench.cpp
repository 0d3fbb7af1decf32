// The first touch of fresh memory, which a sweep's cache makes its runs take
// in place of what it keeps for later (cache/sweep_cache.h): a 16 MB run block taken from the
// system and written once a page, in 64 KB blocks (4 KB pages) and in one
// block of whole 2 MB pages, beside writing the same pages of a block touched
// before (the floor).  The counter "ns" is nanoseconds a byte of the block
// beyond the floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include "bench/bench_fixture.h"
#include "platform/system_memory.h"

namespace {

constexpr size_t BLOCK = size_t{16} << 20;
constexpr size_t SMALL_BLOCK = size_t{64} << 10;
constexpr size_t PAGE = size_t{4} << 10;

// Writes a byte a page of every block, in nanoseconds.
double touch(const std::vector<plat::SystemBlock>& blocks) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const plat::SystemBlock& b : blocks) {
        volatile char* p = static_cast<char*>(b.data);
        for (size_t at = 0; at < b.capacity; at += PAGE) p[at] = 1;
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

template <bool Huge>
void BM_FreshMemory(benchmark::State& state) {
    const size_t step = Huge ? BLOCK : SMALL_BLOCK;
    double best = 1e300;
    for (auto _ : state) {
        std::vector<plat::SystemBlock> blocks;
        for (size_t at = 0; at < BLOCK; at += step) blocks.push_back(plat::take_system_block(step));
        const double fresh = touch(blocks);
        const double again = touch(blocks);
        for (const plat::SystemBlock& b : blocks) plat::free_system_block(b);
        best = std::min(best, (fresh - again) / static_cast<double>(BLOCK));
    }
    state.counters["ns"] = best;
}
BENCHMARK_TEMPLATE(BM_FreshMemory, false)->Name("BM_FreshMemorySmallPages")->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);
BENCHMARK_TEMPLATE(BM_FreshMemory, true)->Name("BM_FreshMemoryHugePages")->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

}  // namespace

BENCHMARK_MAIN();
