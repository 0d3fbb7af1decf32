// Texts of price-series and signal files for test and sample databases.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testdb {

// One data line of a price-series file: its date serial, and the price and
// distribution as they are to stand in the file.
struct SeriesLine {
    int32_t date = 0;
    std::string price;
    std::string dist = "0";
};

// A price-series file: name line, description line, then "mm/dd/yyyy",price,dist
// lines; every line ends in CR LF.
std::string qdl_text(const std::string& name, const std::string& description, const std::vector<SeriesLine>& lines);

// A signal file: "314 description" in quotes, then B,mm/dd/yyyy or S,mm/dd/yyyy
// per change ('B' or 'S', date serial); every line ends in CR LF.
std::string sig_text(const std::string& description, const std::vector<std::pair<char, int32_t>>& changes);

}  // namespace testdb
