#pragma once

constexpr int HELP_TEXT_COUNT = 17;

// Each help text is a list of lines closed by a null entry.
extern const char* const* const help_texts[HELP_TEXT_COUNT];

// Prints help text n line by line; a number outside 0 to 16 prints text 0.
void print_help(int n);
