// Print and FamPrint reports: the queue, the layouts, the number format, the
// label placeholders, the last state of a signal and member matching.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "builtins/direct_calls.h"
#include "builtins/print_queue.h"
#include "db/fund_database.h"
#include "platform/platform.h"
#include "script/lexer.h"
#include "script/parser_actions.h"
#include "script_core/symbol_table.h"
#include "tests/support/capture.h"
#include "tests/support/exit_capture.h"
#include "tests/support/test_drive.h"
#include "values/expr.h"

namespace {

using testdb::run_to_exit;

// Fatal messages reach the captured output after this banner, so each expected exit text is built
// as kBanner plus the message.
const std::string kBanner = "\n***********************\n";

// Twenty weekdays from Monday 01/02/1995 to Friday 01/27/1995.
const char* const kDatabase =
    "calendar 01/02/1995 20\n"
    "table qmf61.dat\n"
    "fund AAA\n"
    "prices 10\n";

// The last six market days, the most recent first.
const std::vector<std::string> kLastDays = {"01/27/95", "01/26/95", "01/25/95", "01/24/95", "01/23/95", "01/20/95"};

// Gives n spaces; zero or a negative n gives an empty string, which lets callers pass a width
// minus a length without checking the sign.
std::string blanks(int n) { return std::string(static_cast<size_t>(n > 0 ? n : 0), ' '); }

// Right-aligns text in a field of the given width; text that is already as wide or wider comes
// back whole, never cut.
std::string right(const std::string& text, int width) {
    return static_cast<int>(text.size()) >= width ? text : blanks(width - static_cast<int>(text.size())) + text;
}

// Each queued label gets its own heap copy made by strdup, so the queue never points into a string
// literal.
char* label(const char* text) { return strdup(text); }

// Named scalars serve as family members, whose names are what $Sym prints and what
// find_matching_member compares.
ExprPtr scalar(const char* name, float v) {
    ExprPtr e = new_scalar_expr(v);
    e->set_name(name);
    return e;
}

// A vector whose value on day d is d + 0.5, with data from first_day.
ExprPtr vector(const char* name, const char* description, int32_t first_day) {
    // Every slot of values is filled, whatever first_day is, so the value on day d is d + 0.5 (day
    // 19 reads 19.50); first_day alone decides where the printed data begins.
    ExprPtr e = new_expr(VECTOR);
    e->set_name(name);
    e->set_description(description);
    e->first_day = first_day;
    for (size_t d = 0; d < e->values.size(); ++d) e->values[d] = static_cast<float>(d) + 0.5f;
    return e;
}

// A day may appear in both lists, which sets both flags on that day.
ExprPtr signal(const char* name, std::vector<int> buys, std::vector<int> sells) {
    ExprPtr e = new_expr(SIGNAL);
    e->set_name(name);
    for (int d : buys) e->buy[static_cast<size_t>(d)] = 1;
    for (int d : sells) e->sell[static_cast<size_t>(d)] = 1;
    return e;
}

// The members are moved into the family, so the vector passed in is left with empty pointers.
ExprPtr family(int32_t type, int32_t id, std::vector<ExprPtr> members) {
    ExprPtr e = new_expr(type);
    e->family_id = id;
    for (ExprPtr& m : members) e->members.push_back(std::move(m));
    return e;
}

// Stores a value in symbol_table under its name; the table owns it.
EXPR* store(ExprPtr value) {
    // The raw pointer is taken before the move; inserting at the front makes symbol_table[0] the
    // value stored last.
    EXPR* raw = value.get();
    symbol_table.insert(symbol_table.begin(), std::move(value));
    return raw;
}

// A vector row's expected text for columns values on the last days.
std::string value_text(int32_t day) {
    // The text matches what a vector() row shows for that day in a 10-wide column: day 19 gives "
    // 19.50".
    char text[32];
    std::snprintf(text, sizeof text, "%10.2f", static_cast<double>(day) + 0.5);
    return text;
}

class PrintQueue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        drive_ = new testdb::TestDrive();
        drive_->Build(kDatabase);
        // The capture keeps whatever Open prints out of the test output.
        testdb::StdoutCapture quiet;
        ASSERT_EQ(fund_db.Open(), 0);
    }
    static void TearDownTestSuite() {
        // The database is closed before the drive that holds its files is deleted.
        fund_db.Close();
        delete drive_;
    }
    void SetUp() override {
        // Some tests shorten the history, so the full 20 days are set again before each one.
        fund_db.ndays = 20;
        reset_expression_state();
        line_number = 4;
    }
    void TearDown() override {
        // A test that ends in a captured exit can leave items queued; discarding them here keeps
        // them out of the next test.
        discard_fam_print_queue();
        reset_expression_state();
        fund_db.ndays = 20;
    }

    // The output of one Print statement: the items in the order written,
    // queued from the last to the first as the parser reduces them.
    static std::string print(std::vector<std::pair<EXPR*, const char*>> items, int32_t columns = 5) {
        testdb::StdoutCapture out;
        set_print_columns(columns);
        // The decrement in the condition walks from the last index down to 0 and ends cleanly for
        // an empty list, with no unsigned wrap.
        for (size_t i = items.size(); i-- > 0;) queue_print_item(items[i].first, label(items[i].second));
        flush_print_queue();
        // A flush must leave nothing behind in the shared print_queue.
        EXPECT_TRUE(print_queue.empty());
        return out.Text();
    }

    static std::string fam_print(std::vector<std::pair<EXPR*, const char*>> items) {
        testdb::StdoutCapture out;
        // FamPrint items are queued in written order, unlike print, which queues them last to
        // first.
        for (auto& [value, text] : items) queue_fam_print(value, label(text));
        flush_fam_print_queue();
        EXPECT_TRUE(print_queue.empty());
        return out.Text();
    }

    // The margin is what is left of 79 characters after the columns; with 5 columns it is 29
    // blanks and then five 10-character date cells. days_shown limits only the date labels; the
    // dash row always covers every column.
    static std::string header(int columns, int days_shown = 6) {
        int w = 79 - 10 * columns;
        std::string h = "\n" + blanks(w);
        for (int i = 0; i < columns && i < days_shown; ++i) h += "  " + kLastDays[static_cast<size_t>(i)];
        h += "\n" + blanks(w);
        for (int i = 0; i < columns; ++i) h += "  --------";
        return h + "\n";
    }

    static testdb::TestDrive* drive_;
};

testdb::TestDrive* PrintQueue::drive_ = nullptr;

// The cases mark where the format switches. Up to nine characters a value uses two decimals
// ("123456.78"); 1234567 needs more, so it turns to a three-digit exponent ("1.235e+06"). From
// 1e10 on the exponent form has two digits ("1.00e+10").
TEST(FormatValue, EveryForm) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, std::string>> cases = {
        {MISSING_VALUE, "----"},
        {inf, "inf"},
        {-inf, "-inf"},
        {3.0f, "     3.00"},
        {-0.004f, "    -0.00"},
        {123456.78f, "123456.78"},
        {-99999.99f, "-99999.99"},
        {1234567.0f, "1.235e+06"},
        {-123456.0f, "-1.235e+05"},
        {9999999.0f, "1.000e+07"},
        {9.99e9f, "9.990e+09"},
        {1e10f, "1.00e+10"},
        {2.5e12f, "2.50e+12"},
        {-2.5e12f, "-2.50e+12"},
        {FILL_VALUE, "-9.90e+37"},
    };
    // Every result fits in the 10-character columns that the print layouts use.
    for (const auto& [x, text] : cases) {
        EXPECT_EQ(format_value(x), text) << x;
        EXPECT_LE(format_value(x).size(), 10u);
    }
    // NaN prints as the C library prints it.
    char nan_text[32];
    // The spelling of NaN depends on the C library, so the expected text is made with the same
    // "%9.2f" format.
    std::snprintf(nan_text, sizeof nan_text, "%9.2f", std::nan(""));
    EXPECT_EQ(format_value(std::nanf("")), nan_text);
}

TEST(PrintColumns, ClampAndNumberText) {
    // Column counts are clamped to the range 1 to 6: 0 and negative numbers give 1, 9 and
    // INT32_MAX give 6.
    const std::vector<std::pair<int32_t, int32_t>> clamps = {{0, 1}, {-3, 1}, {1, 1}, {4, 4}, {6, 6}, {9, 6}, {INT32_MAX, 6}};
    for (auto [n, want] : clamps) {
        set_print_columns(n);
        EXPECT_EQ(print_columns, want) << n;
    }
    // Text is cut toward zero ("2.7" gives 2, ".5" gives 0), and a number too big for an int32
    // stops at INT32_MAX, which set_print_columns then clamps to 6.
    EXPECT_EQ(print_column_number("2.7"), 2);
    EXPECT_EQ(print_column_number("9"), 9);
    EXPECT_EQ(print_column_number(".5"), 0);
    EXPECT_EQ(print_column_number("99999999999999999999"), INT32_MAX);
    set_print_columns(print_column_number("99999999999999999999"));
    EXPECT_EQ(print_columns, 6);
}

TEST(LastSignalState, FollowsTheStateWalk) {
    // Only days 0 to 11 are walked. This test runs outside the fixture, so it puts ndays back to
    // 20 at its end.
    fund_db.ndays = 12;
    struct Case {
        std::vector<int> buys, sells;
        int32_t state, day;
    };
    // The state changes only on a day that carries exactly one flag and that flag differs from the
    // current state. The reported day is the day of that change. For buys {2, 8} and sells {5}:
    // Buy on 2, Sell on 5, Buy again on 8.
    const std::vector<Case> cases = {
        {{}, {}, SIGNAL_STATE_NONE, 0},
        {{3, 5, 9}, {}, SIGNAL_STATE_BUY, 3},          // later buys change nothing
        {{3}, {7}, SIGNAL_STATE_SELL, 7},
        {{3, 7}, {7}, SIGNAL_STATE_BUY, 3},            // both flags on a day: no change
        {{0}, {0}, SIGNAL_STATE_NONE, 0},
        {{2, 8}, {5}, SIGNAL_STATE_BUY, 8},
        {{}, {11}, SIGNAL_STATE_SELL, 11},
    };
    for (const Case& c : cases) {
        ExprPtr s = signal("S", c.buys, c.sells);
        int32_t day = -1;
        EXPECT_EQ(last_signal_state(*s, &day), c.state);
        // With no change at all the day is set to 0, not left at -1.
        EXPECT_EQ(day, c.day);
    }
    fund_db.ndays = 20;
}

// A member at the same index with the same name is chosen first; otherwise the first member with
// that name. In dup {B, X, B}, index 1 of f (B) finds X at that index, so the search by name
// returns the B at index 0.
TEST(FindMatchingMember, SamePositionThenByName) {
    fund_db.ndays = 5;
    auto fam = [](int32_t id, std::vector<const char*> names) {
        std::vector<ExprPtr> members;
        for (const char* n : names) members.push_back(scalar(n, 1));
        return family(SCALAR_FAMILY, id, std::move(members));
    };
    ExprPtr f = fam(1, {"A", "B", "C"});
    ExprPtr same = fam(1, {"A", "B", "C", "B"});
    EXPECT_EQ(find_matching_member(*f, 1, *same), same->members[1].get());
    ExprPtr moved = fam(1, {"C", "A", "B"});
    EXPECT_EQ(find_matching_member(*f, 1, *moved), moved->members[2].get());
    ExprPtr other = fam(2, {"X", "B", "B"});
    EXPECT_EQ(find_matching_member(*f, 1, *other), other->members[1].get());
    ExprPtr dup = fam(2, {"B", "X", "B"});
    EXPECT_EQ(find_matching_member(*f, 2, *dup), nullptr);
    EXPECT_EQ(find_matching_member(*f, 1, *dup), dup->members[0].get());
    ExprPtr lower = fam(1, {"a", "b", "c"});
    EXPECT_EQ(find_matching_member(*f, 0, *lower), nullptr);  // names match case-sensitively
    // An index past the end of the first family gives nullptr.
    EXPECT_EQ(find_matching_member(*f, 7, *same), nullptr);
    fund_db.ndays = 20;
}

TEST_F(PrintQueue, Placeholders) {
    ExprPtr member = vector("AB", "Alpha Beta fund", 0);
    ExprPtr longer = vector("LONGSERIES", "", 0);
    int month = 0, day = 0, year = 0;
    plat::local_date(month, day, year);
    char cdate[32];
    std::snprintf(cdate, sizeof cdate, "%02d/%02d/%04d", month, day, year);

    // Placeholders match case-insensitively and take only the letters of the token: "$Symbol"
    // expands $Sym and keeps "bol". $Sym is right-aligned in 5 characters, $Mdate is the last
    // market day as mm/dd/yy, and unknown or bare "$" text and "%" pass through unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"$Sym", "   AB"},
        {"$sym|$SYM|$sYm", "   AB|   AB|   AB"},
        {"$Symbol", "   ABbol"},
        {"[$Des]", "[Alpha Beta fund]"},
        {"$DESCRIPTION", "Alpha Beta fundCRIPTION"},
        {"on $Cdate.", std::string("on ") + cdate + "."},
        {"$cdate$CDATE", std::string(cdate) + cdate},
        {"last $Mdate", "last 01/27/95"},
        {"$mDaTe", "01/27/95"},
        {"$5 and $ and $S and $", "$5 and $ and $S and $"},
        {"$$Sym", "$   AB"},
        {"100% %s %n %%", "100% %s %n %%"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(expand_label_placeholders(text, member.get()), want) << text;

    // A name longer than five characters is printed whole.
    EXPECT_EQ(expand_label_placeholders("$Sym", longer.get()), "LONGSERIES");
    // With no member, $Sym gives five blanks and $Des gives nothing.
    EXPECT_EQ(expand_label_placeholders("[$Sym][$Des]", nullptr), "[     ][]");

    // The local time may turn over a second between the two readings.
    std::string before = plat::local_date_time_text();
    std::string got = expand_label_placeholders("at $Tdate!", member.get());
    std::string after = plat::local_date_time_text();
    for (std::string* t : {&before, &after})
        while (!t->empty() && (t->back() == '\n' || t->back() == '\r')) t->pop_back();
    EXPECT_TRUE(got == "at " + before + "!" || got == "at " + after + "!") << got;
    // "at " plus a 24-character date and time plus "!".
    EXPECT_EQ(got.size(), 3u + 24u + 1u);
}

TEST_F(PrintQueue, LongExpansionIsNotLimited) {
    ExprPtr member = vector("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN", "", 0);  // 40 characters
    std::string text;
    // 4095 copies of $Sym, each growing to 40 characters, give 163800 characters of output.
    for (int i = 0; i < 16383 / 4; ++i) text += "$Sym";
    std::string out = expand_label_placeholders(text, member.get());
    EXPECT_EQ(out.size(), static_cast<size_t>(16383 / 4) * 40u);
    EXPECT_EQ(out.substr(0, 40), member->name);
}

TEST_F(PrintQueue, PrintWithNewlines) {
    testdb::StdoutCapture out;
    // The two-character sequence backslash-n becomes a line break; a trailing lone backslash and
    // "%s%d" print as they stand, and no line break is added at the end.
    print_with_newlines("a\\nb\\n\\nc\\");
    print_with_newlines("%s%d\\");
    EXPECT_EQ(out.Text(), "a\nb\n\nc\\%s%d\\");
}

TEST_F(PrintQueue, TextAlone) {
    // Every Print output starts with a line break, and a text item ends its own line.
    EXPECT_EQ(print({{nullptr, "Hello world"}}), "\nHello world\n");
    EXPECT_EQ(print({{nullptr, "one\\ntwo"}}), "\none\ntwo\n");
    EXPECT_EQ(print({{nullptr, "[$Sym|$Des] 50% %s"}}), "\n[     |] 50% %s\n");
}

TEST_F(PrintQueue, Scalars) {
    // The value follows the label in a 10-character field: "Total: " keeps its space, and the
    // 9-character "     3.00" is padded by one more blank.
    EXPECT_EQ(print({{new_scalar_expr(3).release(), "Total: "}}), "\nTotal:       3.00\n");
    EXPECT_EQ(print({{new_scalar_expr(MISSING_VALUE).release(), "Missing"}}), "\nMissing      ----\n");
    EXPECT_EQ(print({{new_scalar_expr(1234567).release(), "Big"}}), "\nBig 1.235e+06\n");
    EXPECT_EQ(print({{new_scalar_expr(-123456).release(), "Neg"}}), "\nNeg-1.235e+05\n");
    EXPECT_EQ(print({{new_scalar_expr(2.5e12f).release(), "Huge"}}), "\nHuge  2.50e+12\n");
    EXPECT_EQ(print({{new_scalar_expr(std::numeric_limits<float>::infinity()).release(), "Inf"}}),
              "\nInf       inf\n");
    // The value follows the label's last line; "%" in a label is data.
    EXPECT_EQ(print({{new_scalar_expr(3).release(), "Gain 100%\\n%d%s:"}}), "\nGain 100%\n%d%s:      3.00\n");
}

TEST_F(PrintQueue, ScalarAndTextShareOneLineBreakWithoutHeader) {
    // With no vector item there is no date header, and the scalar and the text share the one
    // leading line break.
    EXPECT_EQ(print({{new_scalar_expr(3).release(), "Total: "}, {nullptr, "done"}}), "\nTotal:       3.00\ndone\n");
}

TEST_F(PrintQueue, VectorRowsForEveryColumnCount) {
    // The number after the last item: 0 gives one column, 9 six.
    const std::vector<std::pair<int32_t, int>> counts = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {9, 6}};
    for (auto [n, columns] : counts) {
        // With 5 columns the label "Row" is right-aligned in 29 characters, then come the values
        // of days 19, 18, 17, 16 and 15.
        std::string got = print({{vector("", "", 0).release(), "Row"}}, n);
        int w = 79 - 10 * columns;
        std::string row = right("Row", w);
        for (int i = 0; i < columns; ++i) row += value_text(19 - i);
        EXPECT_EQ(got, header(columns) + row + "\n") << n;
        // Every line below the leading break spans 79 characters.
        size_t start = 1;
        // The loop checks every line after the leading break for exactly 79 characters.
        for (size_t end; (end = got.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_EQ(end - start, 79u) << n;
    }
}

TEST_F(PrintQueue, VectorDataStartingWithinTheShownDays) {
    // With 4 columns the margin is 39. "Late" has data from day 18, so days 19 and 18 show values
    // and days 17 and 16 show "----"; "Empty" starts at day 20, past the history, so all of its
    // columns show "----".
    std::string got = print({{vector("", "", 18).release(), "Late"}, {vector("", "", 20).release(), "Empty"}}, 4);
    std::string late = right("Late", 39) + value_text(19) + value_text(18) + right("----", 10) + right("----", 10);
    std::string empty = right("Empty", 39) + right("----", 10) + right("----", 10) + right("----", 10) + right("----", 10);
    EXPECT_EQ(got, header(4) + late + "\n" + empty + "\n");
}

TEST_F(PrintQueue, HistoryShorterThanTheColumns) {
    // Three working days (as after -d): the header shows only those, the
    // columns before the first day print "----".
    fund_db.ndays = 3;
    std::string got = print({{vector("", "", 0).release(), "Short"}}, 5);
    std::string want = "\n" + blanks(29) + "  01/04/95  01/03/95  01/02/95\n" + blanks(29) +
                       "  --------  --------  --------  --------  --------\n" + right("Short", 29) + value_text(2) +
                       value_text(1) + value_text(0) + right("----", 10) + right("----", 10) + "\n";
    EXPECT_EQ(got, want);
}

// Six columns leave a 19-character margin, so the first label line is cut to its first 19 letters.
// Further label lines go on lines of their own with no values, and the trailing break gives a line
// of 19 blanks.
TEST_F(PrintQueue, VectorLabelsAreCutAndBrokenIntoFurtherLines) {
    std::string got = print({{vector("", "", 0).release(), "abcdefghijklmnopqrstuvwxyz\\nsecond %s line\\n"}}, 6);
    std::string row = "abcdefghijklmnopqrs";
    for (int i = 0; i < 6; ++i) row += value_text(19 - i);
    EXPECT_EQ(got, header(6) + row + "\n" + right("second %s line", 19) + "\n" + blanks(19) + "\n");
}

TEST_F(PrintQueue, VectorFamilyRowsWithFurtherLines) {
    std::vector<ExprPtr> members;
    members.push_back(vector("SPY", "S and P", 0));
    members.push_back(vector("QQQQQQ", "Nasdaq", 19));
    // Each member gets its own row, with every label line repeated. "QQQQQQ" is wider than the 5
    // used by $Sym and prints whole; its data starts at day 19, so day 18 shows "----".
    std::string got = print({{family(VECTOR_FAMILY, 1, std::move(members)).release(), "$Sym\\nlatest"}}, 2);
    std::string want = header(2) + right("  SPY", 59) + value_text(19) + value_text(18) + "\n" + right("latest", 59) +
                       "\n" + right("QQQQQQ", 59) + value_text(19) + right("----", 10) + "\n" + right("latest", 59) + "\n";
    EXPECT_EQ(got, want);
}

TEST_F(PrintQueue, Signals) {
    // Day 3 is 01/05/95, day 5 01/09/95, day 7 01/11/95.
    EXPECT_EQ(print({{signal("", {}, {}).release(), "Never"}}), "\nNever  (None)\n");
    EXPECT_EQ(print({{signal("", {3, 5}, {}).release(), "Buys"}}), "\nBuys   (Buy, 01/05/95)\n");
    EXPECT_EQ(print({{store(signal("S", {3}, {7})), "$Sym:"}}), "\n    S:  (Sell, 01/11/95)\n");
    std::vector<ExprPtr> members;
    members.push_back(signal("AAA", {3}, {}));
    members.push_back(signal("BBB", {3, 7}, {7}));
    std::string got = print({{family(SIGNAL_FAMILY, 1, std::move(members)).release(), "$Sym\\n "},
                             {nullptr, "end"}});
    // BBB bought on day 3; day 7 carries both flags, so it stays at Buy from day 3.
    EXPECT_EQ(got, "\n  AAA\n    (Buy, 01/05/95)\n  BBB\n    (Buy, 01/05/95)\nend\n");
}

TEST_F(PrintQueue, ScalarFamilyAndAVectorTogetherPrintOneHeader) {
    std::vector<ExprPtr> members;
    members.push_back(scalar("AAA", 1.5f));
    members.push_back(scalar("BB", MISSING_VALUE));
    // Only the vector needs the date header, yet one header is printed for the whole statement.
    // The scalar family rows read "  AAA", a blank, the empty $Des, "=" and then the 10-wide
    // value.
    std::string got = print({{family(SCALAR_FAMILY, 1, std::move(members)).release(), "$Sym $Des="},
                             {vector("", "", 0).release(), "V"}},
                            1);
    EXPECT_EQ(got, header(1) + "  AAA =      1.50\n   BB =      ----\n" + right("V", 69) + value_text(19) + "\n");
}

TEST_F(PrintQueue, PrintResolvesNamesWhenItPrints) {
    // The name is queued first and resolved only at the flush.
    set_print_columns(5);
    queue_print_item(new_name_expr("total").release(), label("Total "));
    // The lookup of "total" finds "TOTAL", so names match without regard to case.
    EXPR* stored = store(scalar("TOTAL", 7));
    testdb::StdoutCapture out;
    flush_print_queue();
    EXPECT_EQ(out.Text(), "\nTotal       7.00\n");
    // Stored values stay in the table.
    ASSERT_EQ(symbol_table.size(), 1u);
    EXPECT_EQ(symbol_table[0].get(), stored);

    // An unknown name at the flush ends the program with code 1 and names the line.
    auto e = run_to_exit([] {
        queue_print_item(new_name_expr("nowhere").release(), label("x"));
        flush_print_queue();
    });
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.out, kBanner + "nowhere not found, line 4\n");
}

TEST_F(PrintQueue, FamPrintTableOfScalarVectorAndSignalFamilies) {
    std::vector<ExprPtr> v;
    v.push_back(vector("AAA", "Alpha fund", 0));
    v.push_back(vector("BBB", "Beta fund with a long description", 0));
    v.push_back(vector("CCC", "Gamma", 20));  // no data
    EXPR* rows = store(family(VECTOR_FAMILY, 1, std::move(v)));
    rows->set_name("ROWS");
    std::vector<ExprPtr> s;
    s.push_back(scalar("AAA", 2.5f));
    s.push_back(scalar("CCC", 1234567));
    std::vector<ExprPtr> g;
    g.push_back(signal("CCC", {3}, {7}));
    g.push_back(signal("DDD", {1}, {}));  // not in the first family: not shown
    g.push_back(signal("AAA", {3}, {}));

    // Vector and scalar columns are 10 wide and signal columns 12, which gives 32. The margin of
    // 79 - 32 = 47 is limited to 37. Labels are cut to the column width less two: "Momentum20"
    // becomes "Momentum" in a 10-wide column. Rows follow the first family; the other families are
    // matched by member name, and a missing member prints "----".
    std::string got = fam_print({{new_name_expr("rows").release(), "Momentum20"},
                                 {family(SCALAR_FAMILY, 1, std::move(s)).release(), "Gain %s"},
                                 {family(SIGNAL_FAMILY, 2, std::move(g)).release(), "Momentum20"}});
    // Columns 10 + 10 + 12: the margin is 47, limited to 37.
    const int m = 37;
    // Descriptions hold at most 31 characters.
    auto row = [&](const std::string& name, const std::string& desc) {
        // The name takes 5 characters and a blank, then the description is right-aligned in 32 and
        // the row is cut at 37. "Alpha fund" therefore loses its final "d".
        std::string text = right(name, 5) + " " + right(desc.substr(0, 31), m - 5);
        return text.substr(0, m);
    };
    std::string want = "\n" + blanks(m) + "  Momentum   Gain %s  Momentum20\n" + blanks(m) +
                       "  --------  --------  ----------\n" +
                       row("AAA", "Alpha fund") + value_text(19) + right("2.50", 10) + "  B,01/05/95\n" +
                       row("BBB", "Beta fund with a long description") + value_text(19) + right("----", 10) +
                       right("----", 12) + "\n" +
                       row("CCC", "Gamma") + right("----", 10) + right("1.235e+06", 10) + "  S,01/11/95\n";
    EXPECT_EQ(got, want);
    // The description field loses its last character.
    EXPECT_NE(got.find("\n  AAA" + blanks(23) + "Alpha fun     19.50"), std::string::npos);
}

TEST_F(PrintQueue, FamPrintSingleFamilyAndNoneState) {
    std::vector<ExprPtr> g;
    g.push_back(signal("LONGNAME", {}, {}));
    // The margin is 79 - 12 = 67, limited to 37. "LONGNAME" and its blank take 9 characters, 28
    // blanks fill the rest, and the no-signal state prints as "none" right-aligned in 12.
    std::string got = fam_print({{family(SIGNAL_FAMILY, 1, std::move(g)).release(), "State"}});
    // One column of 12: the margin is 37; a long name pushes the description out.
    EXPECT_EQ(got, "\n" + blanks(37) + "       State\n" + blanks(37) + "  ----------\n" +
                       std::string("LONGNAME ") + blanks(28) + "        none\n");
}

TEST_F(PrintQueue, FamPrintSevenColumnsAndTheLimit) {
    auto vf = [] {
        std::vector<ExprPtr> v;
        v.push_back(vector("AB", "Description", 0));
        return family(VECTOR_FAMILY, 1, std::move(v)).release();
    };
    std::vector<std::pair<EXPR*, const char*>> seven;
    for (int i = 0; i < 7; ++i) seven.emplace_back(vf(), "c");
    // Seven 10-wide columns make 70, leaving a margin of 9: 5 for the name, one blank and 3 for
    // the description, so "Description" shows as "Des".
    std::string got = fam_print(seven);
    // Total 70: margin 9, description field 4 wide and cut to 3.
    std::string want = "\n" + blanks(9);
    for (int i = 0; i < 7; ++i) want += "         c";
    want += "\n" + blanks(9);
    for (int i = 0; i < 7; ++i) want += "  --------";
    want += "\n   AB Des";
    for (int i = 0; i < 7; ++i) want += value_text(19);
    EXPECT_EQ(got, want + "\n");

    // An eighth column is refused at the flush with a fatal message and exit code 1.
    auto e = run_to_exit([&] {
        for (int i = 0; i < 8; ++i) queue_fam_print(vf(), label("c"));
        flush_fam_print_queue();
    });
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.out, kBanner + "Too many FamPrint columns, line 4\n");
}

TEST_F(PrintQueue, FamPrintMarginOfFiveLeavesNoDescription) {
    // Two signal columns and five others: 74 characters, a margin of 5.
    auto one = [](int32_t type) {
        std::vector<ExprPtr> m;
        if (type == SIGNAL_FAMILY)
            m.push_back(signal("AB", {}, {2}));
        else
            m.push_back(scalar("AB", 1));
        m.back()->set_description("Description");
        return family(type, 1, std::move(m)).release();
    };
    std::vector<std::pair<EXPR*, const char*>> items = {{one(SIGNAL_FAMILY), "s"}, {one(SIGNAL_FAMILY), "s"}};
    for (int i = 0; i < 5; ++i) items.emplace_back(one(SCALAR_FAMILY), "n");
    // Two 12-wide and five 10-wide columns make 74, a margin of 5, which holds only the
    // right-aligned name. The sell on day 2 prints as "S,01/04/95".
    std::string got = fam_print(items);
    std::string cells = "  S,01/04/95  S,01/04/95";
    for (int i = 0; i < 5; ++i) cells += "      1.00";
    // The search starts before the final line break, so this is the last row of the output.
    EXPECT_EQ(got.substr(got.rfind('\n', got.size() - 2) + 1), "   AB" + cells + "\n");
    EXPECT_EQ(got.substr(0, 8), "\n" + blanks(5) + "  ");
}

TEST_F(PrintQueue, FamPrintResolvesAtQueueingAndChecksTheType) {
    EXPR* stored = store(family(SCALAR_FAMILY, 1, {}));
    stored->set_name("F");
    // Unlike Print, FamPrint looks the name up as it is queued: the queued value is the stored
    // family itself.
    queue_fam_print(new_name_expr("f").release(), label("x"));
    ASSERT_EQ(print_queue.size(), 1u);
    EXPECT_EQ(print_queue[0]->value, stored);
    discard_fam_print_queue();
    EXPECT_TRUE(print_queue.empty());
    // Discarding the queue leaves the stored family in the symbol table.
    EXPECT_EQ(symbol_table.size(), 1u);

    // Both a scalar and a plain vector are refused as FamPrint arguments, with the same fatal
    // message.
    auto scalar_arg = run_to_exit([] { queue_fam_print(new_scalar_expr(1).release(), label("x")); });
    EXPECT_EQ(scalar_arg.code, 1);
    EXPECT_EQ(scalar_arg.out, kBanner + "Argument to FamPrint must be family type, line 4\n");
    auto vector_arg = run_to_exit([] { queue_fam_print(vector("V", "", 0).release(), label("x")); });
    EXPECT_EQ(vector_arg.out, kBanner + "Argument to FamPrint must be family type, line 4\n");
}

TEST_F(PrintQueue, DiscardDropsPendingItemsOfEveryKind) {
    // Items queued by FamPrint and by Print share one queue, and a Print item may have no label.
    queue_fam_print(family(VECTOR_FAMILY, 1, {}).release(), label("a"));
    queue_print_item(new_name_expr("X").release(), label("b"));
    queue_print_item(new_scalar_expr(1).release(), nullptr);
    EXPECT_EQ(print_queue.size(), 3u);
    discard_fam_print_queue();
    EXPECT_TRUE(print_queue.empty());
    testdb::StdoutCapture out;
    // Flushing an empty queue of either kind prints nothing.
    flush_fam_print_queue();
    flush_print_queue();
    EXPECT_EQ(out.Text(), "");
}

}  // namespace
