// The rank engine on a family of 200 funds over 10,080 market days: the
// indicators of every member and a ranking on every day, beside loading the
// same 200 funds from their table file (the floor every family block pays).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_fixture.h"
#include "blocks/block_settings.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "db/fund_family.h"
#include "family/rank_code_passes.h"
#include "family/rank_engine.h"
#include "tests/support/test_drive.h"
#include "tests/support/testdb.h"

namespace {

using bench::DAYS;
constexpr int FUNDS = 200;
constexpr int SMALL = 20;  // a small family's members

struct Setup {
    testdb::TestDrive drive;
    FundFamily family, small_family;
    BlockSettings settings;
    std::vector<MemberState> states, small_states;
    FamilyVectors vectors, small_vectors;  // of the 200 funds and of the first SMALL

    Setup() {
        std::vector<int32_t> dates = bench::weekdays();
        std::mt19937 rng(99);
        testdb::Table table;
        table.file_name = "qmf61.dat";
        table.dates = dates;
        for (int k = 0; k < FUNDS; ++k) table.funds.push_back(bench::family_fund(k, dates, rng));
        testdb::write_file(drive.path("qm/qmf61.dat"), table.Bytes());
        if (fund_db.Open() != 0) std::abort();
        bench::check_prices(FUNDS);
        for (int k = 0; k < FUNDS; ++k) family.members.push_back(k);
        settings.CorvFilter[0] = 10.0f;
        settings.CorvFilter[1] = 20.0f;
        settings.SlopeFilter = 10.0f;
        settings.SlopeRankType = SLOPE_DELTA_VALUE_EMA;
        settings.Combine[0] = 1.0f;
        settings.Combine[1] = 1.0f;
        load_family_vectors(family, vectors, settings, states);
        for (int k = 0; k < SMALL; ++k) small_family.members.push_back(k);
        load_family_vectors(small_family, small_vectors, settings, small_states);
    }
    ~Setup() {
        free_family_vectors(small_vectors);
        free_family_vectors(vectors);
        fund_db.Close();
    }
};

Setup* setup = nullptr;

// The floor: loading the 200 funds (record read and price build).
void BM_LoadFunds(benchmark::State& state) { bench::load_funds(state, FUNDS); }
BENCHMARK(BM_LoadFunds)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

void BM_Indicators(benchmark::State& state) {
    for (auto _ : state) {
        compute_family_indicators(setup->vectors, setup->settings);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Indicators)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// What a family block pays beyond loading: indicators, then a ranking on
// every market day.
template <int Kind>
void BM_IndicatorsAndRanking(benchmark::State& state) {
    BlockSettings s = setup->settings;
    if (Kind == 1) {
        s.SlopeRankType = SLOPE_DELTA_POSITION;
        s.SlopeDays = 20;
    }
    std::vector<int32_t> ranks;
    std::vector<RankPair> pairs;
    RankScratch scratch;
    for (auto _ : state) {
        compute_family_indicators(setup->vectors, s);
        for (int32_t d = 0; d < fund_db.ndays; ++d) {
            if (Kind == 0) rank_by_value(d, setup->states, ranks, pairs, setup->vectors, scratch);
            if (Kind == 1) rank_by_slope(d, setup->states, ranks, pairs, s, setup->vectors, scratch);
            if (Kind == 2) rank_combined(d, setup->states, ranks, pairs, s, setup->vectors, scratch);
            benchmark::DoNotOptimize(pairs.data());
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK_TEMPLATE(BM_IndicatorsAndRanking, 0)->Name("BM_IndicatorsAndRankByValue")->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);
BENCHMARK_TEMPLATE(BM_IndicatorsAndRanking, 1)->Name("BM_IndicatorsAndRankBySlope_DeltaPosition")->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);
BENCHMARK_TEMPLATE(BM_IndicatorsAndRanking, 2)->Name("BM_IndicatorsAndRankCombined")->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// What the family studies read each day: every member's value rank against
// a buy threshold (5) and a hold threshold (20), through the rank cuts.
void BM_IndicatorsAndThresholdRanks(benchmark::State& state) {
    ValueRankCuts cuts;
    for (auto _ : state) {
        compute_family_indicators(setup->vectors, setup->settings);
        int32_t inside = 0;
        for (int32_t d = 0; d < fund_db.ndays; ++d) {
            cuts.prepare(d, setup->states, setup->vectors);
            const ValueRankCuts::Cut buy = cuts.cut(5), hold = cuts.cut(20);
            for (int32_t m = 0; m < FUNDS; ++m) inside += cuts.within(m, buy) + cuts.within(m, hold);
        }
        benchmark::DoNotOptimize(inside);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_IndicatorsAndThresholdRanks)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// What a value-ranked family trade reads each day: the positions of four
// members (three holdings and the money-market fund) and the first three
// members of the order, found on demand.
void BM_IndicatorsAndRanksOnDemand(benchmark::State& state) {
    ValueRankView view;
    for (auto _ : state) {
        compute_family_indicators(setup->vectors, setup->settings);
        int32_t sum = 0;
        for (int32_t d = 0; d < fund_db.ndays; ++d) {
            view.prepare(d, setup->states, setup->vectors);
            for (int32_t m : {7, 50, 120, 199}) sum += view.rank(m);
            for (int32_t j = 0; j < 3; ++j) sum += view.member_at(j);
        }
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_IndicatorsAndRanksOnDemand)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// The units in which a sweep's cache weighs the ranking its runs do (the
// ranking by value read on demand counted as RankWork, family/rank_engine.h,
// and the sorts of every kind), each in nanoseconds a day (the counter "ns")
// for a family of 20 and of 200 members, from which the cache takes a cost
// a day and a cost a member: preparing a day (0); on a prepared day, in the
// processor's caches as a run has it, a pass that counts the codes below one
// (1), a step to the next code above one (2), sorting the day's codes (3) and
// selecting one position of them (4), each timed beside the same days without
// it, in the same iteration; and ranking the day in full by value (5), by a
// DeltaValueEMA slope (6), by both combined (7) and by a DeltaPosition slope
// (9); and a question to a prepared day whose answer the view holds already
// (8), timed beside the first, which it answers with a pass.
void BM_RankWorkUnits(benchmark::State& state) {
    const int unit = static_cast<int>(state.range(0));
    const bool small = state.range(1) == SMALL;
    const std::vector<MemberState>& states = small ? setup->small_states : setup->states;
    const FamilyVectors& vectors = small ? setup->small_vectors : setup->vectors;
    constexpr int OPS = 4;  // units a day
    const int32_t n = vectors.count, days = fund_db.ndays;
    ValueRankView view;
    view.reserve(n);
    RankScratch scratch;
    scratch.reserve(n);
    std::vector<int32_t> ranks(static_cast<size_t>(n));
    std::vector<RankPair> pairs(static_cast<size_t>(n));
    std::vector<int64_t> codes(static_cast<size_t>(n) * static_cast<size_t>(days));
    for (int32_t d = 0; d < days; ++d)
        for (int32_t m = 0; m < n; ++m)
            codes[static_cast<size_t>(d) * n + m] = signed_rank_code(vectors.value[static_cast<size_t>(m)][d], m);
    std::vector<int64_t> day(static_cast<size_t>(n)), spare(static_cast<size_t>(n));
    BlockSettings delta_position = setup->settings;
    delta_position.SlopeRankType = SLOPE_DELTA_POSITION;
    delta_position.SlopeDays = 20;
    int64_t sum = 0;
    // The days with the units (or without them), in nanoseconds.
    auto pass_days = [&](bool with) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int32_t d = 1; d < days; ++d) {
            const int64_t* c = codes.data() + static_cast<size_t>(d) * n;
            std::copy(c, c + n, day.begin());
            if (!with) {
                sum += day[static_cast<size_t>(d % n)];
                continue;
            }
            for (int k = 0; k < OPS; ++k) {
                const int64_t x = day[static_cast<size_t>((d + 37 * k) % n)];
                if (unit == 1) sum += count_below(day.data(), n, x);
                if (unit == 2) sum += next_above(day.data(), n, x);
                if (unit == 3) {
                    spare = day;
                    std::sort(spare.begin(), spare.end());
                    sum += spare[5];
                }
                if (unit == 4) {
                    spare = day;
                    std::nth_element(spare.begin(), spare.begin() + 5 + k, spare.end());
                    sum += spare[5];
                }
            }
        }
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    };
    // Every day ranked in full, in nanoseconds.
    auto rank_days = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        for (int32_t d = 1; d < days; ++d) {
            if (unit == 0) view.prepare(d, states, vectors);
            if (unit == 5) rank_by_value(d, states, ranks, pairs, vectors, scratch);
            if (unit == 6) rank_by_slope(d, states, ranks, pairs, setup->settings, vectors, scratch);
            if (unit == 7) rank_combined(d, states, ranks, pairs, setup->settings, vectors, scratch);
            if (unit == 9) rank_by_slope(d, states, ranks, pairs, delta_position, vectors, scratch);
        }
        benchmark::DoNotOptimize(pairs.data());
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    };
    // Every day prepared and asked the rank of one member once (or again
    // OPS times more), in nanoseconds.
    auto ask_days = [&](int times) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int32_t d = 1; d < days; ++d) {
            view.prepare(d, states, vectors);
            const int32_t m = d % n;
            for (int k = 0; k < times; ++k) {
                sum += view.rank(m);
                benchmark::ClobberMemory();
            }
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    };
    double best = 1e300;
    for (auto _ : state) {
        double ns = 0.0;
        if (unit == 8) {
            constexpr int ASKED = 64;
            const double once = ask_days(1);
            ns = (ask_days(1 + ASKED) - once) / ASKED;
        } else if (unit == 0 || unit >= 5) {  // ranking whole days
            ns = rank_days();
        } else {
            const double without = pass_days(false);
            ns = (pass_days(true) - without) / OPS;
        }
        best = std::min(best, ns / static_cast<double>(days - 1));
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    state.counters["ns"] = best;
}
BENCHMARK(BM_RankWorkUnits)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 9, 1), {SMALL, FUNDS}})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::fastest);

// For comparison: a stable sort of all 200 keys from scratch every day.
void BM_FreshStableSortEveryDay(benchmark::State& state) {
    std::vector<RankPair> pairs(FUNDS);
    for (auto _ : state) {
        for (int32_t d = 0; d < fund_db.ndays; ++d) {
            for (int32_t m = 0; m < FUNDS; ++m) pairs[static_cast<size_t>(m)] = {m, setup->vectors.value[static_cast<size_t>(m)][d]};
            std::stable_sort(pairs.begin(), pairs.end(), rank_pair_before);
            benchmark::DoNotOptimize(pairs.data());
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FreshStableSortEveryDay)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Setup s;
    setup = &s;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setup = nullptr;
    return 0;
}
