// Fields of the binary table and family files: little-endian integers and
// floats, and fixed arrays, at byte offsets of a record.  The host's own byte
// order is the files' order, so a field is copied as it stands.
#pragma once

#include <cstddef>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "binary files are decoded on a little-endian host");

namespace le {

template <typename T>
T get(const unsigned char* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

template <typename T, size_t N>
void get_array(T (&out)[N], const unsigned char* bytes, size_t offset) {
    std::memcpy(out, bytes + offset, sizeof out);
}

template <typename T>
void put(unsigned char* bytes, size_t offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

template <typename T, size_t N>
void put_array(unsigned char* bytes, size_t offset, const T (&in)[N]) {
    std::memcpy(bytes + offset, in, sizeof in);
}

}  // namespace le
