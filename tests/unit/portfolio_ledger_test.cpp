// The lot ledger's cash rules and the day return of the portfolio value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "blocks/block_settings.h"
#include "db/fund_database.h"
#include "platform/fatal.h"
#include "portfolio/ledger.h"
#include "portfolio/portfolio_reports.h"
#include "portfolio/portfolio_run.h"
#include "portfolio/transactions.h"
#include "tests/support/capture.h"
#include "tests/support/test_drive.h"

namespace {

// Five weekdays from 01/02/1996; cash at a flat 1.00, a fund from 10 up.
const char* const kDatabase =
    "calendar 01/02/1996 5\n"
    "table qmf61.dat\n"
    "fund FDRXX exp=0\n"
    "units 100\n"
    "fund FSELX\n"
    "prices 10 10 11 12 12\n"
    "file qm/LONGCASH.qdl\n"
    "LONGCASH\n"
    "Cash series\n"
    "\"01/02/1996\",1,0\n"
    "end\n";

// The fixture builds the database of kDatabase in a scratch drive and opens it. It resets the
// portfolio block settings, names FDRXX the money-market fund and makes the margin loan fund, and
// requires that none of these steps prints anything. TearDown discards the ledger and the
// transactions after each test.
class PortfolioLedger : public ::testing::Test {
protected:
    void SetUp() override {
        drive.Build(kDatabase);
        testdb::StdoutCapture out;
        ASSERT_EQ(fund_db.Open(), 0);
        reset_block_settings(BLOCK_PORTFOLIO);
        set_text_setting(block_settings.MMarket, "FDRXX");
        ASSERT_EQ(make_margin_loan_fund(block_settings), 0);
        ASSERT_EQ(out.Text(), "");
    }
    void TearDown() override {
        discard_ledger();
        discard_transactions();
    }

    // Only the amount and the day are set; every other field keeps what TRANSACTION's default
    // construction gives it.
    static TRANSACTION Movement(float amount, int32_t day) {
        TRANSACTION t;
        t.Total = amount;
        t.day = day;
        return t;
    }

    testdb::TestDrive drive;
    LotList fund_lots, cash_lots;
};

TEST_F(PortfolioLedger, AWithdrawalShortByAtMostATwentiethOfAShareBorrowsNothing) {
    TRANSACTION in = Movement(1000.0f, 0);
    deposit_cash(in, cash_lots);
    // At the flat cash price of 1.00, 1000.04 against the 1000 deposited falls short by 0.04,
    // under a twentieth of a share. So the one lot only closes and no loan lot is added.
    withdraw_cash(Movement(1000.04f, 1), cash_lots);
    ASSERT_EQ(cash_lots.size(), 1u);
    EXPECT_TRUE(cash_lots[0].closed);
    // With no open cash left, 0.06 is more than the 0.05 allowance, so a MARGN lot opens on day 2
    // whose shares times buy price come to -0.06.
    withdraw_cash(Movement(0.06f, 2), cash_lots);
    ASSERT_EQ(cash_lots.size(), 2u);
    const TAX_LOT& loan = cash_lots[1];
    EXPECT_STREQ(loan.fund, "MARGN");
    EXPECT_EQ(loan.buy_day, 2);
    EXPECT_FALSE(loan.closed);
    EXPECT_FLOAT_EQ(loan.shares * loan.buy_price, -0.06f);
}

TEST_F(PortfolioLedger, ADepositRepaysLoansOldestFirstAndSplitsTheOneItCannotCover) {
    borrow_margin(100.0f, 0, cash_lots);
    borrow_margin(50.0f, 1, cash_lots);
    const float price = portfolio_prices[cash_lots[0].prices]->adjusted[2];
    TRANSACTION in = Movement(120.0f, 2);
    deposit_cash(in, cash_lots);
    // The first loan is repaid whole; the second keeps what stays unpaid at the end.
    ASSERT_EQ(cash_lots.size(), 3u);
    EXPECT_TRUE(cash_lots[0].closed);
    EXPECT_TRUE(cash_lots[1].closed);
    EXPECT_FALSE(cash_lots[2].closed);
    EXPECT_EQ(cash_lots[2].buy_day, 1);
    // Loan lots hold negative shares, so the negated shares of the repaid parts times the day 2
    // price give the cash the deposit used: 120.
    float repaid = -(cash_lots[0].shares + cash_lots[1].shares) * price;
    EXPECT_NEAR(repaid, 120.0f, 1e-3f);
    // The closed repaid part and the open remainder of the second loan together still hold its
    // original shares, 50 over its buy price.
    EXPECT_NEAR(-(cash_lots[1].shares + cash_lots[2].shares), 50.0f / cash_lots[1].buy_price, 1e-3f);
}

TEST_F(PortfolioLedger, ADepositOfNothingClosesTheNextLoanEmptyAndAppendsItWhole) {
    borrow_margin(100.0f, 0, cash_lots);
    const float shares = cash_lots[0].shares;
    TRANSACTION in = Movement(0.0f, 1);
    // A zero deposit still closes the oldest loan, with zero shares, and appends all its shares as
    // a new open lot.
    deposit_cash(in, cash_lots);
    ASSERT_EQ(cash_lots.size(), 2u);
    EXPECT_TRUE(cash_lots[0].closed);
    EXPECT_EQ(cash_lots[0].shares, 0.0f);
    EXPECT_FALSE(cash_lots[1].closed);
    EXPECT_EQ(cash_lots[1].shares, shares);
}

TEST_F(PortfolioLedger, ADepositWithoutLoansBuysTheMoneyMarketAlsoForNothing) {
    TRANSACTION in = Movement(0.0f, 1);
    // With no loans, even a deposit of nothing adds a money-market lot, here of zero shares.
    deposit_cash(in, cash_lots);
    ASSERT_EQ(cash_lots.size(), 1u);
    EXPECT_STREQ(cash_lots[0].fund, "FDRXX");
    EXPECT_EQ(cash_lots[0].shares, 0.0f);
}

TEST_F(PortfolioLedger, PriceEntriesAreFoundAgainByTheNameLookedUp) {
    char lower[] = "fselx";
    char upper[] = "FSELX";
    // The lookup upper-cases the name in place, so the lower-case and upper-case spellings return
    // the same index.
    int32_t first = find_or_load_prices(lower);
    EXPECT_STREQ(lower, "FSELX");
    EXPECT_EQ(find_or_load_prices(upper), first);
    // A series name longer than a symbol keeps one entry under its first five.
    char series[] = "longcash";
    int32_t cash = find_or_load_prices(series);
    char again[] = "LONGCASH";
    EXPECT_EQ(find_or_load_prices(again), cash);
    EXPECT_STREQ(portfolio_prices[cash]->fund, "LONGC");
    // Two entries, FSELX and LONGC: neither repeated lookup added one.
    EXPECT_EQ(portfolio_prices.size(), 2u);
}

TEST_F(PortfolioLedger, AFundThatCannotBeFoundEndsTheProgram) {
    char name[] = "nosuch";
    testdb::StdoutCapture out;
    // Before throwing ProgramExit, the lookup prints a banner and the upper-cased name that was
    // not found.
    EXPECT_THROW(find_or_load_prices(name), ProgramExit);
    EXPECT_EQ(out.Text(), "\n***********************\nNOSUCH not found\n");
}

// A lot of 100 shares of FSELX bought on a day (prices 10 10 11 12 12).
TAX_LOT lot_of(int32_t prices, int32_t buy_day, int32_t sell_day = -1) {
    TAX_LOT lot;
    std::strcpy(lot.fund, "FSELX");
    lot.prices = prices;
    lot.buy_day = buy_day;
    lot.shares = 100.0f;
    // Without a sell day the lot stays open; the default of -1 marks that.
    if (sell_day >= 0) {
        lot.closed = 1;
        lot.sell_day = sell_day;
    }
    return lot;
}

TEST_F(PortfolioLedger, TheDayReturnComesFromLotsHeldOverThenFromTheDayGains) {
    char name[] = "FSELX";
    const int32_t fund = find_or_load_prices(name);
    struct Case {
        const char* what;
        LotList lots;
        float gain;  // a day gain on day 2
        float value, index;
    };
    // The index starts at 10, so a 10% day return makes it 11. Value is the worth of the lots
    // still held at the end of day 2, at a price of 11.
    const Case cases[] = {
        // Held from day 1 to day 2: 1000 grows to 1100.
        {"held over", {lot_of(fund, 1)}, 0.0f, 1100.0f, 11.0f},
        // Sold on day 2: held over into it, not held at its end.
        {"sold on the day", {lot_of(fund, 1, 2)}, 0.0f, 0.0f, 11.0f},
        // Bought on day 2 with a gain of 100: 100 on the 1000 it cost.
        {"bought on the day", {lot_of(fund, 2)}, 100.0f, 1100.0f, 11.0f},
        // Nothing held, no gain: no return.
        {"nothing", {}, 0.0f, 0.0f, 10.0f},
    };
    for (const Case& c : cases) {
        // Each case starts with no day gains, so one case's gain cannot count in the next.
        day_gains.clear();
        if (c.gain != 0.0f) day_gains.push_back(DAYGAIN{c.gain, 2});
        // Value starts at -1 so each case shows that portfolio_value wrote it.
        float value = -1.0f, index = 10.0f;
        portfolio_value(2, c.lots, value, index);
        EXPECT_FLOAT_EQ(value, c.value) << c.what;
        EXPECT_FLOAT_EQ(index, c.index) << c.what;
    }
}

TEST_F(PortfolioLedger, TheFirstDayLooksAtNoDayBeforeIt) {
    char name[] = "FSELX";
    LotList lots{lot_of(find_or_load_prices(name), 0)};
    float value = 0.0f, index = 10.0f;
    // On day 0 the lot is worth 100 × 10 = 1000, and the index is left at 10.
    portfolio_value(0, lots, value, index);
    EXPECT_FLOAT_EQ(value, 1000.0f);
    EXPECT_FLOAT_EQ(index, 10.0f);
    testdb::StdoutCapture out;
    print_positions(lots, 0);
    // The positions line shows the symbol, 100 shares, a value of 1000 and a last column of 0.00.
    EXPECT_NE(out.Text().find("FSELX      100.00     1000.00        0.00\n"), std::string::npos);
}

}  // namespace
