// Date serials (days since 30 December 1899) and their conversions.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t JULIAN_OFFSET = 2415019;  // Julian day number of date serial 0

// The dates the program handles: 01/01/0001 to 12/31/9999.  Dates read from
// text or from table files outside this range are refused where they are
// read; the conversions below stay defined for any value.
constexpr int32_t FIRST_DATE_SERIAL = -693593;
constexpr int32_t LAST_DATE_SERIAL = 2958465;
inline bool date_serial_in_range(int64_t serial) {
    return serial >= FIRST_DATE_SERIAL && serial <= LAST_DATE_SERIAL;
}

int32_t julian_day(int32_t month, int32_t day, int32_t year);
void julian_to_date(int32_t julian, int32_t& month, int32_t& day, int32_t& year);
int32_t day_of_week(int32_t julian);  // 0 Sunday .. 6 Saturday

// Month, day and year separated by single characters of any kind; reads no
// further than the text's end (a missing part counts as 0).  A date outside
// the range above gives the nearer end of the range.
int32_t parse_date(const char* text);
inline int32_t parse_date(const std::string& text) { return parse_date(text.c_str()); }

// The same, telling whether the date lies inside the range.
bool parse_date_in_range(const char* text, int32_t& serial);

// "mm/dd/yyyy" and "mm/dd/yy" (the year less 1900 before 2000, less 2000 from then on).
std::string format_date(int32_t serial);
std::string format_date_short(int32_t serial);
// Buffer forms for callers that keep the classic signature (at least 32 bytes).
char* format_date(int32_t serial, char* buffer);
char* format_date_short(int32_t serial, char* buffer);
