// The two studies of a family's rank-based buy and sell rules: every member
// is traded on its own, bought when its value rank comes within BuyMinRank and
// sold when it falls to HoldMaxRank or below.  [CorvFamilyPeriod] writes the
// smoothed time members are held; [CorvFamilyEval] follows an index of
// holding every qualifying member and hands its return to the sweep.
#pragma once

#include "blocks/block_settings.h"
#include "blocks/run_result.h"

// The runner of block kinds 277 and 278.
void run_corv_family_eval(RunResult& result, cache::SweepCache* cache);
void run_corv_family_eval(BlockSettings& settings, RunResult& result, cache::SweepCache* cache = nullptr);
