// Console routines shared by every report and error message.
#pragma once

#include <cstdint>
#include <string>

// "\n***********************\n" on standard output, before every error message.
void print_error_banner();
// True once the banner has been printed: an error was reported during the run.
bool error_banner_printed();
// How many times the banner has been printed so far: a part of the run that
// printed none reported no error.
uint64_t error_banner_count();
// A title between two lines of "=", each line indented by 37 less half its length.
void print_title(const std::string& title);
// The text count times in a row, no line end.
void print_repeated(const char* text, int count);
