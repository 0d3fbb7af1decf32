/*
 * Formats printf-style text into a string sized by a first measuring pass.
 */
#include "platform/text_format.h"

#include <cstdio>

std::string vformat_text(const char* format, va_list args) {
    va_list copy;
    // Measuring reads a copy, leaving args unread for the real write.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        // One byte of room for vsnprintf's terminator, cut off after; a count of zero or less
        // gives empty text.
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    return text;
}

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat_text(format, args);
    va_end(args);
    return text;
}
