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

struct Setup {
    testdb::TestDrive drive;
    FundFamily family;
    BlockSettings settings;
    std::vector<MemberState> states;
    FamilyVectors vectors;  // of the 200 funds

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
    }
    ~Setup() {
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
