// [CorvFamilyTrade] on a family of 200 funds over 10,080 market days: one run
// (family file read, indicators, a ranking and the trades on every day, the
// report) and a sweep of 100 combinations, beside loading the same 200 funds
// from their table file (the floor every family block pays).  The reports go
// to /dev/null.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_fixture.h"
#include "bench/family_db.h"
#include "blocks/block_settings.h"
#include "db/fund_database.h"
#include "family/family_trade.h"
#include "sweep/block_dispatch.h"
#include "sweep/iterate.h"
#include "tests/support/test_drive.h"
#include "tests/support/testdb.h"

namespace {

constexpr int FUNDS = 200;

struct Setup {
    testdb::TestDrive drive;
    std::unique_ptr<testdb::WorkingFolder> work;
    std::vector<int32_t> dates;

    Setup() {
        bench::FamilyDatabase db = bench::family_database(FUNDS, "F200");
        dates = db.dates;
        bench::write_family_database(db, drive.root());
        work = std::make_unique<testdb::WorkingFolder>(drive.path("work"));
        if (fund_db.Open() != 0) std::abort();
        bench::check_prices(FUNDS + 1);
    }
    ~Setup() { fund_db.Close(); }

    // The block's settings: the whole history, rank by a 10/20 filter.
    void Settings() const {
        reset_block_settings(BLOCK_CORV_FAMILY_TRADE);
        BlockSettings& s = block_settings;
        set_text_setting(s.Family, "F200");
        set_text_setting(s.MMarket, bench::MONEY_MARKET_SYMBOL);
        s.CorvFilter[0] = 10.0f;
        s.CorvFilter[1] = 20.0f;
        s.StartDate = dates[1];
        s.Positions = 3;
        s.BuyMinRank = 5.0f;
        s.HoldMaxRank = 10.0f;
        s.HoldMinDays = 20;
    }
};

Setup* setup = nullptr;

// The floor: loading the 200 funds (record read and price build).
void BM_LoadFunds(benchmark::State& state) { bench::load_funds(state, FUNDS); }
BENCHMARK(BM_LoadFunds)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// One block run, as the dispatcher makes it.
void BM_CorvFamilyTradeRun(benchmark::State& state) {
    for (auto _ : state) {
        setup->Settings();
        RunResult result;
        run_block(result);
        if (!std::isfinite(result.annual_gain)) state.SkipWithError("the run's annual gain is not a number");
        benchmark::DoNotOptimize(result.annual_gain);
    }
}
BENCHMARK(BM_CorvFamilyTradeRun)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// A sweep of 100 combinations: Positions 1 to 10 times HoldMinDays 10 to 100,
// with the summary file.
void BM_CorvFamilyTradeSweep100(benchmark::State& state) {
    for (auto _ : state) {
        setup->Settings();
        begin_iterate();
        pending_iterator->SetRangeFrom("1");
        pending_iterator->SetRangeTo("10");
        pending_iterator->SetRangeStep("1");
        add_iterate_param(ITER_POSITIONS);
        begin_iterate();
        pending_iterator->SetRangeFrom("10");
        pending_iterator->SetRangeTo("100");
        pending_iterator->SetRangeStep("10");
        add_iterate_param(ITER_HOLD_MIN_DAYS);
        run_iterations(0);
        if (summary_run_count != 100) state.SkipWithError("the sweep did not run 100 times");
    }
}
BENCHMARK(BM_CorvFamilyTradeSweep100)->Unit(benchmark::kMillisecond)->Iterations(3)->ComputeStatistics("min", bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The reports of the runs are not what is measured against anything.
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    Setup s;
    setup = &s;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    setup = nullptr;
    return 0;
}
