/*
 * Builds test databases from a line-based text description. Builder splits each line into tokens
 * and keeps a current calendar and a list of tables, and the price, delta and distribution lines
 * act on the last fund of the last table. It writes literal files and folders under the drive as
 * it reads them. Once the text is done, finish serializes each table through Table::Bytes into a
 * fixed-size header followed by one fixed-size record per fund, written under qm. Lines the
 * builder does not know go to series_directive and family_directive, and a line that none of them
 * accepts throws.
 */
#include "tests/support/testdb.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "db/dates.h"
#include "tests/support/testdb_extra.h"
#include "tests/support/bytes.h"

namespace testdb {

namespace {

// These sizes fix the file layout, and Bytes writes at most kMaxDays days and kMaxDists
// distributions per fund.
constexpr size_t kHeaderSize = 11096;
constexpr size_t kRecordSize = 33279;
constexpr size_t kMaxDays = 10080;
constexpr size_t kMaxDists = 1440;

}  // namespace

void Fund::SetPrices(const std::vector<double>& prices, size_t days) {
    // Prices are stored as integer units of 1/(100·10^exp), so with exp 0 a price of 10.50 becomes
    // 1050 units.
    double unit = 100.0 * std::pow(10.0, exp);
    std::vector<int64_t> units;
    for (size_t i = 0; i < days; ++i) {
        // Days past the end of prices repeat its last value, and an empty list gives zero on every
        // day.
        double p = prices.empty() ? 0.0 : prices[i < prices.size() ? i : prices.size() - 1];
        units.push_back(std::llround(p * unit));
    }
    first_price = units.empty() ? 0 : static_cast<int32_t>(units[0]);
    deltas.assign(days, 0);
    // Day 0 is kept in first_price, and each later day stores the change from the day before:
    // 10.50 then 10.75 gives a delta of 25. A change outside the 16-bit range throws.
    for (size_t i = 1; i < days; ++i) {
        int64_t d = units[i] - units[i - 1];
        if (d < INT16_MIN || d > INT16_MAX)
            throw std::runtime_error("fund " + symbol + ": price change on day " + std::to_string(i) +
                                     " does not fit in a 16-bit delta");
        deltas[i] = static_cast<int16_t>(d);
    }
}

std::vector<unsigned char> Table::Bytes() const {
    std::vector<unsigned char> bytes(kHeaderSize + funds.size() * kRecordSize, 0);
    // Dates past kMaxDays are left out of the header.
    size_t n = dates.size() < kMaxDays ? dates.size() : kMaxDays;
    // Each optional field, when set, replaces the value derived from the dates or funds, so a test
    // can write a header that disagrees with the data.
    put<int32_t>(bytes, 0, first_date.value_or(n ? dates[0] : 0));
    put<int16_t>(bytes, 8, days.value_or(static_cast<int16_t>(n)));
    put<int16_t>(bytes, 10, max_days.value_or(static_cast<int16_t>(kMaxDays)));
    // Each gap byte holds the difference between consecutive dates as a signed byte, such as 3
    // from a Friday to the next Monday; day 0 keeps a zero byte.
    for (size_t j = 1; j < n; ++j) bytes[12 + j] = static_cast<unsigned char>(static_cast<int8_t>(dates[j] - dates[j - 1]));
    // The override replaces one gap byte after all the gaps have been written.
    if (gap_override_day) bytes[12 + static_cast<size_t>(*gap_override_day)] = static_cast<unsigned char>(gap_override_value);
    put<int16_t>(bytes, 10092, record_count.value_or(static_cast<int16_t>(funds.size())));
    size_t dividends = 0;
    for (const Fund& f : funds) dividends += f.dists.size();
    put<int16_t>(bytes, 10094, dividend_count.value_or(static_cast<int16_t>(dividends)));
    put<int32_t>(bytes, 10104, last_date.value_or(n ? dates[n - 1] : 0));

    for (size_t k = 0; k < funds.size(); ++k) {
        const Fund& f = funds[k];
        size_t base = kHeaderSize + k * kRecordSize;
        put_text(bytes, base + 0, 5, f.symbol, ' ');
        put_text(bytes, base + 5, 40, f.name, ' ');
        put<int32_t>(bytes, base + 45, f.first_price);
        // Replaying the deltas from day 1 gives the last day's units, which are used unless
        // last_price is set.
        int64_t units = f.first_price;
        for (size_t i = 1; i < f.deltas.size() && i < kMaxDays; ++i) {
            units += f.deltas[i];
            put<int16_t>(bytes, base + 53 + 2 * i, f.deltas[i]);
        }
        put<int32_t>(bytes, base + 49, f.last_price.value_or(static_cast<int32_t>(units)));
        // More than kMaxDists distributions throw.
        if (f.dists.size() > kMaxDists) throw std::runtime_error("fund " + f.symbol + ": too many distributions");
        for (size_t d = 0; d < f.dists.size(); ++d) {
            put<float>(bytes, base + 20213 + 4 * d, f.dists[d].amount);
            put<int32_t>(bytes, base + 25973 + 4 * d, f.dists[d].date);
            bytes[base + 31733 + d] = static_cast<unsigned char>(f.dists[d].kind);
        }
        put_text(bytes, base + 33173, 8, f.code, '\0');
        put<int16_t>(bytes, base + 33201, f.exp);
        put<int32_t>(bytes, base + 33245, f.first_date);
        put<int32_t>(bytes, base + 33275, f.flag);
    }
    // The file is cut short only when truncate_to is below its full size.
    if (truncate_to && *truncate_to < bytes.size()) bytes.resize(*truncate_to);
    return bytes;
}

std::vector<int32_t> weekdays(int32_t start, size_t count) {
    std::vector<int32_t> out;
    for (int32_t d = start; out.size() < count; ++d) {
        // Only days whose day of week is neither 0 nor 6 are kept, until count of them are found.
        int32_t dow = day_of_week(d + JULIAN_OFFSET);
        if (dow != 0 && dow != 6) out.push_back(d);
    }
    return out;
}

// Each day moves the price by -0.30 to +0.32 before it is written, and prices below 2 are held at
// 2, so even the first value already includes one step.
std::string walk_prices(std::mt19937& rng, double start, int days) {
    std::string text;
    double p = start;
    for (int day = 0; day < days; ++day) {
        p += std::uniform_int_distribution<int>(-30, 32)(rng) / 100.0;
        if (p < 2) p = 2;
        char buf[32];
        std::snprintf(buf, sizeof buf, " %.2f", p);
        text += buf;
    }
    return text;
}

void write_file(const std::string& host_path, const std::string& bytes) {
    std::filesystem::path p(host_path);
    // Missing parent folders are made first, the file is replaced, and a failed write throws.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + host_path);
}

std::string read_file(const std::string& host_path) {
    // A file that cannot be opened reads as an empty string instead of throwing.
    std::ifstream in(host_path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& host_path, const std::vector<unsigned char>& bytes) {
    write_file(host_path, std::string(bytes.begin(), bytes.end()));
}

namespace {

// Splits a line into blank-separated tokens; "quoted text" is one token.
std::vector<std::string> tokens_of(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size() || line[i] == '#') break;
        std::string t;
        if (line[i] == '"') {
            // A quoted token runs to the next quote and may hold blanks or be empty; a quote that
            // is never closed throws.
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) throw std::runtime_error("unclosed quote: " + line);
            t = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t += line[i++];
        }
        out.push_back(t);
    }
    return out;
}

struct Builder {
    std::string drive;
    std::vector<int32_t> calendar;
    std::vector<Table> tables;

    Fund& fund() {
        // Every fund line acts on the last fund of the last table and throws if there is none.
        if (tables.empty() || tables.back().funds.empty()) throw std::runtime_error("no fund to add to");
        return tables.back().funds.back();
    }

    // Backslashes become slashes and leading slashes are dropped, so \qm\x.dat and qm/x.dat both
    // land at drive/qm/x.dat.
    std::string host(const std::string& logical) const {
        std::string p = logical;
        for (char& c : p)
            if (c == '\\') c = '/';
        while (!p.empty() && p[0] == '/') p.erase(0, 1);
        return drive + "/" + p;
    }

    static std::pair<std::string, std::string> key_value(const std::string& token) {
        size_t eq = token.find('=');
        if (eq == std::string::npos) throw std::runtime_error("expected key=value: " + token);
        return {token.substr(0, eq), token.substr(eq + 1)};
    }

    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal.
    static long number(const std::string& text) { return std::stol(text, nullptr, 0); }

    void table_line(const std::vector<std::string>& t) {
        if (t.size() < 2) throw std::runtime_error("table needs a file name");
        Table table;
        table.file_name = t[1];
        // The table copies the calendar as it stands at its table line, so later calendar lines do
        // not change it.
        table.dates = calendar;
        for (size_t i = 2; i < t.size(); ++i) {
            auto [k, v] = key_value(t[i]);
            if (k == "last") table.last_date = parse_date(v);
            else if (k == "age") table.last_date = (calendar.empty() ? 0 : calendar.back()) - static_cast<int32_t>(number(v));
            else if (k == "first") table.first_date = parse_date(v);
            else if (k == "last_serial") table.last_date = static_cast<int32_t>(number(v));
            else if (k == "first_serial") table.first_date = static_cast<int32_t>(number(v));
            else if (k == "days") table.days = static_cast<int16_t>(number(v));
            else if (k == "max_days") table.max_days = static_cast<int16_t>(number(v));
            else if (k == "records") table.record_count = static_cast<int16_t>(number(v));
            else if (k == "dividends") table.dividend_count = static_cast<int16_t>(number(v));
            else if (k == "truncate") table.truncate_to = static_cast<size_t>(number(v));
            else throw std::runtime_error("unknown table key " + k);
        }
        tables.push_back(table);
    }

    void fund_line(const std::vector<std::string>& t) {
        if (tables.empty()) throw std::runtime_error("fund before any table");
        if (t.size() < 2) throw std::runtime_error("fund needs a symbol");
        Fund f;
        f.symbol = t[1];
        f.name = t[1] + " Fund";
        // Deltas are sized to the current calendar, so delta lines can index them before any
        // prices line.
        f.deltas.assign(calendar.size(), 0);
        std::optional<int32_t> first;
        for (size_t i = 2; i < t.size(); ++i) {
            auto [k, v] = key_value(t[i]);
            if (k == "exp") f.exp = static_cast<int16_t>(number(v));
            else if (k == "name") f.name = v;
            else if (k == "code") f.code = v;
            else if (k == "flag") f.flag = static_cast<int32_t>(number(v));
            else if (k == "first_date") f.first_date = parse_date(v);
            else if (k == "first") first = static_cast<int32_t>(number(v));
            else if (k == "last") f.last_price = static_cast<int32_t>(number(v));
            else throw std::runtime_error("unknown fund key " + k);
        }
        // first= sets the first price in raw units, but a later prices or units line replaces it.
        if (first) f.first_price = *first;
        tables.back().funds.push_back(f);
    }

    // "10.5" or "10.5*20" (twenty days at 10.5).
    static void expand(const std::vector<std::string>& t, std::vector<double>& out) {
        // Token 0 is the command, so tokens 10.5*3 11 give 10.5, 10.5, 10.5, 11.
        for (size_t i = 1; i < t.size(); ++i) {
            size_t star = t[i].find('*');
            double value = std::stod(t[i].substr(0, star));
            long times = star == std::string::npos ? 1 : std::stol(t[i].substr(star + 1));
            for (long k = 0; k < times; ++k) out.push_back(value);
        }
    }

    void run(const std::string& text, const std::string& base_dir) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> t = tokens_of(line);
            if (t.empty()) continue;
            const std::string& cmd = t[0];
            if (cmd == "include") {
                // Included files resolve against the including file's folder and their own
                // includes against theirs, while the calendar and tables carry across all of them.
                std::string path = base_dir + "/" + t.at(1);
                std::ifstream f(path, std::ios::binary);
                if (!f) throw std::runtime_error("cannot read " + path);
                std::stringstream ss;
                ss << f.rdbuf();
                run(ss.str(), std::filesystem::path(path).parent_path().string());
            } else if (cmd == "calendar") {
                // The line makes count weekdays and then removes any dates listed after skip, so
                // the calendar may end up shorter than count.
                calendar = weekdays(parse_date(t.at(1)), static_cast<size_t>(number(t.at(2))));
                if (t.size() > 3 && t[3] == "skip") {
                    for (size_t i = 4; i < t.size(); ++i) {
                        int32_t d = parse_date(t[i]);
                        std::erase(calendar, d);
                    }
                }
            } else if (cmd == "dates") {
                calendar.clear();
                for (size_t i = 1; i < t.size(); ++i) calendar.push_back(parse_date(t[i]));
            } else if (cmd == "table") {
                table_line(t);
            } else if (cmd == "fund") {
                fund_line(t);
            } else if (cmd == "prices") {
                std::vector<double> prices;
                expand(t, prices);
                // The prices are spread over the current calendar's length.
                fund().SetPrices(prices, calendar.size());
            } else if (cmd == "units") {
                std::vector<double> units;
                expand(t, units);
                Fund& f = fund();
                // units takes raw unit values, and each delta is the difference from the previous
                // day.
                f.first_price = static_cast<int32_t>(units.empty() ? 0 : units[0]);
                f.deltas.assign(calendar.size(), 0);
                for (size_t i = 1; i < calendar.size(); ++i) {
                    double prev = units[std::min(i - 1, units.size() - 1)];
                    double cur = units[std::min(i, units.size() - 1)];
                    f.deltas[i] = static_cast<int16_t>(cur - prev);
                }
            } else if (cmd == "delta") {
                // This sets one day's change directly, and at throws for a day outside the fund's
                // deltas.
                fund().deltas.at(static_cast<size_t>(number(t.at(1)))) = static_cast<int16_t>(number(t.at(2)));
            } else if (cmd == "dist" || cmd == "dist_serial") {
                Distribution d;
                d.date = cmd == "dist" ? parse_date(t.at(1)) : static_cast<int32_t>(number(t.at(1)));
                d.amount = std::stof(t.at(2));
                // The kind is the character as written when it is one character long, or else a
                // number giving its character code.
                if (t.size() > 3) d.kind = t[3].size() == 1 ? t[3][0] : static_cast<char>(number(t[3]));
                fund().dists.push_back(d);
            } else if (cmd == "file" || cmd == "file-lf") {
                std::string content, body;
                // Body lines up to end are written as they are, with CRLF line endings for file
                // and LF for file-lf, whatever the description itself used.
                while (std::getline(in, body)) {
                    if (!body.empty() && body.back() == '\r') body.pop_back();
                    if (body == "end") break;
                    content += body + (cmd == "file" ? "\r\n" : "\n");
                }
                write_file(host(t.at(1)), content);
            } else if (cmd == "folder") {
                std::filesystem::create_directories(host(t.at(1)));
            } else {
                // Unknown lines go first to series_directive and then to family_directive, which
                // receive host for paths and the current calendar.
                DirectiveContext ctx{in, [this](const std::string& p) { return host(p); }, calendar};
                if (!series_directive(t, ctx) && !family_directive(t, ctx))
                    throw std::runtime_error("unknown description line: " + line);
            }
        }
    }

    void finish() {
        // Tables are written only here, after every line has run, so funds added late still reach
        // the file; qm is made even when there are no tables.
        std::filesystem::create_directories(drive + "/qm");
        for (const Table& table : tables) write_file(host("qm/" + table.file_name), table.Bytes());
    }
};

}  // namespace

void build_from_text(const std::string& text, const std::string& base_dir, const std::string& drive_root) {
    Builder b;
    b.drive = drive_root;
    // All lines run before finish, so the tables are complete when written.
    b.run(text, base_dir);
    b.finish();
}

void build_from_description(const std::string& description_path, const std::string& drive_root) {
    std::ifstream f(description_path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + description_path);
    std::stringstream ss;
    ss << f.rdbuf();
    // Includes in the description resolve from the description file's folder.
    build_from_text(ss.str(), std::filesystem::path(description_path).parent_path().string(), drive_root);
}

}  // namespace testdb
