// Loading every fund of a full-size database, against only reading the same
// records' bytes (a seek and a read each, and a positioned read each).  The database (2,000 funds over 10,080 market days, spread
// over four table files) is generated into a scratch drive before the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_fixture.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "platform/platform.h"
#include "tests/support/test_drive.h"
#include "tests/support/testdb.h"

namespace {

using bench::DAYS;
constexpr int FILES = 4;
constexpr int FUNDS_PER_FILE = 500;
const char* const FILE_NAMES[FILES] = {"qmf61.dat", "qmf62.dat", "qmf63.dat", "qmi61.dat"};

// A fund with prices in one of three units, quarterly cash distributions,
// now and then a two-for-one split or a price override; every 50th fund is a
// money-market fund.
testdb::Fund make_fund(int number, const std::vector<int32_t>& dates, std::mt19937& rng) {
    testdb::Fund f = bench::numbered_fund(number);
    if (number % 50 == 0) {
        testdb::Fund cash = bench::money_market(f.symbol, dates);
        cash.name = f.name;
        return cash;
    }
    f.exp = static_cast<int16_t>(number % 3);
    f.first_price = bench::first_units(f, rng);
    bench::walk(f, dates, 1, rng, [](size_t k) {
        if (!bench::quarterly(1, k)) return '\0';
        if (k % 2520 == 41 + 63 * 3) return 'Z';
        if (k % 5040 == 41 + 63 * 7) return 'P';
        return 'D';
    });
    return f;
}

struct Database {
    testdb::TestDrive drive;
    std::vector<plat::BinaryFile> files;

    Database() {
        std::vector<int32_t> dates = bench::weekdays();
        std::mt19937 rng(1234);
        for (int t = 0; t < FILES; ++t) {
            testdb::Table table;
            table.file_name = FILE_NAMES[t];
            table.dates = dates;
            for (int k = 0; k < FUNDS_PER_FILE; ++k) table.funds.push_back(make_fund(t * FUNDS_PER_FILE + k, dates, rng));
            testdb::write_file(drive.path(std::string("qm/") + FILE_NAMES[t]), table.Bytes());
        }
        if (fund_db.Open() != 0) std::abort();
        bench::check_prices(FILES * FUNDS_PER_FILE);
        for (const char* name : FILE_NAMES) {
            files.emplace_back();
            if (!files.back().open_read(FundDatabase::TablePath(name))) std::abort();
        }
    }
};

Database* db = nullptr;

void BM_LoadEveryFund(benchmark::State& state) {
    for (auto _ : state) {
        for (int32_t i = 0; i < FILES * FUNDS_PER_FILE; ++i) {
            if (fund_db.LoadFund(i) != i) state.SkipWithError("load failed");
            benchmark::DoNotOptimize(fund_db.adjusted[0]);
            benchmark::DoNotOptimize(fund_db.record.first_date);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * FILES * FUNDS_PER_FILE);
}
BENCHMARK(BM_LoadEveryFund)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// Reads every record's bytes with read(file, buffer, offset), which is true
// when it got them all.
template <typename Read>
void read_every_record(benchmark::State& state, Read read) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[FUND_RECORD_SIZE]);
    for (auto _ : state) {
        for (plat::BinaryFile& f : db->files) {
            for (int k = 0; k < FUNDS_PER_FILE; ++k) {
                int64_t offset = static_cast<int64_t>(DB_HEADER_SIZE) + static_cast<int64_t>(k) * FUND_RECORD_SIZE;
                if (!read(f, buffer.get(), offset)) state.SkipWithError("read failed");
                benchmark::DoNotOptimize(buffer.get());
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * FILES * FUNDS_PER_FILE);
}

void BM_ReadEveryRecord(benchmark::State& state) {
    read_every_record(state, [](plat::BinaryFile& f, unsigned char* buffer, int64_t offset) {
        return f.seek(offset) && f.read(buffer, FUND_RECORD_SIZE) == FUND_RECORD_SIZE;
    });
}
BENCHMARK(BM_ReadEveryRecord)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// The same records' bytes read by one positioned read each, as loading reads them.
void BM_ReadEveryRecordAt(benchmark::State& state) {
    read_every_record(state, [](plat::BinaryFile& f, unsigned char* buffer, int64_t offset) {
        return f.read_at(buffer, FUND_RECORD_SIZE, offset) == FUND_RECORD_SIZE;
    });
}
BENCHMARK(BM_ReadEveryRecordAt)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// The build step alone, on one loaded fund with distributions.
void BM_BuildPriceSeries(benchmark::State& state) {
    if (fund_db.LoadFund(1) != 1) state.SkipWithError("load failed");
    for (auto _ : state) {
        fund_db.BuildPriceSeries();
        benchmark::DoNotOptimize(fund_db.adjusted[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildPriceSeries)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Database database;
    db = &database;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    db = nullptr;
    fund_db.Close();
    return 0;
}
