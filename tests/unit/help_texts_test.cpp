/*
 * Checks the table of help texts and the printer that reads it. Each entry of help_texts is a
 * null-terminated array of C strings, and lines_of copies one entry into a vector so every test
 * can count, measure or search its lines. The tests fix the line count of each text, keep lines
 * within the screen width, check the topic each text opens with, and make sure the settings lines
 * of the block texts use keys from a fixed list. The last test checks that print_help falls back
 * to the usage text for numbers outside the table.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/help_texts.h"

namespace {

// Walks help_texts[n] up to the null pointer that ends each text; no bound is checked here, so n
// must lie in 0 .. HELP_TEXT_COUNT - 1.
std::vector<std::string> lines_of(int n) {
    std::vector<std::string> lines;
    for (const char* const* line = help_texts[n]; *line; ++line) lines.emplace_back(*line);
    return lines;
}

TEST(HelpTexts, LineCounts) {
    // The counts must match exactly, so adding or removing a line in any text means updating its
    // entry here; the array is sized by HELP_TEXT_COUNT, so the compiler rejects a list with more
    // entries than the table.
    const size_t expected[HELP_TEXT_COUNT] = {21, 79, 8, 22, 6, 9, 18, 21, 17, 15, 12, 11, 13, 24, 17, 16, 16};
    for (int n = 0; n < HELP_TEXT_COUNT; ++n) EXPECT_EQ(lines_of(n).size(), expected[n]) << "text " << n;
}

TEST(HelpTexts, LinesFitTheScreen) {
    // The test uses a strict less-than, so a line may hold at most 79 characters.
    for (int n = 0; n < HELP_TEXT_COUNT; ++n)
        for (const std::string& line : lines_of(n)) EXPECT_LT(line.size(), 80u) << "text " << n << ": " << line;
}

// Each text opens with its topic; the Iterate text opens with comments before
// its block.
TEST(HelpTexts, EachTextOpensWithItsTopic) {
    const char* const first[HELP_TEXT_COUNT] = {
        "usage:",         "[Expression]",      "[T76]",          "[Portfolio]",      "[CorvRank]",
        "[SlopeRank]",    "[CorvFamilyTrade]", "[SlopeFamilyTrade]", "[ExprFamilyTrade]", "[CorvPairTrade]",
        "[SignalPairTrade]", "[CorvFamilyPeriod]", "[CorvFamilyEval]", "; Iterate(", "[BBandTrade]",
        "[RsiTrade]",     "[LinearRegTrade]",
    };
    for (int n = 0; n < HELP_TEXT_COUNT; ++n) {
        const std::string head = lines_of(n).front();
        // compare(0, len, prefix) == 0 is a prefix test: for text 2, "[T76]" must be the first
        // five characters of its first line. front() needs every text to have at least one line.
        EXPECT_EQ(head.compare(0, std::string(first[n]).size(), first[n]), 0) << "text " << n << ": " << head;
    }
}

TEST(HelpTexts, BreadthTextNamesAllThreeBlocks) {
    std::string text;
    // Joining the lines with newlines lets one find() per header search the whole text, whichever
    // line holds it.
    for (const std::string& line : lines_of(2)) text += line + "\n";
    for (const char* header : {"[T76]", "[T17]", "[T87]"}) EXPECT_NE(text.find(header), std::string::npos) << header;
}

TEST(HelpTexts, ExpressionTextEndsWithThePagerNote) {
    const std::vector<std::string> lines = lines_of(1);
    // The word may fall on either of the last two lines, so they are joined before the search;
    // text 1 needs at least two lines.
    const std::string tail = lines[lines.size() - 2] + lines.back();
    EXPECT_NE(tail.find("pager"), std::string::npos) << tail;
}

// Every settings line of the block texts names a key the settings reader knows,
// so the examples can be copied into a script.
TEST(HelpTexts, BlockTextsUseKnownKeys) {
    const std::set<std::string> keys = {
        "SlopeRankType", "CorvFilter",   "SlopeFilter",     "SlopeDays",      "FilterDays",
        "LookbackDays",  "Combine",      "BuySellLevel",    "StartDate",      "StopDate",
        "DumpDate",      "TaxLots",      "BuyMinRank",      "HoldMaxRank",    "RelativeRankSell",
        "DisplayRankPositions", "RankInterval", "PellCompatibility", "Positions", "HoldMinDays",
        "PenaltyDays",   "Penalty",      "Delay",           "HistoryDays",    "Family",
        "MMarket",       "Signal",       "CreateSignal",    "QdlFile",        "AdjustedQdlFile",
        "Fund",          "Index",        "Name",            "MarginLoanFund", "InitPosition",
        "Buy",           "Sell",         "CashIn",          "CashOut",
    };
    // Texts 0 and 1 are skipped because they hold usage and expression prose, not block settings.
    for (int n = 2; n < HELP_TEXT_COUNT; ++n) {
        for (const std::string& line : lines_of(n)) {
            // Lines starting with "; " are comments and are skipped, but a line with ';' directly
            // before a key is kept. For example, ";Delay = 5" passes here and gives the key
            // "Delay" once the ';' is erased below.
            if (line.empty() || line[0] == '[' || line[0] == ' ' || line.compare(0, 2, "; ") == 0) continue;
            const size_t eq = line.find(" = ");
            if (eq == std::string::npos) continue;
            std::string key = line.substr(0, eq);
            if (key.find(' ') != std::string::npos) continue;  // prose of the Iterate text
            if (key[0] == ';') key.erase(0, 1);
            EXPECT_TRUE(keys.count(key)) << "text " << n << ": " << line;
        }
    }
}

TEST(HelpTexts, NumbersOutsideTheTablePrintTheUsage) {
    testing::internal::CaptureStdout();
    // The usage text printed for 0 is the reference output for the numbers outside the table.
    print_help(0);
    const std::string usage = testing::internal::GetCapturedStdout();
    // -1 lies below the table; 17 and 1000 lie past its last text, 16.
    for (int n : {-1, 17, 1000}) {
        testing::internal::CaptureStdout();
        print_help(n);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), usage) << n;
    }
    testing::internal::CaptureStdout();
    print_help(16);
    // rfind(x, 0) == 0 holds only when the output starts with x, so text 16 prints its own block
    // and not the usage.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("[LinearRegTrade]", 0), 0u);
}

}  // namespace
