// The run-wide state of portfolio accounting: the statements recorded for the
// next [Portfolio] block and the price and day-gain lists of the running one.
// Every object here lives for the whole run, and its comment says who fills it
// and who empties it.
#pragma once

#include <memory>
#include <vector>

struct TRANSACTION;
struct PRICES;
struct DAYGAIN;

// Buy and Sell statements in execution order; deposits and withdrawals in the
// order they are applied.  The parser records them from any settings block;
// a [Portfolio] run empties both when it ends (discard_transactions), except a
// run that stops at its start because its margin-loan fund does not exist.
extern std::vector<std::unique_ptr<TRANSACTION>> transactions;
extern std::vector<std::unique_ptr<TRANSACTION>> cash_transactions;
// The Buy or Sell statement being read (null otherwise); dropped after a
// syntax error.
extern std::unique_ptr<TRANSACTION> pending_transaction;

// The price series of the funds a [Portfolio] run touches, and the dollars it
// gains on days away from the market; filled during the run and emptied when
// it ends (discard_ledger).
extern std::vector<std::unique_ptr<PRICES>> portfolio_prices;
extern std::vector<DAYGAIN> day_gains;
