// The rank reports: [CorvRank] and [SlopeRank] rank a family on the stop day
// and on eight earlier days; [CombineRank] prints the combined ranking of the
// stop day with its value and slope parts.  They hand nothing to a sweep.
#pragma once

#include "blocks/block_settings.h"
#include "blocks/run_result.h"

// The runner of block kinds 260 to 262.
// Within a sweep they take the family from the sweep's cache.
void run_rank_block(RunResult& result, cache::SweepCache* cache);
void run_rank(BlockSettings& settings, cache::SweepCache* cache = nullptr);
void run_combine_rank(BlockSettings& settings, cache::SweepCache* cache = nullptr);
