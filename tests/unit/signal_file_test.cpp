// Signal files: the list of changes, the day mask, the writer.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/entry.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "db/signal_file.h"
#include "tests/support/capture.h"
#include "tests/support/test_drive.h"
#include "values/expr.h"

namespace {

const char* const kBanner = "\n***********************\n";

// Twenty weekdays from Monday 01/02/1995 to Friday 01/27/1995.
const char* const kCalendar =
    "calendar 01/02/1995 20\n"
    "table qmf61.dat\n"
    "fund AAA\n"
    "prices 10\n";

using Changes = std::vector<std::pair<int32_t, int32_t>>;  // {day, kind}
constexpr int32_t B = SIG_BUY, S = SIG_SELL;

std::string slurp(const std::string& host_path) {
    std::ifstream f(host_path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

Changes changes_of(const SignalList& list) {
    Changes out;
    for (int32_t i = 0; i < list.Count(); ++i) out.emplace_back(list.DayAt(i), list.KindAt(i));
    return out;
}

class SignalFile : public ::testing::Test {
protected:
    // Builds the twenty-day test drive and opens the fund database, which must succeed with a
    // return of 0 and print nothing, so any later output belongs to the code under test.
    void SetUp() override {
        drive.Build(kCalendar);
        testdb::StdoutCapture out;
        ASSERT_EQ(fund_db.Open(), 0);
        ASSERT_EQ(out.Text(), "");
    }

    // Rebuilds the drive with the same calendar line as kCalendar followed by the extra lines,
    // which here declare the signal files each test reads.
    void More(const std::string& extra) { drive.Build("calendar 01/02/1995 20\n" + extra); }

    // Reads a list; expects nothing printed.
    Changes Read(const std::string& name, int flags = 0) {
        SignalList list;
        testdb::StdoutCapture out;
        EXPECT_EQ(list.Read(name, flags), 0) << name;
        EXPECT_EQ(out.Text(), "") << name;
        return changes_of(list);
    }

    std::vector<uint8_t> Mask(const std::string& name) {
        // The mask is sized to fund_db.ndays, so it shrinks after SetEndDate. It is pre-filled
        // with 9, so any entry the reader leaves untouched shows up as a 9 in the comparison.
        std::vector<uint8_t> mask(static_cast<size_t>(fund_db.ndays), 9);
        testdb::StdoutCapture out;
        EXPECT_EQ(read_signal_mask(name, mask.data()), 0);
        EXPECT_EQ(out.Text(), "");
        return mask;
    }

    testdb::TestDrive drive;
};

// B @5 then S @9: with SIG_FROM_DAY_0 a sell is put in front on day 0, the opposite of the first
// change. The mask is 1 on days 5 to 8, from the buy up to the day before the sell, and 0
// everywhere else.
TEST_F(SignalFile, ChangesAreReadAsMarketDaysAndFlagTwoStartsOnDayZero) {
    More("sig T1 \"two changes\" B @5 S @9\n");
    EXPECT_EQ(Read("T1"), (Changes{{5, B}, {9, S}}));
    EXPECT_EQ(Read("T1", SIG_FROM_DAY_0), (Changes{{0, S}, {5, B}, {9, S}}));
    std::vector<uint8_t> expected(20, 0);
    for (int i = 5; i < 9; ++i) expected[i] = 1;
    EXPECT_EQ(Mask("T1"), expected);
}

TEST_F(SignalFile, ListStartingOnDayZeroGetsNothingInFront) {
    More("sig T0 \"x\" S @0 B @3\n");
    EXPECT_EQ(Read("T0", SIG_FROM_DAY_0), (Changes{{0, S}, {3, B}}));
}

// With no changes, SIG_FROM_DAY_0 yields a single buy on day 0 and the mask holds 1 on all 20
// days.
TEST_F(SignalFile, FileOfOnlyItsDescriptionIsAnEmptyListAndAnAllBuyMask) {
    More("sig EMPTY \"nothing here\"\n");
    EXPECT_EQ(Read("EMPTY"), Changes{});
    EXPECT_EQ(Read("EMPTY", SIG_FROM_DAY_0), (Changes{{0, B}}));
    EXPECT_EQ(Mask("EMPTY"), std::vector<uint8_t>(20, 1));
}

// Days are counted from Monday 01/02/1995 as day 0, so 01/03 is day 1. Saturday 01/07 falls back
// to Friday 01/06, day 4, and 1-9-95 is Monday, day 5. 01/31 is past the last calendar day 01/27,
// so it becomes day 19.
TEST_F(SignalFile, DescriptionOverTwoLinesStrayTextAndRepeatedKinds) {
    More("file qm\\sig\\MIXED.sig\n"
         "   \n"
         "  \"314 first line of the description\n"
         "second line\" B,01/03/1995\n"
         "a remark without digits\n"
         "\n"
         "B,01/04/1995\n"       // repeated kind: dropped
         "  s 01/07/1995\n"     // Saturday: Friday, day 4
         "buy 01/06/1995\n"     // same market day as the change before: dropped
         "Buy 1-9-95\n"         // day 5
         "S,01-09-1995\n"       // same day again: dropped
         "b,01/10/1995\n"       // repeated kind: dropped
         "S,01/31/1995\n"       // after the calendar: the last day
         "B,02/15/1995\n"       // also the last day: dropped
         "end\n");
    EXPECT_EQ(Read("MIXED"), (Changes{{1, B}, {4, S}, {5, B}, {19, S}}));
    EXPECT_EQ(Read("MIXED", SIG_FROM_DAY_0), (Changes{{0, S}, {1, B}, {4, S}, {5, B}, {19, S}}));
}

// Lines are read in pieces of at most 159 characters, the line end counted:
// a change written after the 159th character of a line is a change of its own.
TEST_F(SignalFile, LinesLongerThan159CharactersAreReadInPieces) {
    // The first line holds 12 characters of change plus 147 spaces, exactly 159, so "S 01/05/1995"
    // begins a new piece. The second line reaches 159 only with its line end. The third line puts
    // its change after 159 spaces. Result: days 1, 3, 5 and 7.
    More("file qm\\sig\\LONG.sig\n\"314 long lines\"\n"
         "B,01/03/1995" + std::string(159 - 12, ' ') + "S 01/05/1995\n" +
         "B 01/09/1995" + std::string(159 - 12 - 1, ' ') + "\n" +
         std::string(159, ' ') + "S,01/11/1995\n" + "end\n");
    EXPECT_EQ(Read("LONG"), (Changes{{1, B}, {3, S}, {5, B}, {7, S}}));
}

TEST_F(SignalFile, DateBeforeTheCalendarIsDayZero) {
    // Both December dates map to day 0, so the sell on the same day is dropped. Because the list
    // already starts on day 0, SIG_FROM_DAY_0 adds nothing in front.
    More("sig EARLY \"x\" B 12/01/1994 S 12/15/1994 S @2 B @3\n");
    EXPECT_EQ(Read("EARLY", SIG_FROM_DAY_0), (Changes{{0, B}, {2, S}, {3, B}}));
}

TEST_F(SignalFile, QuoteInsideTheDescriptionEndsItEarly) {
    // The description closes at the quote after "says ", and the rest of that line is still
    // scanned, so S,01/05/1995 is read as a change on day 3.
    More("file qm\\sig\\QUOTE.sig\n\"314 says \"S,01/05/1995\" here\"\nB,01/09/1995\nend\n");
    EXPECT_EQ(Read("QUOTE"), (Changes{{3, S}, {5, B}}));
}

TEST_F(SignalFile, NamesWithAndWithoutTheExtensionOpenTheSameFile) {
    More("sig T76 \"breadth\" B @2\n"
         "file qm\\sig\\other.txt\n\"314 other\"\nS,01/03/1995\nend\n");
    // Every spelling reads the same single change, and Name() keeps the first three characters as
    // given: the .sig extension is dropped in either case, while the letter case is kept.
    for (const char* name : {"T76", "T76.sig", "T76.SIG", "t76"}) {
        SignalList list;
        ASSERT_EQ(list.Read(name, 0), 0) << name;
        EXPECT_EQ(changes_of(list), (Changes{{2, B}})) << name;
        EXPECT_STREQ(list.Name(), std::string(name).substr(0, 3).c_str()) << name;
    }
    SignalList other;
    // A different extension is kept in the stored name.
    ASSERT_EQ(other.Read("other.txt", 0), 0);
    EXPECT_EQ(changes_of(other), (Changes{{1, S}}));
    EXPECT_STREQ(other.Name(), "other.txt");
    SignalList bare;
    // A bare extension returns 1, and the name is stored whole.
    EXPECT_EQ(bare.Read(".sig", 0), 1);
    EXPECT_STREQ(bare.Name(), ".sig");
}

TEST_F(SignalFile, LongNameIsStoredCut) {
    std::string name(45, 'N');
    More("sig " + name + " \"x\" B @1\n");
    SignalList list;
    ASSERT_EQ(list.Read(name, 0), 0);
    // A 45-character name still opens its file, but only 39 characters are kept.
    EXPECT_EQ(std::string(list.Name()), std::string(39, 'N'));
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(SignalFile, EntriesOutsideTheListAreAnInvalidArgument) {
    More("sig ONE \"x\" B @1\n");
    SignalList list;
    ASSERT_EQ(list.Read("ONE", 0), 0);
    EXPECT_EQ(list.DayAt(0), 1);
    // Indices below 0 or at Count() and above throw instead of reading past the list.
    EXPECT_THROW(list.DayAt(1), std::invalid_argument);
    EXPECT_THROW(list.KindAt(-1), std::invalid_argument);
}

TEST_F(SignalFile, MissingFileIsReportedOnlyWhenAsked) {
    SignalList quiet, loud;
    {
        testdb::StdoutCapture out;
        // Without SIG_REPORT_MISSING a missing file returns 1 silently and leaves the list empty.
        // read_signal_mask below prints the same report as SIG_REPORT_MISSING.
        EXPECT_EQ(quiet.Read("NONE", SIG_FROM_DAY_0), 1);
        EXPECT_EQ(out.Text(), "");
    }
    EXPECT_EQ(quiet.Count(), 0);
    std::string report = std::string(kBanner) + "Cannot open \\qm\\sig\\NONE.sig, No such file or directory\n";
    {
        testdb::StdoutCapture out;
        EXPECT_EQ(loud.Read("NONE", SIG_REPORT_MISSING), 1);
        EXPECT_EQ(out.Text(), report);
    }
    std::vector<uint8_t> mask(20, 9);
    {
        testdb::StdoutCapture out;
        EXPECT_EQ(read_signal_mask("NONE", mask.data()), 1);
        EXPECT_EQ(out.Text(), report);
    }
}

TEST_F(SignalFile, NoNameMeansAlwaysInTheMarket) {
    std::vector<uint8_t> mask(20, 9);
    // An empty name returns 1 with every day set to 1, unlike a missing file, which is reported.
    EXPECT_EQ(read_signal_mask("", mask.data()), 1);
    EXPECT_EQ(mask, std::vector<uint8_t>(20, 1));
}

TEST_F(SignalFile, MalformedFilesEndTheProgram) {
    More("file qm\\sig\\NOQUOTE.sig\n314 no quote\nB,01/03/1995\nend\n"
         "file qm\\sig\\NOT314.sig\n\"315 wrong number\"\nend\n"
         "file qm\\sig\\SHORT314.sig\n\"31\nend\n"
         "file qm\\sig\\OPEN.sig\n\"314 never closed\nB,01/03/1995\nend\n"
         "file qm\\sig\\EMPTY.sig\nend\n"
         "file qm\\sig\\BLANKS.sig\n   \n\nend\n"
         "file qm\\sig\\KIND.sig\n\"314 x\"\nB,01/03/1995\nX 1/2/95\nend\n"
         "file qm\\sig\\NOKIND.sig\n\"314 x\"\n01/03/1995\nend\n");
    // The description must open with a quote followed by 314. The file ending before the closing
    // quote, or before any description, is an end-of-file error. A change with a letter other than
    // B or S, or with no letter at all, is a bad signal.
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"NOQUOTE", "Bad description in file \\qm\\sig\\NOQUOTE.sig, it should start with \"314\n"},
        {"NOT314", "Bad description in file \\qm\\sig\\NOT314.sig, it should start with \"314\n"},
        {"SHORT314", "Bad description in file \\qm\\sig\\SHORT314.sig, it should start with \"314\n"},
        {"OPEN", "Unexpected end of file reading \\qm\\sig\\OPEN.sig\n"},
        {"EMPTY", "Unexpected end of file reading \\qm\\sig\\EMPTY.sig\n"},
        {"BLANKS", "Unexpected end of file reading \\qm\\sig\\BLANKS.sig\n"},
        {"KIND", "Bad B or S signal in file \\qm\\sig\\KIND.sig\n"},
        {"NOKIND", "Bad B or S signal in file \\qm\\sig\\NOKIND.sig\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignalList list;
        // Each malformed file is expected to print the banner and its message and end the program.
        EXPECT_FATAL_OUTPUT(std::string(kBanner) + c.message, list.Read(c.name, 0));
    }
}

TEST_F(SignalFile, EndDateDropsChangesBeyondTheWorkingHistory) {
    More("sig CUT \"x\" B @3 S @12 B @15\n"
         "sig LATE \"x\" B @12 S @14\n");
    // 01/13/95 is Friday, day 9, so ndays becomes 10. S @12 and B @15 lie beyond it, leaving CUT
    // with only B @3, so its mask is 1 from day 3 to day 9. LATE loses every change, and
    // SIG_FROM_DAY_0 then gives one buy on day 0.
    fund_db.SetEndDate("01/13/95");
    ASSERT_EQ(fund_db.ndays, 10);
    EXPECT_EQ(Read("CUT"), (Changes{{3, B}}));
    EXPECT_EQ(Read("LATE"), Changes{});
    EXPECT_EQ(Read("LATE", SIG_FROM_DAY_0), (Changes{{0, B}}));
    std::vector<uint8_t> mask = Mask("CUT");
    EXPECT_EQ(mask, (std::vector<uint8_t>{0, 0, 0, 1, 1, 1, 1, 1, 1, 1}));
}

// The writer.

class SignalWriter : public SignalFile {
protected:
    void SetUp() override {
        SignalFile::SetUp();
        // Every writer test writes into qm\sig. script_file_name feeds the default description and
        // is reset in TearDown.
        More("folder qm\\sig\n");
        script_file_name = "a.scr";
    }
    void TearDown() override { script_file_name = nullptr; }

    // Marks the given days in the buy and sell arrays of a new SIGNAL expression. at() throws for
    // a day outside the arrays.
    static ExprPtr Signal(std::initializer_list<int> buys, std::initializer_list<int> sells) {
        ExprPtr s = new_expr(SIGNAL);
        for (int d : buys) s->buy.at(static_cast<size_t>(d)) = 1;
        for (int d : sells) s->sell.at(static_cast<size_t>(d)) = 1;
        return s;
    }

    std::string Write(const EXPR& s, const std::string& name, const char* description) {
        testdb::StdoutCapture out;
        write_signal_file(s, name, description);
        return out.Text();
    }
};

// Only changes of state are written. The sell on day 2 gives S,01/04. Day 3 repeats it, and day 5,
// with both marks, writes nothing. The buy on day 6 gives B,01/10, and the sell on day 10 gives
// S,01/16. The description is written as given, inner quote included, and every line ends with
// CRLF.
TEST_F(SignalWriter, WritesEachChangeOfTheWrittenState) {
    // Sell on 2 and 3 (one change), both marks on 5 (nothing), buy on 6 and 7,
    // sell on 10, buy and sell on 12.
    ExprPtr s = Signal({5, 6, 7, 12}, {2, 3, 5, 10, 12});
    EXPECT_EQ(Write(*s, "OUT", "A, description \"as given"), "\\qm\\sig\\OUT.sig created\n");
    EXPECT_EQ(slurp(drive.path("qm/sig/OUT.sig")),
              "\"314 A, description \"as given\"\r\n"
              "S,01/04/1995\r\n"
              "B,01/10/1995\r\n"
              "S,01/16/1995\r\n");
}

TEST_F(SignalWriter, WrittenFileReadsBack) {
    ExprPtr s = Signal({1, 8}, {4, 15});
    Write(*s, "BACK", "round trip");
    EXPECT_EQ(Read("BACK"), (Changes{{1, B}, {4, S}, {8, B}, {15, S}}));
}

TEST_F(SignalWriter, SignalWithoutMarksWritesOnlyTheDefaultDescription) {
    ExprPtr s = Signal({}, {});
    // The default description is taken both before and after the write because it can change
    // between calls, so the file may hold either one.
    std::string before = format_default_description();
    EXPECT_EQ(Write(*s, "BLANK", nullptr), "\\qm\\sig\\BLANK.sig created\n");
    std::string after = format_default_description();
    std::string text = slurp(drive.path("qm/sig/BLANK.sig"));
    EXPECT_TRUE(text == "\"314 " + before + "\"\r\n" || text == "\"314 " + after + "\"\r\n") << text;
    EXPECT_EQ(before.rfind("Ostrel a.scr ", 0), 0u);
    // After the program name and script name come exactly 24 more characters.
    EXPECT_EQ(before.size(), std::string("Ostrel a.scr ").size() + 24);
    EXPECT_EQ(Read("BLANK"), Changes{});
}

TEST_F(SignalWriter, NameWithAPointKeepsItsOwnExtension) {
    ExprPtr s = Signal({0}, {});
    EXPECT_EQ(Write(*s, "my.txt", "d"), "\\qm\\sig\\my.txt created\n");
    // A name containing a point gets no .sig extension, and a buy on day 0 is written as the first
    // change.
    EXPECT_EQ(slurp(drive.path("qm/sig/my.txt")), "\"314 d\"\r\nB,01/02/1995\r\n");
}

TEST_F(SignalWriter, EndDateEndsTheWrittenDays) {
    fund_db.SetEndDate("01/13/95");
    ExprPtr s = Signal({2}, {7});
    Write(*s, "SHORT", "d");
    // Day 2 is 01/04 and day 7 is 01/11, both inside the ten working days.
    EXPECT_EQ(slurp(drive.path("qm/sig/SHORT.sig")), "\"314 d\"\r\nB,01/04/1995\r\nS,01/11/1995\r\n");
}

TEST_F(SignalWriter, FileThatCannotBeCreatedEndsTheProgram) {
    // Removing the folder makes creating the file fail, and the system error text is reported.
    std::filesystem::remove(drive.path("qm/sig"));
    ExprPtr s = Signal({1}, {});
    EXPECT_FATAL_OUTPUT(std::string(kBanner) + "Cannot open \\qm\\sig\\X.sig, No such file or directory\n",
                        write_signal_file(*s, "X", "d"));
}

TEST_F(SignalWriter, FailedWriteKeepsTheOldFileAndEndsTheProgram) {
    More("sig KEEP \"old\" B @1\n");
    std::string old = slurp(drive.path("qm/sig/KEEP.sig"));
    ExprPtr s = new_expr(SIGNAL);
    // Buys on even days and sells on odd days give twenty changes, more than the 200-byte size
    // limit allows.
    for (size_t i = 0; i < 20; ++i) (i % 2 ? s->sell : s->buy)[i] = 1;
    EXPECT_FATAL_OUTPUT(std::string(kBanner) + "Cannot open \\qm\\sig\\KEEP.sig, File too large\n",
                        std::signal(SIGXFSZ, SIG_IGN);
                        rlimit limit{200, 200};  // room for the message, not for the file
                        setrlimit(RLIMIT_FSIZE, &limit);
                        write_signal_file(*s, "KEEP", "new"));
    // The old contents survive the failed write, and no other file is left in the folder.
    EXPECT_EQ(slurp(drive.path("qm/sig/KEEP.sig")), old);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(drive.path("qm/sig"))) left.push_back(e.path().filename());
    EXPECT_EQ(left, (std::vector<std::string>{"KEEP.sig"}));
}

}  // namespace
