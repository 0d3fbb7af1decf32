/*
 * Reads and writes .qdl text price files under the database root: a name line, a description line,
 * then one date, price and distribution line per day. ReadQdlFile parses each data line with
 * parse_qdl_line and fills the database's record, raw and adjusted over the calendar in dates,
 * carrying prices across market days the file skips. It then folds the cash distributions back
 * from the last day with cash_factor. write_qdl_file emits the same layout from a value vector,
 * with 0 in every distribution field.
 */
#include "db/qdl_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "db/dates.h"
#include "db/fund_database.h"
#include "db/price_math.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/platform.h"
#include "values/expr.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A decimal number after optional white space, read as far as it forms one
// (sign, digits, point, digits, exponent); 0 when there is none.
float read_decimal(const char* p) {
    while (is_blank(*p)) ++p;
    // start keeps the sign, so the copied text below parses as a signed number.
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == '.') {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    // A lone sign or a lone point is no number: "-" and "." give 0, while ".5" is read.
    if (p == digits || (p == digits + 1 && *digits == '.')) return 0.0f;
    // The exponent counts only when digits follow it, so "3e" and "3e+" read as 3.
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (std::isdigit(static_cast<unsigned char>(*e))) {
            while (std::isdigit(static_cast<unsigned char>(*e))) ++e;
            p = e;
        }
    }
    // Only the scanned span goes to strtod, so nothing after the number is taken in.
    std::string text(start, p);
    return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

}  // namespace

// Price and distribution are zeroed first, so a line that fails leaves them 0. For a line such as
// "<date>",12.5,0.25 the date is parsed from the first digit, the price is read after the first
// comma and the distribution after the second.
int parse_qdl_line(const char* line, int32_t& date, float& price, float& distribution) {
    price = 0.0f;
    distribution = 0.0f;
    const char* first_digit = line;
    while (*first_digit && !std::isdigit(static_cast<unsigned char>(*first_digit))) ++first_digit;
    if (!*first_digit) {
        date = 0;
        return 1;
    }
    if (!parse_date_in_range(first_digit, date)) return 1;
    const char* comma = std::strchr(first_digit, ',');
    if (!comma) return 1;
    price = read_decimal(comma + 1);
    comma = std::strchr(comma + 1, ',');
    if (!comma) return 1;
    distribution = read_decimal(comma + 1);
    return 0;
}

int FundDatabase::ReadQdlFile(const std::string& name) {
    if (name == "PRN") return 1;  // a device name of the platform, never a file
    plat::TextFile file(plat::open_text_read(std::string(DATABASE_ROOT) + "\\" + name + ".qdl"));
    if (!file) return 1;

    // Closes the file before the banner and the message, and gives the 1 that the caller returns.
    auto fail = [&](const char* format) {
        file.reset();
        print_error_banner();
        std::printf(format, name.c_str());
        return 1;
    };

    std::string line;
    auto next_line = [&] { return plat::text_getline(file.get(), line, plat::TEXT_LINE_PIECE); };
    // The first line, the name as write_qdl_file writes it, is passed over; the second is the
    // description.
    if (!next_line() || !next_line()) return fail("Unexpected end of file from %s.qdl\n");
    // The description ends at the line end or at a NUL byte.
    const char* text = line.c_str();
    size_t n = 0;
    while (n < sizeof record.name && text[n]) {
        record.name[n] = text[n];
        ++n;
    }
    // The field is padded with spaces to its full width and not terminated.
    for (; n < sizeof record.name; ++n) record.name[n] = ' ';

    const int32_t days = header.days;
    const int32_t last = days - 1;
    int32_t date;
    float price, dist;
    if (!next_line() || parse_qdl_line(line.c_str(), date, price, dist) != 0)
        return fail("File %s.qdl does not have proper data fields.\n");
    if (date < dates[0]) return fail("Bad first date in file %s.qdl\n");
    // Every market day before the first line's date takes that line's price, so the series is flat
    // up to it.
    int32_t i = 0;
    while (i < days && dates[i] < date) raw[i++] = price;
    if (i >= days || dates[i] != date) return fail("First day is not a market day in file %s.qdl\n");
    raw[i] = price;
    record.first_date = date;
    int32_t count = 0;
    if (dist != 0.0f) {
        record.dist_amount[count] = dist;
        record.dist_date[count] = date;
        ++count;
    }

    while (next_line()) {
        if (parse_qdl_line(line.c_str(), date, price, dist) != 0) return fail("File %s.qdl does not have proper data fields.\n");
        // Dates may repeat the current market day but never go back before it.
        if (date < dates[i]) return fail("Date out of order in file %s.qdl\n");
        // A line after the calendar's end lands on the last market day and
        // ends the reading; its distribution is dropped.
        bool beyond = i == last && date > dates[i];
        // Market days the file skips repeat the price before them: with lines for days 5 and 8,
        // days 6 and 7 get day 5's price.
        while (!beyond && date > dates[i + 1]) {
            raw[i + 1] = raw[i];
            ++i;
            beyond = i == last;
        }
        if (beyond) {
            raw[last] = price;
            break;
        }
        // A date between two market days, or one equal to the current day, puts its price on the
        // market day at or before it.
        if (date == dates[i + 1]) ++i;
        raw[i] = price;
        if (dist != 0.0f) {
            record.dist_amount[count] = dist;
            // The entry is dated on the market day it was placed on, not on the line's own date.
            record.dist_date[count] = dates[i];
            ++count;
            // Failing at MAX_DISTRIBUTIONS keeps a slot free for the ending 0.
            if (count >= MAX_DISTRIBUTIONS) return fail("Too many distributions in file %s.qdl\n");
        }
    }
    file.reset();
    record.dist_amount[count] = 0.0f;  // the list ends at the first 0
    // Days after the last line read keep its price.
    for (int32_t k = i + 1; k < days; ++k) raw[k] = raw[i];

    // Cash distributions reinvested, from the last day back.
    float factor = 1.0f;
    int32_t next = count - 1;
    // A distribution on day k scales only days before k; k stops at 1, so entries dated on day 0
    // change nothing.
    for (int32_t k = last; k >= 1; --k) {
        float sum = 0.0f;
        while (next >= 0 && record.dist_date[next] > dates[k]) --next;
        while (next >= 0 && record.dist_date[next] == dates[k]) sum += record.dist_amount[next--];
        if (sum != 0.0f) factor = cash_factor(factor, raw[k], sum);
        // Example: raw 10 on day k with cash 1 makes the factor 10/11, so adjusted[k-1] = raw[k-1]
        // x 10/11.
        adjusted[k - 1] = raw[k - 1] * factor;
    }
    adjusted[last] = raw[last];
    return 0;
}

void write_qdl_file(const EXPR& vector, const std::string& name, const char* description) {
    std::string path = std::string(DATABASE_ROOT) + "\\" + name + ".qdl";
    std::string text;
    if (description) {
        text = description;
        // The description must stay on its one line and hold no comma, which separates the fields
        // of the data lines.
        for (char& c : text) {
            if (c == '\n') c = ' ';
            else if (c == ',') c = ';';
        }
    } else {
        text = format_dated_description();
    }
    auto lines = [&](plat::AtomicFile& out) {
        out.printf("%s\n%s\n", name.c_str(), text.c_str());
        int32_t end = fund_db.ndays;
        // Output stops at the calendar's end or the vector's end, whichever comes first, and
        // starts at day 0 when first_day is negative.
        if (end > static_cast<int32_t>(vector.values.size())) end = static_cast<int32_t>(vector.values.size());
        for (int32_t i = vector.first_day < 0 ? 0 : vector.first_day; i < end; ++i)
            out.printf("\"%s\",%.7g,0\n", format_date(fund_db.dates[i]).c_str(), static_cast<double>(vector.values[i]));
    };
    std::string error;
    // The whole file is written through AtomicFile; a failure ends the program.
    if (!plat::write_whole_file(path, plat::AtomicFile::Text, lines, error))
        fatal_error("Cannot open %s, %s\n", path.c_str(), error.c_str());
    std::printf("%s created\n", path.c_str());
}
