// One PairTrade run over a full calendar of 10,080 market days, beside
// loading its three funds (the Fund, the Index and the money market), which
// every pair-strategy run does first.  The run has marks about every 20 days
// and a signal file with a change about every 60 days, so that every switch
// path is taken.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_fixture.h"
#include "blocks/pair_trade.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "tests/support/test_drive.h"
#include "tests/support/testdb.h"
#include "tests/support/testdb_series.h"

namespace {

using bench::DAYS;

// A fund of realistic prices from `dollars` on, with quarterly distributions.
testdb::Fund make_fund(const char* symbol, double dollars, const std::vector<int32_t>& dates, std::mt19937& rng) {
    testdb::Fund f;
    f.symbol = symbol;
    f.name = std::string("Fund ") + symbol;
    f.exp = 1;
    // walk writes deltas[i] from day 1 on, so the vector has to be DAYS long first.
    f.deltas.assign(DAYS, 0);
    // With exp 1 a dollar is 1,000 units, so 20.0 dollars gives a first price of 20,000 units and
    // 30.0 dollars gives 30,000.
    f.first_price = bench::units_of(f, dollars);
    bench::walk(f, dates, 1, rng, [](size_t day) { return bench::quarterly(1, day) ? 'D' : '\0'; });
    return f;
}

struct Database {
    testdb::TestDrive drive;
    std::vector<int32_t> dates;

    Database() {
        dates = bench::weekdays();
        std::mt19937 rng(4321);
        testdb::Table table;
        table.file_name = "qmf61.dat";
        table.dates = dates;
        table.funds.push_back(make_fund("FUNDA", 20.0, dates, rng));
        table.funds.push_back(make_fund("INDXB", 30.0, dates, rng));
        table.funds.push_back(bench::money_market("MMKT", dates));
        testdb::write_file(drive.path("qm/qmf61.dat"), table.Bytes());
        std::vector<std::pair<char, int32_t>> changes;
        // Changes fall on days 30, 91, 152 and on to 10,034, 165 in all, and alternate S, B, S.
        for (size_t k = 30; k < DAYS; k += 61) changes.emplace_back(changes.size() % 2 == 0 ? 'S' : 'B', dates[k]);
        testdb::write_file(drive.path("qm/sig/GATE.sig"), testdb::sig_text("gate", changes));
        // Open comes after the files are written. check_prices(3) then loads funds 0 to 2 and
        // aborts on any price outside 0.005 to one million.
        if (fund_db.Open() != 0) std::abort();
        bench::check_prices(3);
    }
};

// SkipWithError marks the benchmark as failed, but the rest of the current iteration still runs.
void load(PairTrade& trade, benchmark::State& state) {
    if (trade.LoadFunds("FUNDA", "INDXB", "MMKT") != 0) state.SkipWithError("load failed");
}

// Marks fall on days 10, 30, 50 and so on. When d/20 is even (10/20 = 0, 50/20 = 2) the day is a
// sell, and when it is odd (30/20 = 1) it is a buy, so sells and buys alternate.
void mark(PairTrade& trade) {
    for (int32_t d = 10; d < static_cast<int32_t>(DAYS); d += 20) {
        if ((d / 20) % 2 == 0) trade.MarkSell(d);
        else trade.MarkBuy(d);
    }
}

void BM_LoadThreeFunds(benchmark::State& state) {
    for (auto _ : state) {
        PairTrade trade;
        load(trade, state);
        benchmark::DoNotOptimize(trade.fund().prices.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LoadThreeFunds)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", bench::fastest);

// Only Run is timed. Construction, loading and marking happen while paused, and the inner scope
// makes the PairTrade's destruction happen before timing resumes.
void BM_PairTradeRun(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            PairTrade trade;
            load(trade, state);
            mark(trade);
            state.ResumeTiming();
            // state.range(0) chooses the signal: Arg(0) passes an empty name and Arg(1) passes the
            // GATE file written in Database.
            if (trade.Run(fund_db.dates[0], fund_db.dates[DAYS - 1], 1, 10, (state.range(0) ? "GATE" : ""), 1.0f, 30, 0) != 0)
                state.SkipWithError("run failed");
            benchmark::DoNotOptimize(trade.value());
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PairTradeRun)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The database is generated and opened before any benchmark runs, and fund_db is closed before
    // database goes out of scope.
    Database database;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fund_db.Close();
    return 0;
}
