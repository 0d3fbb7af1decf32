// Script text through the lexer, the parser, the statements, the built-ins
// and the block runners, on the small database of fuzz_support.
#include <cstdint>

#include "db/fund_database.h"
#include "db/fund_family.h"
#include "script/parser_actions.h"
#include "script/script_runner.h"
#include "script_core/symbol_table.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::drive(fuzz::kDatabase);
    fuzz::write_file("work/fuzz.ost", data, size);
    fuzz::run([] {
        if (fund_db.Open() != 0) return;
        run_script_file("fuzz.ost");
    });
    // What one run leaves for the whole program is let go, as at its end.
    discard_pending_parse_state();
    reset_expression_state();
    saved_families.clear();
    fund_db.Close();
    fuzz::restore_drive();
    return 0;
}
