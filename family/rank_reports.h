// The rank reports: [CorvRank] and [SlopeRank] rank a family on the stop day
// and on eight earlier days; [CombineRank] prints the combined ranking of the
// stop day with its value and slope parts.  They hand nothing to a sweep.
#pragma once

#include "blocks/block_settings.h"
#include "blocks/run_result.h"

// The runner of block kinds 260 to 262.
void run_rank_block(RunResult& result);
void run_rank(BlockSettings& settings);
void run_combine_rank(BlockSettings& settings);
