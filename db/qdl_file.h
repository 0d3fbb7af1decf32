// Price-series (.qdl) files: a name line, a description line, then one line
// per day with a date, a price and a distribution.  They live in the database
// root and read like funds.
#pragma once

#include <cstdint>
#include <string>

struct EXPR;

// Reads one data line: the date from the line's first digit, the price after
// the first comma that follows it, the distribution after the next comma.
// Returns 0 when the line has both commas, else 1; the date is set either way
// (0 when the line holds no digit).
int parse_qdl_line(const char* line, int32_t& date, float& price, float& distribution);

// Writes a Vector value as root\name.qdl and prints "<path> created".  The
// description (nullptr for none) is written on one line, newlines as blanks and
// commas as semicolons; without one the dated default description is used.
// A file that cannot be written ends the program with exit code 1.
void write_qdl_file(const EXPR& vector, const std::string& name, const char* description);
