/*
 * Tests the script lexer by writing text to a temporary file, pointing the scanner at it and
 * pulling codes until 0, rendering each token with take_token and noting the global line counter
 * after it. Whatever the lexer echoes to standard output is captured alongside, so unmatched
 * characters can be checked. The scanner's state is global: each scan has to reset line_number and
 * call yyrestart before its first yylex. Tables of cases then compare the rendered token strings
 * for keywords, numbers, dates, ranges, minus signs, strings, comments and bad input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "script/lexer.h"
#include "tests/support/token_dump.h"

namespace {

struct Scan {
    std::vector<int> codes;  // without the final 0
    std::string tokens;      // take_token words, blank-separated
    std::string lines;       // "word@line" after each token
    std::string echoed;      // what went to standard output
    std::string end_text;    // yytext after the final 0
    int32_t end_line = 0;
};

// Scans a whole text as a script file, from line 1.
Scan scan(const std::string& text) {
    // The lexer reads from a FILE, so the text is written and rewound first; without the rewind
    // the scanner would start at the end and see nothing.
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    // Reset because line_number is global and would otherwise carry on from the previous scan.
    line_number = 1;
    yyrestart(f);
    Scan s;
    // Capture begins before the first yylex so echoed characters are caught; GetCapturedStdout
    // below ends it.
    testing::internal::CaptureStdout();
    for (;;) {
        int code = yylex();
        if (code == 0) break;
        s.codes.push_back(code);
        std::string word = take_token(code);
        // Separators go only between tokens, so an input with no tokens leaves both strings empty.
        if (!s.tokens.empty()) s.tokens += ' ', s.lines += ' ';
        s.tokens += word;
        // The line is read after the token is taken, so a string spanning lines reports the line
        // where it closes, as in STRING:one\ntwo\nthree@3.
        s.lines += word + "@" + std::to_string(line_number);
    }
    s.echoed = testing::internal::GetCapturedStdout();
    // Copied before the file is closed, while yytext still holds the text of the last match.
    s.end_text = yytext;
    s.end_line = line_number;
    std::fclose(f);
    return s;
}

struct Case {
    const char* text;
    const char* tokens;
};

void expect_tokens(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(scan(c.text).tokens, c.tokens) << "text: " << c.text;
}

TEST(Lexer, KeywordsAreWholeAndCaseSensitive) {
    expect_tokens({
        {"Print print PRINT Printer If2 T76 Buyer", "Print NAME:print NAME:PRINT NAME:Printer NAME:If2 NAME:T76 NAME:Buyer"},
        {"Buy Sell BuySellLevel", "Buy Sell BuySellLevel"},
        {"FamAnd FamAndNot FamAndX", "FamAnd FamAndNot NAME:FamAndX"},
        {"[CorvRank] [T17]", "[ CorvRank ] [ NAME:T17 ]"},
        {"Total=5 Index=3", "Total = NUMBER:5 Index = NUMBER:3"},
        {"X.Buy Buy.X", "NAME:X.Buy NAME:Buy.X"},
    });
}

// Table entries with a null text are skipped; each remaining fixed text must scan to exactly one
// code with nothing echoed.
TEST(Lexer, EveryFixedTextScansToItsCode) {
    for (const TokenInfo& info : token_table()) {
        if (!info.text) continue;
        Scan s = scan(info.text);
        ASSERT_EQ(s.codes.size(), 1u) << info.text;
        EXPECT_EQ(s.codes[0], info.code) << info.text;
        EXPECT_EQ(s.echoed, "") << info.text;
    }
}

TEST(Lexer, CodesThatCarryMeaningOutsideTheParser) {
    EXPECT_EQ(scan("CorvRank").codes[0], 260);
    EXPECT_EQ(scan("CorvFamilyEval").codes[0], 278);
    EXPECT_EQ(scan("DeltaPosition DeltaValue DeltaValueEMA").codes, (std::vector<int>{281, 282, 283}));
    EXPECT_EQ(scan("word =").codes, (std::vector<int>{291, 325}));
    EXPECT_EQ(scan("> >= < <=").codes, (std::vector<int>{375, 376, 377, 378}));
}

TEST(Lexer, DatesAndNumbers) {
    expect_tokens({
        {"12/31/1999", "DATE:12/31/1999"},
        {"12/31", "NUMBER:12 / NUMBER:31"},
        {"1/2/3", "DATE:1/2/3"},
        {"1/2/", "NUMBER:1 / NUMBER:2 /"},
        {"5 1e5 1.5 1E-3", "NUMBER:5 NUMBER:1e5 NUMBER:1.5 NUMBER:1E-3"},
        {"9abc 1.5.2 5-3", "NAME:9abc NAME:1.5.2 NAME:5-3"},
        {"1.e5 .5 1.5e+3x", "NUMBER:1.e5 NUMBER:.5 NUMBER:1.5e+3 NAME:x"},
        {"1e+", "NAME:1e +"},
    });
}

// In "1...5" the scanner takes ".." first, leaving ".5" to read as a number.
TEST(Lexer, PointRuleSplitsRanges) {
    expect_tokens({
        {"1..5", "NUMBER:1 .. NUMBER:5"},
        {"a..b", "NAME:a .. NAME:b"},
        {"Iterate(1..10, 2)", "Iterate ( NUMBER:1 .. NUMBER:10 , NUMBER:2 )"},
        {"5. )", "NUMBER:5. )"},
        {"5.)", "NUMBER:5. )"},
        {"a. b", "NAME:a. NAME:b"},
        {"1...5", "NUMBER:1 .. NUMBER:.5"},
        {"Days..x", "Days .. NAME:x"},
        {"a.b..c.d", "NAME:a.b .. NAME:c.d"},
        {"5.", "NUMBER:5."},
        {"x.", "NAME:x."},
    });
}

// In "abcd-e-f" the minus at the fifth character stays in the name, while the one at the seventh
// splits off, giving abcd-e, -, f.
TEST(Lexer, MinusStandsOnlyAmongTheFirstFiveCharactersOfAName) {
    expect_tokens({
        {"pric-10 x-10 sp-cp", "NAME:pric-10 NAME:x-10 NAME:sp-cp"},
        {"price-10", "NAME:price - NUMBER:10"},
        {"x - 10", "NAME:x - NUMBER:10"},
        {"a- b", "NAME:a- NAME:b"},
        {"a-b-c a--b", "NAME:a-b-c NAME:a--b"},
        {"abcd-e-f", "NAME:abcd-e - NAME:f"},
        {"-5 $NYNH _x", "- NUMBER:5 NAME:$NYNH NAME:_x"},
    });
}

TEST(Lexer, ComparisonsCarryTheirCodes) {
    expect_tokens({
        {"x>=3", "NAME:x >=:376 NUMBER:3"},
        {"a<b a<=b a>b", "NAME:a <:377 NAME:b NAME:a <=:378 NAME:b NAME:a >:375 NAME:b"},
        {"a> =b", "NAME:a >:375 = NAME:b"},
    });
}

TEST(Lexer, StringsKeepTheirTextAndCountTheirLines) {
    Scan s = scan("Print(\"one\ntwo\nthree\") x\n");
    EXPECT_EQ(s.lines, "Print@1 (@1 STRING:one\\ntwo\\nthree@3 )@3 NAME:x@3");
    EXPECT_EQ(s.end_line, 4);

    expect_tokens({
        {"\"\"", "STRING:"},
        {"\"a;b [c] \\\"", "STRING:a;b [c] \\"},
        {"\"Print\"", "STRING:Print"},
    });
}

TEST(Lexer, CommentsAndBlanksAreSkippedAndNewlinesCounted) {
    Scan s = scan("a ; b \"c\n\t b\r ;\n\n c");
    EXPECT_EQ(s.lines, "NAME:a@1 NAME:b@2 NAME:c@4");
    EXPECT_EQ(s.echoed, "");
}

TEST(Lexer, EmptyInputEndsAtOnce) {
    for (const char* text : {"", "  \t\r\n", "; only a comment", "; one\n; two\n"}) {
        Scan s = scan(text);
        EXPECT_TRUE(s.codes.empty()) << text;
        EXPECT_EQ(s.end_text, "") << text;
        EXPECT_EQ(s.echoed, "") << text;
    }
    EXPECT_EQ(scan("; one\n; two\n").end_line, 3);
}

TEST(Lexer, CharactersThatBeginNoTokenAreEchoed) {
    Scan s = scan("a!b");
    EXPECT_EQ(s.tokens, "NAME:a NAME:b");
    EXPECT_EQ(s.echoed, "!");

    // The closing '.' stands alone here, so it too begins no token and is echoed.
    std::string odd = "!#&':?@^{}~\\`|\x01\x7f\x80\xff.";
    s = scan(odd);
    EXPECT_TRUE(s.codes.empty());
    EXPECT_EQ(s.echoed, odd);
}

// The unmatched quote is echoed and the text after it scans as ordinary tokens, newlines still
// counted.
TEST(Lexer, UnclosedQuoteIsEchoedAndScanningResumesAfterIt) {
    Scan s = scan("a \"b\nc");
    EXPECT_EQ(s.lines, "NAME:a@1 NAME:b@1 NAME:c@2");
    EXPECT_EQ(s.echoed, "\"");

    s = scan("\"x\" \"y");
    EXPECT_EQ(s.tokens, "STRING:x NAME:y");
    EXPECT_EQ(s.echoed, "\"");
}

TEST(Lexer, YytextHoldsTheTokenLastMatched) {
    FILE* f = std::tmpfile();
    std::fputs("Sma(\"q\"", f);
    std::rewind(f);
    line_number = 1;
    yyrestart(f);
    const char* expected[] = {"Sma", "(", "\"q\""};
    for (const char* text : expected) {
        take_token(yylex());
        EXPECT_STREQ(yytext, text);
    }
    // At the end yylex returns 0 and yytext is left empty.
    EXPECT_EQ(yylex(), 0);
    EXPECT_STREQ(yytext, "");
    std::fclose(f);
}

// Only one token is read from the first file before it is closed; the next scan's yyrestart must
// drop the buffered rest, or b, c and d would show up.
TEST(Lexer, RestartDropsWhatAnAbandonedFileLeftBuffered) {
    FILE* first = std::tmpfile();
    std::fputs("a b c\nd\n", first);
    std::rewind(first);
    line_number = 1;
    yyrestart(first);
    take_token(yylex());
    std::fclose(first);

    Scan s = scan("e\nf");
    EXPECT_EQ(s.lines, "NAME:e@1 NAME:f@2");
}

}  // namespace
