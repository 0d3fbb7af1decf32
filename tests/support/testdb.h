// Builds small database files for tests: table files in the exact byte layout
// the database reads, and plain files at paths under a drive root.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace testdb {

struct Distribution {
    int32_t date = 0;     // date serial
    float amount = 0.0f;
    char kind = 'D';      // 'P' price override, 'Z' split, anything else cash
};

struct Fund {
    std::string symbol;             // up to 5 characters, padded with blanks
    std::string name;               // up to 40 characters, padded with blanks
    std::string code;               // up to 8 bytes
    int32_t flag = -99;
    int16_t exp = 0;
    int32_t first_price = 0;        // units on day 0
    std::vector<int16_t> deltas;    // deltas[i] for day i (deltas[0] unused)
    std::optional<int32_t> last_price;  // default: the units of the last day
    int32_t first_date = 0;
    std::vector<Distribution> dists;

    // Sets first_price and deltas from prices per market day (a price is
    // units x 10^-exp / 100); throws when a delta does not fit in int16.
    void SetPrices(const std::vector<double>& prices, size_t days);
};

struct Table {
    std::string file_name;                // "qmf61.dat"
    std::vector<int32_t> dates;           // the calendar, date serials
    std::vector<Fund> funds;
    // Header overrides for building broken files.
    std::optional<int32_t> first_date, last_date;
    std::optional<int16_t> days, max_days, record_count, dividend_count;
    std::optional<size_t> truncate_to;    // cut the file to this many bytes
    std::optional<int32_t> gap_override_day;  // set gap[day] ...
    int8_t gap_override_value = 0;            // ... to this value

    std::vector<unsigned char> Bytes() const;
};

// Market days from start (a date serial), weekdays only, count of them.
std::vector<int32_t> weekdays(int32_t start, size_t count);

// The prices of a description's "prices" line after the word, each " %.2f":
// days of a walk from start by steps of -0.30 to +0.32 drawn from rng, held
// at 2 or more.
std::string walk_prices(std::mt19937& rng, double start, int days);

// Writes bytes to a host path, creating its folders.
void write_file(const std::string& host_path, const std::vector<unsigned char>& bytes);
void write_file(const std::string& host_path, const std::string& bytes);
// The bytes of a file; empty when it cannot be read.
std::string read_file(const std::string& host_path);

// Reads a compact text description and writes the files it names under the
// drive root (a host folder); throws std::runtime_error on a bad line.
void build_from_description(const std::string& description_path, const std::string& drive_root);
void build_from_text(const std::string& text, const std::string& base_dir, const std::string& drive_root);

}  // namespace testdb
