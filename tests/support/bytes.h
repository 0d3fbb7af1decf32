// Little-endian fields written into a byte image, for the test file writers.
#pragma once

#include <cstring>
#include <string>
#include <vector>

namespace testdb {

template <typename T>
void put(std::vector<unsigned char>& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// A text field of the given width, padded with pad.
inline void put_text(std::vector<unsigned char>& bytes, size_t offset, size_t width, const std::string& text,
                     char pad) {
    for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<unsigned char>(i < text.size() ? text[i] : pad);
}

}  // namespace testdb
