// The day-by-day simulator behind every two-fund strategy.  A notional 1000
// moves between a Fund and an Index (the pair), steered by the buy and sell
// marks of the simulator's own trade signal, and between the pair and a
// money-market fund, steered by the Buy and Sell changes of an optional
// signal file.  A one-day delay, a minimum holding time between the two funds
// of the pair and an early-redemption penalty apply; the value curve, its
// maximum drawdown and per-fund trade statistics are kept.
//
// Calling order: construct; LoadFunds or LoadVectors; any number of MarkBuy
// and MarkSell; Run; after a successful Run read max_drawdown() and
// AnnualReturn(), and call PrintSummary, WriteEquity and WriteSignal as
// needed.  One PairTrade serves one simulation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/drawdown.h"
#include "blocks/run_result.h"
#include "values/expr.h"

// One price series of a PairTrade.
struct FundSlot {
    char symbol[6] = {};          // first 5 characters of the series name
    int32_t days_held = 0;        // calendar days held in closed trades (and the open one at the end)
    float value = 0.0f;           // the slot's own compounded value (Fund and Index only)
    int32_t trades = 0;           // trades that held this slot
    int32_t winning_trades = 0;   // those whose gain was 0 or more
    int32_t first_day = 0;        // market-day index of the series' first day with data
    std::vector<float> prices;    // ndays daily prices; empty when the slot has no series

    bool loaded() const { return !prices.empty(); }
};

class PairTrade {
public:
    PairTrade() = default;
    PairTrade(const PairTrade&) = delete;
    PairTrade& operator=(const PairTrade&) = delete;

    // Loads the Fund, the Index and, when its name is not empty, the MMarket
    // from the database; 1 after the first failure (reported), else 0.  In a
    // parameter sweep, a pair an earlier combination loaded is taken again
    // from the sweep's cache while its files stand.
    int LoadFunds(const std::string& fund, const std::string& index, const std::string& mmarket,
                  cache::SweepCache* cache = nullptr);
    // The same from two script vectors; there is no MMarket.
    int LoadVectors(const EXPR& fund, const EXPR& index);

    // Sets the buy or the sell mark of a market day in the trade signal
    // (a buy mark chooses the Fund, a sell mark the Index).
    void MarkBuy(int32_t day);
    void MarkSell(int32_t day);

    // The simulation from StartDate to StopDate (date serials).  A non-zero
    // delay defers every change and mark by one market day; hold_min_days and
    // penalty_days are calendar days; penalty is a percent; signal_file is
    // empty for none; history_days above 0 prints the trade list.  Returns 1,
    // having simulated nothing, when the signal file cannot be read or the
    // pair's data begin after StopDate.
    int Run(int32_t start_date, int32_t stop_date, int32_t delay, int32_t hold_min_days,
            const std::string& signal_file, float penalty, int32_t penalty_days, int32_t history_days);

    // Annualised percent gain of the value over the simulated span.
    float AnnualReturn() const;
    // The closing value, the annual return and drawdown, and the Fund and
    // Index table; nothing when no day was stepped.
    void PrintSummary() const;
    // The equity curve as a price-series file (flat after the stop day), and
    // the trade signal as a signal file, each with the title as description.
    void WriteEquity(const std::string& file_name, const std::string& title);
    void WriteSignal(const std::string& file_name, const std::string& title) const;

    float value() const { return value_; }
    float max_drawdown() const { return drawdown_.max_drawdown; }  // fraction of the peak
    int32_t max_drawdown_day() const { return drawdown_.day; }
    int32_t first_common_day() const { return first_common_day_; }
    int32_t start_day() const { return start_day_; }
    int32_t stop_day() const { return stop_day_; }
    const EXPR& equity() const { return *equity_; }
    const EXPR& trade_signal() const { return *trade_signal_; }
    const FundSlot& fund() const { return fund_; }
    const FundSlot& index() const { return index_; }
    const FundSlot& mmarket() const { return mmarket_; }

private:
    int LoadFund(const std::string& name, FundSlot& slot);
    int LoadVector(const EXPR& vector, FundSlot& slot);
    void CreateValues();
    void Switch(FundSlot& entered, FundSlot& closed, int32_t day);
    void ReportOpenPosition(FundSlot& next, FundSlot& held, int32_t day);
    void PrintComparison() const;

    FundSlot fund_, index_, mmarket_;
    ExprPtr trade_signal_;  // Signal: the marks
    ExprPtr equity_;        // Vector: the value on every simulated day
    int32_t first_common_day_ = 0;
    int32_t start_day_ = 0;
    int32_t stop_day_ = 0;
    float penalty_ = 0.0f;
    int32_t penalty_days_ = 0;
    int32_t history_days_ = 0;
    int32_t entry_day_ = 0;
    float last_price_ = 0.0f;
    float previous_price_ = 0.0f;
    float entry_price_ = 0.0f;
    float value_ = 0.0f;
    Drawdown drawdown_;
    int32_t held_days_ = 0;
};

// Annualised percent return of a start value grown to an end value between
// two date serials (or 0 and a number of days): ((b / a) ^ (365 / (d - c + 1)) - 1) x 100.
float annual_return(float start_value, float end_value, int32_t first_date, int32_t last_date);
