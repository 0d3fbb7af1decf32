// Dates written in a script: in block settings, Iterate values, portfolio
// statements and the day of Edit.
#pragma once

#include <cstdint>

// The date serial of a date written in a script; a date outside the range
// of dates the program handles ends the program.
int32_t script_date(const char* text);
