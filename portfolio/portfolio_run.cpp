#include "portfolio/portfolio_run.h"

#include <cstdio>
#include <string>

#include "blocks/block_settings.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/platform.h"
#include "portfolio/portfolio_reports.h"

namespace {

constexpr float INDEX_START = 10.0f;
constexpr const char DEFAULT_MONEY_MARKET[] = "FDRXX";

// Empties the account and the statement lists when the run ends, also when a
// fatal error unwinds through it.
struct AccountReset {
    ~AccountReset() {
        discard_ledger();
        discard_transactions();
    }
};

// The dump reports: the cash queue up to the day, then the tax lots (when
// asked for) and the positions of every lot.
void dump(const BlockSettings& settings, LotList& fund_lots, LotList& cash_lots, int32_t day) {
    process_cash_queue(fund_lots, cash_lots, day);
    if (settings.TaxLots != 0) print_all_tax_lots(fund_lots, cash_lots, day);
    print_all_positions(fund_lots, cash_lots, day);
}

// An output series file: written whole at the end, or not at all.
struct SeriesFile {
    std::string path;
    plat::AtomicFile file;
    bool open = false;

    void begin(const char* name, const char* kind, const char* portfolio_name) {
        path = std::string(DATABASE_ROOT) + "\\" + name + ".qdl";
        if (!file.open(path, plat::AtomicFile::Text))
            fatal_error("Cannot open %s, %s\n", path.c_str(), file.error().c_str());
        file.printf("%s\n%s %s\n", name, portfolio_name, kind);
        open = true;
    }
    void line(int32_t day, float value) {
        if (open) file.printf("\"%s\",%.7g,0\n", format_date(fund_db.dates[day]).c_str(), static_cast<double>(value));
    }
    void finish() {
        if (!open) return;
        if (!file.commit()) fatal_error("Cannot open %s, %s\n", path.c_str(), file.error().c_str());
        std::printf("%s created\n", path.c_str());
    }
};

}  // namespace

void write_portfolio_files(const LotList& lots, const BlockSettings& settings) {
    const int32_t ndays = fund_db.ndays;
    int32_t first = ndays;
    for (const TAX_LOT& lot : lots)
        if (lot.buy_day < first) first = lot.buy_day;

    SeriesFile adjusted, raw;
    if (settings.AdjustedQdlFile[0]) adjusted.begin(settings.AdjustedQdlFile, "Adjusted Portfolio", settings.Name);
    if (settings.QdlFile[0]) raw.begin(settings.QdlFile, "Raw Portfolio", settings.Name);
    if (!adjusted.open && !raw.open) return;

    float index = INDEX_START;
    if (first != 0) adjusted.line(first - 1, INDEX_START);
    for (int32_t day = first; day < ndays; ++day) {
        float value = 0.0f;
        portfolio_value(day, lots, value, index);
        adjusted.line(day, index);
        raw.line(day, value);
    }
    adjusted.finish();
    raw.finish();
}

void run_portfolio(BlockSettings& settings) {
    if (settings.MMarket[0] == '\0') set_text_setting(settings.MMarket, DEFAULT_MONEY_MARKET);
    // A missing loan fund stops the block before anything else: the recorded
    // statements stay for the next [Portfolio] block.
    if (make_margin_loan_fund(settings) != 0) return;

    AccountReset reset;
    LotList fund_lots, cash_lots;
    print_title(settings.Name[0] ? std::string("Portfolio ") + settings.Name : std::string("Portfolio"));
    std::printf("\n");

    const int32_t last = fund_db.ndays - 1;
    int32_t dump_day = settings.DumpDate != 0 ? fund_db.DateToIndex(settings.DumpDate) : 0;
    // A dump date beyond a history shortened by -d reports on its last day.
    if (dump_day > last) dump_day = last;

    for (size_t i = 0; i < transactions.size(); ++i) {
        TRANSACTION& statement = *transactions[i];
        // A statement recorded before a later -d shortened the history lies
        // beyond it: it is dropped, as it would have been when recorded.
        if (statement.day > last) continue;
        if (dump_day != 0 && statement.day > dump_day) {
            dump(settings, fund_lots, cash_lots, dump_day);
            dump_day = 0;
        }
        if (statement.type == TRANSACTION_SELL)
            portfolio_execute_sell(statement, fund_lots);
        else
            portfolio_execute_buy(statement, fund_lots, cash_lots);
    }
    if (dump_day != 0) dump(settings, fund_lots, cash_lots, dump_day);

    process_cash_queue(fund_lots, cash_lots, last);
    move_lots(fund_lots, cash_lots);
    if (settings.TaxLots != 0) print_tax_lots(fund_lots, last);
    print_positions(fund_lots, last);
    write_portfolio_files(fund_lots, settings);
    std::printf("\n\n");
}
