// Price-series file bytes through the reader, by name lookup as a script
// makes it.
#include <cstdint>
#include <string>

#include "db/fund_database.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool opened = [] {
        fuzz::drive(fuzz::kDatabase);
        return fund_db.Open() == 0;
    }();
    if (!opened) return 0;
    fuzz::write_file("qm/FUZZ.qdl", data, size);
    fuzz::run([] {
        fund_db.ReadQdlFile("FUZZ");
        std::string name = "fuzz";
        fund_db.FindSymbol(name);
    });
    return 0;
}
