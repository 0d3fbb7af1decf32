// The [Portfolio] block: replays the recorded Buy and Sell statements over the
// lot ledger, reports positions (and tax lots) at an optional dump date and at
// the end of the working history, writes the portfolio's index and value as
// price-series files when the block names them, then discards the statements
// and the whole account.
#pragma once

#include <cstdint>

#include "portfolio/ledger.h"

struct BlockSettings;

void run_portfolio(BlockSettings& settings);

// The dollar value of the lots held on the day; the index is carried one day
// forward by the day's return (day gains included).
void portfolio_value(int32_t day, const LotList& lots, float& value, float& index);

// Positions and tax lots of one lot list on a day; the "all" forms report the
// fund lots followed by the cash lots.
void print_positions(const LotList& lots, int32_t day);
void print_tax_lots(const LotList& lots, int32_t day);
void print_all_positions(const LotList& fund_lots, const LotList& cash_lots, int32_t day);
void print_all_tax_lots(const LotList& fund_lots, const LotList& cash_lots, int32_t day);

// The adjusted (index) and raw (value) series files named by AdjustedQdlFile
// and QdlFile.
void write_portfolio_files(const LotList& lots, const BlockSettings& settings);

// Diagnostic listings of a statement list and of the day gains.
void print_transactions(const TransactionList& list);
void print_day_gains();
