// What the breadth signals share: copying their series out of the database,
// their signal file, and the lines that close their report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// The distribution-adjusted values of a series over the first n market days.
// The symbol is looked up as a copy (the lookup upper-cases its text).  A
// symbol the database lacks ends the program with "<SYMBOL> not found".
std::vector<float> load_breadth_series(const char* symbol, int32_t n);

// A breadth signal file root\sig\<name>.sig, written whole or not at all.
class BreadthSignalFile {
public:
    // Ends the program with "Cannot open ..." when the file cannot be created.
    explicit BreadthSignalFile(const std::string& name);
    // The quoted 314 line with the signal name and the last working day.
    void WriteDescription(int32_t last_day);
    // "B,<date>" or "S,<date>" for a change on market day `day`.
    void WriteChange(char kind, int32_t day);
    // Puts the file in place; ends the program with "Cannot open ..." when
    // it cannot be.
    void Commit();
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::string path_;
    plat::AtomicFile file_;
};

// The closing lines of a breadth report: the warning when two or more of the
// series hold the same value on the last working day as on the day before,
// the file put in place, the created line while history_days is 0, and two
// blank lines.
void finish_breadth_signal(BreadthSignalFile& file, const std::vector<const std::vector<float>*>& watched,
                           int32_t n, int32_t history_days);
