// The read-only view of the fund price database: table files with one
// calendar of market days and one fixed-size record per fund, and the
// price-series files of the database root.  One fund is loaded at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/name_list.h"
#include "db/run_state.h"
#include "platform/platform.h"

constexpr int32_t MAX_DAYS = 10080;
constexpr int32_t MAX_DISTRIBUTIONS = 1440;
constexpr int32_t FUND_NOT_FOUND = 32767;
constexpr size_t DB_HEADER_SIZE = 11096;
constexpr size_t FUND_RECORD_SIZE = 33279;
constexpr int32_t SOUND_RECORD_FLAG = -99;

extern const char* const DATABASE_ROOT;  // "\qm"

// The calendar header of a table file, decoded from its 11096 bytes.
struct DB_HEADER {
    int32_t first_date = 0;
    int16_t days = 0;
    int16_t max_days = 0;
    int8_t gap[MAX_DAYS] = {};   // gap[j]: calendar days from market day j-1 to j
    int32_t record_count = 0;    // a file's own count, or the total of the files in use
    int16_t dividend_count = 0;
    int32_t last_date = 0;

    void Decode(const unsigned char* bytes);
};

// One fund record, decoded from its 33279 bytes.
struct FUND_RECORD {
    char symbol[5] = {};
    char name[40] = {};
    int32_t first_price = 0;
    int32_t last_price = 0;
    int16_t delta[MAX_DAYS] = {};
    float dist_amount[MAX_DISTRIBUTIONS] = {};
    int32_t dist_date[MAX_DISTRIBUTIONS] = {};
    char dist_kind[MAX_DISTRIBUTIONS] = {};
    char code[8] = {};
    int16_t exp = 0;
    int32_t first_date = 0;
    int32_t flag = 0;

    void Decode(const unsigned char* bytes);
};

// One table file of the fixed list.
struct DB_FILE {
    enum State { Absent, InUse, LeftOut };
    std::string name;
    int32_t record_count = 0;
    State state = Absent;
    int32_t last_date = 0;
    plat::BinaryFile file;
};

class FundDatabase {
public:
    int Open();
    void Close();
    int32_t FindSymbol(std::string& name);
    // FindSymbol's answer for a caller that loads the fund itself: a table
    // fund whose record lies whole in its file is not read, so the loaded
    // fund stays as it was; a price-series file is read as FindSymbol reads it.
    int32_t ResolveSymbol(std::string& name);
    int32_t LoadFund(int32_t index);
    // LoadFund with the adjusted prices of the whole calendar (header.days of
    // them) built into prices instead of `adjusted`, which then does not hold
    // the loaded fund's; for a caller that copies them out at once.
    int32_t LoadFundPrices(int32_t index, float* prices);
    std::string SymbolText(int32_t index) const;
    int32_t DateToIndex(int32_t date) const;
    void SetEndDate(const char* text);
    void MarkWeekEnds();
    void BuildPriceSeries();
    int ReadQdlFile(const std::string& name);
    int Test();
    void PrintStatistics();
    void CheckFamilyFolder(const char* folder);
    void PrintFamily(const std::string& family_name);

    // Number of fund symbols of the table files in use.
    int32_t symbol_count() const { return static_cast<int32_t>(symbols.size()); }
    // The symbol of fund i as text (cut at its first blank, at most 5 characters).
    std::string symbol(int32_t i) const;

    // Path of a table file: root and file name.
    static std::string TablePath(const std::string& file_name);

    int32_t dates[MAX_DAYS + 1] = {};
    float adjusted[MAX_DAYS] = {};
    float raw[MAX_DAYS] = {};
    int32_t pell_compatibility = 0;
    std::vector<std::array<char, 5>> symbols;
    NameList series_names;
    DB_HEADER header;
    FUND_RECORD record;
    int32_t end_date = 0;
    int32_t ndays = 0;
    uint8_t week_end[MAX_DAYS] = {};
    std::vector<DB_FILE> files;

private:
    int32_t Lookup(std::string& name, bool load);
    // The first fund whose symbol text is the name, or -1.
    int32_t TableSymbol(const std::string& name) const;
    void IndexSymbols();
    // The table file in use that holds fund i and the record's number in it.
    DB_FILE* FileOf(int32_t i, int32_t& record_number);
    bool ReadRecord(DB_FILE& file, int32_t record_number);
    // BuildPriceSeries with the adjusted prices going to out.
    void BuildPrices(float* out);
    int32_t PreviousDayDated(int32_t date, int32_t k) const;
    // The bytes of the record last read.  Held in place: the one database is
    // a global, and nothing may allocate before main has installed the
    // handler of memory that runs out.
    std::array<unsigned char, FUND_RECORD_SIZE> record_bytes_{};
    // Each symbol text (its characters and its length as one number) to the
    // first fund that has it; built from `symbols` when they are read.
    std::unordered_map<uint64_t, int32_t> symbol_index_;
    bool dates_ascending_ = false;  // every market day's date after the one before
};
