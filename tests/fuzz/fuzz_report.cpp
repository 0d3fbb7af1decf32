// Saved family-trade report bytes through the reader of option -o, compared
// with themselves and with an empty report.
#include <cstdint>

#include "family/overlap.h"
#include "db/fund_database.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool opened = [] {
        fuzz::drive(fuzz::kDatabase);
        return fund_db.Open() == 0;
    }();
    if (!opened) return 0;
    fuzz::write_file("work/report.txt", data, size);
    fuzz::write_file("work/empty.txt", data, 0);
    fuzz::run([] { print_overlap("report.txt", "report.txt"); });
    fuzz::run([] { print_overlap("empty.txt", "report.txt"); });
    return 0;
}
