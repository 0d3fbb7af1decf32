// What the database benchmarks share: a calendar of 10,080 weekdays, generated
// funds with random-walk prices, the floor of loading funds, and the fastest
// repetition as the reported figure.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "db/dates.h"
#include "db/fund_database.h"
#include "tests/support/testdb.h"

namespace bench {

constexpr size_t DAYS = 10080;

// DAYS weekdays from 1 March 1984.
inline std::vector<int32_t> weekdays() { return testdb::weekdays(julian_day(1, 3, 1984) - JULIAN_OFFSET, DAYS); }

// Steps of -12 ... 12 units into f.deltas (already DAYS long) from day `start`
// on, each turned back where the price would fall below 100 units.
inline void random_walk(testdb::Fund& f, size_t start, std::mt19937& rng) {
    std::uniform_int_distribution<int> step(-12, 12);
    int64_t units = f.first_price;
    for (size_t i = start; i < DAYS; ++i) {
        int d = step(rng);
        if (units + d < 100) d = -d;
        units += d;
        f.deltas[i] = static_cast<int16_t>(d);
    }
}

// Fund `number` with symbol "F0000" and up, named "Fund F0000", with DAYS
// unchanged prices.
inline testdb::Fund numbered_fund(int number) {
    testdb::Fund f;
    char symbol[8];
    std::snprintf(symbol, sizeof symbol, "F%04d", number);
    f.symbol = symbol;
    f.name = std::string("Fund ") + symbol;
    f.deltas.assign(DAYS, 0);
    return f;
}

// Fund `number` of a generated family: a random walk of prices with
// quarterly distributions; every tenth fund starts late.
inline testdb::Fund family_fund(int number, const std::vector<int32_t>& dates, std::mt19937& rng) {
    testdb::Fund f = numbered_fund(number);
    f.exp = static_cast<int16_t>(number % 3);
    f.first_price = 1000 + static_cast<int32_t>(rng() % 4000);
    random_walk(f, number % 10 == 0 ? static_cast<size_t>(number) * 40 : 1, rng);
    for (size_t k = 40; k < DAYS; k += 63) f.dists.push_back({dates[k], 0.05f + 0.01f * static_cast<float>(rng() % 20), 'D'});
    return f;
}

// The floor of a family block: loading funds 0 ... funds - 1 (record read and
// price build).
inline void load_funds(benchmark::State& state, int32_t funds) {
    for (auto _ : state) {
        for (int32_t i = 0; i < funds; ++i) {
            if (fund_db.LoadFund(i) != i) state.SkipWithError("load failed");
            benchmark::DoNotOptimize(fund_db.adjusted[0]);
        }
        benchmark::ClobberMemory();
    }
}

// On a busy machine the fastest repetition is the steadiest figure.
inline double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace bench
