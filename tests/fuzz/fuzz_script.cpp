// Script text through the lexer, the parser, the statements, the built-ins
// and the block runners, on the small database of fuzz_support.
#include <cstdint>

#include "db/fund_database.h"
#include "db/fund_family.h"
#include "portfolio/transactions.h"
#include "script/lexer.h"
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
    // What one run keeps for the rest of the program is let go, so that each
    // input frees all it took and libFuzzer keeps its leak check per input:
    // the parse left pending and the scanner's buffers, the named values, the
    // saved families, the portfolio statements that no [Portfolio] block
    // took (a sweep's cache goes with its sweep).
    discard_pending_parse_state();
    yylex_destroy();
    reset_expression_state();
    saved_families.clear();
    discard_transactions();
    fund_db.Close();
    fuzz::restore_drive();
    return 0;
}
