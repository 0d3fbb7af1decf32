// The program entry: banner, database, then the arguments left to right.
#pragma once

extern const char* script_file_name;  // the argument of the script file being run

int ostrel_main(int argc, char** argv);

// The shape of a date: digits, a non-digit, digits, a non-digit, a digit.
bool is_date_argument(const char* text);
