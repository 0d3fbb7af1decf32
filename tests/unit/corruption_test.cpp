// Single-byte changes of sound files: every change is reported or tolerated,
// never a crash or a read out of bounds (the sanitizer build checks the
// latter).  A table file gets a dense sample of its header and record fields;
// each small file kind (price-series, signal, family) gets every byte
// changed to a few values, and every shorter length.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "db/fund_database.h"
#include "db/fund_family.h"
#include "db/signal_file.h"
#include "tests/support/exit_capture.h"
#include "tests/support/test_drive.h"
#include "tests/support/testdb.h"
#include "tests/unit/family_fixture.h"

namespace {

const char* const kDatabase =
    "calendar 01/04/2016 30\n"
    "table qmf61.dat\n"
    "fund FSELX \"name=Select Electronics\" code=SEL\n"
    "prices 10.00 10.10 10.20 10.30 10.40 10.50 10.60 10.70\n"
    "dist 01/12/2016 0.25\n"
    "dist 01/20/2016 2 Z\n"
    "dist 01/25/2016 19.5 P\n"
    "fund FDRXX \"name=Money Market\"\n"
    "units 100\n"
    "dist 01/05/2016 0.001\n"
    "dist 01/29/2016 0.001\n"
    "table qmf62.dat\n"
    "fund VFINX \"name=Index 500\" exp=2\n"
    "prices 50.25 50.5 51 50\n"
    "file qm\\SERIES.qdl\n"
    "SERIES\n"
    "A series\n"
    "\"01/04/2016\",10,0\n"
    "\"01/05/2016\",11,0.5\n"
    "\"01/08/2016\",12,0\n"
    "end\n"
    "file qm\\sig\\TURNS.sig\n"
    "\"314 turns\"\n"
    "B,01/05/2016\n"
    "S,01/12/2016\n"
    "end\n"
    "family userdef TECH FSELX VFINX FDRXX\n";

// Standard output goes nowhere while the object lives: thousands of reports.
class Quiet {
public:
    Quiet() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~Quiet() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_;
};

// Runs code that may end the program, as ostrel_main would catch the end.
void tolerated(const std::function<void()>& code) {
    try {
        code();
    } catch (const ProgramExit& stop) {
        EXPECT_EQ(stop.code, 1);
    }
}

class Corruption : public testing::Test {
protected:
    void SetUp() override { drive.Build(kDatabase); }
    void TearDown() override { fund_db.Close(); }

    std::string read(const std::string& relative) {
        std::FILE* f = std::fopen(drive.path(relative).c_str(), "rb");
        std::string bytes;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
        return bytes;
    }

    // Every byte of the file changed to each value in turn, then every
    // shorter length; the file is put back after each run of check.
    void every_change(const std::string& relative, const std::function<void()>& check) {
        const std::string sound = read(relative);
        const std::string host = drive.path(relative);
        Quiet quiet;
        for (size_t i = 0; i < sound.size(); ++i) {
            const unsigned char b = static_cast<unsigned char>(sound[i]);
            for (unsigned char v : {uint8_t{0}, uint8_t{0xFF}, uint8_t{'\n'}, uint8_t{'"'}, uint8_t{','},
                                    uint8_t{'9'}, uint8_t{' '}, static_cast<uint8_t>(b ^ 1)}) {
                if (v == b) continue;
                std::string changed = sound;
                changed[i] = static_cast<char>(v);
                testdb::write_file(host, changed);
                check();
            }
        }
        for (size_t n = 0; n < sound.size(); ++n) {
            testdb::write_file(host, sound.substr(0, n));
            check();
        }
        testdb::write_file(host, sound);
    }

    testdb::TestDrive drive;
};

TEST_F(Corruption, TableFileBytes) {
    const std::string sound = read("qm/qmf61.dat");
    constexpr size_t kHeader = 11096, kRecord = 33279;
    ASSERT_EQ(sound.size(), kHeader + 2 * kRecord);
    // The fields that steer the reading: the header's counts and dates, the
    // first gaps, and in each record the prices, deltas, distributions,
    // exponent and dates.
    std::vector<size_t> offsets;
    auto span = [&](size_t from, size_t count, size_t step = 1) {
        for (size_t k = 0; k < count; k += step) offsets.push_back(from + k);
    };
    span(0, sound.size(), 97);  // a sparse sample of the whole file
    span(0, 12);
    span(12, 40);
    span(10092, 16);
    for (size_t r = 0; r < 2; ++r) {
        const size_t base = kHeader + r * kRecord;
        span(base, 5);
        span(base + 45, 8);
        span(base + 53, 64);
        span(base + 20213, 24);
        span(base + 25973, 24);
        span(base + 31733, 4);
        span(base + 33201, 2);
        span(base + 33245, 4);
        span(base + 33275, 4);
    }
    const std::string host = drive.path("qm/qmf61.dat");
    Quiet quiet;
    int opened = 0, refused = 0;
    for (size_t at : offsets) {
        for (unsigned char v : {uint8_t{0}, uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x7F}}) {
            std::string changed = sound;
            if (static_cast<unsigned char>(changed[at]) == v) continue;
            changed[at] = static_cast<char>(v);
            testdb::write_file(host, changed);
            tolerated([&] {
                if (fund_db.Open() != 0) {
                    ++refused;
                    return;
                }
                ++opened;
                for (int32_t i = 0; i < fund_db.symbol_count(); ++i) fund_db.LoadFund(i);
                fund_db.Test();
            });
        }
    }
    for (size_t n : {size_t{0}, size_t{11095}, kHeader, kHeader + 1, kHeader + kRecord - 1, sound.size() - 1}) {
        testdb::write_file(host, sound.substr(0, n));
        tolerated([&] { fund_db.Open(); });
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(Corruption, PriceSeriesFileBytes) {
    Quiet quiet;
    ASSERT_EQ(fund_db.Open(), 0);
    every_change("qm/SERIES.qdl", [] { tolerated([] { fund_db.ReadQdlFile("SERIES"); }); });
}

TEST_F(Corruption, SignalFileBytes) {
    {
        Quiet quiet;
        ASSERT_EQ(fund_db.Open(), 0);
    }
    every_change("qm/sig/TURNS.sig", [] {
        tolerated([] {
            SignalList list;
            list.Read("TURNS", SIG_FROM_DAY_0);
        });
    });
}

TEST_F(Corruption, FamilyFileBytes) {
    {
        Quiet quiet;
        ASSERT_EQ(fund_db.Open(), 0);
    }
    every_change("qm/userdef/TECH.fam", [] {
        tolerated([] {
            FundFamily family;
            family.Read(fund_db, "TECH", 0);
        });
    });
}

}  // namespace
