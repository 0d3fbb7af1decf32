/*
 * Compares and upper-cases text by folding only the bytes 'a' to 'z' to capitals; every other
 * byte, non-ASCII included, compares as it is.
 */
#include "platform/text_case.h"

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equal_nocase(text.substr(0, prefix.size()), prefix);
}

bool ends_with_nocase(std::string_view text, std::string_view suffix) {
    // The length is checked first, so substr never starts before the text.
    return text.size() >= suffix.size() && equal_nocase(text.substr(text.size() - suffix.size()), suffix);
}

void upper_case(std::string& text) {
    for (char& c : text) c = fold(c);
}

void upper_case(char* text) {
    // Stops at the terminator; text must not be null.
    for (; *text; ++text) *text = fold(*text);
}
