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

// The adjusted (index) and raw (value) series files named by AdjustedQdlFile
// and QdlFile.
void write_portfolio_files(const LotList& lots, const BlockSettings& settings);
