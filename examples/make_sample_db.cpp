// make_sample_db DRIVE_ROOT: writes the bundled sample database under
// DRIVE_ROOT/qm.  Its calendar runs on weekdays from 01/04/1988 to 12/31/2025
// (New Year's Day, Independence Day and Christmas left out).  Five table files
// hold twenty growth funds, twenty sector funds, sixteen broad-market funds,
// two money-market funds, and the market series that the breadth blocks read
// (new highs, new lows, up and down volume, advances, declines, the index and
// SP-CP).  Family files stand in the three definition folders (TECH in both
// userdef and qmdef: the user's own wins), the price-series file MYFILE.qdl in
// qm, and the signal files T76, T17, T87 and MYSIG in qm/sig.  The three
// breadth signals are written by the program's own [T76], [T17] and [T87]
// blocks, run on the database just written, so that a run of those blocks on
// the fresh sample leaves every file as it was.
//
// Every price follows one market of calm rising spells and now and then a
// falling one: funds move with it by their own degree and noise, pay
// distributions in proportion to their price (their price falls by what they
// pay), some split two for one when their price climbs, and the money-market
// funds stay at 1.00 and pay the interest of their year every month.  A fixed
// pseudo-random sequence drives it all, so every run writes the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <stdexcept>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "blocks/block_settings.h"
#include "blocks/run_result.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "platform/fatal.h"
#include "sweep/block_dispatch.h"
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
    double normal() { return (next() + next() + next() - 1.5) * 2.0; }  // mean 0, spread 1
};

struct Day {
    int32_t date, month, day, year;
};

struct Calendar {
    std::vector<int32_t> dates;
    std::vector<Day> days;
    size_t size() const { return dates.size(); }
    bool month_ends(size_t i) const { return i + 1 == size() || days[i + 1].month != days[i].month; }
    bool year_ends(size_t i) const { return i + 1 == size() || days[i + 1].year != days[i].year; }
};

Calendar sample_calendar() {
    Calendar cal;
    const int32_t last = parse_date("12/31/2025");
    for (int32_t d : testdb::weekdays(parse_date("01/04/1988"), 10080)) {
        if (d > last) break;
        Day day{d, 0, 0, 0};
        julian_to_date(d + JULIAN_OFFSET, day.month, day.day, day.year);
        bool holiday = (day.month == 1 && day.day == 1) || (day.month == 7 && day.day == 4) ||
                       (day.month == 12 && day.day == 25);
        if (holiday) continue;
        cal.dates.push_back(d);
        cal.days.push_back(day);
    }
    return cal;
}

// The money-market yield of each year from 1988 to 2025, in percent.
double cash_yield(int32_t year) {
    static const double yields[] = {7.1, 8.7, 7.8, 5.7, 3.4, 2.8, 3.8, 5.5, 5.0, 5.1, 5.0, 4.6, 5.9,
                                    3.8, 1.5, 0.9, 0.9, 2.8, 4.6, 4.7, 2.1, 0.2, 0.05, 0.03, 0.03, 0.02,
                                    0.02, 0.03, 0.25, 0.8, 1.7, 2.1, 0.4, 0.02, 1.5, 4.9, 5.0, 4.2};
    int32_t k = std::clamp(year, 1988, 2025) - 1988;
    return yields[k];
}

// Draws of spread 1, one per entry of `part`, whose mean over each run of
// equal entries is 0, so that a series built on them ends where its drift
// takes it.
std::vector<double> centred_noise(Lcg& rng, const std::vector<int>& part) {
    std::vector<double> z(part.size());
    for (double& v : z) v = rng.normal();
    for (size_t from = 0; from < z.size();) {
        size_t to = from;
        double sum = 0.0;
        while (to < z.size() && part[to] == part[from]) sum += z[to++];
        for (size_t i = from; i < to; ++i) z[i] -= sum / static_cast<double>(to - from);
        from = to;
    }
    return z;
}

// The falls of the market: first and last day, and the part of its value lost.
struct Fall {
    const char* from;
    const char* to;
    double lost;
    double spread;
};
const Fall falls[] = {
    {"07/16/1990", "10/11/1990", 0.21, 0.012}, {"07/17/1998", "10/08/1998", 0.19, 0.015},
    {"03/24/2000", "10/09/2002", 0.45, 0.014}, {"10/09/2007", "03/09/2009", 0.52, 0.022},
    {"02/19/2020", "03/23/2020", 0.34, 0.045}, {"01/03/2022", "10/12/2022", 0.25, 0.014},
};

// The market's daily log returns: rising calmly between the falls above, so
// that it ends twenty times as high as it began.
std::vector<double> market_returns(Lcg& rng, const Calendar& cal) {
    size_t n = cal.size();
    std::vector<int> part(n, -1);
    std::vector<double> mean(n, 0.0), spread(n, 0.0085);
    double fallen = 0.0;
    for (int k = 0; k < static_cast<int>(std::size(falls)); ++k) {
        int32_t from = parse_date(falls[k].from), to = parse_date(falls[k].to);
        std::vector<size_t> days;
        for (size_t i = 1; i < n; ++i)
            if (cal.dates[i] > from && cal.dates[i] <= to) days.push_back(i);
        double step = std::log(1.0 - falls[k].lost) / static_cast<double>(days.size());
        for (size_t i : days) part[i] = k, mean[i] = step, spread[i] = falls[k].spread;
        fallen += std::log(1.0 - falls[k].lost);
    }
    size_t rising = static_cast<size_t>(std::count(part.begin() + 1, part.end(), -1));
    double climb = (std::log(20.0) - fallen) / static_cast<double>(rising);
    std::vector<double> z = centred_noise(rng, part);
    std::vector<double> r(n, 0.0);
    for (size_t i = 1; i < n; ++i) r[i] = (part[i] < 0 ? climb : mean[i]) + spread[i] * z[i];
    r[0] = 0.0;
    return r;
}

enum class Kind { Stock, Balanced, Bond };

struct Spec {
    const char* symbol;
    const char* name;
    double start;      // price on its first day
    double beta;       // how far it follows the market
    double noise;      // daily spread of its own
    Kind kind = Kind::Stock;
    bool splits = false;     // splits two for one when its price passes 150
    size_t first_day = 0;    // flat at its start price before this day
    int16_t exp = 0;
    size_t corrected_day = 0;  // a day whose price was corrected by a cent (a 'P' entry)
};

// A fund's prices and distributions, from the market's returns; `value`
// gets the value of one share bought on day 0 with its distributions
// reinvested.
testdb::Fund make_fund(const Spec& s, const Calendar& cal, const std::vector<double>& market, Lcg& rng,
                       std::vector<double>& value) {
    testdb::Fund f;
    f.symbol = s.symbol;
    f.name = s.name;
    f.code = s.kind == Kind::Bond ? "BOND" : s.kind == Kind::Balanced ? "BAL" : "STK";
    f.exp = s.exp;
    std::vector<double> prices(cal.size(), s.start);
    value.assign(cal.size(), 1.0);
    std::vector<int> part(cal.size(), 0);
    for (size_t i = 0; i <= s.first_day; ++i) part[i] = 1;
    std::vector<double> z = centred_noise(rng, part);
    double p = s.start, year_start = s.start;
    for (size_t i = s.first_day + 1; i < cal.size(); ++i) {
        double yield = cash_yield(cal.days[i].year) / 100.0;
        double income = s.kind == Kind::Bond ? yield + 0.02 : s.kind == Kind::Balanced ? 0.03 : 0.012;
        double drift = s.kind == Kind::Bond ? income / 252.0 : 0.0;
        double growth = std::exp(drift + s.beta * market[i] + s.noise * z[i]);
        p *= growth;
        value[i] = value[i - 1] * growth;
        bool quarter_end = cal.month_ends(i) && cal.days[i].month % 3 == 0;
        double paid = 0.0;
        if (s.kind == Kind::Bond ? cal.month_ends(i) : quarter_end) paid += p * income / (s.kind == Kind::Bond ? 12.0 : 4.0);
        if (s.kind != Kind::Bond && cal.year_ends(i) && p > year_start)  // capital gains of the year
            paid += std::min(0.25 * (p - year_start), 0.08 * p);
        if (cal.year_ends(i)) year_start = p;
        paid = std::round(paid * 1000.0) / 1000.0;
        if (paid > 0.0) {
            f.dists.push_back({cal.dates[i], static_cast<float>(paid), 'D'});
            p -= paid;
            year_start -= paid;
        }
        if (s.splits && p > 150.0 && cal.days[i].day <= 7 && cal.days[i].month % 3 == 1 && cal.month_ends(i - 1)) {
            f.dists.push_back({cal.dates[i], 2.0f, 'Z'});
            p /= 2.0;
            year_start /= 2.0;
        }
        prices[i] = std::round(p * 100.0) / 100.0;
        if (i == s.corrected_day) f.dists.push_back({cal.dates[i], static_cast<float>(prices[i] + 0.01), 'P'});
    }
    f.SetPrices(prices, cal.size());
    return f;
}

testdb::Fund money_market(const char* symbol, const char* name, const Calendar& cal, double above) {
    testdb::Fund f;
    f.symbol = symbol;
    f.name = name;
    f.code = "MM";
    f.first_price = 100;
    f.deltas.assign(cal.size(), 0);
    for (size_t i = 0; i + 1 < cal.size(); ++i) {
        if (!cal.month_ends(i)) continue;
        double rate = (cash_yield(cal.days[i].year) + above) / 100.0 / 12.0;
        f.dists.push_back({cal.dates[i], static_cast<float>(std::max(std::round(rate * 1e5) / 1e5, 1e-5)), 'D'});
    }
    return f;
}

// A series of whole numbers as a fund priced in whole units (exponent -2),
// each day's value at least 1; the last day differs from the day before.
testdb::Fund count_series(const char* symbol, const char* name, std::vector<double> values, int16_t exp) {
    for (double& v : values) v = std::max(1.0, std::round(v));
    if (values.size() >= 2 && values.back() == values[values.size() - 2]) values.back() += 1.0;
    testdb::Fund f;
    f.symbol = symbol;
    f.name = name;
    f.code = "IX";
    f.exp = exp;
    f.SetPrices(values, values.size());
    return f;
}

// For each day, the value of the last `length` days (that day included) that
// comes first by `before`: their highest or their lowest.
template <class Before>
std::vector<double> rolling_extreme(const std::vector<double>& values, size_t length, Before before) {
    std::vector<double> out(values.size());
    std::deque<size_t> best;  // candidate days, their values in `before` order
    for (size_t i = 0; i < values.size(); ++i) {
        while (!best.empty() && !before(values[best.back()], values[i])) best.pop_back();
        best.push_back(i);
        if (best.front() + length <= i) best.pop_front();
        out[i] = values[best.front()];
    }
    return out;
}

// The market series of the breadth blocks, from the market's returns.
std::vector<testdb::Fund> market_series(const Calendar& cal, const std::vector<double>& market, Lcg& rng,
                                        std::vector<double>& index) {
    size_t n = cal.size();
    std::vector<double> sp(n), highs(n), lows(n), up(n), down(n), adv(n), decl(n);
    index.assign(n, 1950.0);
    sp[0] = 250.0;
    for (size_t i = 1; i < n; ++i) {
        index[i] = index[i - 1] * std::exp(market[i]);
        sp[i] = sp[i - 1] * std::exp(market[i] + 0.002 * rng.normal());
    }
    const std::vector<double> year_high = rolling_extreme(index, 253, std::greater<>()),
                              year_low = rolling_extreme(index, 253, std::less<>());
    for (size_t i = 0; i < n; ++i) {
        double years = static_cast<double>(cal.days[i].year - 1988) + cal.days[i].month / 12.0;
        double issues = 1700.0 + 40.0 * years;     // issues traded
        double volume = 160.0 * std::exp(0.085 * years);  // millions of shares
        // The index's range over the last year; the year before the calendar
        // ranged five percent around its first value.
        double high = year_high[i], low = year_low[i];
        if (i < 252) high = std::max(high, index[0] * 1.05), low = std::min(low, index[0] / 1.05);
        highs[i] = issues * 0.12 * std::exp(-40.0 * (1.0 - index[i] / high)) + 8.0 * rng.next();
        lows[i] = issues * 0.12 * std::exp(-40.0 * (index[i] / low - 1.0)) + 8.0 * rng.next();
        double a = std::clamp(0.5 + 25.0 * market[i] + 0.06 * rng.normal(), 0.05, 0.95);
        double u = std::clamp(0.5 + 30.0 * market[i] + 0.08 * rng.normal(), 0.03, 0.97);
        adv[i] = issues * 0.95 * a;
        decl[i] = issues * 0.95 * (1.0 - a);
        up[i] = volume * u;
        down[i] = volume * (1.0 - u);
    }
    std::vector<testdb::Fund> series;
    series.push_back(count_series("$NYNH", "NYSE new highs", highs, -2));
    series.push_back(count_series("$NYNL", "NYSE new lows", lows, -2));
    series.push_back(count_series("$UVOL", "NYSE up volume, millions", up, -2));
    series.push_back(count_series("$DVOL", "NYSE down volume, millions", down, -2));
    series.push_back(count_series("$NADV", "NYSE advancing issues", adv, -2));
    series.push_back(count_series("$DECL", "NYSE declining issues", decl, -2));
    series.push_back(count_series("$INDU", "Industrial average", index, -2));
    testdb::Fund spcp;
    spcp.symbol = "SP-CP";
    spcp.name = "Stock index, cash";
    spcp.code = "IX";
    spcp.exp = -1;  // in tenths
    spcp.SetPrices(sp, n);
    series.push_back(spcp);
    return series;
}

std::string g7(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", value);
    return text;
}

// Buy when the series closes a percent above its moving average of the given
// length, sell when it closes a percent below; one line per change.
std::vector<std::pair<char, int32_t>> average_crossings(const std::vector<double>& series, const Calendar& cal,
                                                        size_t length) {
    std::vector<std::pair<char, int32_t>> changes;
    double sum = 0.0;
    char state = ' ';
    for (size_t i = 0; i < series.size(); ++i) {
        sum += series[i];
        if (i >= length) sum -= series[i - length];
        if (i + 1 < length) continue;
        double average = sum / static_cast<double>(length);
        char now = series[i] > average * 1.01 ? 'B' : series[i] < average * 0.99 ? 'S' : state;
        if (now != state && now != ' ') changes.emplace_back(now, cal.dates[i]);
        state = now;
    }
    return changes;
}

const Spec growth[] = {
    {"FMAGX", "Magellan Growth", 40.0, 1.0, 0.003, Kind::Stock, true},
    {"FCNTX", "Contra Growth", 18.0, 0.95, 0.004, Kind::Stock, true},
    {"FDGRX", "Growth Company", 12.0, 1.15, 0.005},
    {"FOCPX", "OTC Growth", 20.0, 1.25, 0.006},
    {"FBGRX", "Blue Chip Growth", 15.0, 1.05, 0.004, Kind::Stock, false, 300},
    {"FDCAX", "Capital Appreciation", 14.0, 1.1, 0.005},
    {"FLPSX", "Low-Priced Stock", 10.0, 0.85, 0.004, Kind::Stock, false, 320},
    {"FMCSX", "Mid-Cap Stock", 10.0, 1.05, 0.005, Kind::Stock, false, 1820},
    {"FTRNX", "Trend", 30.0, 1.0, 0.004},
    {"FDEGX", "Aggressive Growth", 16.0, 1.3, 0.007},
    {"FDFFX", "Independence", 11.0, 1.1, 0.005},
    {"FEQIX", "Equity Income", 25.0, 0.75, 0.003},
    {"FGRIX", "Growth and Income", 13.0, 0.85, 0.003},
    {"FDSSX", "Stock Selector", 12.0, 1.0, 0.004, Kind::Stock, false, 1050},
    {"FSLCX", "Small Cap Stock", 10.0, 1.15, 0.006, Kind::Stock, false, 2700},
    {"FDVLX", "Value", 22.0, 0.9, 0.004},
    {"FEXPX", "Export and Multinational", 10.0, 1.0, 0.005, Kind::Stock, false, 2500},
    {"FFIDX", "Fidelity Fund", 16.0, 0.95, 0.002},
    {"FBCVX", "Blue Chip Value", 10.0, 0.9, 0.004, Kind::Stock, false, 3500},
    {"FLCSX", "Large Cap Stock", 10.0, 1.0, 0.004, Kind::Stock, false, 1300},
};

const Spec sector[] = {
    {"FSELX", "Select Electronics", 9.0, 1.5, 0.010, Kind::Stock, true},
    {"FBIOX", "Select Biotechnology", 11.0, 1.1, 0.011},
    {"FSPHX", "Select Health Care", 20.0, 0.9, 0.007},
    {"FSENX", "Select Energy", 12.0, 0.8, 0.010},
    {"FSRBX", "Select Banking", 10.0, 1.1, 0.008},
    {"FSAIX", "Select Air Transportation", 10.0, 1.2, 0.010},
    {"FSCSX", "Select Software", 10.0, 1.4, 0.010, Kind::Stock, true, 700},
    {"FSDAX", "Select Defense and Aerospace", 10.0, 1.0, 0.008},
    {"FSUTX", "Select Utilities", 15.0, 0.5, 0.006},
    {"FSPCX", "Select Insurance", 12.0, 0.9, 0.007},
    {"FSHOX", "Select Construction and Housing", 10.0, 1.2, 0.009},
    {"FSAVX", "Select Automotive", 12.0, 1.2, 0.009},
    {"FBSOX", "Select IT Services", 10.0, 1.2, 0.008, Kind::Stock, false, 500},
    {"FSCPX", "Select Consumer Discretionary", 10.0, 1.0, 0.007},
    {"FSLBX", "Select Brokerage", 10.0, 1.4, 0.010},
    {"FSMEX", "Select Medical Technology", 10.0, 0.9, 0.008},
    {"FSNGX", "Select Natural Gas", 10.0, 0.7, 0.011, Kind::Stock, false, 1400},
    {"FSRPX", "Select Retailing", 10.0, 1.0, 0.008},
    {"FSTCX", "Select Telecommunications", 14.0, 0.9, 0.008},
    {"FSVLX", "Select Consumer Finance", 10.0, 1.2, 0.009},
};

const Spec broad[] = {
    {"VFINX", "Index 500", 24.0, 1.0, 0.0005, Kind::Stock, true},
    {"VTSMX", "Total Stock Market Index", 10.0, 1.0, 0.001, Kind::Stock, false, 1200, 0, 6000},
    {"VGTSX", "Total International Stock Index", 10.0, 0.7, 0.006, Kind::Stock, false, 1950},
    {"VBMFX", "Total Bond Market Index", 10.0, 0.03, 0.0025, Kind::Bond, false, 600, 2},
    {"VWELX", "Wellington", 15.0, 0.6, 0.002, Kind::Balanced},
    {"VWINX", "Wellesley Income", 14.0, 0.35, 0.002, Kind::Balanced},
    {"VEIEX", "Emerging Markets Stock Index", 10.0, 0.9, 0.009, Kind::Stock, false, 1800},
    {"VGSIX", "REIT Index", 10.0, 0.8, 0.007, Kind::Stock, false, 2050},
    {"VFIIX", "GNMA", 10.0, 0.02, 0.002, Kind::Bond, false, 0, 1},
    {"VWEHX", "High-Yield Corporate", 8.0, 0.15, 0.002, Kind::Bond},
    {"VIPSX", "Inflation-Protected Securities", 10.0, 0.02, 0.003, Kind::Bond, false, 3150, 1},
    {"VBISX", "Short-Term Bond Index", 10.0, 0.01, 0.001, Kind::Bond, false, 1600, 1},
    {"VBIIX", "Intermediate-Term Bond Index", 10.0, 0.02, 0.0025, Kind::Bond, false, 1600, 1},
    {"VBLTX", "Long-Term Bond Index", 10.0, 0.04, 0.004, Kind::Bond, false, 1600, 1},
    {"VEXMX", "Extended Market Index", 20.0, 1.1, 0.003},
    {"NAESX", "Small-Cap Index", 12.0, 1.1, 0.004},
};

// The table file of a list of funds; `values` gets each fund's value with
// its distributions reinvested.
template <size_t N>
testdb::Table fund_table(const char* file, const Spec (&specs)[N], const Calendar& cal,
                         const std::vector<double>& market, Lcg& rng, std::vector<std::vector<double>>& values) {
    testdb::Table t;
    t.file_name = file;
    t.dates = cal.dates;
    values.assign(N, {});
    for (size_t k = 0; k < N; ++k) t.funds.push_back(make_fund(specs[k], cal, market, rng, values[k]));
    return t;
}

template <size_t N>
std::vector<std::string> symbols(const Spec (&specs)[N]) {
    std::vector<std::string> out;
    for (const Spec& s : specs) out.push_back(s.symbol);
    return out;
}

// MYFILE.qdl: an index of the growth funds, each weighed alike, from 100 on
// the first market day of 1990; and the signal file MYSIG, buying and selling
// where the market index crosses its moving average of 50 days.
void write_series_files(const std::string& root, const Calendar& cal, const std::vector<std::vector<double>>& growth_values,
                        const std::vector<double>& index) {
    std::vector<testdb::SeriesLine> lines;
    size_t base = 0;
    while (cal.days[base].year < 1990) ++base;
    for (size_t i = base; i < cal.size(); ++i) {
        double sum = 0.0;
        for (const std::vector<double>& value : growth_values) sum += value[i] / value[base];
        lines.push_back({cal.dates[i], g7(100.0 * sum / static_cast<double>(growth_values.size())), "0"});
    }
    testdb::write_file(root + "/qm/MYFILE.qdl", testdb::qdl_text("MYFILE", "My growth fund index", lines));
    testdb::write_file(root + "/qm/sig/MYSIG.sig", testdb::sig_text("MYSIG timing signal", average_crossings(index, cal, 50)));
}

// Standard output sent to a scratch file while the object lives; Release()
// puts it back and gives what was printed meanwhile.
class StdoutToScratch {
public:
    StdoutToScratch() : scratch_(std::tmpfile()) {
        std::fflush(stdout);
        if (scratch_) saved_ = ::dup(1);
        if (saved_ < 0 || ::dup2(::fileno(scratch_), 1) < 0) {
            if (saved_ >= 0) ::close(saved_);
            if (scratch_) std::fclose(scratch_);
            throw std::runtime_error("cannot set standard output aside");
        }
    }
    ~StdoutToScratch() { Release(); }
    StdoutToScratch(const StdoutToScratch&) = delete;
    StdoutToScratch& operator=(const StdoutToScratch&) = delete;

    std::string Release() {
        std::string text;
        if (saved_ < 0) return text;
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        saved_ = -1;
        std::rewind(scratch_);
        for (int c; (c = std::fgetc(scratch_)) != EOF;) text += static_cast<char>(c);
        std::fclose(scratch_);
        return text;
    }

private:
    std::FILE* scratch_;
    int saved_ = -1;
};

// The breadth signal files T76, T17 and T87 as the program's blocks write
// them: the program's database opened at the drive just written, each block
// run as a script runs it, with no history table.  What the blocks print is
// kept back and shown only when one of them fails.
void write_breadth_signals(const std::string& root) {
    if (::setenv("OSTREL_DRIVE", root.c_str(), 1) != 0) throw std::runtime_error("cannot name the drive " + root);
    StdoutToScratch quiet;
    int code = 0;
    try {
        if (fund_db.Open() != 0) {
            code = 1;
        } else {
            for (int32_t kind : {BLOCK_T76, BLOCK_T17, BLOCK_T87}) {
                reset_block_settings(kind);
                block_settings.HistoryDays = -1;
                RunResult result;
                run_block(result);
            }
            fund_db.Close();
        }
    } catch (const ProgramExit& stop) {
        code = stop.code;
    }
    const std::string printed = quiet.Release();
    if (code != 0) {
        std::fputs(printed.c_str(), stderr);
        throw std::runtime_error("the breadth blocks could not write their signal files");
    }
}

void write_families(const std::string& root, int32_t date) {
    auto family = [&](const char* folder, const char* name, const char* description, std::vector<std::string> members) {
        testdb::FamilyFile f;
        f.name = name;
        f.description = description;
        f.members = std::move(members);
        f.date = date;
        testdb::write_file(root + "/qm/" + folder + "/" + name + ".fam", f.Bytes());
    };
    family("qmdef", "GROWTH", "Growth funds", symbols(growth));
    family("qmdesk/sqmdef", "SELECTS", "Select sector portfolios", symbols(sector));
    family("qmdef", "INDEXES", "Broad market index funds", {"VFINX", "VTSMX", "VGTSX", "VEIEX", "VGSIX", "VEXMX", "NAESX"});
    family("qmdef", "BONDS", "Bond funds", {"VBMFX", "VFIIX", "VWEHX", "VIPSX", "VBISX", "VBIIX", "VBLTX"});
    family("qmdef", "TECH", "Technology sectors", {"FSELX", "FSCSX", "FSTCX", "FBSOX"});
    family("userdef", "TECH", "My technology funds", {"FSELX", "FSCSX", "FBSOX"});
    family("userdef", "MYPICKS", "My picks", {"FSELX", "FBIOX", "VFINX", "VWELX", "FMAGX", "FDRXX"});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_db DRIVE_ROOT\n");
        return 2;
    }
    try {
        const std::string root = argv[1];
        const Calendar cal = sample_calendar();
        Lcg rng{19880104};
        const std::vector<double> market = market_returns(rng, cal);

        std::vector<testdb::Table> tables;
        std::vector<std::vector<double>> growth_values, other_values;
        tables.push_back(fund_table("qmf61.dat", growth, cal, market, rng, growth_values));
        tables.push_back(fund_table("qmf62.dat", sector, cal, market, rng, other_values));
        tables.push_back(fund_table("qmf63.dat", broad, cal, market, rng, other_values));

        testdb::Table cash;
        cash.file_name = "qms61.dat";
        cash.dates = cal.dates;
        cash.funds.push_back(money_market("FDRXX", "Cash Reserves", cal, 0.0));
        cash.funds.push_back(money_market("VMFXX", "Federal Money Market", cal, 0.1));
        tables.push_back(cash);

        testdb::Table markets;
        markets.file_name = "qmi61.dat";
        markets.dates = cal.dates;
        std::vector<double> index;
        markets.funds = market_series(cal, market, rng, index);
        tables.push_back(markets);

        for (const testdb::Table& t : tables) testdb::write_file(root + "/qm/" + t.file_name, t.Bytes());
        write_series_files(root, cal, growth_values, index);
        write_families(root, cal.dates.back());
        write_breadth_signals(root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sample_db: %s\n", e.what());
        return 1;
    }
    return 0;
}
