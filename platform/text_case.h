// Names compared and upper-cased without regard to case: file names, fund
// symbols, script names and extensions.  Only the ASCII letters fold.
#pragma once

#include <string>
#include <string_view>

bool equal_nocase(std::string_view a, std::string_view b);
// True when text begins with prefix, compared without regard to case.
bool starts_with_nocase(std::string_view text, std::string_view prefix);
bool ends_with_nocase(std::string_view text, std::string_view suffix);
void upper_case(std::string& text);
void upper_case(char* text);  // a terminated text, in place
