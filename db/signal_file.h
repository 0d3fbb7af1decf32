// Signal (.sig) files in the "sig" folder of the database root: a quoted
// description that begins with 314, then one line per change to buy (B) or
// to sell (S) with its date.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct EXPR;

constexpr int32_t SIG_BUY = 0;
constexpr int32_t SIG_SELL = 1;

// Flags of SignalList::Read.
constexpr int SIG_REPORT_MISSING = 1;  // report a file that cannot be opened
constexpr int SIG_FROM_DAY_0 = 2;      // make the list start on market day 0

// One change of state: the market-day index of its date and its kind.
struct SIG_DAY {
    int32_t day = 0;
    int32_t kind = SIG_BUY;
};

// The changes read from one signal file, in ascending day order with
// alternating kinds.
class SignalList {
public:
    // Returns 0 when the file was read and 1 when it cannot be opened; a
    // malformed file ends the program with exit code 1.
    int Read(const std::string& name, int flags);
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    // Entry i for i from 0 to Count()-1; any other index throws std::invalid_argument.
    int32_t DayAt(int32_t i) const { return checked_entry(i).day; }
    int32_t KindAt(int32_t i) const { return checked_entry(i).kind; }
    // The name given to Read, without a trailing ".sig", at most 39 characters.
    const char* Name() const { return name_; }

private:
    const SIG_DAY& checked_entry(int32_t i) const;
    std::vector<std::unique_ptr<SIG_DAY>> entries_;
    char name_[40] = {};
};

// Logical path of a signal file: root\sig\name, ".sig" appended when the name
// holds no ".".
std::string signal_file_path(const std::string& name);

// Fills mask[0..ndays-1] with 1 on buy days and 0 on sell days and returns 0;
// returns 1 when the name is empty (the mask is then all 1) or the file
// cannot be opened (reported).
int read_signal_mask(const std::string& name, uint8_t* mask);

// Writes a Signal value as a signal file and prints "<path> created", while
// the current If branch executes.  Without a description (nullptr) the
// default description is used.  A file that cannot be written ends the
// program with exit code 1.
void write_signal_file(const EXPR& signal, const std::string& name, const char* description);
