// The time-series built-ins over one fund of 10,080 market days, beside the
// floor of one plain pass over the same floats into a new result vector.
// Counters give nanoseconds per day.
#include <benchmark/benchmark.h>

#include <random>

#include "builtins/builtin_handlers.h"
#include "builtins/conventions.h"
#include "db/fund_database.h"

namespace {

// Every loop here runs over DAYS entries of a result's values, and Inputs writes it into
// fund_db.ndays before making the first result.
constexpr int32_t DAYS = 10080;

struct Inputs {
    ExprPtr fund, index, period20, period5, period14;
    // All benchmarks share these inputs: two price series and the three periods, each passed to
    // the built-ins as a result.
    Inputs() {
        fund_db.ndays = DAYS;
        fund = new_vector_result();
        index = new_vector_result();
        // The fixed seed gives the same series on every run. Each day multiplies a price by 1 plus
        // a normal step (mean 0.0003, spread 0.01), and the index steps are scaled by 0.8.
        std::mt19937 rng(7);
        std::normal_distribution<float> step(0.0003f, 0.01f);
        float a = 10.0f, b = 50.0f;
        for (int32_t i = 0; i < DAYS; ++i) {
            a *= 1.0f + step(rng);
            b *= 1.0f + step(rng) * 0.8f;
            fund->values[i] = a;
            index->values[i] = b;
        }
        // A first_day of 0 makes both series start on the first day.
        fund->first_day = 0;
        index->first_day = 0;
        period20 = new_scalar_result(20.0f);
        period5 = new_scalar_result(5.0f);
        period14 = new_scalar_result(14.0f);
    }
};

const Inputs& inputs() {
    // The function-local static builds the inputs once, on first use, and later calls return the
    // same object.
    static Inputs in;
    return in;
}

void per_day(benchmark::State& state) {
    // A rate of iterations × DAYS per second, inverted, is the time per day. For example, 10,080
    // days in 50 µs gives about 5 ns a day.
    state.counters["ns/day"] = benchmark::Counter(static_cast<double>(state.iterations()) * DAYS,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The floor: a new result and one pass that reads and writes every day.
void BM_PlainPass(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        ExprPtr r = new_vector_result();
        const float* x = in.fund->values.data();
        float* out = r->values.data();
        // Each day is read once and written once, and DoNotOptimize and ClobberMemory keep these
        // stores from being dropped.
        for (int32_t i = 0; i < DAYS; ++i) out[i] = x[i] * 0.5f;
        r->first_day = 0;
        benchmark::DoNotOptimize(r->values.data());
        benchmark::ClobberMemory();
    }
    per_day(state);
}

void BM_Sma20(benchmark::State& state) {
    const Inputs& in = inputs();
    // DoNotOptimize on the returned result keeps the call from being removed as unused.
    for (auto _ : state) benchmark::DoNotOptimize(builtin_sma(*in.fund, *in.period20));
    per_day(state);
}

void BM_Ema20(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) benchmark::DoNotOptimize(builtin_ema(*in.fund, *in.period20));
    per_day(state);
}

void BM_Rsi14(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) benchmark::DoNotOptimize(builtin_rsi(*in.fund, *in.period14));
    per_day(state);
}

void BM_Corv5_20(benchmark::State& state) {
    const Inputs& in = inputs();
    // The corv built-in takes the fund and the index series with the two periods, 5 and 20.
    for (auto _ : state) benchmark::DoNotOptimize(builtin_corv(*in.fund, *in.index, *in.period5, *in.period20));
    per_day(state);
}

void BM_Stdev20(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) benchmark::DoNotOptimize(builtin_stdev(*in.fund, *in.period20));
    per_day(state);
}

void BM_Lreg20(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) benchmark::DoNotOptimize(builtin_lreg(*in.fund, *in.period20));
    per_day(state);
}

}  // namespace

BENCHMARK(BM_PlainPass);
BENCHMARK(BM_Sma20);
BENCHMARK(BM_Ema20);
BENCHMARK(BM_Rsi14);
BENCHMARK(BM_Corv5_20);
BENCHMARK(BM_Stdev20);
BENCHMARK(BM_Lreg20);

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
