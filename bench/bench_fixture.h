// What the database benchmarks share: a calendar of 10,080 weekdays, generated
// funds whose prices move like real funds' (a random walk in proportion to the
// price, distributions in proportion to the price, splits that halve it, a
// money-market fund that accrues), the check that no loaded price is 0 or out
// of range, the floor of loading funds, and the fastest repetition as the
// reported figure.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// Units of f per dollar (a price is units x 10^-exp / 100).
inline double units_per_dollar(const testdb::Fund& f) { return 100.0 * std::pow(10.0, f.exp); }

// The units of `price` dollars in f.
inline int32_t units_of(const testdb::Fund& f, double price) {
    return static_cast<int32_t>(std::llround(price * units_per_dollar(f)));
}

// Day-to-day moves of f (f.deltas already DAYS long) from day `start` on: a
// random walk in proportion to the price, about 5% a year up with a daily
// spread of 1%.  `event` (day) tells what else happens that day: 'D' a cash
// distribution of 0.2% to 0.8% of the price, by which the price falls; 'Z' a
// two-for-one split (ratio 2), where the price halves (a cash distribution
// instead while the price is below its first price or the halving does not
// fit the day's 16-bit delta); 'P' a price override of the day's price raised
// by a tenth of a percent; 0 nothing.  A move away from the range of a fifth
// to ten times the first price is turned back, so that every day's change
// fits its delta.
inline void walk(testdb::Fund& f, const std::vector<int32_t>& dates, size_t start, std::mt19937& rng,
                 const std::function<char(size_t)>& event) {
    std::normal_distribution<double> move(0.0002, 0.01);
    const double per_dollar = units_per_dollar(f);
    int64_t units = f.first_price;
    int64_t low = std::max<int64_t>(f.first_price / 5, 100), high = int64_t{10} * f.first_price;
    for (size_t i = std::max<size_t>(start, 1); i < DAYS; ++i) {
        int64_t d = std::clamp<int64_t>(std::llround(static_cast<double>(units) * move(rng)), -20000, 20000);
        if ((units + d < low && d < 0) || (units + d > high && d > 0)) d = -d;
        char kind = event(i);
        if (kind == 'Z' && (units + d < f.first_price || (units + d) / 2 > 20000)) kind = 'D';
        if (kind == 'D') {
            double rate = 0.002 + 0.0005 * static_cast<double>(rng() % 13);
            int64_t cash = std::max<int64_t>(std::llround(static_cast<double>(units) * rate), 1);
            f.dists.push_back({dates[i], static_cast<float>(static_cast<double>(cash) / per_dollar), 'D'});
            d -= cash;
        } else if (kind == 'Z') {
            d -= (units + d) / 2;
            low /= 2;
            high /= 2;
            f.dists.push_back({dates[i], 2.0f, 'Z'});
        } else if (kind == 'P') {
            int64_t corrected = units + d + std::max<int64_t>((units + d) / 1000, 1);
            f.dists.push_back({dates[i], static_cast<float>(static_cast<double>(corrected) / per_dollar), 'P'});
        }
        units += d;
        f.deltas[i] = static_cast<int16_t>(d);
    }
}

// The moves of `walk` alone.
inline void random_walk(testdb::Fund& f, size_t start, std::mt19937& rng) {
    walk(f, {}, start, rng, [](size_t) { return '\0'; });
}

// Quarterly cash distributions from day `start` on: every 63 market days, the
// first 40 days after `start`.
inline bool quarterly(size_t start, size_t day) { return day >= start + 40 && (day - start - 40) % 63 == 0; }

// A first price of 1,000 to 5,000 units in cents (10 to 50 dollars), of
// 10,000 to 50,000 units in finer units (10 to 50 dollars in tenths of a cent,
// 1 to 5 dollars in hundredths).
inline int32_t first_units(const testdb::Fund& f, std::mt19937& rng) {
    return (1000 + static_cast<int32_t>(rng() % 4000)) * (f.exp > 0 ? 10 : 1);
}

// Fund `number` with symbol "F0000" and up, named "Fund F0000", with DAYS
// unchanged prices.
inline testdb::Fund numbered_fund(int number) {
    testdb::Fund f;
    char symbol[16];
    std::snprintf(symbol, sizeof symbol, "F%04d", number);
    f.symbol = symbol;
    f.name = std::string("Fund ") + symbol;
    f.deltas.assign(DAYS, 0);
    return f;
}

// Fund `number` of a generated family: prices in one of three units, a
// random walk with quarterly distributions; every tenth fund starts late.
inline testdb::Fund family_fund(int number, const std::vector<int32_t>& dates, std::mt19937& rng) {
    testdb::Fund f = numbered_fund(number);
    f.exp = static_cast<int16_t>(number % 3);
    f.first_price = first_units(f, rng);
    size_t start = number % 10 == 0 ? static_cast<size_t>(number) * 40 : 1;
    walk(f, dates, start, rng, [start](size_t day) { return quarterly(start, day) ? 'D' : '\0'; });
    return f;
}

// A money-market fund: 1.00 every day (first and last price 100 units), with a
// distribution of 0.35 to 0.45 cents every 21 market days (about 5% a year).
inline testdb::Fund money_market(const std::string& symbol, const std::vector<int32_t>& dates) {
    testdb::Fund f;
    f.symbol = symbol;
    f.name = "Money market " + symbol;
    f.first_price = 100;
    f.deltas.assign(DAYS, 0);
    for (size_t k = 20; k < DAYS; k += 21)
        f.dists.push_back({dates[k], 0.0035f + 0.0005f * static_cast<float>(k % 3), 'D'});
    return f;
}

// Stops the benchmark when a loaded fund of 0 ... funds - 1 has a raw or
// adjusted price that is not a plain positive number (what no real fund has).
inline void check_prices(int32_t funds) {
    for (int32_t i = 0; i < funds; ++i) {
        if (fund_db.LoadFund(i) != i) std::abort();
        for (int32_t d = 0; d < fund_db.header.days; ++d) {
            for (float p : {fund_db.raw[d], fund_db.adjusted[d]}) {
                if (!(p >= 0.005f && p < 1.0e6f)) {
                    std::fprintf(stderr, "fund %d has the price %g on day %d\n", i, static_cast<double>(p), d);
                    std::abort();
                }
            }
        }
    }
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
