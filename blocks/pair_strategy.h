// The steps every two-fund strategy block shares around its own marking:
// the settings check and echo, loading the pair, the simulation, the result
// for the sweep, the report and the files.
#pragma once

#include <functional>
#include <string>

#include "blocks/run_result.h"

class PairTrade;

struct PairStrategy {
    // Sets the buy and sell marks of the loaded pair; false ends the block
    // without report, files or result (the reason has been printed).
    std::function<bool(PairTrade&)> mark;
    // Whether the block's Signal file moves the money in and out of the
    // MMarket during the simulation.
    bool signal_moves_money = true;
    // Printed before the summary while HistoryDays is above 0; a blank line
    // when not given.
    std::function<void()> print_before_summary;
    // Descriptions of the equity file (QdlFile) and of the signal file
    // (CreateSignal); without a signal title CreateSignal plays no part.
    std::function<std::string()> equity_title;
    std::function<std::string()> signal_title;
};

// Runs the current block (block_settings) as a pair strategy.  A failed
// settings check ends the block silently after its message; a fund that
// cannot be loaded ends the program.
void run_pair_strategy(const PairStrategy& strategy, RunResult& result, cache::SweepCache* cache);
