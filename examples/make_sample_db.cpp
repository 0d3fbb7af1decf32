// make_sample_db DRIVE_ROOT: writes the bundled sample database (about ten
// years of market days, 40 funds over three table files) under DRIVE_ROOT/qm,
// with family files in the three definition folders (TECH is in both userdef
// and qmdef: the user's own wins), two price-series files (SECTAVG, BONDINC)
// in qm and two signal files (T76, T17) in qm/sig.  The prices come from a
// fixed pseudo-random walk, so every run writes the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "db/dates.h"
#include "tests/support/testdb.h"
#include "tests/support/testdb_families.h"
#include "tests/support/testdb_series.h"

namespace {

struct Lcg {
    uint64_t state;
    double next() {  // uniform in [0, 1)
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

std::vector<int32_t> sample_calendar() {
    std::vector<int32_t> days;
    for (int32_t d : testdb::weekdays(parse_date("01/04/2016"), 2600)) {
        int32_t m, day, y;
        julian_to_date(d + JULIAN_OFFSET, m, day, y);
        bool holiday = (m == 1 && day == 1) || (m == 7 && day == 4) || (m == 12 && day == 25);
        if (!holiday) days.push_back(d);
        if (days.size() == 2520) break;
    }
    return days;
}

// A random walk with a drift and a volatility, in cents.
std::vector<double> walk(Lcg& rng, size_t days, double start, double drift, double vol) {
    std::vector<double> prices;
    double p = start;
    for (size_t i = 0; i < days; ++i) {
        prices.push_back(std::round(p * 100.0) / 100.0);
        double shock = (rng.next() + rng.next() + rng.next() - 1.5) * 2.0 * vol;
        p *= 1.0 + drift + shock;
        if (p < 1.0) p = 1.0;
    }
    return prices;
}

testdb::Fund money_market(const std::string& symbol, const std::string& name, const std::vector<int32_t>& cal,
                          double yearly) {
    testdb::Fund f;
    f.symbol = symbol;
    f.name = name;
    f.code = "MM";
    f.first_price = 100;
    f.deltas.assign(cal.size(), 0);
    // A cash distribution on the last market day of every month.
    for (size_t i = 0; i + 1 < cal.size(); ++i) {
        int32_t m1, d1, y1, m2, d2, y2;
        julian_to_date(cal[i] + JULIAN_OFFSET, m1, d1, y1);
        julian_to_date(cal[i + 1] + JULIAN_OFFSET, m2, d2, y2);
        if (m1 != m2) f.dists.push_back({cal[i], static_cast<float>(yearly / 12.0), 'D'});
    }
    return f;
}

std::string g7(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", value);
    return text;
}

// Buy when the series closes above its moving average of the given length,
// sell when it closes below; one line per change.
std::vector<std::pair<char, int32_t>> average_crossings(const std::vector<double>& series,
                                                        const std::vector<int32_t>& cal, size_t length) {
    std::vector<std::pair<char, int32_t>> changes;
    double sum = 0.0;
    char state = ' ';
    for (size_t i = 0; i < series.size(); ++i) {
        sum += series[i];
        if (i >= length) sum -= series[i - length];
        if (i + 1 < length) continue;
        char now = series[i] > sum / static_cast<double>(length) ? 'B' : 'S';
        if (now != state) changes.emplace_back(now, cal[i]);
        state = now;
    }
    return changes;
}

// The price-series and signal files of the sample.
void write_series_files(const std::string& root, const std::vector<int32_t>& cal,
                        const std::vector<std::vector<double>>& sector_prices) {
    // SECTAVG: the average price of the sector funds, from the second year on.
    std::vector<double> average(cal.size(), 0.0);
    for (const std::vector<double>& prices : sector_prices)
        for (size_t i = 0; i < cal.size(); ++i) average[i] += prices[i] / static_cast<double>(sector_prices.size());
    std::vector<testdb::SeriesLine> lines;
    for (size_t i = 252; i < cal.size(); ++i) lines.push_back({cal[i], g7(average[i]), "0"});
    testdb::write_file(root + "/qm/SECTAVG.qdl", testdb::qdl_text("SECTAVG", "Sector fund average", lines));

    // BONDINC: a slow walk with a cash distribution at every quarter's end,
    // and no lines on other Fridays (they carry Thursday's price).
    Lcg rng{19950102};
    std::vector<double> bond = walk(rng, cal.size(), 10.0, 0.00005, 0.002);
    lines.clear();
    for (size_t i = 0; i < cal.size(); ++i) {
        int32_t m, d, y, nm = 0, nd, ny;
        julian_to_date(cal[i] + JULIAN_OFFSET, m, d, y);
        if (i + 1 < cal.size()) julian_to_date(cal[i + 1] + JULIAN_OFFSET, nm, nd, ny);
        bool quarter_end = i + 1 < cal.size() && nm != m && m % 3 == 0;
        if (i > 0 && !quarter_end && day_of_week(cal[i] + JULIAN_OFFSET) == 5) continue;
        lines.push_back({cal[i], g7(bond[i]), quarter_end ? "0.085" : "0"});
    }
    testdb::write_file(root + "/qm/BONDINC.qdl", testdb::qdl_text("BONDINC", "Bond income series", lines));

    testdb::write_file(root + "/qm/sig/T76.sig",
                       testdb::sig_text("T76 breadth timing signal", average_crossings(average, cal, 76)));
    testdb::write_file(root + "/qm/sig/T17.sig",
                       testdb::sig_text("T17 breadth timing signal", average_crossings(average, cal, 17)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_db DRIVE_ROOT\n");
        return 2;
    }
    try {
        std::vector<int32_t> cal = sample_calendar();
        Lcg rng{20260101};
        const char* sector[] = {"FSELX", "FBIOX", "FSPHX", "FSENX", "FSRBX", "FSAIX", "FSCSX", "FSDAX",
                                "FSUTX", "FSPCX", "FSHOX", "FSAVX", "FBSOX", "FSCPX", "FSLBX", "FSMEX",
                                "FSNGX", "FSRPX", "FSTCX", "FSVLX"};
        const char* broad[] = {"VFINX", "VTSMX", "VGTSX", "VBMFX", "VWELX", "VWINX", "VEIEX", "VGSIX",
                               "VFIIX", "VWEHX", "VIPSX", "VBISX", "VBIIX", "VBLTX", "VEXMX", "NAESX"};

        testdb::Table sectors;
        sectors.file_name = "qmf61.dat";
        sectors.dates = cal;
        std::vector<std::vector<double>> sector_prices;
        for (size_t k = 0; k < std::size(sector); ++k) {
            testdb::Fund f;
            f.symbol = sector[k];
            f.name = std::string("Select Sector Portfolio ") + std::to_string(k + 1);
            f.code = "SEL";
            sector_prices.push_back(walk(rng, cal.size(), 10.0 + 3.0 * static_cast<double>(k), 0.0003, 0.012));
            f.SetPrices(sector_prices.back(), cal.size());
            sectors.funds.push_back(f);
        }
        // A yearly cash distribution on the first market day of December.
        for (size_t k = 0; k < sectors.funds.size(); k += 3)
            for (size_t i = 1; i < cal.size(); ++i) {
                int32_t m, d, y, pm, pd, py;
                julian_to_date(cal[i] + JULIAN_OFFSET, m, d, y);
                julian_to_date(cal[i - 1] + JULIAN_OFFSET, pm, pd, py);
                if (m == 12 && pm == 11) sectors.funds[k].dists.push_back({cal[i], 0.35f, 'D'});
            }

        testdb::Table broads;
        broads.file_name = "qmf62.dat";
        broads.dates = cal;
        for (size_t k = 0; k < std::size(broad); ++k) {
            testdb::Fund f;
            f.symbol = broad[k];
            f.name = std::string("Broad Market Fund ") + std::to_string(k + 1);
            f.code = "IDX";
            std::vector<double> prices = walk(rng, cal.size(), 20.0 + 2.0 * static_cast<double>(k), 0.0002, 0.007);
            if (k == 3) {  // starts late: flat until its first trading day
                for (size_t i = 0; i < 600; ++i) prices[i] = prices[600];
            }
            f.SetPrices(prices, cal.size());
            if (k == 0) {  // a two-for-one split (ratio 2): the raw prices halve from that day
                size_t day = 1500;
                std::vector<double> split = prices;
                for (size_t i = day; i < split.size(); ++i) split[i] = std::round(prices[i] * 50.0) / 100.0;
                f.SetPrices(split, cal.size());
                f.dists.push_back({cal[day], 2.0f, 'Z'});
            }
            if (k == 1) f.dists.push_back({cal[2000], static_cast<float>(prices[2000] + 0.25), 'P'});  // price override
            if (k == 4 || k == 5)
                for (size_t i = 60; i < cal.size(); i += 63) f.dists.push_back({cal[i], 0.12f, 'D'});
            broads.funds.push_back(f);
        }

        testdb::Table cash;
        cash.file_name = "qms61.dat";
        cash.dates = cal;
        cash.funds.push_back(money_market("FDRXX", "Government Cash Reserves", cal, 0.02));
        cash.funds.push_back(money_market("VMFXX", "Federal Money Market Fund", cal, 0.021));
        for (const char* sym : {"NDX", "SPX"}) {
            testdb::Fund f;
            f.symbol = sym;
            f.name = std::string(sym) + " Index";
            f.code = "IX";
            f.exp = -1;  // prices in tenths of the stored units
            f.SetPrices(walk(rng, cal.size(), 2000.0, 0.0003, 0.009), cal.size());
            cash.funds.push_back(f);
        }

        std::string root = argv[1];
        for (const testdb::Table* t : {&sectors, &broads, &cash})
            testdb::write_file(root + "/qm/" + t->file_name, t->Bytes());
        write_series_files(root, cal, sector_prices);

        auto family = [&](const char* folder, const char* name, const char* description,
                          std::vector<std::string> members) {
            testdb::FamilyFile f;
            f.name = name;
            f.description = description;
            f.members = std::move(members);
            f.date = cal.back();
            testdb::write_file(root + "/qm/" + folder + "/" + name + ".fam", f.Bytes());
        };
        family("qmdesk/sqmdef", "SELECTS", "Select sector portfolios",
               std::vector<std::string>(std::begin(sector), std::end(sector)));
        family("qmdef", "INDEXES", "Broad market index funds",
               {"VFINX", "VTSMX", "VGTSX", "VEIEX", "VGSIX", "VEXMX", "NAESX"});
        family("qmdef", "BONDS", "Bond funds", {"VBMFX", "VFIIX", "VWEHX", "VIPSX", "VBISX", "VBIIX", "VBLTX"});
        family("qmdef", "TECH", "Technology sectors", {"FSELX", "FSCSX", "FSTCX", "FBSOX"});
        family("userdef", "TECH", "My technology funds", {"FSELX", "FSCSX", "FSPCX"});
        family("userdef", "MYPICKS", "My picks", {"FSELX", "FBIOX", "VFINX", "VWELX", "NDX", "FDRXX"});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sample_db: %s\n", e.what());
        return 1;
    }
    return 0;
}
