// Price-series files: the reader's day walk and messages, the writer's bytes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/entry.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "db/price_math.h"
#include "db/qdl_file.h"
#include "tests/support/capture.h"
#include "tests/support/test_drive.h"
#include "tests/support/testdb.h"
#include "values/expr.h"

namespace {

// Read errors print this banner before their message.
const char* const kBanner = "\n***********************\n";

// Twenty weekdays from Monday 01/02/1995 to Friday 01/27/1995.
const char* const kCalendar =
    "calendar 01/02/1995 20\n"
    "table qmf61.dat\n"
    "fund AAA\n"
    "prices 10\n";

// Shorthand for the day number of a date text, as the reader and writer store it.
int32_t d(const char* text) { return parse_date(text); }

// Binary mode keeps CR LF pairs, so the writer's exact bytes can be compared.
std::string slurp(const std::string& host_path) {
    std::ifstream f(host_path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Each test builds its own drive and reopens the database on it; opening must print nothing.
class QdlFile : public ::testing::Test {
protected:
    // The ASSERTs return from Open, not from the test, on failure.
    void Open(const std::string& extra, const char* calendar = kCalendar) {
        drive.Build(std::string(calendar) + extra);
        testdb::StdoutCapture out;
        ASSERT_EQ(fund_db.Open(), 0);
        ASSERT_EQ(out.Text(), "");
    }

    // Reads a series and returns what it printed.
    std::string Read(const std::string& name, int& rc) {
        testdb::StdoutCapture out;
        // The tests show 0 for a file read in full and 1 for a bad, absent or refused file.
        rc = fund_db.ReadQdlFile(name);
        return out.Text();
    }

    // Only the first expected.size() days are compared.
    void ExpectRaw(const std::vector<float>& expected) {
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(fund_db.raw[i], expected[i]) << "day " << i;
    }

    // A file of the given data lines after a name and a description line.
    static std::string SeriesFile(const std::string& name, const std::string& lines) {
        // The result is a drive entry: the file's host path, then the name line, the description
        // line, the data lines and the closing "end".
        return "file qm\\" + name + ".qdl\n" + name + "\nTest series\n" + lines + "end\n";
    }

    // Writes more files on the same calendar into the open database.
    void More(const std::string& extra) { drive.Build("calendar 01/02/1995 20\n" + extra); }

    testdb::TestDrive drive;
};

TEST(ParseQdlLine, AcceptsMoreThanTheWrittenForm) {
    struct Case {
        const char* line;
        int rc;
        int32_t date;
        float price, dist;
    } cases[] = {
        {"\"01/03/1995\",12.5,0\n", 0, d("01/03/1995"), 12.5f, 0.0f},
        {"01/03/1995,12.5,0", 0, d("01/03/1995"), 12.5f, 0.0f},
        {"1-3-95, 12.5 ,\t0.25\n", 0, d("01/03/1995"), 12.5f, 0.25f},
        {"date: 1.3.1995,  12.5abc, 1e-1x", 0, d("01/03/1995"), 12.5f, 0.1f},
        {"1/3/95,-.5,+2.", 0, d("01/03/1995"), -0.5f, 2.0f},
        {"1/3/95,0x10,nan", 0, d("01/03/1995"), 0.0f, 0.0f},
        {"1/3/95,,", 0, d("01/03/1995"), 0.0f, 0.0f},
        {"1/3/95,12.5\n", 1, d("01/03/1995"), 12.5f, 0.0f},
        {"1/3/95 12.5 0\n", 1, d("01/03/1995"), 0.0f, 0.0f},
        {"a, b, 1/3/95\n", 1, d("01/03/1995"), 0.0f, 0.0f},  // commas before the date do not count
        {"no digits, here, at all\n", 1, 0, 0.0f, 0.0f},
        {"", 1, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // The -1 starting values show that every output is written, even when the line fails.
        int32_t date = -1;
        float price = -1, dist = -1;
        EXPECT_EQ(parse_qdl_line(c.line, date, price, dist), c.rc) << c.line;
        EXPECT_EQ(date, c.date) << c.line;
        EXPECT_EQ(price, c.price) << c.line;
        EXPECT_EQ(dist, c.dist) << c.line;
    }
}

TEST_F(QdlFile, GapsCarryPricesForwardAndLaterLinesOverwriteTheirMarketDay) {
    // Mon, Wed, Fri, Sat (belongs to Friday), Mon, then nothing to the end.
    Open(SeriesFile("SER", "\"01/02/1995\",10,0\n"
                           "01/04/95,12,0\n"
                           "\"01/06/1995\",14,0\n"
                           "\"01/07/1995\",15,0\n"
                           "\"01/09/1995\",16,0\n"));
    int rc;
    EXPECT_EQ(Read("SER", rc), "");
    EXPECT_EQ(rc, 0);
    // Tuesday repeats Monday's 10 and Thursday repeats Wednesday's 12. The Saturday line's 15
    // replaces Friday's 14. From the last line on, 16 fills every remaining day.
    ExpectRaw({10, 10, 12, 12, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16});
    for (int i = 0; i < 20; ++i) EXPECT_EQ(fund_db.adjusted[i], fund_db.raw[i]) << i;
    // The 40-character name field holds the description, padded with blanks.
    EXPECT_EQ(std::string(fund_db.record.name, 40), std::string("Test series") + std::string(29, ' '));
    EXPECT_EQ(fund_db.record.first_date, d("01/02/1995"));
    EXPECT_EQ(fund_db.record.dist_amount[0], 0.0f);
}

TEST_F(QdlFile, FirstLineAfterDayZeroFillsTheDaysBeforeIt) {
    Open("qdl LATE \"Late start\" from=@3 7.5 8 - 9\n");
    int rc;
    EXPECT_EQ(Read("LATE", rc), "");
    EXPECT_EQ(rc, 0);
    // The first line falls on day 3 (01/05/1995); days 0 to 2 repeat its 7.5. Day 5 has no line
    // and keeps day 4's 8.
    ExpectRaw({7.5, 7.5, 7.5, 7.5, 8, 8, 9, 9});
    EXPECT_EQ(fund_db.raw[19], 9.0f);
    EXPECT_EQ(fund_db.record.first_date, d("01/05/1995"));
}

TEST_F(QdlFile, LineEndsInLfOrCrLfReadAlike) {
    std::string body = "\"01/02/1995\",10,0\n\"01/03/1995\",11,0.5\n";
    Open("file-lf qm\\LF.qdl\nLF\nA description\n" + body + "end\n" + "file qm\\CRLF.qdl\nCRLF\nA description\n" + body +
         "end\n");
    int rc;
    ASSERT_EQ(Read("LF", rc), "");
    ASSERT_EQ(rc, 0);
    // The first read's results are copied before the second read replaces them.
    std::vector<float> raw(fund_db.raw, fund_db.raw + 20), adjusted(fund_db.adjusted, fund_db.adjusted + 20);
    std::string name(fund_db.record.name, 40);
    ASSERT_EQ(Read("CRLF", rc), "");
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(std::vector<float>(fund_db.raw, fund_db.raw + 20), raw);
    EXPECT_EQ(std::vector<float>(fund_db.adjusted, fund_db.adjusted + 20), adjusted);
    EXPECT_EQ(std::string(fund_db.record.name, 40), name);
    EXPECT_EQ(name, std::string("A description") + std::string(27, ' '));
}

TEST_F(QdlFile, DescriptionLongerThanFortyCharactersIsCut) {
    Open("qdl LONG \"0123456789012345678901234567890123456789TAIL\" 1\n");
    int rc;
    EXPECT_EQ(Read("LONG", rc), "");
    EXPECT_EQ(std::string(fund_db.record.name, 40), "0123456789012345678901234567890123456789");
}

// Lines are read in pieces of at most 159 characters, the line end counted:
// what follows the 159th character is read as a line of its own.
TEST_F(QdlFile, LinesLongerThan159CharactersAreReadInPieces) {
    // 17 characters of data and 142 blanks make 159, so the next date on the same text line is
    // read as a line of its own. SPLIT then reads 10, 11, a carried 11, 13 and a carried 13.
    std::string padded = "\"01/03/1995\",11,0" + std::string(159 - 17, ' ');
    Open("file qm\\SPLIT.qdl\nSPLIT\nPieces\n\"01/02/1995\",10,0\n" + padded + "\"01/05/1995\",13,0\nend\n" +
         "file qm\\NAMELONG.qdl\n" + std::string(159, 'N') + "The name line's tail\nDescription\n\"01/02/1995\",10,0\nend\n" +
         "file qm\\EXACT.qdl\nEXACT\nExact\n\"01/02/1995\",10,0\n" + padded + "\n\"01/05/1995\",13,0\nend\n");
    int rc;
    EXPECT_EQ(Read("SPLIT", rc), "");
    EXPECT_EQ(rc, 0);
    ExpectRaw({10, 11, 11, 13, 13});
    // The name line's tail stands as the description; the description line is
    // then taken as the first data line.
    EXPECT_EQ(Read("NAMELONG", rc), std::string(kBanner) + "File NAMELONG.qdl does not have proper data fields.\n");
    EXPECT_EQ(rc, 1);
    // The name field holds the text that followed the first 159 characters of the name line.
    EXPECT_EQ(std::string(fund_db.record.name, 20), "The name line's tail");
    // A line of exactly 159 characters leaves its line end as an empty line.
    EXPECT_EQ(Read("EXACT", rc), std::string(kBanner) + "File EXACT.qdl does not have proper data fields.\n");
    EXPECT_EQ(rc, 1);
}

TEST_F(QdlFile, CashDistributionIsReinvestedInEarlierDays) {
    // 1.00 on day 5 at a price of 20: every earlier day is worth 20/21 of its price.
    Open("qdl DIV \"Dividend\" dist=@5:1.00 dist=@8:0.25 19*5 20 20 21 22 22.5 23*10\n");
    int rc;
    ASSERT_EQ(Read("DIV", rc), "");
    ASSERT_EQ(rc, 0);
    // The expected factors come from cash_factor itself. The 0.25 on day 8 at a price of 22 scales
    // days 5 to 7; the 1.00 on day 5 at 20 scales on top of that for days 0 to 4, which gives 19 *
    // 20/21 * 22/22.25 on day 0.
    float after = cash_factor(1.0f, 22.0f, 0.25f);
    float before = cash_factor(after, 20.0f, 1.0f);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fund_db.adjusted[i], fund_db.raw[i] * before) << i;
    for (int i = 5; i < 8; ++i) EXPECT_EQ(fund_db.adjusted[i], fund_db.raw[i] * after) << i;
    for (int i = 8; i < 20; ++i) EXPECT_EQ(fund_db.adjusted[i], fund_db.raw[i]) << i;
    EXPECT_FLOAT_EQ(fund_db.adjusted[0], 19.0f * 20.0f / 21.0f * 22.0f / 22.25f);
    EXPECT_EQ(fund_db.record.dist_amount[0], 1.0f);
    // Day 5 of the calendar is 01/09/1995.
    EXPECT_EQ(fund_db.record.dist_date[0], d("01/09/1995"));
    EXPECT_EQ(fund_db.record.dist_amount[1], 0.25f);
    // A zero amount ends the list of distributions.
    EXPECT_EQ(fund_db.record.dist_amount[2], 0.0f);
}

TEST_F(QdlFile, DistributionsOfOneMarketDayAddUpAndTakeThatDaysDate) {
    // Friday and Saturday lines both belong to Friday (day 4).
    Open(SeriesFile("TWO", "\"01/02/1995\",10,0\n"
                           "\"01/06/1995\",10,0.5\n"
                           "\"01/07/1995\",20,0.5\n"));
    int rc;
    ASSERT_EQ(Read("TWO", rc), "");
    // The two amounts add up to 1.0 and keep Friday's date. The reinvesting price is the Saturday
    // line's 20, which replaced Friday's price, so only day 3 and earlier are scaled.
    EXPECT_EQ(fund_db.record.dist_date[1], d("01/06/1995"));
    float factor = cash_factor(1.0f, 20.0f, 1.0f);
    EXPECT_EQ(fund_db.adjusted[3], 10.0f * factor);
    EXPECT_EQ(fund_db.adjusted[4], 20.0f);
}

TEST_F(QdlFile, DistributionOnDayZeroChangesNothing) {
    // No day lies before day 0, so nothing is scaled.
    Open("qdl D0 \"x\" dist=@0:2 10*20\n");
    int rc;
    ASSERT_EQ(Read("D0", rc), "");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(fund_db.adjusted[i], 10.0f) << i;
}

TEST_F(QdlFile, LineAfterTheCalendarLandsOnTheLastDayAndEndsTheReading) {
    // 02/10/1995 lies after the calendar, so its price goes on the last day (day 19) and reading
    // stops; the line after it would otherwise fail.
    Open(SeriesFile("END", "\"01/02/1995\",10,0\n"
                           "\"01/25/1995\",5,0\n"
                           "\"02/10/1995\",7,3\n"
                           "this line is never read\n"));
    int rc;
    EXPECT_EQ(Read("END", rc), "");
    EXPECT_EQ(rc, 0);
    // 01/25/1995 is day 17; day 16 keeps 10 and day 18 repeats 5.
    EXPECT_EQ(fund_db.raw[16], 10.0f);
    EXPECT_EQ(fund_db.raw[17], 5.0f);
    EXPECT_EQ(fund_db.raw[18], 5.0f);
    EXPECT_EQ(fund_db.raw[19], 7.0f);
    EXPECT_EQ(fund_db.record.dist_amount[0], 0.0f);  // its distribution is dropped
    EXPECT_EQ(fund_db.adjusted[0], 10.0f);
}

TEST_F(QdlFile, LineAfterTheCalendarWhileOnTheLastDayStaysInsideThePrices) {
    // A full calendar of 10080 days: the day after the last market day lies
    // beyond the price arrays.
    std::string calendar = "calendar 01/02/1995 10080\ntable qmf61.dat\nfund AAA\nprices 10\n";
    // The expected dates are computed from the same weekday calendar, so last is the final market
    // day and next the calendar day after it.
    std::vector<int32_t> days = testdb::weekdays(d("01/02/1995"), 10080);
    std::string last = format_date(days.back()), next = format_date(days.back() + 1),
                later = format_date(days.back() + 30);
    Open(SeriesFile("FULL", "\"" + last + "\",10,0\n\"" + next + "\",8,1\n\"" + later + "\",9,0\nnot read\n"),
         calendar.c_str());
    // The read must leave this setting at 0.
    fund_db.pell_compatibility = 0;
    int rc;
    EXPECT_EQ(Read("FULL", rc), "");
    EXPECT_EQ(rc, 0);
    // The line dated after the last market day replaces its price with 8, and the later lines are
    // not read.
    EXPECT_EQ(fund_db.raw[10079], 8.0f);
    EXPECT_EQ(fund_db.raw[0], 10.0f);
    EXPECT_EQ(fund_db.adjusted[10079], 8.0f);
    EXPECT_EQ(fund_db.pell_compatibility, 0);
}

TEST_F(QdlFile, MalformedFilesAreReportedWithTheSeriesName) {
    std::string many_dists, too_many_dists;
    // Every line carries a distribution, so 1439 are accepted and one more is refused.
    for (int i = 0; i < 1439; ++i) many_dists += "\"01/02/1995\",10,0.01\n";
    too_many_dists = many_dists + "\"01/03/1995\",10,0.01\n";
    struct Case {
        const char* name;
        std::string lines;  // after the name line
        const char* message;
    } cases[] = {
        {"EMPTY", "", "Unexpected end of file from %s.qdl\n"},
        {"ONELINE", "", "Unexpected end of file from %s.qdl\n"},
        {"TWOLINES", "Description\n", "File %s.qdl does not have proper data fields.\n"},
        {"NOCOMMA", "Description\n\"01/02/1995\" 10 0\n", "File %s.qdl does not have proper data fields.\n"},
        {"ONECOMMA", "Description\n\"01/02/1995\",10\n", "File %s.qdl does not have proper data fields.\n"},
        {"LATERBAD", "Description\n\"01/02/1995\",10,0\n\"01/03/1995\",11\n",
         "File %s.qdl does not have proper data fields.\n"},
        {"BLANKLINE", "Description\n\"01/02/1995\",10,0\n\n\"01/04/1995\",11,0\n",
         "File %s.qdl does not have proper data fields.\n"},
        {"SATURDAY", "Description\n\"01/07/1995\",10,0\n", "First day is not a market day in file %s.qdl\n"},
        {"AFTERCAL", "Description\n\"02/01/1995\",10,0\n", "First day is not a market day in file %s.qdl\n"},
        {"BEFORECAL", "Description\n\"12/30/1994\",10,0\n", "Bad first date in file %s.qdl\n"},
        {"ORDER", "Description\n\"01/04/1995\",10,0\n\"01/03/1995\",11,0\n", "Date out of order in file %s.qdl\n"},
        {"ORDER2", "Description\n\"01/02/1995\",10,0\n\"01/09/1995\",10,0\n\"01/08/1995\",11,0\n",
         "Date out of order in file %s.qdl\n"},
        {"DISTS1439", "Description\n" + many_dists, nullptr},
        {"DISTS1440", "Description\n" + too_many_dists, "Too many distributions in file %s.qdl\n"},
    };
    std::string files;
    for (const Case& c : cases) {
        // Every other file starts with its name line; EMPTY gets no bytes at all.
        std::string body = std::string(c.name) == "EMPTY" ? "" : std::string(c.name) + "\n" + c.lines;  // no bytes
        files += "file-lf qm\\" + std::string(c.name) + ".qdl\n" + body + "end\n";
    }
    Open(files);
    // The check proves that the drive wrote EMPTY with no bytes.
    ASSERT_EQ(std::filesystem::file_size(drive.path("qm/EMPTY.qdl")), 0u);
    int rc;
    for (const Case& c : cases) {
        std::string out = Read(c.name, rc);
        if (!c.message) {
            EXPECT_EQ(out, "") << c.name;
            EXPECT_EQ(rc, 0) << c.name;
            continue;
        }
        char expected[200];
        // Each message names the series it came from.
        std::snprintf(expected, sizeof expected, c.message, c.name);
        EXPECT_EQ(out, std::string(kBanner) + expected) << c.name;
        EXPECT_EQ(rc, 1) << c.name;
    }
}

TEST_F(QdlFile, ManyDistributionsOfOneDayAreReinvestedTogether) {
    std::string lines = "\"01/02/1995\",10,0\n";
    for (int i = 0; i < 1438; ++i) lines += "\"01/03/1995\",10,0.01\n";
    Open(SeriesFile("MANY", lines));
    int rc;
    ASSERT_EQ(Read("MANY", rc), "");
    ASSERT_EQ(rc, 0);
    float sum = 0.0f;
    // The floats are summed in the same order as the file, so the total matches the reader's to
    // the last bit.
    for (int i = 0; i < 1438; ++i) sum += 0.01f;
    // All 1438 amounts are reinvested together at 01/03's price of 10 and scale day 0 only.
    EXPECT_EQ(fund_db.adjusted[0], 10.0f * cash_factor(1.0f, 10.0f, sum));
}

TEST_F(QdlFile, AbsentFileAndTheDeviceNamePrnReturnSilently) {
    Open("qdl PRN \"a real file\" 1 2 3\n");
    int rc;
    EXPECT_EQ(Read("NOSUCH", rc), "");
    EXPECT_EQ(rc, 1);
    // PRN is refused without a message, even though a file of that name exists.
    EXPECT_EQ(Read("PRN", rc), "");
    EXPECT_EQ(rc, 1);
    std::string prn = "prn";
    testdb::StdoutCapture out;
    // The lowercase name is refused too, again without printing.
    EXPECT_EQ(fund_db.FindSymbol(prn), FUND_NOT_FOUND);
    EXPECT_EQ(out.Text(), "");
}

TEST_F(QdlFile, SeriesFilesAreFoundByNameWithoutRegardToCase) {
    Open("qdl Listed \"At opening\" 3 4\n");
    std::string name = "listed";
    // The lookup turns the name to upper case in place, loads the series and gives it index -1.
    EXPECT_EQ(fund_db.FindSymbol(name), -1);
    EXPECT_EQ(name, "LISTED");
    EXPECT_EQ(fund_db.raw[1], 4.0f);
    EXPECT_EQ(fund_db.SymbolText(-1), "LISTED");

    // A file written later gets the next index at its first lookup and keeps it.
    More("qdl NEWER \"Later\" 5\n");
    std::string newer = "Newer";
    // The first lookup of the newer file gives it the next free index, -2, and the later lookup
    // keeps it.
    EXPECT_EQ(fund_db.FindSymbol(newer), -2);
    EXPECT_EQ(fund_db.raw[19], 5.0f);
    newer = "newer";
    EXPECT_EQ(fund_db.FindSymbol(newer), -2);
    // Loading -1 again brings back LISTED, whose 4 was carried to day 19.
    EXPECT_EQ(fund_db.LoadFund(-1), -1);
    EXPECT_EQ(fund_db.raw[19], 4.0f);
}

TEST_F(QdlFile, EndDateLeavesTheWholeCalendarLoaded) {
    Open("qdl CUT \"x\" 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n");
    // The end date shortens the history to 10 days, yet the read still fills all 20 days.
    fund_db.SetEndDate("01/13/95");
    ASSERT_EQ(fund_db.ndays, 10);
    int rc;
    ASSERT_EQ(Read("CUT", rc), "");
    EXPECT_EQ(fund_db.raw[15], 16.0f);
    EXPECT_EQ(fund_db.raw[19], 20.0f);
}

// The writer.

class QdlWriter : public QdlFile {
protected:
    void SetUp() override {
        // script_file_name feeds the dated default description; TearDown clears it.
        Open("");
        script_file_name = "a.scr";
    }
    void TearDown() override { script_file_name = nullptr; }

    static ExprPtr Vector(int32_t first_day, std::vector<float> values) {
        ExprPtr v = new_expr(VECTOR);
        v->first_day = first_day;
        // Only the days from first_day on are set; the rest of values is left as new_expr made it.
        for (size_t i = 0; i < values.size(); ++i) v->values[static_cast<size_t>(first_day) + i] = values[i];
        return v;
    }

    std::string Write(const EXPR& v, const std::string& name, const char* description) {
        testdb::StdoutCapture out;
        write_qdl_file(v, name, description);
        return out.Text();
    }
};

TEST_F(QdlWriter, WritesCrLfLinesFromTheFirstDayWithSevenDigits) {
    std::vector<float> values = {1234.56789f, 0.1f, 1e-8f, 12345678.0f, -2.5f, 100.0f, 3.0f, 7.25f,
                                 1.0f / 3.0f, 0.0f, 42.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f};
    ExprPtr v = Vector(3, values);
    // A newline in the description becomes a blank and commas become semicolons. Lines run from
    // first_day (01/05/1995) to the last day, end in CR LF, and print prices with seven
    // significant digits, such as 1234.568, 1.234568e+07 and 0.3333333. The distribution field is
    // always 0.
    EXPECT_EQ(Write(*v, "MySer", "Line one\nline two, with commas, here"), "\\qm\\MySer.qdl created\n");
    std::string expected =
        "MySer\r\nLine one line two; with commas; here\r\n"
        "\"01/05/1995\",1234.568,0\r\n"
        "\"01/06/1995\",0.1,0\r\n"
        "\"01/09/1995\",1e-08,0\r\n"
        "\"01/10/1995\",1.234568e+07,0\r\n"
        "\"01/11/1995\",-2.5,0\r\n"
        "\"01/12/1995\",100,0\r\n"
        "\"01/13/1995\",3,0\r\n"
        "\"01/16/1995\",7.25,0\r\n"
        "\"01/17/1995\",0.3333333,0\r\n"
        "\"01/18/1995\",0,0\r\n"
        "\"01/19/1995\",42,0\r\n"
        "\"01/20/1995\",5,0\r\n"
        "\"01/23/1995\",6,0\r\n"
        "\"01/24/1995\",7,0\r\n"
        "\"01/25/1995\",8,0\r\n"
        "\"01/26/1995\",9,0\r\n"
        "\"01/27/1995\",10,0\r\n";
    EXPECT_EQ(slurp(drive.path("qm/MySer.qdl")), expected);
}

TEST_F(QdlWriter, WithoutDescriptionWritesTheDatedDefault) {
    ExprPtr v = Vector(19, {5.0f});
    // The date in the text could turn over during the write, so either reading is accepted.
    std::string before = format_dated_description();
    EXPECT_EQ(Write(*v, "DEF", nullptr), "\\qm\\DEF.qdl created\n");
    std::string after = format_dated_description();
    std::string text = slurp(drive.path("qm/DEF.qdl"));
    EXPECT_TRUE(text == "DEF\r\n" + before + "\r\n\"01/27/1995\",5,0\r\n" ||
                text == "DEF\r\n" + after + "\r\n\"01/27/1995\",5,0\r\n")
        << text;
    EXPECT_EQ(before.rfind("Ostrel a.scr ", 0), 0u);
    // The default text is the prefix, the script name and a date in mm/dd/yyyy form.
    EXPECT_EQ(before.size(), std::string("Ostrel a.scr mm/dd/yyyy").size());
}

TEST_F(QdlWriter, WrittenFileReadsBackToSevenDigits) {
    std::vector<float> values;
    for (int i = 0; i < 15; ++i) values.push_back(10.0f + static_cast<float>(i) / 7.0f);
    ExprPtr v = Vector(5, values);
    Write(*v, "BACK", "Round trip");
    int rc;
    ASSERT_EQ(Read("BACK", rc), "");
    ASSERT_EQ(rc, 0);
    // Days before the written data repeat the first written price.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fund_db.raw[i], fund_db.raw[5]) << i;
    for (int i = 5; i < 20; ++i) {
        char text[32];
        // Each price should read back as exactly the float of its seven-digit text, and lie within
        // 1e-5 of the value written.
        std::snprintf(text, sizeof text, "%.7g", static_cast<double>(v->values[static_cast<size_t>(i)]));
        EXPECT_EQ(fund_db.raw[i], static_cast<float>(std::strtod(text, nullptr))) << i;
        EXPECT_NEAR(fund_db.raw[i], v->values[static_cast<size_t>(i)], 1e-5) << i;
    }
    EXPECT_EQ(std::string(fund_db.record.name, 10), "Round trip");
}

TEST_F(QdlWriter, VectorWithoutDataWritesTwoLinesThatDoNotReadBack) {
    ExprPtr v = new_expr(VECTOR);
    EXPECT_EQ(Write(*v, "NODATA", "Nothing"), "\\qm\\NODATA.qdl created\n");
    // With no data the file holds only the name and description lines, and the reader refuses it.
    EXPECT_EQ(slurp(drive.path("qm/NODATA.qdl")), "NODATA\r\nNothing\r\n");
    int rc;
    EXPECT_EQ(Read("NODATA", rc), std::string(kBanner) + "File NODATA.qdl does not have proper data fields.\n");
    EXPECT_EQ(rc, 1);
}

TEST_F(QdlWriter, ReplacesAFileOfTheSameNameInAnyCase) {
    More("qdl Same \"old\" 1 2 3\n");
    ExprPtr v = Vector(18, {1.5f, 2.5f});
    EXPECT_EQ(Write(*v, "SAME", "new"), "\\qm\\SAME.qdl created\n");
    // The existing file keeps its own spelling, Same.qdl, while its contents are replaced.
    EXPECT_EQ(slurp(drive.path("qm/Same.qdl")), "SAME\r\nnew\r\n\"01/26/1995\",1.5,0\r\n\"01/27/1995\",2.5,0\r\n");
    EXPECT_FALSE(std::filesystem::exists(drive.path("qm/SAME.qdl")));
}

TEST_F(QdlWriter, EndDateEndsTheWrittenDays) {
    fund_db.SetEndDate("01/05/1995");
    // With the end date the history is 4 days, so day 3 is the last one written.
    ASSERT_EQ(fund_db.ndays, 4);
    ExprPtr v = Vector(2, {3.0f, 4.0f});
    Write(*v, "SHORT", "d");
    EXPECT_EQ(slurp(drive.path("qm/SHORT.qdl")), "SHORT\r\nd\r\n\"01/04/1995\",3,0\r\n\"01/05/1995\",4,0\r\n");
}

TEST_F(QdlWriter, FileThatCannotBeCreatedEndsTheProgram) {
    ExprPtr v = Vector(0, {1.0f});
    // The message gives the path with backslashes and the system's error text.
    EXPECT_FATAL_OUTPUT(std::string(kBanner) + "Cannot open \\qm\\nofolder\\X.qdl, No such file or directory\n",
                        write_qdl_file(*v, "nofolder\\X", "d"));
}

TEST_F(QdlWriter, FailedWriteKeepsTheOldFileAndEndsTheProgram) {
    More("qdl KEEP \"old\" 1 2 3\n");
    std::string old = slurp(drive.path("qm/KEEP.qdl"));
    std::vector<float> values(20, 1.0f);
    ExprPtr v = Vector(0, values);
    // SIGXFSZ is ignored so that writing past the 200-byte limit fails with an error rather than
    // ending the process by signal.
    EXPECT_FATAL_OUTPUT(std::string(kBanner) + "Cannot open \\qm\\KEEP.qdl, File too large\n",
                        std::signal(SIGXFSZ, SIG_IGN);
                        rlimit limit{200, 200};  // room for the message, not for the file
                        setrlimit(RLIMIT_FSIZE, &limit);
                        write_qdl_file(*v, "KEEP", "new"));
    // The old file is left untouched by the failed write.
    EXPECT_EQ(slurp(drive.path("qm/KEEP.qdl")), old);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(drive.path("qm"))) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    // No other file is left behind in the folder.
    EXPECT_EQ(left, (std::vector<std::string>{"KEEP.qdl", "qmf61.dat"}));
}

}  // namespace
