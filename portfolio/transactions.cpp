/*
 * Files portfolio statements and cash movements into two lists kept in execution order. A Buy or
 * Sell gets its type, a fund symbol cut to five characters and the market day of its date. It is
 * dropped when that day lies beyond the working history; otherwise a linear walk inserts it by day
 * and by the same-day yield rule. Cash movements take the same path into their own list, with
 * their own same-day rule. The lists live until discard_transactions empties them together with
 * the pending statement.
 */
#include "portfolio/transactions.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "db/dates.h"
#include "db/fund_database.h"
#include "script_core/script_date.h"

TransactionList transactions;
TransactionList cash_transactions;
std::unique_ptr<TRANSACTION> pending_transaction;

namespace {

// Cash movements carry the money-market symbol; nothing reads it.
constexpr const char CASH_FUND[] = "FDRXX";

// The symbol is cut to five characters so the terminator fits the six-byte field; a null or empty
// name leaves an empty symbol.
void set_fund(TRANSACTION& t, const char* name) {
    size_t n = name ? std::strlen(name) : 0;
    if (n > 5) n = 5;
    if (n > 0) std::memcpy(t.fund, name, n);
    t.fund[n] = '\0';
}

// The market day on or before the date (the first day for an earlier date,
// the calendar's last day for a later one).
int32_t market_day_of(const char* date) { return fund_db.DateToIndex(script_date(date ? date : "")); }

// A day the working history reaches; beyond a history shortened by -d a
// statement is dropped.
bool within_history(int32_t day) { return day < fund_db.ndays; }

void file_statement(int32_t type, const char* fund, const char* date, std::unique_ptr<TRANSACTION> statement) {
    // With no statement passed, a fresh one with zero amounts is filed, which counts as having no
    // quantity.
    if (!statement) statement = std::make_unique<TRANSACTION>();
    statement->type = type;
    set_fund(*statement, fund);
    statement->day = market_day_of(date);
    // Returning here destroys the statement, so a dropped one leaves nothing in the list.
    if (!within_history(statement->day)) return;
    // PerShare plays no part: a statement with only a price counts as having no quantity.
    bool without_quantity = statement->Shares == 0.0f && statement->Total == 0.0f;
    insert_transaction(transactions, std::move(statement), without_quantity);
}

void file_cash(int32_t type, float amount, int32_t day) {
    // The day is checked before anything is allocated.
    if (!within_history(day)) return;
    auto movement = std::make_unique<TRANSACTION>();
    movement->type = type;
    set_fund(*movement, CASH_FUND);
    movement->day = day;
    movement->Total = amount;
    queue_cash_transaction(cash_transactions, std::move(movement));
}

// A null text gives zero, and strtof gives zero for text that does not start with a number.
float amount_of(const char* text) { return text ? std::strtof(text, nullptr) : 0.0f; }

// Whether a new statement yields to a same-day entry (goes before it).
bool yields_to(const TRANSACTION& statement, bool without_quantity, const TRANSACTION& entry) {
    // Worked: on a day holding a Sell without quantity and then a Buy with one, a new Sell with
    // quantity goes first, a new Sell without quantity goes between them, and a new Buy without
    // quantity goes last.
    if (statement.type == TRANSACTION_SELL) return !without_quantity || entry.type == TRANSACTION_BUY;
    return !without_quantity && entry.type == TRANSACTION_BUY;
}

}  // namespace

void begin_transaction() { pending_transaction = std::make_unique<TRANSACTION>(); }

void portfolio_buy_statement(const char* fund, const char* date, std::unique_ptr<TRANSACTION> statement) {
    file_statement(TRANSACTION_BUY, fund, date, std::move(statement));
}

void portfolio_sell_statement(const char* fund, const char* date, std::unique_ptr<TRANSACTION> statement) {
    file_statement(TRANSACTION_SELL, fund, date, std::move(statement));
}

void portfolio_cash_in(const char* amount, const char* date) {
    file_cash(TRANSACTION_BUY, amount_of(amount), market_day_of(date));
}

void portfolio_cash_out(const char* amount, const char* date) {
    file_cash(TRANSACTION_SELL, amount_of(amount), market_day_of(date));
}

void queue_cash_deposit(float amount, int32_t day) { file_cash(TRANSACTION_BUY, amount, day); }

void queue_cash_withdrawal(float amount, int32_t day) { file_cash(TRANSACTION_SELL, amount, day); }

void insert_transaction(TransactionList& list, std::unique_ptr<TRANSACTION> statement, bool without_quantity) {
    auto at = list.begin();
    for (; at != list.end(); ++at) {
        const TRANSACTION& entry = **at;
        if (entry.day > statement->day) break;
        // Same-day entries it does not yield to are passed over. When it yields to all of them it
        // lands ahead of earlier-filed ones, so two Sells with quantities on one day run in
        // reverse filing order.
        if (entry.day == statement->day && yields_to(*statement, without_quantity, entry)) break;
    }
    list.insert(at, std::move(statement));
}

void queue_cash_transaction(TransactionList& list, std::unique_ptr<TRANSACTION> movement) {
    auto at = list.begin();
    for (; at != list.end(); ++at) {
        const TRANSACTION& entry = **at;
        if (entry.day > movement->day) break;
        // Worked: a day holding deposit D1 then withdrawal W1 becomes D2, D1, W1 for a new deposit
        // and D1, W2, W1 for a new withdrawal, so a day's deposits run before its withdrawals.
        if (entry.day == movement->day && (movement->type == TRANSACTION_BUY || entry.type == TRANSACTION_SELL))
            break;
    }
    list.insert(at, std::move(movement));
}

void discard_transactions() {
    // The unique_ptr entries free each statement as the lists are cleared.
    transactions.clear();
    cash_transactions.clear();
    pending_transaction.reset();
}
