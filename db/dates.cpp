#include "db/dates.h"

#include <cctype>
#include <cstdio>

int32_t julian_day(int32_t m, int32_t d, int32_t y) {
    int32_t mm, yy;
    if (m > 2) {
        mm = m - 3;
        yy = y;
    } else {
        mm = m + 9;
        yy = y - 1;
    }
    int32_t c = yy / 100;
    int32_t ya = yy - 100 * c;
    return (146097 * c) / 4 + (1461 * ya) / 4 + (153 * mm + 2) / 5 + d + 1721119;
}

void julian_to_date(int32_t j, int32_t& month, int32_t& day, int32_t& year) {
    int32_t t = 4 * j - 6884477;
    int32_t c = t / 146097;
    t = t - 146097 * c;
    int32_t d1 = t / 4;
    int32_t ya = (4 * d1 + 3) / 1461;
    t = 4 * d1 + 3 - 1461 * ya;
    int32_t d2 = (t + 4) / 4;
    int32_t mm = (5 * d2 - 3) / 153;
    day = (5 * d2 - 3 - 153 * mm + 5) / 5;
    year = 100 * c + ya;
    if (mm < 10) {
        month = mm + 3;
    } else {
        month = mm - 9;
        year = year + 1;
    }
}

int32_t day_of_week(int32_t j) { return (j + 1) % 7; }

namespace {

// Reads a decimal number at p (0 when there is none) and leaves p past its digits.
int32_t read_number(const char*& p) {
    int64_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (n < 100000000) n = n * 10 + (*p - '0');
        ++p;
    }
    return static_cast<int32_t>(n);
}

}  // namespace

int32_t parse_date(const char* text) {
    const char* p = text;
    int32_t month = read_number(p);
    if (*p) ++p;
    int32_t day = read_number(p);
    if (*p) ++p;
    int32_t year = read_number(p);
    if (year < 100) year += year < 42 ? 2000 : 1900;
    return julian_day(month, day, year) - JULIAN_OFFSET;
}

char* format_date(int32_t serial, char* buffer) {
    int32_t m, d, y;
    julian_to_date(serial + JULIAN_OFFSET, m, d, y);
    std::snprintf(buffer, 32, "%02d/%02d/%04d", m, d, y);
    return buffer;
}

char* format_date_short(int32_t serial, char* buffer) {
    int32_t m, d, y;
    julian_to_date(serial + JULIAN_OFFSET, m, d, y);
    std::snprintf(buffer, 32, "%02d/%02d/%02d", m, d, y < 2000 ? y - 1900 : y - 2000);
    return buffer;
}

std::string format_date(int32_t serial) {
    char buf[32];
    return format_date(serial, buf);
}

std::string format_date_short(int32_t serial) {
    char buf[32];
    return format_date_short(serial, buf);
}
