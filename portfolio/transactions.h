// Portfolio statements: the Buy, Sell, CashIn and CashOut lines of settings
// blocks, recorded with the market day of their date in the order they will
// be executed, until the next [Portfolio] block replays and empties them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "portfolio/run_state.h"

// One Buy or Sell statement, or one cash movement.
struct TRANSACTION {
    int32_t type = 0;       // 0 Buy or deposit, 1 Sell or withdrawal
    char fund[6] = {};      // first 5 characters of the fund symbol
    int32_t day = 0;        // market-day index of the statement's date
    float PerShare = 0.0f;  // 0 when not given
    float Shares = 0.0f;
    float Total = 0.0f;     // for a cash movement, the amount
};

constexpr int32_t TRANSACTION_BUY = 0;
constexpr int32_t TRANSACTION_SELL = 1;

using TransactionList = std::vector<std::unique_ptr<TRANSACTION>>;

// A Buy or Sell keyword was read: a new statement with no amounts becomes the
// pending one.
void begin_transaction();
// The statement is complete: it becomes a Buy or a Sell of the fund on the
// market day of the date and is filed, unless that day lies beyond the
// working history.  The texts are copied.
void portfolio_buy_statement(const char* fund, const char* date, std::unique_ptr<TRANSACTION> statement);
void portfolio_sell_statement(const char* fund, const char* date, std::unique_ptr<TRANSACTION> statement);
// A deposit or a withdrawal of the amount on the market day of the date.
void portfolio_cash_in(const char* amount, const char* date);
void portfolio_cash_out(const char* amount, const char* date);

// Cash movements of the lot ledger, on a market-day index.
void queue_cash_deposit(float amount, int32_t day);
void queue_cash_withdrawal(float amount, int32_t day);

// The filing rules.  A statement goes before the first entry on a later day,
// or on its own day before the first entry it yields to: a Sell with a
// quantity to any entry, a Sell without one to a Buy, a Buy with a quantity
// to a Buy, a Buy without one to none.
void insert_transaction(TransactionList& list, std::unique_ptr<TRANSACTION> statement, bool without_quantity);
// A movement goes before the first entry on a later day, or on its own day
// when it is a deposit or the entry is a withdrawal.
void queue_cash_transaction(TransactionList& list, std::unique_ptr<TRANSACTION> movement);

// Frees and empties both lists (after a [Portfolio] block has replayed them).
void discard_transactions();
