#include "platform/console.h"

#include <cstdio>
#include <initializer_list>

namespace {
bool banner_printed = false;
}  // namespace

void print_error_banner() {
    banner_printed = true;
    std::printf("\n***********************\n");
}

bool error_banner_printed() { return banner_printed; }

void print_title(const std::string& title) {
    int length = static_cast<int>(title.size());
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
