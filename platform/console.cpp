/*
 * Counts the error banners it prints, so later code can tell whether and how often an error was
 * reported, and prints centred titles and repeated text on standard output.
 */
#include "platform/console.h"

#include <cstdio>
#include <initializer_list>

namespace {
uint64_t banners_printed = 0;
}  // namespace

void print_error_banner() {
    ++banners_printed;
    std::printf("\n***********************\n");
}

uint64_t error_banner_count() { return banners_printed; }

bool error_banner_printed() { return banners_printed > 0; }

void print_title(const std::string& title) {
    int length = static_cast<int>(title.size());
    // A 10-character title is indented by 32; past 75 characters the indent goes negative and
    // print_repeated prints nothing.
    int indent = 37 - length / 2;
    std::string rule(title.size(), '=');
    for (const std::string* line : std::initializer_list<const std::string*>{&rule, &title, &rule}) {
        print_repeated(" ", indent);
        std::printf("%s\n", line->c_str());
    }
}

void print_repeated(const char* text, int count) {
    for (int i = 0; i < count; ++i) std::fputs(text, stdout);
}
