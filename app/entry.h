// The program entry: banner, database, then the arguments left to right.
#pragma once

#include "db/run_state.h"  // script_file_name

int ostrel_main(int argc, char** argv);

// The shape of a date: digits, a non-digit, digits, a non-digit, a digit.
bool is_date_argument(const char* text);
