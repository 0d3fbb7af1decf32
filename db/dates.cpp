/*
 * Converts between month/day/year, Julian day numbers and date serials (the Julian day less
 * JULIAN_OFFSET), reads "m?d?y" text into a serial held inside the program's date range, and
 * writes serials as text. Parsing and formatting both go through the 64-bit helpers, so a serial
 * outside the range still converts.
 */
#include "db/dates.h"

#include <cctype>
#include <cstdio>

// The conversions work in 64 bits, so that no value overflows; for the dates
// of the range every step gives what 32-bit steps give.

namespace {

int64_t julian_day64(int64_t m, int64_t d, int64_t y) {
    int64_t mm, yy;
    // The year is counted from March, so January and February belong to the year before and the
    // leap day falls last; m=1, y=2000 gives mm=10, yy=1999.
    if (m > 2) {
        mm = m - 3;
        yy = y;
    } else {
        mm = m + 9;
        yy = y - 1;
    }
    int64_t c = yy / 100;
    int64_t ya = yy - 100 * c;
    return (146097 * c) / 4 + (1461 * ya) / 4 + (153 * mm + 2) / 5 + d + 1721119;
}

void julian_to_date64(int64_t j, int32_t& month, int32_t& day, int32_t& year) {
    int64_t t = 4 * j - 6884477;
    int64_t c = t / 146097;
    t = t - 146097 * c;
    int64_t d1 = t / 4;
    int64_t ya = (4 * d1 + 3) / 1461;
    t = 4 * d1 + 3 - 1461 * ya;
    int64_t d2 = (t + 4) / 4;
    int64_t mm = (5 * d2 - 3) / 153;
    day = static_cast<int32_t>((5 * d2 - 3 - 153 * mm + 5) / 5);
    int64_t y = 100 * c + ya;
    // mm of 10 and 11 are January and February, which move back to the following calendar year.
    if (mm < 10) {
        month = static_cast<int32_t>(mm + 3);
    } else {
        month = static_cast<int32_t>(mm - 9);
        y = y + 1;
    }
    year = static_cast<int32_t>(y);  // |y| stays below 6 million for any 32-bit j
}

int32_t clamp32(int64_t v) {
    // Saturates rather than wrapping, so a far-off date gives an end of the int32 range.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

int32_t julian_day(int32_t m, int32_t d, int32_t y) { return clamp32(julian_day64(m, d, y)); }

void julian_to_date(int32_t j, int32_t& month, int32_t& day, int32_t& year) { julian_to_date64(j, month, day, year); }

int32_t day_of_week(int32_t j) { return static_cast<int32_t>((static_cast<int64_t>(j) + 1) % 7); }

namespace {

// Reads a decimal number at p (0 when there is none) and leaves p past its digits.
int32_t read_number(const char*& p) {
    int64_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        // Digits past about nine stop adding to n, so it cannot overflow, but they are still
        // skipped.
        if (n < 100000000) n = n * 10 + (*p - '0');
        ++p;
    }
    return static_cast<int32_t>(n);
}

}  // namespace

bool parse_date_in_range(const char* text, int32_t& serial) {
    const char* p = text;
    int32_t month = read_number(p);
    // Skips exactly one separator, never past the terminator, so a missing part reads as 0.
    if (*p) ++p;
    int32_t day = read_number(p);
    if (*p) ++p;
    int32_t year = read_number(p);
    // Two-digit years 0..41 mean 2000..2041 and 42..99 mean 1942..1999, so "1/5/41" is 2041 and a
    // missing year is 2000.
    if (year < 100) year += year < 42 ? 2000 : 1900;
    int64_t s = julian_day64(month, day, year) - JULIAN_OFFSET;
    if (s < FIRST_DATE_SERIAL) {
        serial = FIRST_DATE_SERIAL;
        return false;
    }
    if (s > LAST_DATE_SERIAL) {
        serial = LAST_DATE_SERIAL;
        return false;
    }
    serial = static_cast<int32_t>(s);
    return true;
}

int32_t parse_date(const char* text) {
    int32_t serial;
    // The result is ignored: an out-of-range date still leaves the nearer end in serial.
    parse_date_in_range(text, serial);
    return serial;
}

char* format_date(int32_t serial, char* buffer) {
    int32_t m, d, y;
    julian_to_date64(static_cast<int64_t>(serial) + JULIAN_OFFSET, m, d, y);
    std::snprintf(buffer, 32, "%02d/%02d/%04d", m, d, y);
    return buffer;
}

char* format_date_short(int32_t serial, char* buffer) {
    int32_t m, d, y;
    julian_to_date64(static_cast<int64_t>(serial) + JULIAN_OFFSET, m, d, y);
    // 1999 prints as 99 and 2005 as 05; a year before 1900 gives a negative number.
    std::snprintf(buffer, 32, "%02d/%02d/%02d", m, d, y < 2000 ? y - 1900 : y - 2000);
    return buffer;
}

std::string format_date(int32_t serial) {
    char buf[32];
    // The std::string is built from buf before buf goes out of scope.
    return format_date(serial, buf);
}

std::string format_date_short(int32_t serial) {
    char buf[32];
    return format_date_short(serial, buf);
}
