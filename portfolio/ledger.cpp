/*
 * Keeps the lots of a simulated portfolio and the price series they refer to. A lot names its
 * series by an index into portfolio_prices, which find_or_load_prices fills once per name, so lots
 * stay usable until discard_ledger empties the table. Buys and sells open and close fund lots and
 * queue the cash they move. process_cash_queue then applies that cash to cash lots: it sells
 * non-loan cash lots first, borrows against the margin-loan series beyond them, and repays loans
 * before it holds new cash. Trades at a price other than the day's go into day_gains, which
 * portfolio_value folds into each day's index return.
 */
#include "portfolio/ledger.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "blocks/block_settings.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/platform.h"
#include "platform/text_case.h"

const char* const MARGIN_LOAN_SERIES = "MARGN";

// A lot's prices field indexes this table, so entries are only appended and are cleared all at
// once by discard_ledger.
std::vector<std::unique_ptr<PRICES>> portfolio_prices;
// Dollar gains dated by market day; portfolio_value scans the whole list for each day it values.
std::vector<DAYGAIN> day_gains;

// A lot is a loan exactly when its symbol is the margin series name.
bool TAX_LOT::is_loan() const { return std::strcmp(fund, MARGIN_LOAN_SERIES) == 0; }

namespace {

// Without a loan fund the loan pays this fund's return plus the default rate.
constexpr const char DEFAULT_LOAN_FUND[] = "FDRXX";
constexpr float DEFAULT_LOAN_RATE = 2.5f;
// Market days in a year, for the daily growth of the loan rate.
constexpr double MARKET_DAYS_PER_YEAR = 254.0;
// A shortfall this small (in shares or dollars) counts as none.
constexpr float SHORTFALL_TOLERANCE = 0.05f;

// Keeps at most five characters plus the terminator, so a longer series name is cut in the symbol.
void copy_symbol(char (&to)[6], const char* from) {
    size_t n = std::strlen(from);
    if (n > 5) n = 5;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

template <size_t N>
void copy_field(char (&to)[N], const std::string& from) {
    size_t n = from.size() < N - 1 ? from.size() : N - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// lot.prices must be an index returned by find_or_load_prices since the last discard_ledger.
const PRICES& prices_of(const TAX_LOT& lot) { return *portfolio_prices[lot.prices]; }

void close_lot(TAX_LOT& lot, int32_t day, float price) {
    lot.closed = 1;
    lot.sell_day = day;
    lot.sell_price = price;
    lot.sell_factor = prices_of(lot).factor(day);
}

void add_day_gain(float dollars, int32_t day) { day_gains.push_back(DAYGAIN{dollars, day}); }

// The entry of a fixed name ("MARGN", or the money-market setting).
int32_t prices_named(const char* name) {
    // A writable copy is needed because find_or_load_prices upper-cases its text in place. Names
    // over 63 characters are cut.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s", name);
    return find_or_load_prices(buffer);
}

// Passes the setting's own buffer, so the setting itself is upper-cased.
int32_t money_market_prices() { return find_or_load_prices(block_settings.MMarket); }

// Price and share count of a deal, from the statement's amounts and the
// fund's prices on its day.  A share count of 0 stands for "all the cash"
// (Buy) or "every lot" (Sell).
struct Deal {
    float price = 0.0f;
    float shares = 0.0f;
};

// F scales the statement's figures: prices are multiplied by it and share counts divided, so the
// dollar value is unchanged. With PerShare 10, F 0.5 and Total 1000, the price is 5 and the shares
// 200, still 1000 dollars. With Shares 100 given instead, the shares are again 200. Without a
// per-share figure or both amounts, the day's adjusted price A is the price.
Deal deal_of(const TRANSACTION& t, float A, float F) {
    Deal d;
    if (t.PerShare != 0.0f) {
        d.price = t.PerShare * F;
        if (t.Total != 0.0f) d.shares = t.Total / d.price;
        else if (t.Shares != 0.0f) d.shares = t.Shares / F;
    } else if (t.Total != 0.0f && t.Shares != 0.0f) {
        d.price = (t.Total / t.Shares) * F;
        d.shares = t.Shares / F;
    } else {
        d.price = A;
        if (t.Shares != 0.0f) d.shares = t.Shares / F;
        else if (t.Total != 0.0f) d.shares = t.Total / A;
    }
    return d;
}

// Takes up to `need` shares out of the open lots that pass the filter, oldest
// first: a lot within the need is closed whole, a larger one is split, its
// unsold part appended at the end of the list as an open lot.  Returns the
// shares still needed (0 when the need was met) and adds the value sold at
// the price to `proceeds`.
template <typename Filter>
float take_shares(LotList& lots, float need, int32_t day, float price, float& proceeds, Filter keep) {
    // Counted before the loop, so a remainder appended by a split is not visited again in the same
    // call.
    const size_t count = lots.size();
    for (size_t i = 0; i < count; ++i) {
        if (lots[i].closed || lots[i].buy_day > day || !keep(lots[i])) continue;
        if (lots[i].shares <= need) {
            close_lot(lots[i], day, price);
            need -= lots[i].shares;
            proceeds += lots[i].shares * price;
            if (need <= 0.0f) break;
        } else {
            // Both halves keep the lot's buy day, price and factor. A lot of 300 against a need of
            // 120 leaves 120 closed in place and 180 open at the end of the list, where later
            // calls reach it last.
            TAX_LOT rest = lots[i];
            rest.shares = lots[i].shares - need;
            lots[i].shares = need;
            close_lot(lots[i], day, price);
            proceeds += lots[i].shares * price;
            need = 0.0f;
            lots.push_back(rest);
            break;
        }
    }
    return need;
}

}  // namespace

int32_t find_or_load_prices(char* name) {
    // The caller's buffer is upper-cased before the lookup, so a name matches in any case it was
    // given in.
    upper_case(name);
    // Looked up by the whole name, so that a series name longer than a
    // symbol finds the entry it made before.
    for (size_t i = 0; i < portfolio_prices.size(); ++i)
        if (portfolio_prices[i]->name == name) return static_cast<int32_t>(i);
    std::string lookup = name;
    // An unknown name ends the program here rather than returning.
    if (fund_db.FindSymbol(lookup) == FUND_NOT_FOUND) fatal_error("%s not found\n", name);
    auto entry = std::make_unique<PRICES>();
    // The symbol keeps five characters and name the whole text. Both series are copied from the
    // database's current arrays for its ndays days.
    copy_symbol(entry->fund, name);
    entry->name = name;
    const int32_t n = fund_db.ndays;
    entry->adjusted.assign(fund_db.adjusted, fund_db.adjusted + n);
    entry->raw.assign(fund_db.raw, fund_db.raw + n);
    portfolio_prices.push_back(std::move(entry));
    // The vector holds pointers, so a PRICES reference a caller keeps stays valid when later loads
    // grow it.
    return static_cast<int32_t>(portfolio_prices.size() - 1);
}

int32_t make_margin_loan_fund(BlockSettings& settings) {
    // With no loan fund set, the default fund and rate apply. A fund named without a rate borrows
    // at that fund's return alone.
    if (settings.MarginLoanFund[0] == '\0') {
        set_text_setting(settings.MarginLoanFund, DEFAULT_LOAN_FUND);
        settings.MarginLoanRate = DEFAULT_LOAN_RATE;
    } else if (settings.MarginLoanRate == SETTING_NOT_SET_FLOAT) {
        settings.MarginLoanRate = 0.0f;
    }
    std::string loan_fund = settings.MarginLoanFund;
    int32_t found = fund_db.FindSymbol(loan_fund);
    // Stores the name as FindSymbol left it, cut to the field's size.
    copy_field(settings.MarginLoanFund, loan_fund);
    if (found == FUND_NOT_FOUND) {
        print_error_banner();
        std::printf("%s not found\n", loan_fund.c_str());
        return 1;
    }

    std::string path = std::string(DATABASE_ROOT) + "\\" + MARGIN_LOAN_SERIES + ".qdl";
    plat::AtomicFile out;
    if (!out.open(path, plat::AtomicFile::Text)) fatal_error("Cannot open %s, %s\n", path.c_str(), out.error().c_str());
    out.printf("%s\nMargin loan fund\n", MARGIN_LOAN_SERIES);
    // This is the daily growth that compounds to the yearly rate over 254 market days. At 2.5
    // percent it is about 1.0000972, and after 254 days the loan price stands 1.025 times the loan
    // fund's adjusted price.
    const float growth =
        static_cast<float>(std::pow(1.0 + static_cast<double>(settings.MarginLoanRate) / 100.0, 1.0 / MARKET_DAYS_PER_YEAR));
    const int32_t first = fund_db.DateToIndex(fund_db.record.first_date);
    // j counts from the database's first date, so the series starts at the loan fund's own price
    // and row j carries growth to the power j. Each row is a quoted date, the price and a zero.
    for (int32_t i = first, j = 0; i < fund_db.ndays; ++i, ++j) {
        float price = static_cast<float>(std::pow(static_cast<double>(growth), static_cast<double>(j)) *
                                         static_cast<double>(fund_db.adjusted[i]));
        out.printf("\"%s\",%.7g,0\n", format_date(fund_db.dates[i]).c_str(), static_cast<double>(price));
    }
    if (!out.commit()) fatal_error("Cannot open %s, %s\n", path.c_str(), out.error().c_str());
    return 0;
}

void portfolio_execute_buy(TRANSACTION& statement, LotList& fund_lots, LotList& cash_lots) {
    const int32_t day = statement.day;
    TAX_LOT lot;
    lot.prices = find_or_load_prices(statement.fund);
    const PRICES& p = *portfolio_prices[lot.prices];
    const float A = p.adjusted[day], R = p.raw[day], F = p.factor(day);
    copy_symbol(lot.fund, statement.fund);
    lot.buy_day = day;
    lot.buy_factor = F;
    Deal deal = deal_of(statement, A, F);
    lot.buy_price = deal.price;
    lot.shares = deal.shares;

    // When a statement price is given beside an amount, its difference from the day's raw price,
    // scaled by F, is a gain of the day. When only Total and Shares are given, the difference from
    // the adjusted price is the gain.
    if (statement.PerShare != 0.0f && (statement.Total != 0.0f || statement.Shares != 0.0f)) {
        if (statement.PerShare != R) add_day_gain((R - statement.PerShare) * F * lot.shares, day);
    } else if (statement.PerShare == 0.0f && statement.Total != 0.0f && statement.Shares != 0.0f) {
        if (lot.buy_price != A) add_day_gain((A - lot.buy_price) * lot.shares, day);
    }

    // The withdrawal is queued before the queue is processed, so it is applied on the buy's own
    // day.
    const float cost = lot.buy_price * lot.shares;
    if (cost != 0.0f) queue_cash_withdrawal(cost, day);
    process_cash_queue(fund_lots, cash_lots, day);
    // With no amount given, movements due by today land first. Then every open non-loan cash lot
    // is sold, and the whole sum buys shares at the deal price.
    if (cost == 0.0f) {
        float cash = liquidate_cash_lots(cash_lots, day);
        if (cash == 0.0f) fatal_error("No cash to buy %s on %s\n", statement.fund, format_date_short(fund_db.dates[day]).c_str());
        lot.shares = cash / lot.buy_price;
        const float market = F * R;
        if (lot.buy_price != market) add_day_gain((market - lot.buy_price) * lot.shares, day);
    }
    fund_lots.push_back(lot);
}

void portfolio_execute_sell(TRANSACTION& statement, LotList& fund_lots) {
    const int32_t day = statement.day;
    const int32_t prices = find_or_load_prices(statement.fund);
    const PRICES& p = *portfolio_prices[prices];
    const float A = p.adjusted[day], F = p.factor(day);
    Deal deal = deal_of(statement, A, F);
    // 1 when the deal price equals the day's adjusted price, as it does when deal_of falls back to
    // A.
    const float ratio = deal.price != A ? deal.price / A : 1.0f;
    const bool every_lot = deal.shares == 0.0f;
    auto of_fund = [prices](const TAX_LOT& lot) { return lot.prices == prices; };

    // The fund must have an open lot held by this day, even for a sell of every lot.
    bool owned = false;
    for (const TAX_LOT& lot : fund_lots)
        if (!lot.closed && lot.buy_day <= day && of_fund(lot)) owned = true;
    if (!owned)
        fatal_error("Sell on %s of %s -- don't own any.\n", format_date_short(fund_db.dates[day]).c_str(), statement.fund);

    float proceeds = 0.0f;
    // Shares of 0 sell every open lot of the fund held by the day, at the deal price.
    if (every_lot) {
        for (TAX_LOT& lot : fund_lots) {
            if (lot.closed || lot.buy_day > day || !of_fund(lot)) continue;
            close_lot(lot, day, deal.price);
            proceeds += lot.shares * deal.price;
        }
    } else {
        float unsold = take_shares(fund_lots, deal.shares, day, deal.price, proceeds, of_fund);
        // The shortfall is measured in dollars; up to 0.05 of value left unsold is let pass.
        if (unsold * deal.price > SHORTFALL_TOLERANCE)
            fatal_error("Sell on %s of %.2f shares of %s -- not enough shares.\n",
                        format_date_short(fund_db.dates[day]).c_str(), static_cast<double>(statement.Shares),
                        statement.fund);
    }
    queue_cash_deposit(proceeds, day);
    // The gain of selling at a price other than the day's: (price - A) x shares,
    // which is the proceeds times (ratio - 1) / ratio.
    if (ratio != 1.0f && proceeds > 0.0f) {
        // With A 10, price 11 and 100 shares sold, proceeds are 1100, ratio 1.1 and the gain is
        // 1100 x 0.1 / 1.1 = 100.
        const double r = ratio;
        add_day_gain(static_cast<float>((r - 1.0) / r * static_cast<double>(proceeds)), day);
    }
}

// Applies queued movements in queue order and stops at the first one dated after day. A sell entry
// takes cash out and any other entry puts it in. Each entry is removed before it is applied.
void process_cash_queue(LotList&, LotList& cash_lots, int32_t day) {
    while (!cash_transactions.empty() && cash_transactions.front()->day <= day) {
        std::unique_ptr<TRANSACTION> movement = std::move(cash_transactions.front());
        cash_transactions.erase(cash_transactions.begin());
        if (movement->type == TRANSACTION_SELL)
            withdraw_cash(*movement, cash_lots);
        else
            deposit_cash(*movement, cash_lots);
    }
}

void withdraw_cash(const TRANSACTION& movement, LotList& cash_lots) {
    const int32_t day = movement.day;
    const PRICES& mm = *portfolio_prices[money_market_prices()];
    const float A = mm.adjusted[day];
    // need is counted in money-market shares. Open non-loan cash lots are sold oldest first, and
    // more than 0.05 share left unmet is borrowed as its dollar value.
    float need = movement.Total / A;
    float proceeds = 0.0f;
    need = take_shares(cash_lots, need, day, A, proceeds, [](const TAX_LOT& lot) { return !lot.is_loan(); });
    if (need > SHORTFALL_TOLERANCE) borrow_margin(A * need, day, cash_lots);
}

void borrow_margin(float amount, int32_t day, LotList& cash_lots) {
    TAX_LOT loan;
    loan.prices = prices_named(MARGIN_LOAN_SERIES);
    const PRICES& p = *portfolio_prices[loan.prices];
    copy_symbol(loan.fund, MARGIN_LOAN_SERIES);
    loan.buy_day = day;
    loan.buy_factor = p.factor(day);
    loan.buy_price = p.adjusted[day];
    // A loan is a lot of negative shares in the margin-loan series, so it lowers portfolio value
    // and grows with that series. Borrowing 1000 at a series price of 20 gives -50 shares.
    loan.shares = -(amount / loan.buy_price);
    cash_lots.push_back(loan);
}

void deposit_cash(TRANSACTION& movement, LotList& cash_lots) {
    const int32_t day = movement.day;
    const PRICES& loan_prices = *portfolio_prices[prices_named(MARGIN_LOAN_SERIES)];
    const float A = loan_prices.adjusted[day];
    // capacity is the deposit in loan-series shares. It goes to open loan lots in list order
    // before any cash is held.
    float capacity = movement.Total / A;
    const size_t count = cash_lots.size();
    for (size_t i = 0; i < count; ++i) {
        TAX_LOT& loan = cash_lots[i];
        if (loan.closed || loan.buy_day > day || !loan.is_loan()) continue;
        const float size = -loan.shares;
        if (size <= capacity) {
            close_lot(loan, day, A);
            capacity -= size;
        } else {
            // A loan larger than what is left is split. With a loan of -50 and capacity 20, a part
            // of -20 is closed as repaid and an open loan of -30 is appended. Nothing remains for
            // cash, so the function returns.
            TAX_LOT unpaid = loan;
            unpaid.shares = loan.shares + capacity;
            loan.shares = -capacity;
            close_lot(loan, day, A);
            cash_lots.push_back(unpaid);
            return;
        }
    }
    // The deposit left after the loans is written back to the movement's Total in dollars. It is
    // then held as one money-market lot at the day's adjusted price.
    movement.Total = A * capacity;
    TAX_LOT cash;
    cash.prices = money_market_prices();
    const PRICES& mm = *portfolio_prices[cash.prices];
    copy_symbol(cash.fund, mm.fund);
    cash.buy_day = day;
    cash.buy_price = mm.adjusted[day];
    cash.buy_factor = mm.factor(day);
    cash.shares = movement.Total / cash.buy_price;
    cash_lots.push_back(cash);
}

// Sells every open non-loan cash lot held by the day at the money-market price and returns the
// dollars; loan lots stay open and are not netted.
float liquidate_cash_lots(LotList& cash_lots, int32_t day) {
    const PRICES& mm = *portfolio_prices[money_market_prices()];
    const float A = mm.adjusted[day];
    float shares = 0.0f;
    for (TAX_LOT& lot : cash_lots) {
        if (lot.closed || lot.buy_day > day || lot.is_loan()) continue;
        close_lot(lot, day, A);
        shares += lot.shares;
    }
    return A * shares;
}

// Lots keep their series indices, which point into the shared table, so they stay valid in the
// destination.
void move_lots(LotList& destination, LotList& source) {
    destination.insert(destination.end(), source.begin(), source.end());
    source.clear();
}

void portfolio_value(int32_t day, const LotList& lots, float& value, float& index) {
    value = 0.0f;
    float today = 0.0f, yesterday = 0.0f;
    // Loan lots carry negative shares, so they subtract from value, today and yesterday alike.
    for (const TAX_LOT& lot : lots) {
        const std::vector<float>& adjusted = portfolio_prices[lot.prices]->adjusted;
        if (lot.held_on(day)) value += adjusted[day] * lot.shares;
        // Only lots bought before the day look at the day before it.
        if (lot.held_over_into(day)) {
            today += adjusted[day] * lot.shares;
            yesterday += adjusted[day - 1] * lot.shares;
        }
    }
    float gains = 0.0f;
    for (const DAYGAIN& gain : day_gains)
        if (gain.day == day) gains += gain.dollars;
    // The day's gains are added on top of the change in the carried-over lots. With yesterday
    // 1000, today 1010 and gains 5, r is 0.015 and an index of 100 becomes 101.5. With nothing
    // carried over, the gains are set against the value without them. With neither, r stays 0.
    float r = 0.0f;
    if (yesterday > 0.0f)
        r = (today + gains - yesterday) / yesterday;
    else if (value - gains > 0.0f)
        r = gains / (value - gains);
    index = index * (1.0f + r);
}

// Every lot's series index is left pointing at nothing, so lots made before this must not be
// valued or traded after it.
void discard_ledger() {
    portfolio_prices.clear();
    day_gains.clear();
}
