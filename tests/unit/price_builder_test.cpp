// Raw and adjusted prices of small funds, worked out by hand with the same
// float and double steps the loader takes, and compared to the bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "db/dates.h"
#include "db/fund_database.h"
#include "tests/support/test_drive.h"
#include "tests/support/testdb.h"
#include "tests/unit/vector_levels.h"

namespace {

int32_t serial(int m, int d, int y) { return julian_day(m, d, y) - JULIAN_OFFSET; }

uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

void expect_bits(const std::vector<float>& actual, const std::vector<float>& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(bits(actual[i]), bits(expected[i]))
            << what << " day " << i << ": " << actual[i] << " expected " << expected[i];
}

struct Loaded {
    std::vector<int32_t> dates;
    std::vector<float> raw, adjusted;
    int32_t first_date = 0;
};

// Builds the database of a description in a scratch drive, opens it and
// loads one fund by its symbol.
Loaded load(const std::string& description, std::string symbol, int32_t pell = 0) {
    testdb::TestDrive drive;
    drive.Build(description);
    Loaded out;
    EXPECT_EQ(fund_db.Open(), 0);
    fund_db.pell_compatibility = pell;
    EXPECT_NE(fund_db.FindSymbol(symbol), FUND_NOT_FOUND) << symbol;
    int32_t n = fund_db.header.days;
    out.dates.assign(fund_db.dates, fund_db.dates + n);
    out.raw.assign(fund_db.raw, fund_db.raw + n);
    out.adjusted.assign(fund_db.adjusted, fund_db.adjusted + n);
    out.first_date = fund_db.record.first_date;
    return out;
}

// The raw prices of unit counts per day: a float running count times the
// scale, which is computed in double and stored as float.
std::vector<float> raw_of(const std::vector<int32_t>& units, int exp) {
    const float scale = static_cast<float>(std::pow(10.0, -exp) / 100.0);
    std::vector<float> out(units.size());
    float u = static_cast<float>(units[0]);
    out[0] = static_cast<float>(units[0]) * scale;
    for (size_t i = 1; i < units.size(); ++i) {
        u = u + static_cast<float>(static_cast<int16_t>(units[i] - units[i - 1]));
        out[i] = u * scale;
    }
    return out;
}

std::string units_line(const std::vector<int32_t>& units) {
    std::string s = "units";
    for (int32_t u : units) {
        s += ' ';
        s += std::to_string(u);
    }
    return s + "\n";
}

// Twelve market days from Monday 4 January 2021 to Tuesday 19 January 2021;
// Saturday 9 January lies between day 4 and day 5.
const char* const kCalendar = "calendar 1/4/2021 12\ntable qmf61.dat\n";
const std::vector<int32_t> kUnits = {1000, 1010, 1025, 990, 1000, 1040, 1033, 1050, 1061, 1072, 1080, 1100};

std::string day(int k) { return format_date(testdb::weekdays(serial(1, 4, 2021), 12)[static_cast<size_t>(k)]); }

TEST(PriceBuilder, RawPricesFollowTheDeltasAndTheExponent) {
    struct Case {
        int exp;
        std::vector<int32_t> units;
        std::vector<float> readable;  // what a reader expects, roughly
    } cases[] = {
        {0, {1000, 1010, 1020, 1030}, {10.0f, 10.1f, 10.2f, 10.3f}},
        {2, {1000, 1010, 1020, 1030}, {0.1f, 0.101f, 0.102f, 0.103f}},
        {-1, {123, 125, 120, 121}, {12.3f, 12.5f, 12.0f, 12.1f}},
        {1, {-50, -40, 0, 30}, {-0.05f, -0.04f, 0.0f, 0.03f}},
    };
    for (const Case& c : cases) {
        std::string desc = "calendar 1/4/2021 4\ntable qmf61.dat\nfund TST exp=" + std::to_string(c.exp) + "\n" +
                           units_line(c.units);
        Loaded got = load(desc, "TST");
        std::string what = "exp " + std::to_string(c.exp);
        expect_bits(got.raw, raw_of(c.units, c.exp), what + " raw");
        for (size_t i = 0; i < c.readable.size(); ++i) EXPECT_NEAR(got.raw[i], c.readable[i], 1e-6) << what;
        // No distributions: the adjusted prices are the raw prices.
        expect_bits(got.adjusted, got.raw, what + " adjusted");
    }
}

TEST(PriceBuilder, UnitCountIsHeldInFloat) {
    // 2^24 + 1 is no float: each +1 rounds back to 2^24, so the price stays flat
    // where an exact integer sum would climb.
    std::string desc = std::string(kCalendar) + "fund BIG first=16777216\n";
    for (int i = 1; i < 12; ++i) desc += "delta " + std::to_string(i) + " 1\n";
    Loaded got = load(desc, "BIG");
    const float scale = static_cast<float>(std::pow(10.0, 0) / 100.0);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(bits(got.raw[i]), bits(16777216.0f * scale)) << i;
}

// The general model: distributions reinvested, walked back from the last day.
TEST(PriceBuilder, DistributionsAreReinvested) {
    const std::vector<float> r = raw_of(kUnits, 0);
    struct Case {
        const char* name;
        std::string dists;
        std::vector<float> raw, adjusted;
    };
    std::vector<Case> cases;
    auto spans = [&](std::vector<std::pair<int, float>> from_factor) {
        // from_factor: {first day, factor} ascending; days before the first
        // pair's day take its factor, later days the next pair's factor...
        std::vector<float> adj(12);
        for (int i = 0; i < 12; ++i) {
            float f = 1.0f;
            for (auto it = from_factor.rbegin(); it != from_factor.rend(); ++it)
                if (i < it->first) f = it->second;
            adj[static_cast<size_t>(i)] = i == 11 ? r[11] : r[static_cast<size_t>(i)] * f;
        }
        return adj;
    };
    {
        const float f = (1.0f * r[7]) / (r[7] + 0.5f);
        cases.push_back({"cash", "dist " + day(7) + " 0.5\n", r, spans({{7, f}})});
    }
    {
        const float cash = 0.0f + 0.30f + 0.25f;
        const float f = (1.0f * r[7]) / (r[7] + cash);
        const float f_apart = (((1.0f * r[7]) / (r[7] + 0.30f)) * r[7]) / (r[7] + 0.25f);
        EXPECT_NE(bits(f), bits(f_apart));  // the case tells the two apart
        cases.push_back({"two on one day", "dist " + day(7) + " 0.25\ndist " + day(7) + " 0.30\n", r, spans({{7, f}})});
    }
    {
        // factor x raw, then divided by raw + cash: the other grouping rounds
        // differently here.
        const float f8 = (1.0f * r[8]) / (r[8] + 0.4f);
        const float f3 = (f8 * r[3]) / (r[3] + 0.3f);
        EXPECT_NE(bits(f3), bits(f8 * (r[3] / (r[3] + 0.3f))));
        cases.push_back({"two days", "dist " + day(3) + " 0.3\ndist " + day(8) + " 0.4\n", r, spans({{3, f3}, {8, f8}})});
    }
    {
        // Saturday 9 January is no market day: it stops the walk, so the entry
        // of day 2 before it is never applied either.
        const float f8 = (1.0f * r[8]) / (r[8] + 0.5f);
        cases.push_back({"no market day", "dist " + day(2) + " 0.3\ndist 1/9/2021 0.2\ndist " + day(8) + " 0.5\n", r,
                         spans({{8, f8}})});
    }
    {
        // Entries on day 0 or before the calendar are never applied.
        cases.push_back({"day 0 and before", "dist 12/31/2020 0.4\ndist " + day(0) + " 0.5\n", r, r});
    }
    {
        // A split of 3 on day 5 under a later cash distribution: earlier days
        // a third; raw[5] is tripled after adjusted[5] was taken from it.
        const float f9 = (1.0f * r[9]) / (r[9] + 0.4f);
        const float fz = f9 * (1.0f / 3.0f);
        std::vector<float> raw = r;
        raw[5] = r[5] * 3.0f;
        cases.push_back({"split", "dist " + day(5) + " 3 Z\ndist " + day(9) + " 0.4\n", raw, spans({{5, fz}, {9, f9}})});
    }
    {
        std::vector<float> raw = r;
        raw[4] = r[4] * 2.0f;
        cases.push_back({"split of 2", "dist " + day(4) + " 2 Z\n", raw, spans({{4, 1.0f * (1.0f / 2.0f)}})});
    }
    {
        // A price override on day 4 under a later cash distribution.
        const float f8 = (1.0f * r[8]) / (r[8] + 0.5f);
        std::vector<float> raw = r;
        raw[4] = 12.34f;
        std::vector<float> adj = spans({{8, f8}});
        adj[4] = 12.34f * f8;
        cases.push_back({"price override", "dist " + day(4) + " 12.34 P\ndist " + day(8) + " 0.5\n", raw, adj});
    }
    {
        // Cash and an override on one day: the cash is taken against the
        // overridden price.
        const float f = (1.0f * 11.0f) / (11.0f + 0.2f);
        std::vector<float> raw = r;
        raw[6] = 11.0f;
        std::vector<float> adj = spans({{6, f}});
        adj[6] = 11.0f * 1.0f;
        cases.push_back({"override and cash", "dist " + day(6) + " 11 P\ndist " + day(6) + " 0.2\n", raw, adj});
    }
    {
        // The list ends at the first amount of 0.0.
        const float f8 = (1.0f * r[8]) / (r[8] + 0.5f);
        cases.push_back({"zero ends the list", "dist " + day(8) + " 0.5\ndist " + day(9) + " 0\ndist " + day(10) + " 0.7\n",
                         r, spans({{8, f8}})});
    }
    for (const Case& c : cases) {
        Loaded got = load(std::string(kCalendar) + "fund DST\n" + units_line(kUnits) + c.dists, "DST");
        expect_bits(got.raw, c.raw, std::string(c.name) + " raw");
        expect_bits(got.adjusted, c.adjusted, std::string(c.name) + " adjusted");
    }
}

TEST(PriceBuilder, NegativeExponentWithCash) {
    const std::vector<int32_t> units = {123, 125, 120, 121, 124};
    const std::vector<float> r = raw_of(units, -1);
    EXPECT_EQ(bits(r[0]), bits(123.0f * static_cast<float>(10.0 / 100.0)));
    Loaded got = load("calendar 1/4/2021 5\ntable qmf61.dat\nfund NEG exp=-1\n" + units_line(units) + "dist " +
                          day(3) + " 0.6\n",
                      "NEG");
    const float f = (1.0f * r[3]) / (r[3] + 0.6f);
    expect_bits(got.raw, r, "raw");
    expect_bits(got.adjusted, {r[0] * f, r[1] * f, r[2] * f, r[3], r[4]}, "adjusted");
}

TEST(PriceBuilder, UnitCountCrossingTwoToThe24InFloat) {
    // The count climbs past 2^24 after a few days, and from there on each
    // float addition rounds.
    std::vector<int32_t> up = {16777200}, down = {-16777200};
    for (int i = 1; i < 13; ++i) {
        up.push_back(up.back() + 5);
        down.push_back(down.back() - 7);
    }
    for (const auto& units : {up, down}) {
        Loaded got = load("calendar 1/4/2021 13\ntable qmf61.dat\nfund BIG\n" + units_line(units), "BIG");
        expect_bits(got.raw, raw_of(units, 0), "raw");
    }
}

// The walk as plainly written, day by day, for comparison with the loader on
// random funds.
void reference_build(const testdb::Fund& f, const std::vector<int32_t>& dates, std::vector<float>& raw,
                     std::vector<float>& adj) {
    const size_t n = dates.size();
    const float scale = static_cast<float>(std::pow(10.0, -f.exp) / 100.0);
    raw.assign(n, 0.0f);
    adj.assign(n, 0.0f);
    float u = static_cast<float>(f.first_price);
    raw[0] = static_cast<float>(f.first_price) * scale;
    for (size_t i = 1; i < n; ++i) {
        u = u + static_cast<float>(f.deltas[i]);
        raw[i] = u * scale;
    }
    size_t m = 0;
    while (m < f.dists.size() && f.dists[m].amount != 0.0f) ++m;
    float factor = 1.0f;
    for (size_t k = n - 1; k >= 1; --k) {
        float cash = 0.0f;
        while (m > 0 && f.dists[m - 1].date == dates[k]) {
            const testdb::Distribution& d = f.dists[--m];
            if (d.kind == 'P') {
                raw[k] = d.amount;
                adj[k] = d.amount * factor;
            } else if (d.kind == 'Z') {
                factor = factor * (1.0f / d.amount);
                raw[k] = raw[k] * d.amount;
            } else {
                cash = cash + d.amount;
            }
        }
        if (cash != 0.0f) factor = (factor * raw[k]) / (raw[k] + cash);
        adj[k - 1] = raw[k - 1] * factor;
    }
    adj[n - 1] = raw[n - 1];
}

// The first date as the day-by-day scan finds it (a price that is not a
// number differs from every price).
int32_t reference_first_date(const std::vector<float>& adj, const std::vector<int32_t>& dates, int32_t stored) {
    int32_t first = stored;
    for (size_t i = 0; i + 1 < adj.size(); ++i)
        if (adj[i] != adj[i + 1]) {
            first = dates[i];
            break;
        }
    return first < 32423 ? 32387 : first;
}

// Random funds on calendars of every shape the builder takes a short cut on
// (weekdays, weekdays with holidays, wide gaps, a date that steps back) and
// of lengths around the widths of its steps, at every vector level: unit
// counts that cross 2^24 partway, the largest deltas, and exponents whose
// scale is infinite, subnormal or 0 (prices that are infinite, not a number,
// subnormal or 0).
class PriceBuilderSteps : public AtEveryVectorLevel {};

TEST_P(PriceBuilderSteps, RandomFundsMatchTheDayByDayWalk) {
    std::mt19937 rng(7);
    struct Calendar {
        const char* what;
        size_t days;
        int shape;  // 0 weekdays, 1 with holidays, 2 wide gaps, 3 stepping back once
    } calendars[] = {{"weekdays", 257, 0}, {"holidays", 300, 1}, {"wide gaps", 200, 2}, {"stepping", 257, 3},
                     {"one day", 1, 0},    {"two days", 2, 0},   {"16 days", 16, 0},   {"17 days", 17, 1},
                     {"33 days", 33, 0}};
    for (const Calendar& cal : calendars) {
        testdb::Table table;
        table.file_name = "qmf61.dat";
        std::vector<int32_t> dates = testdb::weekdays(serial(1, 4, 2021), cal.days + cal.days / 10 + 2);
        if (cal.shape == 1)
            for (size_t i = 5; i < dates.size(); i += 1 + rng() % 20) dates.erase(dates.begin() + static_cast<long>(i));
        if (cal.shape == 2)
            for (size_t i = 1; i < dates.size(); ++i) dates[i] = dates[i - 1] + 1 + static_cast<int32_t>(rng() % 40);
        dates.resize(cal.days);
        if (cal.shape == 3) dates[150] = dates[100];
        table.dates = dates;
        for (int k = 0; k < 40; ++k) {
            testdb::Fund f;
            f.symbol = "R" + std::to_string(k);
            const int16_t exps[] = {-1, 0, 1, 2, 0, 1, -40, 40, 44, 50};
            f.exp = exps[rng() % (k < 30 ? 6 : 10)];
            const int32_t starts[] = {1000, 250000, 16777000, -16777000, 16777216, -16777216, 16777217, 40000000, 0};
            f.first_price = starts[rng() % 9];
            f.deltas.assign(dates.size(), 0);
            const bool big = rng() % 4 == 0;
            for (size_t i = 1; i < f.deltas.size(); ++i)
                f.deltas[i] = big ? static_cast<int16_t>(rng() % 2 ? 32767 : -32768)
                                  : static_cast<int16_t>(static_cast<int>(rng() % 61) - 30);
            int32_t date = dates[0] - 5;
            while (f.dists.size() < 30) {
                date += static_cast<int32_t>(rng() % 20);
                if (date > dates.back()) break;
                const char kinds[] = {'D', 'D', 'D', 'P', 'Z'};
                const char kind = kinds[rng() % 5];
                const float amount = kind == 'Z' ? 2.0f : kind == 'P' ? 12.5f : 0.01f * static_cast<float>(rng() % 50 + 1);
                f.dists.push_back({date, amount, kind});
                if (cal.shape == 3 && f.dists.size() == 3) f.dists.push_back({dates[100], 0.3f, 'D'});
            }
            table.funds.push_back(f);
        }
        testdb::TestDrive drive;
        testdb::write_file(drive.path("qm/qmf61.dat"), table.Bytes());
        ASSERT_EQ(fund_db.Open(), 0);
        for (size_t k = 0; k < table.funds.size(); ++k) {
            ASSERT_EQ(fund_db.LoadFund(static_cast<int32_t>(k)), static_cast<int32_t>(k));
            std::vector<float> raw, adj;
            reference_build(table.funds[k], dates, raw, adj);
            const size_t n = dates.size();
            const std::string what = table.funds[k].symbol + " (" + cal.what + ")";
            expect_bits(std::vector<float>(fund_db.raw, fund_db.raw + n), raw, what + " raw");
            expect_bits(std::vector<float>(fund_db.adjusted, fund_db.adjusted + n), adj, what + " adjusted");
            EXPECT_EQ(fund_db.record.first_date, reference_first_date(adj, dates, 0)) << what;
        }
        fund_db.Close();
    }
}

INSTANTIATE_AT_EVERY_VECTOR_LEVEL(PriceBuilderSteps);

// Money-market accrual: the rate of a gap is that of the first distribution
// dated on or after the gap's end (the last one's for later gaps), none before
// the first distribution.
std::vector<float> accrued(const Loaded& got, const std::vector<int32_t>& d, const std::vector<float>& rates) {
    const size_t n = got.dates.size();
    std::vector<float> adj(n);
    adj[n - 1] = got.raw[n - 1];
    for (size_t k = n - 1; k >= 1; --k) {
        const int32_t end = got.dates[k];
        float rate = 0.0f;
        if (end >= d.front()) {
            rate = rates.back();
            for (size_t j = 0; j < d.size(); ++j)
                if (d[j] >= end) {
                    rate = rates[j];
                    break;
                }
        }
        const float gr = static_cast<float>(got.dates[k] - got.dates[k - 1]) * rate;
        adj[k - 1] = static_cast<float>(static_cast<double>(adj[k]) * (1.0 - static_cast<double>(gr)));
    }
    return adj;
}

TEST(PriceBuilder, MoneyMarketFundAccruesItsDistributions) {
    // 60 market days to Friday 26 March 2021; prices of 100 units ($1.00).
    // The 0.0 entry ends the list for the general model but is skipped here;
    // the two entries of 19 March count as one.
    const std::string dists =
        "dist 1/29/2021 0.0010\ndist 2/12/2021 0\ndist 2/26/2021 0.0012\ndist 3/19/2021 0.0011\n"
        "dist 3/19/2021 0.0002\n";
    const std::string desc = "calendar 1/4/2021 60\ntable qmf61.dat\nfund MMF\nunits 100\n" + dists +
                             "fund NOTMM\nunits 100*59 101\n" + dists;
    const std::vector<int32_t> d = {serial(1, 29, 2021), serial(2, 26, 2021), serial(3, 19, 2021)};
    const float a2 = 0.0011f + 0.0002f;
    const std::vector<float> rates = {0.0010f / 30.0f, 0.0012f / static_cast<float>(d[1] - d[0]),
                                      a2 / static_cast<float>(d[2] - d[1])};

    Loaded mm = load(desc, "MMF", 0);
    const std::vector<float> flat(60, raw_of({100}, 0)[0]);
    expect_bits(mm.raw, flat, "money market raw");
    std::vector<float> expected = accrued(mm, d, rates);
    expect_bits(mm.adjusted, expected, "money market adjusted");
    // Flat up to the first distribution, rising after it.
    EXPECT_EQ(mm.adjusted[0], mm.adjusted[18]);
    EXPECT_LT(mm.adjusted[18], mm.adjusted[19]);
    EXPECT_EQ(mm.first_date, serial(1, 28, 2021));

    // With pell_compatibility the same fund is reinvested like any other, and
    // its list ends at the 0.0 entry.
    Loaded pell = load(desc, "MMF", 1);
    const int k = 19;  // 29 January 2021
    ASSERT_EQ(pell.dates[k], d[0]);
    const float f = (1.0f * flat[k]) / (flat[k] + 0.0010f);
    std::vector<float> reinvested = flat;
    for (int i = 0; i < k; ++i) reinvested[static_cast<size_t>(i)] = flat[static_cast<size_t>(i)] * f;
    expect_bits(pell.adjusted, reinvested, "pell compatibility adjusted");

    // A last price other than 100 units is no money-market fund.
    Loaded other = load(desc, "NOTMM", 0);
    const float fo = (1.0f * other.raw[k]) / (other.raw[k] + 0.0010f);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(bits(other.adjusted[static_cast<size_t>(i)]),
                  bits(i < k ? other.raw[static_cast<size_t>(i)] * fo : other.raw[static_cast<size_t>(i)]))
            << i;
}

TEST(PriceBuilder, MoneyMarketRateStaysAtADateThatIsNoMarketDay) {
    // 13 February 2021 is a Saturday: the walk never reaches it, so the rate of
    // 26 February (its amount over the 13 days since 13 February) holds for
    // every gap.
    Loaded got = load("calendar 1/4/2021 60\ntable qmf61.dat\nfund MMF\nunits 100\n"
                      "dist 1/29/2021 0.0010\ndist 2/13/2021 0.0009\ndist 2/26/2021 0.0012\n",
                      "MMF");
    const float rate = 0.0012f / static_cast<float>(serial(2, 26, 2021) - serial(2, 13, 2021));
    std::vector<float> expected(60);
    expected[59] = got.raw[59];
    for (size_t k = 59; k >= 1; --k) {
        const float gr = static_cast<float>(got.dates[k] - got.dates[k - 1]) * rate;
        expected[k - 1] = static_cast<float>(static_cast<double>(expected[k]) * (1.0 - static_cast<double>(gr)));
    }
    expect_bits(got.adjusted, expected, "adjusted");
}

TEST(PriceBuilder, MoneyMarketRateOfDistributionDatesAtTheLimits) {
    // The days between the last two distributions span the whole 32-bit range:
    // the rate divides by 4294967295 days, and no step overflows.
    Loaded got = load("calendar 1/4/2021 12\ntable qmf61.dat\nfund MMF\nunits 100\n"
                      "dist_serial -2147483648 0.5\ndist_serial 2147483647 0.5\n",
                      "MMF");
    const float rate = 0.5f / static_cast<float>(4294967295.0);
    std::vector<float> expected(12);
    expected[11] = got.raw[11];
    for (size_t k = 11; k >= 1; --k) {
        const float gr = static_cast<float>(got.dates[k] - got.dates[k - 1]) * rate;
        expected[k - 1] = static_cast<float>(static_cast<double>(expected[k]) * (1.0 - static_cast<double>(gr)));
    }
    expect_bits(got.adjusted, expected, "adjusted");
}

TEST(PriceBuilder, MoneyMarketFundWithoutDistributionsIsFlat) {
    Loaded got = load("calendar 1/4/2021 12\ntable qmf61.dat\nfund MMF first_date=1/15/1990\nunits 100\n", "MMF");
    for (float a : got.adjusted) EXPECT_EQ(bits(a), bits(got.raw[11]));
    EXPECT_EQ(got.first_date, serial(1, 15, 1990));  // all equal: the stored date stays
}

TEST(PriceBuilder, FirstDateIsTheEndOfTheOpeningRun) {
    const std::vector<int32_t> cal88 = testdb::weekdays(serial(9, 1, 1988), 40);
    auto index_of = [&](int32_t date) {
        for (size_t i = 0; i < cal88.size(); ++i)
            if (cal88[i] == date) return static_cast<int>(i);
        return -1;
    };
    const int oct7 = index_of(serial(10, 7, 1988));
    ASSERT_GT(oct7, 0);
    struct Case {
        const char* name;
        std::string desc;
        int32_t expected;
    } cases[] = {
        {"change after 7 October 1988",
         "calendar 9/1/1988 40\ntable qmf61.dat\nfund F\nprices 10*" + std::to_string(oct7 + 1) + " 11\n", serial(10, 7, 1988)},
        {"change after 6 October 1988",
         "calendar 9/1/1988 40\ntable qmf61.dat\nfund F\nprices 10*" + std::to_string(oct7) + " 11\n", 32387},
        {"change from the start", "calendar 9/1/1988 40\ntable qmf61.dat\nfund F\nprices 10 11\n", 32387},
        {"all equal keep the stored date", "calendar 1/4/2021 12\ntable qmf61.dat\nfund F first_date=1/15/1990\nprices 10\n",
         serial(1, 15, 1990)},
        {"all equal with no stored date", "calendar 1/4/2021 12\ntable qmf61.dat\nfund F\nprices 10\n", 32387},
        {"stored date below the floor", "calendar 1/4/2021 12\ntable qmf61.dat\nfund F first_date=10/6/1988\nprices 10\n",
         32387},
        {"change on day 3", "calendar 1/4/2021 12\ntable qmf61.dat\nfund F first_date=1/15/1990\nprices 10*4 11\n",
         serial(1, 7, 2021)},
        // The adjusted prices decide: a flat raw price with a distribution on day 5.
        {"distribution on a flat price", "calendar 1/4/2021 12\ntable qmf61.dat\nfund F\nprices 10\ndist 1/11/2021 0.5\n",
         serial(1, 8, 2021)},
    };
    for (const Case& c : cases) EXPECT_EQ(load(c.desc, "F").first_date, c.expected) << c.name;
}

TEST(PriceBuilder, EndDateDoesNotShortenTheSeries) {
    const std::string desc = std::string(kCalendar) + "fund DST\n" + units_line(kUnits) + "dist " + day(8) + " 0.5\n";
    Loaded whole = load(desc, "DST");

    testdb::TestDrive drive;
    drive.Build(desc);
    ASSERT_EQ(fund_db.Open(), 0);
    fund_db.SetEndDate("1/8/2021");
    EXPECT_EQ(fund_db.ndays, 5);
    ASSERT_EQ(fund_db.LoadFund(0), 0);
    std::vector<float> adj(fund_db.adjusted, fund_db.adjusted + 12);
    expect_bits(adj, whole.adjusted, "after -d");
    const std::vector<float> r = raw_of(kUnits, 0);
    EXPECT_EQ(bits(adj[0]), bits(r[0] * ((1.0f * r[8]) / (r[8] + 0.5f))));
}

TEST(FundDatabaseOpen, OpeningAgainKeepsNothingOfTheEarlierDatabase) {
    {
        testdb::TestDrive drive;
        drive.Build("calendar 1/4/2021 30\ntable qmf61.dat\nfund AAA\nprices 10\nfund AAB\nprices 11\n"
                    "file \\qm\\ONE.qdl\nend\n");
        ASSERT_EQ(fund_db.Open(), 0);
        ASSERT_EQ(fund_db.LoadFund(1), 1);
        EXPECT_EQ(fund_db.series_names.count(), 2);
    }
    {
        testdb::TestDrive drive;
        drive.Build("calendar 2/1/2021 3\ntable qms62.dat\nfund BBB\nprices 20\n");
        ASSERT_EQ(fund_db.Open(), 0);
        EXPECT_EQ(fund_db.symbol_count(), 1);
        EXPECT_EQ(fund_db.header.record_count, 1);
        EXPECT_EQ(fund_db.symbol(0), "BBB");
        EXPECT_EQ(fund_db.series_names.count(), 1);
        EXPECT_EQ(fund_db.ndays, 3);
        EXPECT_EQ(fund_db.dates[3], serial(2, 3, 2021) + 1);
        EXPECT_EQ(fund_db.dates[4], 0);  // nothing left of the longer calendar
        EXPECT_EQ(fund_db.raw[0], 0.0f);  // no fund loaded
        EXPECT_EQ(fund_db.LoadFund(1), FUND_NOT_FOUND);
    }
    {
        testdb::TestDrive drive;  // no table file at all
        testing::internal::CaptureStdout();
        EXPECT_EQ(fund_db.Open(), 1);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("No database files were found\n"), std::string::npos);
        EXPECT_EQ(fund_db.symbol_count(), 0);
        EXPECT_EQ(fund_db.ndays, 0);
    }
}

}  // namespace
