// Running one command block: the database takes the block's PellCompatibility
// setting, then the block's runner is called by its kind through a table.
#pragma once

#include <cstdint>

#include "blocks/run_result.h"

// A block runner: reads block_settings and writes what it has into the
// result; within a sweep it may take what earlier combinations kept from the
// sweep's cache.
using BlockRunner = void (*)(RunResult& result, cache::SweepCache* cache);

// Runs the current block once (within a sweep, with the sweep's cache).
void run_block(RunResult& result, cache::SweepCache* cache = nullptr);

// The runner of a block kind (nullptr for a kind that selects none, such as
// 275), and its replacement; set_block_runner returns the runner it replaced.
// Kinds outside 260-278 select no runner and cannot be given one.
BlockRunner block_runner(int32_t kind);
BlockRunner set_block_runner(int32_t kind, BlockRunner runner);
