// The database of the family-trade benchmarks: generated family funds and a
// money-market fund in one table file over 10,080 weekdays, and a definition
// file of the family that names the generated funds.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "bench/bench_fixture.h"
#include "tests/support/testdb.h"
#include "tests/support/testdb_families.h"

namespace bench {

constexpr const char* MONEY_MARKET_SYMBOL = "MMKT";

struct FamilyDatabase {
    std::vector<int32_t> dates;
    testdb::Table table;         // "qmf61.dat": the family funds, then the money-market fund
    testdb::FamilyFile family;   // every family fund, in table order
};

// funds family funds (bench::family_fund 0 ... funds - 1) and the money-market
// fund; the family file is named family_name.
inline FamilyDatabase family_database(int funds, const std::string& family_name) {
    FamilyDatabase db;
    db.dates = weekdays();
    std::mt19937 rng(99);
    db.table.file_name = "qmf61.dat";
    db.table.dates = db.dates;
    db.family.name = family_name;
    db.family.description = "Generated funds";
    for (int k = 0; k < funds; ++k) {
        db.table.funds.push_back(family_fund(k, db.dates, rng));
        db.family.members.push_back(db.table.funds.back().symbol);
    }
    db.table.funds.push_back(money_market(MONEY_MARKET_SYMBOL, db.dates));
    db.family.date = db.dates.back();
    return db;
}

// Writes the table file and the family file under a drive root (a host folder).
inline void write_family_database(const FamilyDatabase& db, const std::string& drive_root) {
    testdb::write_file(drive_root + "/qm/" + db.table.file_name, db.table.Bytes());
    testdb::write_file(drive_root + "/qm/userdef/" + db.family.name + ".fam", db.family.Bytes());
}

}  // namespace bench
