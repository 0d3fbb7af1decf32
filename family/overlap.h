// Option -o: how many fund-days two saved family-trade reports held the same
// fund on the same market day.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A fixed-size set of bits; bit b is bit b % 32 of word b / 32.
class BitSet {
public:
    // Sizes the set to n bits, all clear.
    void Init(int32_t n);
    void Set(int32_t b);
    // 1 when bit b is set, else 0; a bit outside the set is never set.
    int Test(int32_t b) const;
    int32_t bits() const { return bits_; }

private:
    int32_t bits_ = 0;
    std::vector<uint32_t> words_;
};

// One fund of a report: its text in the fund column and the days it was held.
struct Fundrecs {
    std::string symbol;
    BitSet days;  // one bit per market day of the working history
};

// What the overlap needs of one saved report.  A setting the report does not
// show keeps its default: the whole working history, no money-market fund
// and no positions.
struct FamilyReport {
    int32_t Positions = 0;
    int32_t start = 0;  // market-day index of the StartDate line
    int32_t stop = 0;   // market-day index of the StopDate line
    std::string MMarket;  // upper-cased
    std::vector<std::unique_ptr<Fundrecs>> funds;  // in order of first appearance
};

// Reads a saved report; 1 (after its message) when the file cannot be opened.
int read_family_report(const char* path, FamilyReport& report);
// Marks the market days of one trade row: after the buy through the sell, or
// through the report's stop for an open position.
void add_fund_holding(const std::string& fund, const std::string& buy, const std::string& sell,
                      FamilyReport& report);
// Releases every fund of a report.
void free_family_report(FamilyReport& report);

// The whole option: prints the two result lines, or the message of the
// report that could not be read.  It never ends the program.
void print_overlap(const char* file1, const char* file2);
