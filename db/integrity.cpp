// Option -t, the integrity check of the table files and the family files, and
// option -f, the member list of a family.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "db/dates.h"
#include "db/fund_database.h"
#include "db/fund_family.h"
#include "platform/platform.h"

namespace {

// Record fields are not terminated: print them from a terminated copy of their
// exact width, so nothing past the field is read.
template <size_t N>
std::string field_text(const char (&field)[N]) {
    char copy[N + 1];
    std::memcpy(copy, field, N);
    copy[N] = '\0';
    return copy;
}

// A float cut toward zero to an integer; values a corrupt record may give that
// no integer holds are pinned to the nearest end.
long cut_to_long(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18f) return LONG_MAX;
    if (value <= -9.2e18f) return LONG_MIN;
    return static_cast<long>(value);
}

}  // namespace

int FundDatabase::Test() {
    std::printf("Testing: wait...\n");
    int mismatches = 0;
    for (DB_FILE& f : files) {
        if (f.state != DB_FILE::InUse) continue;
        bool placed = f.file.seek(static_cast<int64_t>(DB_HEADER_SIZE));
        for (int32_t k = 0; k < f.record_count; ++k) {
            if (!placed || f.file.read(record_bytes_.data(), FUND_RECORD_SIZE) != FUND_RECORD_SIZE) {
                std::printf("Read failed\n");
                return 1;
            }
            record.Decode(record_bytes_.data());
            std::string symbol = field_text(record.symbol);
            if (record.flag != SOUND_RECORD_FLAG) {
                std::printf("Flag != -99 for %s\n", symbol.c_str());
                std::printf("Symbol %s\nName %s\n1st NAV %ld\nlast NAV %ld\n", symbol.c_str(),
                            field_text(record.name).c_str(), static_cast<long>(record.first_price),
                            static_cast<long>(record.last_price));
                return 1;
            }
            BuildPriceSeries();
            float scale = static_cast<float>(std::pow(10.0, -record.exp) / 100.0);
            float last = raw[header.days - 1];
            if (cut_to_long(last / scale + 0.5f) != static_cast<long>(record.last_price)) {
                std::printf("Error: price change increments + First closing price != Last for %s\n", symbol.c_str());
                std::printf("%ld %ld\n", static_cast<long>(record.last_price), cut_to_long(last * 100.0f + 0.5f));
                ++mismatches;
            }
        }
    }
    if (mismatches > 0) return 1;

    PrintStatistics();
    CheckFamilyFolder("qmdef");
    CheckFamilyFolder("qmdesk\\sqmdef");
    CheckFamilyFolder("userdef");
    std::printf("Test complete.\n");
    return 0;
}

void FundDatabase::PrintStatistics() {
    std::printf("first date %ld (%s)\n", static_cast<long>(header.first_date),
                format_date_short(header.first_date).c_str());
    std::printf("last date %ld (%s)\n", static_cast<long>(header.last_date),
                format_date_short(header.last_date).c_str());
    std::printf("Num days %d\n", header.days);
    std::printf("Max days %d\nnum symbols %d\n", header.max_days, header.record_count);
    std::printf("Num dividends %d\n\n", header.dividend_count);
}

void FundDatabase::CheckFamilyFolder(const char* folder) {
    std::string dir = std::string(DATABASE_ROOT) + "\\" + folder;
    for (const std::string& file_name : plat::list_files(dir, "*.fam")) {
        // Files too short to hold a header are passed over without a word.
        plat::BinaryFile file;
        unsigned char head[FAM_HEADER_SIZE];
        if (!file.open_read(dir + "\\" + file_name) || file.read(head, sizeof head) != sizeof head) continue;
        file.close();

        std::string name = file_name.substr(0, file_name.size() - 4);
        std::printf("%s\n", name.c_str());
        FundFamily family;
        family.Read(*this, name, 0);
    }
}

void FundDatabase::PrintFamily(const std::string& family_name) {
    FundFamily family;
    if (family.Read(*this, family_name, FAMILY_QUIET_MEMBERS) != 0) return;
    for (int32_t index : family.members) {
        if (LoadFund(index) == FUND_NOT_FOUND) continue;  // reported by the load
        // A price-series file has no code of its own.
        std::string code = index < 0 ? std::string() : field_text(record.code);
        std::printf("%5s  %40s  %8s  %s\n", SymbolText(index).c_str(), field_text(record.name).c_str(), code.c_str(),
                    format_date_short(record.first_date).c_str());
    }
}
