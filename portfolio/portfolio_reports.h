// The positions and tax-lot reports of a [Portfolio] run, and its diagnostic
// listings.
#pragma once

#include <cstdint>

#include "portfolio/ledger.h"

// Positions and tax lots of one lot list on a day; the "all" forms report the
// fund lots followed by the cash lots.
void print_positions(const LotList& lots, int32_t day);
void print_tax_lots(const LotList& lots, int32_t day);
void print_all_positions(const LotList& fund_lots, const LotList& cash_lots, int32_t day);
void print_all_tax_lots(const LotList& fund_lots, const LotList& cash_lots, int32_t day);

// Diagnostic listings of a statement list and of the day gains.
void print_transactions(const TransactionList& list);
void print_day_gains();
