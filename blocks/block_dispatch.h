// Running one command block: the database takes the block's PellCompatibility
// setting, then the block's runner is called by its kind through a table.
#pragma once

#include <cstdint>

// What a trading or study runner hands back for the summary of a sweep.  A
// runner that hands back nothing leaves the zeros, so such a run counts as
// gain 0 and drawdown 0.
struct RunResult {
    float annual_gain = 0.0f;    // percent
    float max_drawdown = 0.0f;   // percent
    int32_t drawdown_day = 0;    // market-day index of the maximum drawdown
};

// A block runner: reads block_settings and writes what it has into the result.
using BlockRunner = void (*)(RunResult& result);

// Runs the current block once.
void run_block(RunResult& result);

// The runner of a block kind (nullptr for a kind that selects none, such as
// 275), and its replacement; set_block_runner returns the runner it replaced.
// Kinds outside 260-278 select no runner and cannot be given one.
BlockRunner block_runner(int32_t kind);
BlockRunner set_block_runner(int32_t kind, BlockRunner runner);
