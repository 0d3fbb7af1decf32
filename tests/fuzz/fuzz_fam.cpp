// Family file bytes through the reader (reporting every member), the script's
// family values and the family listing of option -f.
#include <cstdint>

#include "db/fund_database.h"
#include "db/fund_family.h"
#include "script/parser_actions.h"
#include "script_core/symbol_table.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool opened = [] {
        fuzz::drive(fuzz::kDatabase);
        return fund_db.Open() == 0;
    }();
    if (!opened) return 0;
    fuzz::write_file("qm/userdef/FUZZ.fam", data, size);
    fuzz::run([] {
        FundFamily family;
        family.Read(fund_db, "FUZZ", 0);
    });
    fuzz::run([] {
        reset_expression_state();
        resolve_symbol("fuzz", MASK_VECTOR_FAMILY | RESOLVE_STORED);
    });
    reset_expression_state();
    fuzz::run([] { fund_db.PrintFamily("FUZZ"); });
    return 0;
}
