/*
 * Checks the date conversions: parsing of month, day and year text with "/", "." or "-" between
 * the parts, the serial day (julian_day less JULIAN_OFFSET, with 12/30/1899 as 0), both formats,
 * the weekday, the round trip through julian_to_date, and clamping of text outside the calendar.
 * Two-digit years up to 41 read as 20xx and from 42 on as 19xx, as the first cases show.
 */
#include <gtest/gtest.h>

#include "db/dates.h"

namespace {

// Expected serials are built through julian_day, so cases compare against the calendar rather than
// hand-counted numbers.
int32_t serial(int m, int d, int y) { return julian_day(m, d, y) - JULIAN_OFFSET; }

TEST(Dates, ParsesTwoAndFourDigitYears) {
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"12/31/05", serial(12, 31, 2005)}, {"1/2/41", serial(1, 2, 2041)},   {"1/2/42", serial(1, 2, 1942)},
        {"1/2/1995", serial(1, 2, 1995)},   {"1.2.1995", serial(1, 2, 1995)}, {"1-2-1995", serial(1, 2, 1995)},
        {"03/15/0100", serial(3, 15, 100)}, {"9/1/88", 32387},               {"12/30/1899", 0},
        {"12/31/1899", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_date(c.text), c.expected) << c.text;
}

TEST(Dates, ShortTextsReadNoFurtherThanTheirEnd) {
    // Missing parts read as zero and a missing year as 2000, so "12" is day 0 of December 2000 and
    // the empty text is month 0, day 0.
    EXPECT_EQ(parse_date("12/31"), serial(12, 31, 2000));
    EXPECT_EQ(parse_date("12"), serial(12, 0, 2000));
    EXPECT_EQ(parse_date(""), serial(0, 0, 2000));
}

TEST(Dates, CalendarIsGregorianThroughout) {
    // 15 October 1582 is five days after 10 October, so no days are dropped at the 1582 calendar
    // change.
    EXPECT_EQ(julian_day(10, 15, 1582) - julian_day(10, 10, 1582), 5);
}

TEST(Dates, Formats) {
    EXPECT_EQ(format_date(32387), "09/01/1988");
    EXPECT_EQ(format_date_short(32387), "09/01/88");
    EXPECT_EQ(format_date_short(serial(1, 1, 2000)), "01/01/00");
    // Years past 2099 print with three digits in the short form, as 2105 gives "105".
    EXPECT_EQ(format_date_short(serial(1, 1, 2105)), "01/01/105");
}

TEST(Dates, WeekdayOfFirstSeptember1988IsThursday) {
    // day_of_week counts from Sunday as 0, so Thursday is 4.
    EXPECT_EQ(day_of_week(julian_day(9, 1, 1988)), 4);
}

TEST(Dates, JulianToDateUndoesJulianDay) {
    // Walks every day from 1/1/1 to 12/31/9999; ASSERT stops at the first mismatch instead of
    // reporting millions.
    for (int32_t j = julian_day(1, 1, 1); j <= julian_day(12, 31, 9999); ++j) {
        int32_t m, d, y;
        julian_to_date(j, m, d, y);
        ASSERT_EQ(julian_day(m, d, y), j);
        ASSERT_GE(m, 1);
        ASSERT_LE(m, 12);
    }
}

TEST(Dates, TextOutsideTheRangeIsToldAndClamped) {
    struct Case {
        const char* text;
        bool in_range;
        int32_t serial;
    } cases[] = {
        {"1/1/0001", true, serial(1, 1, 2001)},  // a two-digit year
        {"12/31/9999", true, LAST_DATE_SERIAL},
        {"1/1/10000", false, LAST_DATE_SERIAL},
        {"1/1/999999999", false, LAST_DATE_SERIAL},
        {"99999999/1/1", false, LAST_DATE_SERIAL},
        {"1/99999999999/2020", false, LAST_DATE_SERIAL},
        {"1/0/0100", true, serial(12, 31, 99)},      // day 0: the day before, still in range
    };
    for (const Case& c : cases) {
        int32_t s = 0;
        // parse_date_in_range tells whether the text was inside the calendar and stores the
        // clamped serial either way; parse_date must give the same serial.
        EXPECT_EQ(parse_date_in_range(c.text, s), c.in_range) << c.text;
        EXPECT_EQ(s, c.serial) << c.text;
        EXPECT_EQ(parse_date(c.text), c.serial) << c.text;
    }
}

TEST(Dates, ConversionsOfExtremeValuesDoNotOverflow) {
    // Any 32-bit value converts (the sanitizer build traps an overflow); the
    // results outside the range are of no use, but defined.
    for (int32_t v : {INT32_MIN, INT32_MIN + 1, -1, 0, INT32_MAX - 1, INT32_MAX}) {
        int32_t m, d, y;
        julian_to_date(v, m, d, y);
        EXPECT_FALSE(format_date(v).empty());
        EXPECT_FALSE(format_date_short(v).empty());
        // Only a lower bound of -6 is required, so a negative input may give a negative weekday.
        EXPECT_GE(day_of_week(v), -6);
        julian_day(v, v, v);
    }
    EXPECT_EQ(julian_day(1, 1, INT32_MAX), INT32_MAX);  // beyond 32 bits: the nearer limit
    EXPECT_EQ(format_date(LAST_DATE_SERIAL), "12/31/9999");
    EXPECT_EQ(format_date(FIRST_DATE_SERIAL), "01/01/0001");
}

}  // namespace
