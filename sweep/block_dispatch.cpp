/*
 * Maps a block kind to its runner through a table covering kinds FIRST_KIND to LAST_KIND, and runs
 * the current block by its kind after copying its PellCompatibility setting into the database.
 * set_block_runner can swap a runner at run time.
 */
#include "sweep/block_dispatch.h"

#include "blocks/block_settings.h"
#include "blocks/indicator_pairs.h"
#include "blocks/signal_pair_trade.h"
#include "db/fund_database.h"
#include "family/breadth_signals.h"
#include "family/family_studies.h"
#include "family/family_trade.h"
#include "family/rank_reports.h"
#include "portfolio/portfolio_run.h"

namespace {

constexpr int32_t FIRST_KIND = BLOCK_CORV_RANK;
constexpr int32_t LAST_KIND = BLOCK_CORV_FAMILY_EVAL;
// Both ends count, so the table has one row per kind; the rows must stay in kind order because a
// kind finds its row by its distance from FIRST_KIND.
constexpr int32_t KIND_COUNT = LAST_KIND - FIRST_KIND + 1;

// The breadth signals hand no result to the sweep.
void breadth_t76(RunResult&, cache::SweepCache*) { run_t76(block_settings); }
void breadth_t17(RunResult&, cache::SweepCache*) { run_t17(block_settings); }
void breadth_t87(RunResult&, cache::SweepCache*) { run_t87(block_settings); }

// The [Portfolio] runner reads the settings and hands nothing back.
void run_portfolio_block(RunResult&, cache::SweepCache*) { run_portfolio(block_settings); }

// The runner of each kind from 260 to 278; 275 selects none.
BlockRunner runners[KIND_COUNT] = {
    run_rank_block,    // 260
    run_rank_block,    // 261
    run_rank_block,    // 262
    run_family_trade,  // 263 trade
    run_family_trade,  // 264 trade
    run_family_trade,  // 265 trade
    run_family_trade,  // 266 trade
    run_corv_pair_trade,  // 267
    run_signal_pair_trade,  // 268
    run_bband_trade,   // 269
    breadth_t76,       // 270 run_t76
    breadth_t17,       // 271 run_t17
    breadth_t87,       // 272 run_t87
    run_portfolio_block,  // 273 run_portfolio
    run_rsi_trade,     // 274
    nullptr,           // 275 no block
    run_linear_reg_trade,  // 276
    run_corv_family_eval,  // 277
    run_corv_family_eval,  // 278
};

}  // namespace

BlockRunner block_runner(int32_t kind) {
    // The range test comes before indexing, so any kind outside the table yields null instead of a
    // read past the table's ends.
    if (kind < FIRST_KIND || kind > LAST_KIND) return nullptr;
    return runners[kind - FIRST_KIND];
}

BlockRunner set_block_runner(int32_t kind, BlockRunner runner) {
    if (kind < FIRST_KIND || kind > LAST_KIND) return nullptr;
    BlockRunner old = runners[kind - FIRST_KIND];
    runners[kind - FIRST_KIND] = runner;
    return old;
}

void run_block(RunResult& result, cache::SweepCache* cache) {
    // This is set before the runner is looked up, so it takes effect even for a kind with no
    // runner; such a kind leaves the result untouched.
    fund_db.pell_compatibility = block_settings.PellCompatibility;
    if (BlockRunner runner = block_runner(block_settings.kind)) runner(result, cache);
}
