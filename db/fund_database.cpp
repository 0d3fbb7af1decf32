#include "db/fund_database.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "db/dates.h"
#include "db/le_fields.h"
#include "platform/console.h"
#include "platform/text_case.h"

const char* const DATABASE_ROOT = "\\qm";
FundDatabase fund_db;

namespace {

const char* const TABLE_FILES[] = {"qmf61.dat", "qmf62.dat", "qmf63.dat", "qmi61.dat", "qms61.dat", "qms62.dat"};

// A symbol text of at most 5 characters as one number: its bytes and its
// length, so that two texts give the same number only when they are equal.
uint64_t symbol_key(const char* text, size_t length) {
    uint64_t key = static_cast<uint64_t>(length) << 40;
    for (size_t i = 0; i < length; ++i) key |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    return key;
}

}  // namespace

void DB_HEADER::Decode(const unsigned char* b) {
    first_date = le::get<int32_t>(b, 0);
    days = le::get<int16_t>(b, 8);
    max_days = le::get<int16_t>(b, 10);
    le::get_array(gap, b, 12);
    record_count = le::get<int16_t>(b, 10092);
    dividend_count = le::get<int16_t>(b, 10094);
    last_date = le::get<int32_t>(b, 10104);
}

void FUND_RECORD::Decode(const unsigned char* b) {
    le::get_array(symbol, b, 0);
    le::get_array(name, b, 5);
    first_price = le::get<int32_t>(b, 45);
    last_price = le::get<int32_t>(b, 49);
    le::get_array(delta, b, 53);
    le::get_array(dist_amount, b, 20213);
    le::get_array(dist_date, b, 25973);
    le::get_array(dist_kind, b, 31733);
    le::get_array(code, b, 33173);
    exp = le::get<int16_t>(b, 33201);
    first_date = le::get<int32_t>(b, 33245);
    flag = le::get<int32_t>(b, 33275);
}

std::string FundDatabase::TablePath(const std::string& file_name) {
    return std::string(DATABASE_ROOT) + "\\" + file_name;
}

int FundDatabase::Open() {
    // Start from an empty database, so that opening again (or failing to)
    // keeps nothing of an earlier opening.
    std::fill(std::begin(dates), std::end(dates), 0);
    std::fill(std::begin(adjusted), std::end(adjusted), 0.0f);
    std::fill(std::begin(raw), std::end(raw), 0.0f);
    std::fill(std::begin(week_end), std::end(week_end), uint8_t{0});
    symbols.clear();
    symbol_index_.clear();
    series_names.Clear();
    header = DB_HEADER{};
    record = FUND_RECORD{};
    end_date = 0;
    ndays = 0;
    dates_ascending_ = false;
    pell_compatibility = 0;
    header.record_count = 0;
    files.clear();
    for (const char* name : TABLE_FILES) {
        files.emplace_back();
        files.back().name = name;
    }

    // Every date of a calendar (and the day after its last) must lie in the
    // range of dates the program handles, so that no date arithmetic on them
    // can overflow.
    auto calendar_in_range = [](const DB_HEADER& h) {
        if (!date_serial_in_range(h.first_date) || !date_serial_in_range(h.last_date)) return false;
        int64_t date = h.first_date;
        for (int32_t j = 1; j < h.days; ++j) {
            date += h.gap[j];
            if (!date_serial_in_range(date)) return false;
        }
        return date_serial_in_range(date + 1);
    };

    // Read every present file's calendar header and find the newest file.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[DB_HEADER_SIZE]);
    DB_FILE* newest = nullptr;
    int32_t newest_date = 0;
    for (DB_FILE& f : files) {
        std::string path = TablePath(f.name);
        if (!f.file.open_read(path)) continue;  // absent (a folder of that name is no table file)
        f.state = DB_FILE::InUse;
        DB_HEADER h;
        bool whole = f.file.read(bytes.get(), DB_HEADER_SIZE) == DB_HEADER_SIZE;
        if (whole) h.Decode(bytes.get());
        if (!whole || h.days > h.max_days || h.max_days > MAX_DAYS || h.days < 1 || h.record_count < 0 ||
            !calendar_in_range(h)) {
            print_error_banner();
            std::printf("Error reading date table in file %s\n", path.c_str());
            return 1;
        }
        f.record_count = h.record_count;
        f.last_date = h.last_date;
        if (f.last_date > newest_date) {
            newest_date = f.last_date;
            newest = &f;
        }
    }
    if (!newest) {
        print_error_banner();
        std::printf("No database files were found\n");
        return 1;
    }

    // The newest file gives the calendar.
    if (!newest->file.seek(0) || newest->file.read(bytes.get(), DB_HEADER_SIZE) != DB_HEADER_SIZE) {
        print_error_banner();
        std::printf("Error reading date table in file %s\n", newest->name.c_str());
        return 1;
    }
    header.Decode(bytes.get());
    header.record_count = 0;  // becomes the total of the files in use below
    end_date = header.last_date;
    ndays = header.days;
    dates[0] = header.first_date;
    for (int32_t j = 1; j < header.days; ++j) dates[j] = dates[j - 1] + header.gap[j];
    MarkWeekEnds();
    dates_ascending_ = true;
    for (int32_t j = 1; j < header.days; ++j)
        if (dates[j] <= dates[j - 1]) dates_ascending_ = false;
    dates[header.days] = dates[header.days - 1] + 1;

    // Files more than 10 days older than the newest are left out.
    for (DB_FILE& f : files) {
        if (f.state != DB_FILE::InUse) continue;
        int32_t age = header.last_date - f.last_date;
        if (age > 10) {
            std::printf("db file %s is more than 10 days older than the most recent db -- not used.\n",
                        f.name.c_str());
            f.state = DB_FILE::LeftOut;
            f.file.close();
            continue;
        }
        if (age > 0) std::printf("db file %s is %d days older than the most recent db.\n", f.name.c_str(), age);
        header.record_count += f.record_count;
    }

    // Symbols of every record, in file order and record order.
    symbols.clear();
    symbols.reserve(static_cast<size_t>(header.record_count));
    for (DB_FILE& f : files) {
        if (f.state != DB_FILE::InUse) continue;
        f.file.seek(static_cast<int64_t>(DB_HEADER_SIZE));
        for (int32_t k = 0; k < f.record_count; ++k) {
            if (f.file.read(record_bytes_.data(), FUND_RECORD_SIZE) != FUND_RECORD_SIZE) {
                print_error_banner();
                std::printf("Error reading Tolvane database %s\n", f.name.c_str());
                return 1;
            }
            std::array<char, 5> sym;
            std::memcpy(sym.data(), record_bytes_.data(), 5);
            for (char& c : sym)
                if (c == ' ') {
                    c = '\0';
                    break;
                }
            symbols.push_back(sym);
        }
    }
    IndexSymbols();

    // Price-series files of the root, upper-cased without their extension.
    series_names.Clear();
    series_names.Add("---Won'tMatch");
    for (std::string name : plat::list_files(DATABASE_ROOT, "*.qdl")) {
        name.resize(name.size() - 4);
        upper_case(name);
        series_names.Add(name);
    }
    return 0;
}

void FundDatabase::Close() {
    symbols.clear();
    symbols.shrink_to_fit();
    symbol_index_.clear();
}

void FundDatabase::IndexSymbols() {
    symbol_index_.clear();
    symbol_index_.reserve(symbols.size());
    for (int32_t i = 0; i < symbol_count(); ++i) {
        const std::array<char, 5>& sym = symbols[static_cast<size_t>(i)];
        symbol_index_.emplace(symbol_key(sym.data(), strnlen(sym.data(), 5)), i);  // the first one stays
    }
}

int32_t FundDatabase::TableSymbol(const std::string& name) const {
    if (name.size() > 5) return -1;
    auto at = symbol_index_.find(symbol_key(name.data(), name.size()));
    return at == symbol_index_.end() ? -1 : at->second;
}

void FundDatabase::MarkWeekEnds() {
    for (int32_t i = 0; i < header.days; ++i)
        week_end[i] = day_of_week(dates[i] + JULIAN_OFFSET) == 5 ? 3 : 1;
}

std::string FundDatabase::symbol(int32_t i) const {
    const std::array<char, 5>& s = symbols.at(static_cast<size_t>(i));
    return std::string(s.data(), strnlen(s.data(), 5));
}

int32_t FundDatabase::FindSymbol(std::string& name) { return Lookup(name, true); }

int32_t FundDatabase::ResolveSymbol(std::string& name) { return Lookup(name, false); }

int32_t FundDatabase::Lookup(std::string& name, bool load) {
    if (name.empty()) return FUND_NOT_FOUND;
    upper_case(name);
    int32_t k = series_names.Find(name);
    if (k >= 0) return ReadQdlFile(name) != 0 ? FUND_NOT_FOUND : -k;
    const int32_t i = TableSymbol(name);
    if (i >= 0) {
        // A record that the file no longer holds whole is read all the same,
        // so that it fails as it would on loading.
        int32_t record_number = 0;
        DB_FILE* file = load ? nullptr : FileOf(i, record_number);
        const int64_t end = static_cast<int64_t>(DB_HEADER_SIZE) + (static_cast<int64_t>(record_number) + 1) * FUND_RECORD_SIZE;
        if (file && file->file.size() >= end) return i;
        return LoadFund(i);
    }
    if (ReadQdlFile(name) != 0) return FUND_NOT_FOUND;
    return -series_names.Add(name);
}

DB_FILE* FundDatabase::FileOf(int32_t i, int32_t& record_number) {
    int32_t first = 0;
    for (DB_FILE& f : files) {
        if (f.state != DB_FILE::InUse) continue;
        if (i < first + f.record_count) {
            record_number = i - first;
            return &f;
        }
        first += f.record_count;
    }
    return nullptr;
}

bool FundDatabase::ReadRecord(DB_FILE& file, int32_t record_number) {
    int64_t offset = static_cast<int64_t>(DB_HEADER_SIZE) + static_cast<int64_t>(record_number) * FUND_RECORD_SIZE;
    if (file.file.read_at(record_bytes_.data(), FUND_RECORD_SIZE, offset) != FUND_RECORD_SIZE) return false;
    record.Decode(record_bytes_.data());
    return true;
}

int32_t FundDatabase::LoadFund(int32_t i) {
    if (i < 0) {
        if (-i >= series_names.count()) return FUND_NOT_FOUND;
        ReadQdlFile(series_names[-i]);
        return i;
    }
    return LoadFundPrices(i, adjusted);
}

int32_t FundDatabase::LoadFundPrices(int32_t i, float* prices) {
    if (i < 0) {  // a price-series file is read into the loaded fund's arrays
        const int32_t found = LoadFund(i);
        if (prices != adjusted) std::copy(adjusted, adjusted + header.days, prices);
        return found;
    }
    int32_t record_number = 0;
    if (DB_FILE* f = FileOf(i, record_number); f && ReadRecord(*f, record_number)) {
        BuildPrices(prices);
        return i;
    }
    print_error_banner();
    std::printf("Error reading Tolvane database\n");
    // The caller's row then holds what a failed LoadFund leaves in the loaded
    // fund's prices, never what the row held before.
    if (prices != adjusted) std::copy(adjusted, adjusted + header.days, prices);
    return FUND_NOT_FOUND;
}

std::string FundDatabase::SymbolText(int32_t i) const {
    if (i < 0) return -i < series_names.count() ? series_names[-i] : std::string();
    if (i >= symbol_count()) return std::string();
    return symbol(i);
}

int32_t FundDatabase::DateToIndex(int32_t d) const {
    if (dates_ascending_ && header.days > 0) {
        // The first day dated after d, found by halving; the day before it is
        // the one on or before d (day 0 when d lies before the calendar).
        const int32_t after = static_cast<int32_t>(std::upper_bound(dates, dates + header.days, d) - dates);
        return after == 0 ? 0 : after - 1;
    }
    for (int32_t i = 0; i < header.days; ++i) {
        if (dates[i] == d) return i;
        if (dates[i] > d) return i == 0 ? 0 : i - 1;
    }
    return header.days - 1;
}

void FundDatabase::SetEndDate(const char* text) {
    int32_t d = parse_date(text);
    end_date = d;
    int32_t count = 0;
    for (int32_t i = 0; i < header.days; ++i)
        if (dates[i] <= d) ++count;
    if (count < 1) count = 1;
    ndays = count;
}
