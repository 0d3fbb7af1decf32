// Running one command block: the database takes the block's PellCompatibility
// setting, then the block's runner is called by its kind through a table.
#pragma once

#include <cstdint>

#include "blocks/run_result.h"

// A block runner: reads block_settings and writes what it has into the result.
using BlockRunner = void (*)(RunResult& result);

// Runs the current block once.
void run_block(RunResult& result);

// The runner of a block kind (nullptr for a kind that selects none, such as
// 275), and its replacement; set_block_runner returns the runner it replaced.
// Kinds outside 260-278 select no runner and cannot be given one.
BlockRunner block_runner(int32_t kind);
BlockRunner set_block_runner(int32_t kind, BlockRunner runner);
