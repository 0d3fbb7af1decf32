// The built-ins' run-wide state: the report queue of Print and FamPrint.  The
// families that Save keeps are the fund database's (saved_families, in
// db/run_state.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct PRINT_ITEM;

// The items of the one Print or FamPrint statement being reduced; empty
// between statements.  The statement's action prints and empties it; after a
// syntax error discard_fam_print_queue empties it.
extern std::vector<std::unique_ptr<PRINT_ITEM>> print_queue;

// Market-day columns of the current Print statement, 1 to 6: set by each
// Print statement (5 without a number), back to 5 at every [Expression] block.
extern int32_t print_columns;
