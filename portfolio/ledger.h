// The account of a [Portfolio] run, kept as tax lots: a Buy makes a lot and
// pays for it in cash, a Sell closes the fund's oldest lots first.  Cash is
// held as lots of the money-market fund; a payment the cash cannot cover
// borrows the rest as lots of negative shares of the loan series "MARGN",
// and every deposit repays open loans first.
//
// Lots count shares in adjusted units (raw shares divided by the factor
// adjusted / raw of the buy day) and prices in adjusted dollars, so shares
// times price is a dollar amount.  Arithmetic is in float unless noted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "portfolio/transactions.h"

struct BlockSettings;

// The name of the margin-loan series, as a fund and as a file in the root.
extern const char* const MARGIN_LOAN_SERIES;  // "MARGN"

// One lot of a fund, of the money-market fund, or a loan.
struct TAX_LOT {
    int32_t closed = 0;          // 0 open, 1 closed
    char fund[6] = {};           // upper-case symbol, "MARGN" for a loan
    int32_t prices = 0;          // index of the fund's entry in portfolio_prices
    int32_t buy_day = 0;         // market-day index of the purchase or loan
    float buy_factor = 0.0f;     // adjusted / raw on the buy day
    int32_t sell_day = 0;        // set when closed
    float sell_factor = 0.0f;    // set when closed
    float shares = 0.0f;         // adjusted units; negative for a loan
    float buy_price = 0.0f;      // paid per adjusted share
    float sell_price = 0.0f;     // received per adjusted share; set when closed

    bool is_loan() const;
    // Held at the end of the day: bought on or before it and not sold by then.
    bool held_on(int32_t day) const { return buy_day <= day && (!closed || sell_day > day); }
    // Held through the previous day into this one.
    bool held_over_into(int32_t day) const { return buy_day < day && (!closed || sell_day >= day); }
};

// The price series of one fund the run touches, copied when first looked up.
struct PRICES {
    char fund[6] = {};           // first 5 characters of the name looked up
    std::string name;            // the whole upper-cased name looked up
    std::vector<float> adjusted; // ndays values
    std::vector<float> raw;

    float factor(int32_t day) const { return adjusted[day] / raw[day]; }
};

// Dollars gained on a day by dealing away from the market (negative when lost).
struct DAYGAIN {
    float dollars = 0.0f;
    int32_t day = 0;
};

// Ordered lot list: new lots go at the end, walks go from the front.
using LotList = std::vector<TAX_LOT>;

// Writes the loan series "MARGN" from the block's loan fund and rate (filling
// their defaults in the settings).  0 when written; 1 after reporting a loan
// fund that does not exist.  A file that cannot be written ends the program.
int32_t make_margin_loan_fund(BlockSettings& settings);

// The index of the fund's entry in portfolio_prices, loading the fund when it
// has none.  The name is upper-cased in place.  A fund that cannot be found
// ends the program.
int32_t find_or_load_prices(char* name);

// Execute one Buy or Sell statement.
void portfolio_execute_buy(TRANSACTION& statement, LotList& fund_lots, LotList& cash_lots);
void portfolio_execute_sell(TRANSACTION& statement, LotList& fund_lots);

// Applies the pending deposits and withdrawals dated up to the day.
void process_cash_queue(LotList& fund_lots, LotList& cash_lots, int32_t day);
void withdraw_cash(const TRANSACTION& movement, LotList& cash_lots);
void deposit_cash(TRANSACTION& movement, LotList& cash_lots);
void borrow_margin(float amount, int32_t day, LotList& cash_lots);

// Closes every open money-market lot held on the day and returns its value;
// open loans stay.
float liquidate_cash_lots(LotList& cash_lots, int32_t day);

// Appends the source's lots to the destination in order and empties the source.
void move_lots(LotList& destination, LotList& source);

// The dollar value of the lots held on the day; the index is carried one day
// forward by the day's return (day gains included).
void portfolio_value(int32_t day, const LotList& lots, float& value, float& index);

// Frees the price entries and day gains of a run.
void discard_ledger();
