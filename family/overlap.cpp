#include "family/overlap.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "db/dates.h"
#include "db/fund_database.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/text_case.h"

void BitSet::Init(int32_t n) {
    bits_ = n < 0 ? 0 : n;
    words_.assign(static_cast<size_t>(bits_ / 32 + 1), 0u);
}

void BitSet::Set(int32_t b) {
    if (b < 0 || b >= bits_) return;
    words_[static_cast<size_t>(b / 32)] |= 1u << (b % 32);
}

int BitSet::Test(int32_t b) const {
    if (b < 0 || b >= bits_) return 0;
    return (words_[static_cast<size_t>(b / 32)] >> (b % 32)) & 1u;
}

namespace {

// Splits a report line into tokens: words, "=" and the end of the line.  A
// lone , ; or ] is a token of its own that is none of these.
class ReportTokens {
public:
    explicit ReportTokens(const std::string& line) : line_(line) {}

    // The next token's code (WORD, EQUALS, END_OF_LINE or OTHER); a word's
    // text goes into word.
    int next_report_token(std::string& word) {
        while (pos_ < line_.size() && std::isspace(static_cast<unsigned char>(line_[pos_]))) ++pos_;
        if (pos_ >= line_.size()) return END_OF_LINE;
        char c = line_[pos_];
        if (c == '=') {
            ++pos_;
            return EQUALS;
        }
        if (is_stop(c)) {
            ++pos_;
            return OTHER;
        }
        size_t begin = pos_;
        while (pos_ < line_.size() && !std::isspace(static_cast<unsigned char>(line_[pos_])) &&
               line_[pos_] != '=' && !is_stop(line_[pos_]))
            ++pos_;
        word.assign(line_, begin, pos_ - begin);
        return WORD;
    }

    static constexpr int WORD = 291;
    static constexpr int EQUALS = 325;
    static constexpr int END_OF_LINE = 329;
    static constexpr int OTHER = 0;

private:
    static bool is_stop(char c) { return c == ',' || c == ';' || c == ']'; }
    const std::string& line_;
    size_t pos_ = 0;
};

int32_t day_of(const std::string& date_text) { return fund_db.DateToIndex(parse_date(date_text)); }

// The decimal value of a word's leading digits, held within int32.
int32_t decimal_value(const std::string& word) {
    long long value = std::strtoll(word.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A settings line "Key = value" of the header; false for the table's rule
// line, which ends the header.
bool read_header_line(const std::string& line, FamilyReport& report) {
    ReportTokens tokens(line);
    std::string key, value;
    if (tokens.next_report_token(key) != ReportTokens::WORD) return true;
    if (key == "---") {
        std::string next;
        return !(tokens.next_report_token(next) == ReportTokens::WORD && next == "-----");
    }
    if (tokens.next_report_token(value) != ReportTokens::EQUALS) return true;
    if (tokens.next_report_token(value) != ReportTokens::WORD) return true;
    if (key == "StartDate") {
        report.start = day_of(value);
    } else if (key == "StopDate") {
        report.stop = day_of(value);
    } else if (key == "MMarket") {
        upper_case(value);
        report.MMarket = value;
    } else if (key == "Positions") {
        report.Positions = decimal_value(value);
    }
    return true;
}

// A trade row of the table; false for the empty line that ends the table.
bool read_row_line(const std::string& line, FamilyReport& report) {
    ReportTokens tokens(line);
    std::string words[4];
    for (int i = 0; i < 4; ++i) {
        int code = tokens.next_report_token(words[i]);
        if (code == ReportTokens::END_OF_LINE) return i != 0;
        if (code != ReportTokens::WORD) return true;
    }
    add_fund_holding(words[1], words[2], words[3], report);
    return true;
}

}  // namespace

void add_fund_holding(const std::string& fund, const std::string& buy, const std::string& sell,
                      FamilyReport& report) {
    int32_t first = day_of(buy) + 1;
    int32_t last = (sell == "Holding" || sell == "NextMkt") ? report.stop : day_of(sell);
    Fundrecs* record = nullptr;
    for (auto& existing : report.funds)
        if (existing->symbol == fund) record = existing.get();
    if (!record) {
        report.funds.push_back(std::make_unique<Fundrecs>());
        record = report.funds.back().get();
        record->symbol = fund;
        record->days.Init(fund_db.ndays);
    }
    if (last >= fund_db.ndays) last = fund_db.ndays - 1;
    for (int32_t d = first; d <= last; ++d) record->days.Set(d);
}

void free_family_report(FamilyReport& report) { report.funds.clear(); }

int read_family_report(const char* path, FamilyReport& report) {
    plat::TextFile file(plat::open_text_read(path));
    if (!file) {
        print_error_banner();
        std::printf("Cannot open %s\n", path);
        return 1;
    }
    report.stop = fund_db.ndays - 1;
    // Lines are taken in pieces of up to 159 characters, as the other text
    // readers take theirs: a longer line goes on as a line of its own.
    std::string line;
    bool in_header = true;
    while (plat::text_getline(file.get(), line, plat::TEXT_LINE_PIECE)) {
        if (in_header) {
            in_header = read_header_line(line, report);
        } else if (!read_row_line(line, report)) {
            break;
        }
    }
    return 0;
}

void print_overlap(const char* file1, const char* file2) {
    FamilyReport first, second;
    if (read_family_report(file1, first) != 0) return;
    if (read_family_report(file2, second) != 0) return;

    int32_t start = std::max(first.start, second.start);
    int32_t stop = std::min(first.stop, second.stop);
    int64_t overlaps = 0;
    for (int32_t d = start; d < stop; ++d) {
        for (const auto& f1 : first.funds) {
            if (!f1->days.Test(d) || f1->symbol == first.MMarket) continue;
            for (const auto& f2 : second.funds)
                if (f2->days.Test(d) && f2->symbol == f1->symbol) overlaps += 2;
        }
    }
    int64_t fund_days = static_cast<int64_t>(stop - start) *
                        (static_cast<int64_t>(first.Positions) + second.Positions);
    // Ranges that meet in no day, or no positions, have no share to show: 0%.
    int64_t percent = fund_days == 0 ? 0 : overlaps * 100 / fund_days;
    std::printf("Total fund-days = %" PRId64 "\n", fund_days);
    std::printf("Total overlaps (excluding MMarket) = %" PRId64 " (%" PRId64 "%%)\n", overlaps, percent);
    free_family_report(first);
    free_family_report(second);
}
