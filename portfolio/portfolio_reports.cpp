/*
 * Prints the account reports of a run from lot lists. The positions table sums the shares of held
 * lots per price entry. The tax-lot table turns adjusted units and prices back into raw ones with
 * the stored factors. There are also listings of statements and day gains. The "all" forms copy
 * the fund lots and then the cash lots into one list, so the single-list reports serve both. Dates
 * are printed from the fund database's calendar by market-day index.
 */
#include "portfolio/portfolio_reports.h"

#include <cstdio>
#include <string>

#include "db/dates.h"
#include "db/fund_database.h"
#include "portfolio/ledger.h"

namespace {

std::string short_date(int32_t day) { return format_date_short(fund_db.dates[day]); }

// The fund lots followed by the cash lots, for the reports of a dump.
LotList joined(const LotList& fund_lots, const LotList& cash_lots) {
    // The copy leaves the caller's lists untouched, and the fund lots come first, so the tax-lot
    // rows keep that order.
    LotList all;
    all.reserve(fund_lots.size() + cash_lots.size());
    all.insert(all.end(), fund_lots.begin(), fund_lots.end());
    all.insert(all.end(), cash_lots.begin(), cash_lots.end());
    return all;
}

}  // namespace

void print_positions(const LotList& lots, int32_t day) {
    std::printf("Positions on %s:\n\n", short_date(day).c_str());
    std::printf(" Fund      Shares       Value      %% 1Day\n ----      ------       -----      ------\n");
    // Rows follow the order of portfolio_prices, not of the lots. A loan's negative shares make
    // its row negative, and an entry whose held shares sum to exactly zero prints no row.
    for (size_t entry = 0; entry < portfolio_prices.size(); ++entry) {
        float shares = 0.0f;
        for (const TAX_LOT& lot : lots)
            if (lot.prices == static_cast<int32_t>(entry) && lot.held_on(day)) shares += lot.shares;
        if (shares == 0.0f) continue;
        const PRICES& p = *portfolio_prices[entry];
        // Shares are the summed adjusted units times the day's factor, and value is those units
        // times the adjusted price: 100 units at adjusted 20 and raw 25 show 80 shares worth 2000.
        const float A = p.adjusted[day], F = p.factor(day);
        // The first market day has no day before it: no change.
        float change = 0.0f;
        if (day > 0) {
            const float before = p.adjusted[day - 1];
            // Percent change of the adjusted price, so a price going from 50 to 51 shows 2.00.
            change = (A - before) * 100.0f / before;
        }
        std::printf("%5s%12.2f%12.2f%12.2f\n", p.fund, static_cast<double>(shares * F), static_cast<double>(shares * A),
                    static_cast<double>(change));
    }
    // Starting the index at 10 makes portfolio_value leave 10 times one plus the day's return, so
    // an index of 10.15 prints as a 1.50 percent change.
    float value = 0.0f, index = 10.0f;
    portfolio_value(day, lots, value, index);
    std::printf("-----                   -----      ------\nTotal            %12.2f%12.2f\n", static_cast<double>(value),
                static_cast<double>((index - 10.0f) * 100.0f / 10.0f));
    std::printf("\n");
}

void print_tax_lots(const LotList& lots, int32_t day) {
    const char* const columns = "%5s%10s%10s%10s%10s%7s%7s%10s%10s%10s\n";
    std::printf("Tax lots as of %s:\n\n", short_date(day).c_str());
    std::printf(columns, "Fund", "Buy", "Sell", "Shares.B", "Shares.S", "$/ShB", "$/ShS", " Buy $", "Sell $", "Gain");
    std::printf(columns, "----", "---", "----", "--------", "--------", "-----", "-----", "-----", "------", "----");
    for (const TAX_LOT& lot : lots) {
        // Raw shares are units times a factor, and raw prices are adjusted prices divided by it.
        // Dollars and gain use the adjusted figures, whose product is dollars. An open lot shows
        // Holding and zeros in its sell columns.
        const bool closed = lot.closed != 0;
        std::printf("%5s%10s%10s%10.1f%10.1f%7.2f%7.2f%10.1f%10.1f%10.2f\n", lot.fund, short_date(lot.buy_day).c_str(),
                    closed ? short_date(lot.sell_day).c_str() : "Holding", static_cast<double>(lot.shares * lot.buy_factor),
                    closed ? static_cast<double>(lot.shares * lot.sell_factor) : 0.0,
                    static_cast<double>(lot.buy_price / lot.buy_factor),
                    closed ? static_cast<double>(lot.sell_price / lot.sell_factor) : 0.0,
                    static_cast<double>(lot.shares * lot.buy_price),
                    closed ? static_cast<double>(lot.sell_price * lot.shares) : 0.0,
                    closed ? static_cast<double>((lot.sell_price - lot.buy_price) * lot.shares) : 0.0);
    }
    std::printf("\n");
}

void print_all_positions(const LotList& fund_lots, const LotList& cash_lots, int32_t day) {
    print_positions(joined(fund_lots, cash_lots), day);
}

void print_all_tax_lots(const LotList& fund_lots, const LotList& cash_lots, int32_t day) {
    print_tax_lots(joined(fund_lots, cash_lots), day);
}

void print_transactions(const TransactionList& list) {
    std::printf("\n\nTransactions:\n");
    std::printf("Fund         Date    B/S     $/Sh     Shares       Total$\n----         ----    ---     ----     ------       ------\n");
    // Any type but Buy prints as sell.
    for (const auto& t : list)
        std::printf("%5s%12s%7s%9.2f%11.2f%13.2f\n", t->fund, short_date(t->day).c_str(),
                    t->type == TRANSACTION_BUY ? "buy" : "sell", static_cast<double>(t->PerShare),
                    static_cast<double>(t->Shares), static_cast<double>(t->Total));
    std::printf("\n");
}

void print_day_gains() {
    std::printf("\nDaygains:\n");
    // Day gains print in the order they are stored.
    for (const DAYGAIN& gain : day_gains)
        std::printf("%s %8.2f\n", short_date(gain.day).c_str(), static_cast<double>(gain.dollars));
}
