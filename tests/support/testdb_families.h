// Family definition files for test databases and the sample database, in the
// byte layout the family reader reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testdb {

struct FamilyFile {
    std::string name;                  // header name (first 8 characters)
    std::string description;           // first 72 characters
    std::vector<std::string> members;  // symbols, each cut or padded with blanks to 5
    std::optional<int16_t> count;      // stored count; default: the number of members
    int32_t date = 0;                  // both header dates (date serial)
    std::optional<size_t> size;        // cut or zero-extend the file to this many bytes

    std::vector<unsigned char> Bytes() const;
};

}  // namespace testdb
