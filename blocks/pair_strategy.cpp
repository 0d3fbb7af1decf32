/*
 * Runs one pair block in a fixed order. It checks the settings, loads the pair, lets the strategy
 * mark it, simulates from StartDate to StopDate, stores the annual gain and the drawdown in the
 * result, then prints and writes what the settings ask for.
 */
#include "blocks/pair_strategy.h"

#include <cstdio>

#include "blocks/block_settings.h"
#include "blocks/pair_trade.h"
#include "platform/fatal.h"

void run_pair_strategy(const PairStrategy& strategy, RunResult& result, cache::SweepCache* cache) {
    BlockSettings& s = block_settings;
    if (validate_block_settings(s) != 0) return;
    if (s.HistoryDays > 0) print_block_header(s);

    PairTrade trade;
    if (trade.LoadFunds(s.Fund, s.Index, s.MMarket, cache) != 0) exit_program(1);
    if (!strategy.mark(trade)) return;

    // An empty name makes Run read no file, so the money never leaves the pair.
    const char* signal_file = strategy.signal_moves_money ? s.Signal : "";
    if (trade.Run(s.StartDate, s.StopDate, s.Delay, s.HoldMinDays, signal_file, s.Penalty, s.PenaltyDays,
                  s.HistoryDays) != 0)
        return;
    result.annual_gain = trade.AnnualReturn();
    // The drawdown is a fraction and is stored as a percent; for example, 0.125 becomes 12.5.
    result.max_drawdown = static_cast<float>(static_cast<double>(trade.max_drawdown()) * 100.0);

    if (s.HistoryDays > 0) {
        if (strategy.print_before_summary) strategy.print_before_summary();
        else std::printf("\n");
        trade.PrintSummary();
    }
    if (s.QdlFile[0] != '\0') trade.WriteEquity(s.QdlFile, strategy.equity_title());
    if (s.CreateSignal[0] != '\0' && strategy.signal_title) trade.WriteSignal(s.CreateSignal, strategy.signal_title());
    std::printf("\n");
}
