/*
 * Stores the values of a settings block into block_settings as the grammar reads each line:
 * numbers, ranks, dates, texts, margin loans and initial positions. Each entry point takes a token
 * text by reference, frees it and nulls the parser's pointer; ReleaseOnExit does the same on any
 * other way out of the scope. While an Iterate(...) is pending, a sweepable setting is bound to a
 * sweep row through add_iterate_param, and the iterate_* functions feed that iterator its values
 * or range. Portfolio lines gather their amounts in pending_transaction, and the Buy or Sell
 * statement then passes it on by std::move.
 */
#include "script/settings_actions.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "blocks/block_settings.h"
#include "db/dates.h"
#include "portfolio/transactions.h"
#include "script/tokens.h"
#include "script_core/script_date.h"
#include "sweep/iterate.h"

namespace {

// Releases a token text and clears the parser's reference to it.
void release(char*& text) {
    // Nulling the pointer makes any later release of the same text do nothing, since
    // std::free(nullptr) is a no-op. Several guards and explicit calls rely on this for one
    // pointer.
    std::free(text);
    text = nullptr;
}

// The conversions always get a valid pointer, even when the parser passed no text.
const char* text_or_empty(const char* text) { return text ? text : ""; }

// Releases a token text when the scope ends, also when the program ends on
// the way (a bad date, a bad value).
class ReleaseOnExit {
public:
    explicit ReleaseOnExit(char*& text) : text_(text) {}
    ReleaseOnExit(const ReleaseOnExit&) = delete;
    ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;
    ~ReleaseOnExit() { release(text_); }

private:
    // This is a reference to the caller's pointer, so an explicit release before the scope ends is
    // seen, and the destructor then frees nothing.
    char*& text_;
};

// The fund of the InitPosition line being read.
std::string pending_init_fund;

// The sweep row of a number key (which picks one of two values).
IterField sweep_field(int32_t key, int32_t which) {
    // Only CorvFilter, Combine and BuySellLevel have two rows chosen by which; every other key
    // ignores which.
    switch (key) {
        case KW_CorvFilter: return which == 0 ? ITER_CORV_FILTER_FIRST : ITER_CORV_FILTER_SECOND;
        case KW_Combine: return which == 0 ? ITER_COMBINE_FIRST : ITER_COMBINE_SECOND;
        case KW_BuySellLevel: return which == 0 ? ITER_BUY_SELL_LEVEL_FIRST : ITER_BUY_SELL_LEVEL_SECOND;
        case KW_SlopeFilter: return ITER_SLOPE_FILTER;
        case KW_SlopeDays: return ITER_SLOPE_DAYS;
        case KW_FilterDays: return ITER_FILTER_DAYS;
        case KW_LookbackDays: return ITER_LOOKBACK_DAYS;
        case KW_BuyMinRank: return ITER_BUY_MIN_RANK;
        case KW_HoldMaxRank: return ITER_HOLD_MAX_RANK;
        case KW_RelativeRankSell: return ITER_RELATIVE_RANK_SELL;
        case KW_Positions: return ITER_POSITIONS;
        case KW_HoldMinDays: return ITER_HOLD_MIN_DAYS;
        case KW_PenaltyDays: return ITER_PENALTY_DAYS;
        case KW_Delay: return ITER_DELAY;
        case KW_StartDate: return ITER_START_DATE;
        case KW_Signal: return ITER_SIGNAL;
        default: return ITER_FIELD_COUNT;  // the grammar passes no other key
    }
}

// Writes a plain number into the field of its key, converted by the field's type.
void store_plain_number(int32_t key, int32_t which, const char* text) {
    // StartDate and Signal are handled by their own store functions, and a key not listed writes
    // nothing. The field decides whether setting_float or setting_integer converts the text.
    BlockSettings& s = block_settings;
    switch (key) {
        case KW_CorvFilter: s.CorvFilter[which] = setting_float(text); break;
        case KW_Combine: s.Combine[which] = setting_float(text); break;
        case KW_BuySellLevel: s.BuySellLevel[which] = setting_float(text); break;
        case KW_SlopeFilter: s.SlopeFilter = setting_float(text); break;
        case KW_FilterDays: s.FilterDays = setting_float(text); break;
        case KW_BuyMinRank: s.BuyMinRank = setting_float(text); break;
        case KW_HoldMaxRank: s.HoldMaxRank = setting_float(text); break;
        case KW_SlopeDays: s.SlopeDays = setting_integer(text); break;
        case KW_LookbackDays: s.LookbackDays = setting_integer(text); break;
        case KW_RelativeRankSell: s.RelativeRankSell = setting_integer(text); break;
        case KW_Positions: s.Positions = setting_integer(text); break;
        case KW_HoldMinDays: s.HoldMinDays = setting_integer(text); break;
        case KW_PenaltyDays: s.PenaltyDays = setting_integer(text); break;
        case KW_Delay: s.Delay = setting_integer(text); break;
        default: break;
    }
}

// A sweepable value is complete: with an Iterate pending it is bound to the
// setting's sweep row, otherwise store() writes the plain value.
template <typename Store>
void store_or_sweep(int32_t key, int32_t which, char*& text, Store store) {
    // With an Iterate pending, the text is never converted; the setting only names the row, and
    // the values reach the iterator through iterate_value. Every guard on this pointer refers to
    // the same variable, so the first release frees it and the rest find null.
    ReleaseOnExit held_text(text);
    if (pending_iterator)
        add_iterate_param(sweep_field(key, which));
    else
        store(text_or_empty(text));
    release(text);
}

}  // namespace

// --- settings

void store_number_setting(int32_t key, int32_t which, char*& text) {
    ReleaseOnExit held_text(text);
    // Any nonzero index picks the second value; for example, which 2 becomes 1.
    which = which == 0 ? 0 : 1;
    store_or_sweep(key, which, text, [&](const char* value) { store_plain_number(key, which, value); });
}

void store_rank_setting(int32_t key, char*& text, int32_t percent) {
    ReleaseOnExit held_text(text);
    // Rank keys go through with which 0, so they use a single row.
    store_number_setting(key, 0, text);
    // The mark is not swept: Iterate(...)% sweeps percent ranks.  A line
    // without it leaves the flag as an earlier line set it.
    if (percent) (key == KW_BuyMinRank ? block_settings.BuyMinRankPercent : block_settings.HoldMaxRankPercent) = 1;
}

void store_start_date(char*& text) {
    ReleaseOnExit held_text(text);
    // A plain StartDate is converted by script_date; a swept one is bound to ITER_START_DATE.
    store_or_sweep(KW_StartDate, 0, text, [](const char* value) { block_settings.StartDate = script_date(value); });
}

void store_signal(char*& text) {
    ReleaseOnExit held_text(text);
    store_or_sweep(KW_Signal, 0, text, [](const char* value) { set_text_setting(block_settings.Signal, value); });
}

void store_date_setting(int32_t key, char*& text) {
    ReleaseOnExit held_text(text);
    // These dates are not sweepable, and any key other than KW_StopDate writes DumpDate.
    int32_t date = script_date(text_or_empty(text));
    if (key == KW_StopDate)
        block_settings.StopDate = date;
    else
        block_settings.DumpDate = date;
    release(text);
}

void store_integer_setting(int32_t key, char*& text) {
    ReleaseOnExit held_text(text);
    BlockSettings& s = block_settings;
    // The text is converted before the key is checked, so an unlisted key converts it but stores
    // nothing.
    int32_t value = setting_integer(text_or_empty(text));
    switch (key) {
        case KW_TaxLots: s.TaxLots = value; break;
        case KW_DisplayRankPositions: s.DisplayRankPositions = value; break;
        case KW_RankInterval: s.RankInterval = value; break;
        case KW_PellCompatibility: s.PellCompatibility = value; break;
        case KW_HistoryDays: s.HistoryDays = value; break;
        default: break;
    }
    release(text);
}

void store_penalty(char*& text) {
    ReleaseOnExit held_text(text);
    // The penalty is not sweepable, so it is written at once.
    block_settings.Penalty = setting_float(text);
    release(text);
}

void store_text_setting(int32_t key, char*& text) {
    ReleaseOnExit held_text(text);
    BlockSettings& s = block_settings;
    const char* value = text_or_empty(text);
    switch (key) {
        case KW_Family: set_text_setting(s.Family, value); break;
        case KW_MMarket: set_text_setting(s.MMarket, value); break;
        case KW_CreateSignal: set_text_setting(s.CreateSignal, value); break;
        case KW_QdlFile: set_text_setting(s.QdlFile, value); break;
        case KW_AdjustedQdlFile: set_text_setting(s.AdjustedQdlFile, value); break;
        case KW_Fund: set_text_setting(s.Fund, value); break;
        case KW_Index: set_text_setting(s.Index, value); break;
        case KW_Name: set_text_setting(s.Name, value); break;
        case KW_MarginLoanFund: set_text_setting(s.MarginLoanFund, value); break;
        default: break;
    }
    release(text);
}

void store_margin_loan(char*& fund, char*& rate) {
    ReleaseOnExit held_fund(fund);
    ReleaseOnExit held_rate(rate);
    // store_text_setting frees fund itself, so held_fund then finds null. The rate is converted
    // only after the fund is stored.
    store_text_setting(KW_MarginLoanFund, fund);
    block_settings.MarginLoanRate = setting_float(rate);
    release(rate);
}

void store_slope_rank_type(int32_t code) { block_settings.SlopeRankType = code; }

void init_position_fund(char*& text) {
    ReleaseOnExit held_text(text);
    // The fund is kept until init_position_date receives the date from the same line.
    pending_init_fund = text_or_empty(text);
    release(text);
}

void init_position_date(char*& text) {
    ReleaseOnExit held_text(text);
    // A full list refuses the entry; the settings check reports it.
    add_init_position(block_settings, pending_init_fund, script_date(text_or_empty(text)));
    pending_init_fund.clear();
    release(text);
}

// --- values of an Iterate(...)

void iterate_value(char*& text) {
    ReleaseOnExit held_text(text);
    // Without a pending iterator the value is dropped, but the text is still freed.
    if (pending_iterator) pending_iterator->AddValue(text_or_empty(text));
    release(text);
}

void iterate_range_from(char*& text) {
    ReleaseOnExit held_text(text);
    if (pending_iterator) pending_iterator->SetRangeFrom(text_or_empty(text));
    release(text);
}

void iterate_range_to(char*& text) {
    ReleaseOnExit held_text(text);
    if (pending_iterator) pending_iterator->SetRangeTo(text_or_empty(text));
    release(text);
}

void iterate_range_step(char*& text) {
    ReleaseOnExit held_text(text);
    if (pending_iterator) pending_iterator->SetRangeStep(text_or_empty(text));
    release(text);
}

void iterate_default_step() {
    // A range written without a step steps by 1, passed as text like a written step.
    if (pending_iterator) pending_iterator->SetRangeStep("1");
}

// --- portfolio statements

void transaction_amount(int32_t key, char*& text) {
    ReleaseOnExit held_text(text);
    // The first amount of a Buy or Sell opens the transaction, and later amounts fill other fields
    // of the same one. Any key other than Total or Shares sets PerShare.
    if (!pending_transaction) begin_transaction();
    float amount = setting_float(text);
    switch (key) {
        case KW_Total: pending_transaction->Total = amount; break;
        case KW_Shares: pending_transaction->Shares = amount; break;
        default: pending_transaction->PerShare = amount; break;  // KW_PerShare
    }
    release(text);
}

void buy_statement(char*& fund, char*& date) {
    ReleaseOnExit held_fund(fund);
    ReleaseOnExit held_date(date);
    // The fund and date go as read, and the amounts gathered on earlier lines of this statement go
    // with them through pending_transaction.
    portfolio_buy_statement(text_or_empty(fund), text_or_empty(date), std::move(pending_transaction));
    release(fund);
    release(date);
}

void sell_statement(char*& fund, char*& date) {
    ReleaseOnExit held_fund(fund);
    ReleaseOnExit held_date(date);
    portfolio_sell_statement(text_or_empty(fund), text_or_empty(date), std::move(pending_transaction));
    release(fund);
    release(date);
}

void cash_in_statement(char*& amount, char*& date) {
    ReleaseOnExit held_amount(amount);
    ReleaseOnExit held_date(date);
    // The amount is passed on as text, and both texts are freed after the call.
    portfolio_cash_in(text_or_empty(amount), text_or_empty(date));
    release(amount);
    release(date);
}

void cash_out_statement(char*& amount, char*& date) {
    ReleaseOnExit held_amount(amount);
    ReleaseOnExit held_date(date);
    // This mirrors cash_in_statement, with the same ownership of both texts.
    portfolio_cash_out(text_or_empty(amount), text_or_empty(date));
    release(amount);
    release(date);
}
