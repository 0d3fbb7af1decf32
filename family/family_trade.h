// The family-trade runner: a notional 10000 split among position slots that
// start in the money-market fund; every market day the family is ranked,
// holdings that fell in rank are sold into the money-market fund and the best
// funds not yet held are bought, each decision taking effect on the next
// market day.  Prints the trade history (a format that option -o reads back)
// and a summary, and writes an equity series when QdlFile names one.
#pragma once

#include <cstdint>

#include "blocks/block_settings.h"
#include "blocks/run_result.h"

constexpr int32_t NO_MEMBER = 32767;

// One position slot.
struct PositionSlot {
    int32_t member = NO_MEMBER;   // the MMarket member while parked
    int32_t buy_date = 0;         // date serial of the entry
    float entry_price = 0.0f;     // adjusted price on the entry day
    float last_price = 0.0f;      // adjusted price on the last day processed
    float value = 0.0f;           // the slot's money
    int32_t sell_pending = 0;     // sell on the next market day
    int32_t last_rank = 0;        // rank on the day the decision to leave was taken
    int32_t buy_pending = 0;      // buy pending_member on the next market day
    int32_t pending_member = 0;
    int32_t best_rank = 0;        // best rank since the entry
    int32_t rank_at_selection = 0;
};

// The runner of [CorvFamilyTrade], [SlopeFamilyTrade], [CombineFamilyTrade]
// and [ExprFamilyTrade]: writes the annual gain, the maximum drawdown and its
// day, except when the settings check fails or the family cannot be read.
// Within a sweep it takes what earlier combinations kept from the sweep's
// cache.
void trade(BlockSettings& settings, RunResult& result, cache::SweepCache* cache = nullptr);

// The block runner form, on block_settings.
void run_family_trade(RunResult& result, cache::SweepCache* cache);

// Whether the kinds that rank by value find the ranks they read on demand
// (the default); off, they sort the family every day.  The reports are the
// same.
void set_family_ranks_on_demand(bool on);
