/*
 * Keeps each help text as a list of lines closed by a null entry, in one table indexed by help
 * number, and prints the chosen text to standard output a line at a time. Text 0 is the usage
 * summary, and texts 1 to 16 all point at the same placeholder list.
 */
#include "app/help_texts.h"

#include <cstdio>

namespace {

const char* const usage[] = {
    "usage:  ostrel [options] file ...",
    "-h1    Expression help",
    "-h2    T76, T17, and T87 Signal help",
    "-h3    Portfolio help",
    "-h4    CorvRank help",
    "-h5    SlopeRank help",
    "-h6    CorvFamilyTrade help",
    "-h7    SlopeFamilyTrade help",
    "-h8    ExprFamilyTrade help",
    "-h9    CorvPairTrade help",
    "-h10   SignalPairTrade help",
    "-h11   CorvFamilyPeriod help",
    "-h12   CorvFamilyEval help",
    "-h13   Iterate help",
    "-h14   BBandTrade help",
    "-h15   RsiTrade help",
    "-h16   LinearRegTrade help",
    "-t     Do an integrity check on the Tolvane database and families.",
    "-o file1 file2   Compute overlap between 2 FamilyTrade output files.",
    "-s signal fund   Evaluate a signal file applied to a fund.",
    "-d date          All commands use date as latest database date.",
    nullptr,
};

// Texts 1 to 16 document the language and the blocks by example.
const char* const pending[] = {"(help text to be written)", nullptr};

}  // namespace

// Index n is the text that print_help(n) prints. usage fills slot 0, and the seventeen entries
// match HELP_TEXT_COUNT.
const char* const* const help_texts[HELP_TEXT_COUNT] = {
    usage,   pending, pending, pending, pending, pending, pending, pending, pending,
    pending, pending, pending, pending, pending, pending, pending, pending,
};

void print_help(int n) {
    // A bad number falls back instead of failing, so print_help(-1) and print_help(17) both print
    // the usage text.
    if (n < 0 || n >= HELP_TEXT_COUNT) n = 0;
    for (const char* const* line = help_texts[n]; *line; ++line) std::printf("%s\n", *line);
}
