/*
 * Tests for opening the fund database and for its symbol and calendar lookups. Each test describes
 * a small drive in text (calendar, table, fund, folder and file lines), has testdb::TestDrive
 * build it, and opens the global fund_db with standard output captured. It then checks the day
 * count, the date table, the symbol numbering, the header counts and the printed warnings or
 * errors. Because fund_db is global, every test builds its own drive before calling Open, and the
 * calendar fixture reopens the database in SetUp.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "db/dates.h"
#include "db/fund_database.h"
#include "tests/support/capture.h"
#include "tests/support/test_drive.h"

namespace {

// Runs fund_db.Open() with its standard output captured.
int open_captured(std::string& out) {
    // The capture has to exist before Open runs, so that every warning Open prints ends up in out
    // and not in the test log.
    testdb::StdoutCapture capture;
    int rc = fund_db.Open();
    out = capture.Text();
    return rc;
}

// Ten market days from Monday 01/04/2016 run through Friday 01/15/2016, because the weekend of the
// 9th and 10th is skipped.
const char* kCalendar = "calendar 01/04/2016 10\n";

TEST(FundDatabaseOpen, OneFileAloneGivesCalendarAndSymbols) {
    testdb::TestDrive drive;
    drive.Build(std::string(kCalendar) + "table qms62.dat\nfund AB\nfund CDEFG\n");
    std::string out;
    ASSERT_EQ(open_captured(out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(fund_db.ndays, 10);
    EXPECT_EQ(fund_db.header.days, 10);
    EXPECT_EQ(fund_db.dates[0], parse_date("01/04/2016"));
    EXPECT_EQ(fund_db.dates[9], parse_date("01/15/2016"));
    // The date table holds one entry past the last market day, and that entry is the next calendar
    // day (Saturday the 16th), not the next weekday.
    EXPECT_EQ(fund_db.dates[10], parse_date("01/16/2016"));
    EXPECT_EQ(fund_db.end_date, parse_date("01/15/2016"));
    ASSERT_EQ(fund_db.symbol_count(), 2);
    EXPECT_EQ(fund_db.SymbolText(0), "AB");
    EXPECT_EQ(fund_db.SymbolText(1), "CDEFG");
    EXPECT_EQ(fund_db.header.record_count, 2);
    // Friday the 8th and the 15th are week ends.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(fund_db.week_end[i], (i == 4 || i == 9) ? 3 : 1) << i;
}

// When two tables end on the same last date, the one that comes first in file order supplies the
// calendar.
TEST(FundDatabaseOpen, EqualLastDatesTakeTheFirstFileInOrder) {
    testdb::TestDrive drive;
    drive.Build(
        "calendar 01/04/2016 10\n"
        "table qmi61.dat first=01/01/2016\nfund III\n"
        "table qmf62.dat\nfund FFF\n");
    std::string out;
    ASSERT_EQ(open_captured(out), 0);
    // qmf62.dat comes before qmi61.dat: its calendar start is the one used.
    EXPECT_EQ(fund_db.dates[0], parse_date("01/04/2016"));
    // Symbols are numbered across files in that same file order, so FFF from qmf62.dat comes
    // before III from qmi61.dat.
    EXPECT_EQ(fund_db.SymbolText(0), "FFF");
    EXPECT_EQ(fund_db.SymbolText(1), "III");
    EXPECT_EQ(fund_db.header.record_count, 2);
}

// An age of exactly 10 days only warns and the file is kept, while 11 days is more than 10, so
// that file and its fund are dropped.
TEST(FundDatabaseOpen, OlderFilesWarnAndPastTenDaysAreLeftOut) {
    testdb::TestDrive drive;
    drive.Build(
        "calendar 01/04/2016 10\n"
        "table qmf61.dat age=10\nfund OLD10\n"
        "table qmf62.dat age=11\nfund OLD11\n"
        "table qmf63.dat age=3\nfund OLD3\n"
        "table qms61.dat\nfund NEW\nfund NEW2\n");
    std::string out;
    ASSERT_EQ(open_captured(out), 0);
    EXPECT_EQ(out,
              "db file qmf61.dat is 10 days older than the most recent db.\n"
              "db file qmf62.dat is more than 10 days older than the most recent db -- not used.\n"
              "db file qmf63.dat is 3 days older than the most recent db.\n");
    // The four symbols are OLD10, OLD3, NEW and NEW2, because OLD11's file is skipped, so NEW
    // moves up to index 2.
    ASSERT_EQ(fund_db.symbol_count(), 4);
    EXPECT_EQ(fund_db.SymbolText(0), "OLD10");
    EXPECT_EQ(fund_db.SymbolText(1), "OLD3");
    EXPECT_EQ(fund_db.SymbolText(2), "NEW");
    // The newest file's own count is not counted twice.
    EXPECT_EQ(fund_db.header.record_count, 4);
}

// Every failure makes Open return 1 and print a line of asterisks, then the message. Date-table
// problems name the file with its backslash path, while a file holding fewer fund records than its
// header count (qmf63.dat claims 3 and holds 2) names only the database file.
TEST(FundDatabaseOpen, Failures) {
    struct Case {
        const char* name;
        const char* description;
        const char* message;
    } cases[] = {
        {"no files", "calendar 01/04/2016 10\nfolder qm\n", "\n***********************\nNo database files were found\n"},
        // A folder named like a table file is no table file: it is passed over as an absent one.
        {"folders in place of the files", "calendar 01/04/2016 10\nfolder qm/qmf61.dat\nfolder qm/qms62.dat\n",
         "\n***********************\nNo database files were found\n"},
        {"last dates not above 0", "calendar 01/04/2016 10\ntable qmf61.dat last_serial=0\n",
         "\n***********************\nNo database files were found\n"},
        {"days above capacity", "calendar 01/04/2016 10\ntable qmf61.dat max_days=9\n",
         "\n***********************\nError reading date table in file \\qm\\qmf61.dat\n"},
        {"capacity above 10080", "calendar 01/04/2016 10\ntable qmf62.dat max_days=10081\n",
         "\n***********************\nError reading date table in file \\qm\\qmf62.dat\n"},
        {"no days", "calendar 01/04/2016 10\ntable qmf61.dat days=0\n",
         "\n***********************\nError reading date table in file \\qm\\qmf61.dat\n"},
        {"negative record count", "calendar 01/04/2016 10\ntable qmf61.dat records=-1\n",
         "\n***********************\nError reading date table in file \\qm\\qmf61.dat\n"},
        {"short header", "calendar 01/04/2016 10\ntable qms61.dat truncate=11095\n",
         "\n***********************\nError reading date table in file \\qm\\qms61.dat\n"},
        {"fewer records than the header says",
         "calendar 01/04/2016 10\ntable qmf61.dat\nfund AAA\ntable qmf63.dat records=3\nfund BBB\nfund CCC\n",
         "\n***********************\nError reading Tolvane database qmf63.dat\n"},
        // Dates outside 01/01/0001 to 12/31/9999, where date arithmetic could overflow.
        {"first date near the 32-bit limit", "calendar 01/04/2016 10\ntable qmf61.dat first_serial=0x7FFFFFF0\n",
         "\n***********************\nError reading date table in file \\qm\\qmf61.dat\n"},
        {"an older file's last date near the negative limit",
         "calendar 01/04/2016 10\ntable qmf61.dat\ntable qmf62.dat last_serial=-2147483632\n",
         "\n***********************\nError reading date table in file \\qm\\qmf62.dat\n"},
        {"last date past 12/31/9999", "calendar 01/04/2016 10\ntable qms61.dat last_serial=2958466\n",
         "\n***********************\nError reading date table in file \\qm\\qms61.dat\n"},
        {"calendar walk past 12/31/9999", "calendar 01/04/2016 10\ntable qmf61.dat first_serial=2958460\n",
         "\n***********************\nError reading date table in file \\qm\\qmf61.dat\n"},
        {"a record cut short", "calendar 01/04/2016 10\ntable qmf61.dat truncate=44374\nfund AAA\n",
         "\n***********************\nError reading Tolvane database qmf61.dat\n"},
    };
    // Each case builds its TestDrive inside the loop body, so that drive lives for that case only.
    for (const Case& c : cases) {
        testdb::TestDrive drive;
        drive.Build(c.description);
        std::string out;
        EXPECT_EQ(open_captured(out), 1) << c.name;
        EXPECT_EQ(out, c.message) << c.name;
    }
}

// Files in the qm root ending in .qdl, in any case, become series names: upper-cased, stripped of
// the extension and sorted. notes.txt and the folder dir.qdl are passed over.
TEST(FundDatabaseOpen, SeriesFilesOfTheRootAreListedUpperCased) {
    testdb::TestDrive drive;
    drive.Build(std::string(kCalendar) +
                "table qmf61.dat\nfund AAA\n"
                "file qm/zeta.qdl\nend\nfile qm/Alpha.QDL\nend\nfile qm/notes.txt\nend\nfolder qm/dir.qdl\n");
    std::string out;
    ASSERT_EQ(open_captured(out), 0);
    ASSERT_EQ(fund_db.series_names.count(), 3);
    // Slot 0 holds a fixed placeholder, so real series start at 1.
    EXPECT_EQ(fund_db.series_names[0], "---Won'tMatch");
    EXPECT_EQ(fund_db.series_names[1], "ALPHA");
    EXPECT_EQ(fund_db.series_names[2], "ZETA");
    // A negative symbol index -k names series k, so -1 gives ALPHA.
    EXPECT_EQ(fund_db.SymbolText(-1), "ALPHA");
}

// A name finds the first fund whose symbol text equals it upper-cased, as a
// search from the first symbol to the last finds it.
TEST(FundDatabaseLookup, FindSymbolFindsTheFirstEqualSymbol) {
    testdb::TestDrive drive;
    drive.Build(std::string(kCalendar) +
                "table qmf61.dat\nfund ABCDE\nfund AB\nfund low\nfund \"X Y\"\nfund ABCDE\n"
                "table qmf62.dat\nfund AB\nfund Q\nfund \"ABC  \"\n");
    std::string out;
    ASSERT_EQ(open_captured(out), 0);
    // The reference upper-cases the name, rejects it when empty or longer than five characters,
    // and returns the first index whose symbol equals it.
    auto reference = [](std::string name) {
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (int32_t i = 0; i < fund_db.symbol_count() && !name.empty() && name.size() <= 5; ++i)
            if (fund_db.symbol(i) == name) return i;
        return FUND_NOT_FOUND;
    };
    // The list covers case changes, a trailing space, a prefix of a longer symbol, a name with an
    // inner space, a six-character name, the empty name and a name with an embedded NUL.
    const std::string names[] = {"ABCDE", "abcde", "AB", "ab", "AB ", "ABC", "abc", "A", "low", "LOW", "X",
                                 "X Y", "Q", "q", "ABCDEF", "", std::string("AB\0", 3), "NONE"};
    for (const std::string& name : names) {
        std::string lookup = name, resolving = name;
        const int32_t expected = reference(name);
        EXPECT_EQ(fund_db.FindSymbol(lookup), expected) << "'" << name << "'";
        EXPECT_EQ(fund_db.ResolveSymbol(resolving), expected) << "'" << name << "'";
        EXPECT_EQ(resolving, lookup);
    }
    fund_db.Close();
}

// SetUp builds a nine-day calendar that leaves out Monday 01/11/2016, so index 4 is Friday the 8th
// and index 5 is Tuesday the 12th.
class FundDatabaseCalendar : public ::testing::Test {
protected:
    void SetUp() override {
        // Monday 4 January 2016 to Friday 15 January 2016, without Monday the 11th.
        drive.Build("calendar 01/04/2016 10 skip 01/11/2016\ntable qmf61.dat\nfund AAA\n");
        std::string out;
        ASSERT_EQ(open_captured(out), 0);
    }
    testdb::TestDrive drive;
};

// DateToIndex gives the index of the last market day on or before the date. Dates before the first
// day give 0, a Saturday or the skipped Monday falls back to Friday (4), and any date after the
// end gives the last index, 8.
TEST_F(FundDatabaseCalendar, DateToIndex) {
    ASSERT_EQ(fund_db.header.days, 9);
    struct Case {
        const char* date;
        int32_t index;
    } cases[] = {
        {"01/04/2016", 0}, {"01/01/2016", 0}, {"01/08/2016", 4}, {"01/09/2016", 4}, {"01/11/2016", 4},
        {"01/12/2016", 5}, {"01/15/2016", 8}, {"12/31/2030", 8},
    };
    for (const Case& c : cases) EXPECT_EQ(fund_db.DateToIndex(parse_date(c.date)), c.index) << c.date;
}

// SetEndDate stores the given date itself as end_date, and sets ndays to one more than the index
// of the last market day on or before it, with a minimum of 1. For example, 01/09 gives index 4,
// so ndays is 5, and 12/01/2015 falls before the calendar, so ndays is 1.
TEST_F(FundDatabaseCalendar, SetEndDateCountsOverTheWholeCalendar) {
    struct Case {
        const char* date;
        int32_t ndays;
    } cases[] = {
        {"01/09/2016", 5}, {"12/01/2015", 1}, {"06/01/2020", 9}, {"01/12/2016", 6}, {"01/04/2016", 1},
    };
    for (const Case& c : cases) {
        fund_db.SetEndDate(c.date);
        EXPECT_EQ(fund_db.ndays, c.ndays) << c.date;
        EXPECT_EQ(fund_db.end_date, parse_date(c.date)) << c.date;
    }
    // DateToIndex still searches the whole calendar after a shorter history.
    fund_db.SetEndDate("01/05/2016");
    EXPECT_EQ(fund_db.DateToIndex(parse_date("01/15/2016")), 8);
}

}  // namespace
