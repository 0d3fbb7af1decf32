/*
 * Loads a pair of price series (a Fund, an Index and, optionally, a money-market fund) into
 * FundSlots, collects buy and sell marks in a signal, and simulates 1000 switched between them day
 * by day. LoadFunds or LoadVectors must come first. Their CreateValues creates the signal and the
 * equity and sets the first common day that the marking rules and Run read. Run replays the marks
 * and an optional signal file and grows the value by the held slot's daily return. It trades
 * through Switch at the close and books the open position with ReportOpenPosition. AnnualReturn,
 * PrintSummary, WriteEquity and WriteSignal read what Run leaves behind.
 */
#include "blocks/pair_trade.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "cache/inputs.h"
#include "cache/sweep_cache.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "db/qdl_file.h"
#include "db/signal_file.h"
#include "platform/console.h"
#include "platform/text_case.h"
#include "values/signals.h"

namespace {

// Where the money may go by the signal file.  Pending states take effect on
// the next market day.
enum Market { MARKET_IN, MARKET_OUT, MARKET_PENDING_IN, MARKET_PENDING_OUT };
// Which fund of the pair the marks choose.
enum Choice { CHOOSE_FUND, CHOOSE_INDEX, CHOOSE_PENDING_FUND, CHOOSE_PENDING_INDEX };

int32_t date_of(int32_t day) { return fund_db.dates[day]; }

// value x (1 + r): the growth factor applied in double, the product stored as a float.
float grow(float value, float r) { return static_cast<float>(static_cast<double>(value) * (1.0 + static_cast<double>(r))); }

// value less penalty percent of it.
float less_penalty(float value, float penalty) {
    // penalty is a percent, and penalty x value is multiplied in float first. Worked: 1000 with
    // penalty 2 gives 1000 - 20 = 980.
    return static_cast<float>(static_cast<double>(value) - static_cast<double>(penalty * value) * 0.01);
}

// A pending choice still holds the old side on the day it is set; for example,
// CHOOSE_PENDING_INDEX is the Fund today and the Index from tomorrow.
bool choice_is_fund(Choice c) { return c == CHOOSE_FUND || c == CHOOSE_PENDING_INDEX; }       // the Fund today
bool choice_ends_fund(Choice c) { return c == CHOOSE_FUND || c == CHOOSE_PENDING_FUND; }       // the Fund from tomorrow
bool market_is_in(Market m) { return m == MARKET_IN || m == MARKET_PENDING_OUT; }       // in the pair today

// Keeps at most 5 characters plus the terminator in the 6-byte symbol, so a 7-character name is
// cut to its first 5.
void copy_symbol(char (&out)[6], const std::string& name) {
    size_t n = name.size() < 5 ? name.size() : 5;
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
}

// Holds one price per working day, all 0 to start.
bool allocate_prices(FundSlot& slot) {
    try {
        slot.prices.assign(static_cast<size_t>(fund_db.ndays > 0 ? fund_db.ndays : 0), 0.0f);
    } catch (const std::bad_alloc&) {
        print_error_banner();
        std::printf("Out of memory in trade()\n");
        return false;
    }
    return true;
}

void reset_counters(FundSlot& slot) {
    slot.days_held = 0;
    slot.trades = 0;
    slot.winning_trades = 0;
}

}  // namespace

int PairTrade::LoadFund(const std::string& name, FundSlot& slot) {
    if (!allocate_prices(slot)) return 1;
    std::string symbol = name.substr(0, 5);
    int32_t found = fund_db.FindSymbol(symbol);  // upper-cases the symbol
    copy_symbol(slot.symbol, symbol);
    if (found == FUND_NOT_FOUND) {
        print_error_banner();
        std::printf("Fund %s not found\n", slot.symbol);
        slot.prices.clear();
        return 1;
    }
    // Copies one float per working day from fund_db.adjusted and takes the first day from
    // fund_db.record, both read right after FindSymbol succeeds.
    std::memcpy(slot.prices.data(), fund_db.adjusted, slot.prices.size() * sizeof(float));
    slot.first_day = fund_db.DateToIndex(fund_db.record.first_date);
    reset_counters(slot);
    return 0;
}

int PairTrade::LoadVector(const EXPR& vector, FundSlot& slot) {
    if (!allocate_prices(slot)) return 1;
    copy_symbol(slot.symbol, vector.name);
    // Copies at most one value per working day, so a shorter vector leaves its later days at 0.
    size_t n = vector.values.size() < slot.prices.size() ? vector.values.size() : slot.prices.size();
    std::memcpy(slot.prices.data(), vector.values.data(), n * sizeof(float));
    slot.first_day = vector.first_day;
    reset_counters(slot);
    return 0;
}

void PairTrade::CreateValues() {
    trade_signal_ = new_expr(SIGNAL);
    equity_ = new_expr(VECTOR);
    // The first common day is the later of the two first days; the money market's first day plays
    // no part.
    first_common_day_ = fund_.first_day > index_.first_day ? fund_.first_day : index_.first_day;
}

namespace {

// The funds of a pair as loaded, for the later combinations of a sweep.
struct LoadedPair : cache::Entry {
    FundSlot fund, index, mmarket;
    // Counts capacity, not size, so the cache weighs what the three vectors hold allocated.
    size_t bytes() const override {
        return (fund.prices.capacity() + index.prices.capacity() + mmarket.prices.capacity()) * sizeof(float);
    }
};

// A series name as the lookup takes it: its first 5 characters, upper-cased.
std::string lookup_name(const std::string& name) {
    std::string symbol = name.substr(0, 5);
    upper_case(symbol);
    return symbol;
}

// What the funds of a pair are loaded from besides the files: the three
// names as the lookup takes them, the working history (option -d) and how
// funds priced 100 throughout are adjusted.  No sweep writes any of them.
struct PairInputs {
    std::string fund, index, mmarket;
    int32_t days = 0;
    int32_t pell_compatibility = 0;

    PairInputs() = default;
    PairInputs(const std::string& f, const std::string& i, const std::string& m) { cache::read_inputs(*this, f, i, m); }

    // Lists each field with how it is derived from the three names. The static_assert below stops
    // the build when the listed fields' sizes do not add up to the struct's size.
    template <class Visit>
    static constexpr void each(Visit&& visit) {
        using N = const std::string&;
        visit(&PairInputs::fund, cache::NOT_SWEPT, [](N f, N, N) { return lookup_name(f); });
        visit(&PairInputs::index, cache::NOT_SWEPT, [](N, N i, N) { return lookup_name(i); });
        visit(&PairInputs::mmarket, cache::NOT_SWEPT, [](N, N, N m) { return lookup_name(m); });
        visit(&PairInputs::days, cache::NOT_SWEPT, [](N, N, N) { return fund_db.ndays; });
        visit(&PairInputs::pell_compatibility, cache::NOT_SWEPT, [](N, N, N) { return fund_db.pell_compatibility; });
    }
};
static_assert(cache::listed_bytes<PairInputs>() == sizeof(PairInputs), "every field of PairInputs is listed in each()");

}  // namespace

int PairTrade::LoadFunds(const std::string& fund, const std::string& index, const std::string& mmarket,
                         cache::SweepCache* cache) {
    // With no cache, or one that is not keeping, the funds are loaded afresh and nothing is kept.
    const bool reuse = cache && cache->keeping();
    cache::Key key("pair");
    if (reuse) {
        cache::add_inputs(key, PairInputs(fund, index, mmarket));
        if (auto found = cache->find_as<LoadedPair>(key)) {
            // Without the memory for the copies the funds are loaded afresh,
            // as without the sweep's reuse.
            try {
                fund_ = found->fund;
                index_ = found->index;
                mmarket_ = found->mmarket;
                // CreateValues runs for a reused pair too, so each trade gets its own signal and
                // equity.
                CreateValues();
                return 0;
            } catch (const std::bad_alloc&) {
            }
        }
    }
    cache::Recording recording(cache);
    if (LoadFund(fund, fund_) != 0) return 1;
    if (LoadFund(index, index_) != 0) return 1;
    // The money-market slot is loaded only when a name is given; without it, Run refuses a signal
    // file.
    if (!mmarket.empty() && LoadFund(mmarket, mmarket_) != 0) return 1;
    CreateValues();
    // A copy is kept only when recording.clean() holds for this fresh load.
    if (reuse && recording.clean()) {
        // A copy kept only to save loading it again: without the memory for
        // it, nothing is kept.
        try {
            auto loaded = std::make_shared<LoadedPair>();
            loaded->fund = fund_;
            loaded->index = index_;
            loaded->mmarket = mmarket_;
            cache->keep(key, std::move(loaded), recording, cache::input_fields<PairInputs>());
        } catch (const std::bad_alloc&) {
        }
    }
    return 0;
}

int PairTrade::LoadVectors(const EXPR& fund, const EXPR& index) {
    if (LoadVector(fund, fund_) != 0) return 1;
    if (LoadVector(index, index_) != 0) return 1;
    CreateValues();
    return 0;
}

void PairTrade::MarkBuy(int32_t day) {
    // A mark outside the signal's days, or made before anything is loaded, is ignored.
    if (trade_signal_ && day >= 0 && day < static_cast<int32_t>(trade_signal_->buy.size())) trade_signal_->buy[day] = 1;
}

void PairTrade::MarkSell(int32_t day) {
    if (trade_signal_ && day >= 0 && day < static_cast<int32_t>(trade_signal_->sell.size())) trade_signal_->sell[day] = 1;
}

int PairTrade::Run(int32_t start_date, int32_t stop_date, int32_t delay, int32_t hold_min_days,
                   const std::string& signal_file, float penalty, int32_t penalty_days, int32_t history_days) {
    if (!trade_signal_ || !equity_) return 1;  // nothing loaded
    SignalList changes;
    if (!signal_file.empty()) {
        if (changes.Read(signal_file, SIG_REPORT_MISSING | SIG_FROM_DAY_0) != 0) return 1;
        // The money leaves the pair only for a money-market fund.
        if (!mmarket_.loaded()) {
            print_error_banner();
            std::printf("MMarket not defined with signal\n");
            return 1;
        }
    }
    penalty_ = penalty;
    penalty_days_ = penalty_days;
    history_days_ = history_days;
    normalize_signal(*trade_signal_);
    if (history_days_ > 0)
        std::printf(
            "\n          Buy      Sell    Hold   Pcnt    Pos    Next\n"
            " Fund    Date      Date    Days   Gain   Value  Trade\n"
            "-----  --------  --------  ----   ----   -----  -----\n");

    const int32_t ndays = fund_db.ndays;
    // The start is moved up to the first common day and capped at ndays. A stop that ends before
    // the start returns 1 with nothing booked.
    start_day_ = fund_db.DateToIndex(start_date);
    if (first_common_day_ > start_day_) start_day_ = first_common_day_;
    if (start_day_ > ndays) start_day_ = ndays;
    equity_->first_day = start_day_;
    stop_day_ = fund_db.DateToIndex(stop_date);
    if (stop_day_ > ndays - 1) stop_day_ = ndays - 1;
    if (stop_day_ < start_day_) return 1;

    const std::vector<uint8_t>& buy = trade_signal_->buy;
    const std::vector<uint8_t>& sell = trade_signal_->sell;
    const int32_t change_count = changes.Count();
    int32_t next_change = 0;
    Market market = MARKET_IN;
    Choice choice = CHOOSE_FUND;

    // The states up to the start day, without delay.
    for (int32_t j = 0; j <= start_day_; ++j) {
        // This replay through the start day applies no delay, so the start day's position reflects
        // every earlier change and mark. When a buy and a sell fall on one day, the buy wins.
        if (next_change < change_count && changes.DayAt(next_change) == j) {
            market = changes.KindAt(next_change) == SIG_BUY ? MARKET_IN : MARKET_OUT;
            ++next_change;
        }
        if (buy[j]) choice = CHOOSE_FUND;
        else if (sell[j]) choice = CHOOSE_INDEX;
    }

    entry_day_ = start_day_;
    value_ = 1000.0f;
    fund_.value = index_.value = 1000.0f;
    equity_->values[start_day_] = 1000.0f;
    drawdown_ = Drawdown(1000.0f, start_day_);
    // The held slot on the start day is the money market while the file says out, and the chosen
    // side otherwise.
    FundSlot* held = market == MARKET_IN ? (choice == CHOOSE_FUND ? &fund_ : &index_) : &mmarket_;
    last_price_ = previous_price_ = entry_price_ = held->prices[start_day_];

    // The day loop keeps its running figures in locals (the stores into the
    // equity cannot touch them) and hands them to Switch when it trades.
    const int32_t* dates = fund_db.dates;
    float* equity = equity_->values.data();
    const float* prices = held->prices.data();
    float value = value_, previous = previous_price_;
    Drawdown drawdown = drawdown_;
    float slot_value = held->value;  // the held slot's own value (not used for the money market)
    int32_t entry_date = dates[entry_day_];
    auto switch_to = [&](FundSlot& entered, int32_t j) {
        if (held != &mmarket_) held->value = slot_value;
        value_ = value;
        last_price_ = previous;
        Switch(entered, *held, j);
        held = &entered;
        value = value_;
        previous = previous_price_;
        slot_value = held->value;
        prices = held->prices.data();
        entry_date = dates[j];
    };

    for (int32_t j = start_day_ + 1; j <= stop_day_; ++j) {
        if (next_change < change_count && changes.DayAt(next_change) == j) {
            bool to_buy = changes.KindAt(next_change) == SIG_BUY;
            // Any nonzero delay defers a file change by one market day, unless the market is
            // already in that state. Worked: with delay 1 and an out on day 10, day 10 is
            // pending-out (still in the pair), day 11 is out, and the money moves at day 11's
            // close.
            if (delay == 0) market = to_buy ? MARKET_IN : MARKET_OUT;
            else if (to_buy) market = market == MARKET_IN ? MARKET_IN : MARKET_PENDING_IN;
            else market = market == MARKET_OUT ? MARKET_OUT : MARKET_PENDING_OUT;
            ++next_change;
        } else if (market == MARKET_PENDING_IN) {
            market = MARKET_IN;
        } else if (market == MARKET_PENDING_OUT) {
            market = MARKET_OUT;
        }

        if (buy[j]) {
            // Marks follow the same rule: with a delay, a new side is pending for its own day and
            // settles the next day when no mark comes.
            choice = delay == 0 || choice == CHOOSE_FUND ? CHOOSE_FUND : CHOOSE_PENDING_FUND;
        } else if (sell[j]) {
            choice = delay == 0 || choice == CHOOSE_INDEX ? CHOOSE_INDEX : CHOOSE_PENDING_INDEX;
        } else if (choice == CHOOSE_PENDING_FUND) {
            choice = CHOOSE_FUND;
        } else if (choice == CHOOSE_PENDING_INDEX) {
            choice = CHOOSE_INDEX;
        }

        // Book the day in the held slot.
        const float last = prices[j];
        // r is the held slot's return over the day; for example, a price going from 20 to 20.4
        // gives r = 0.02.
        const float r = (last - previous) / previous;
        if (held != &mmarket_) slot_value = grow(slot_value, r);
        previous = last;
        value = grow(value, r);

        // At most one switch a day, at the day's close.
        if (!market_is_in(market)) {
            if (held != &mmarket_) switch_to(mmarket_, j);
        } else {
            FundSlot& chosen = choice_is_fund(choice) ? fund_ : index_;
            FundSlot& other = choice_is_fund(choice) ? index_ : fund_;
            if (held == &mmarket_ || (held == &other && dates[j] - entry_date >= hold_min_days)) switch_to(chosen, j);
        }

        // Stored after any switch, so a penalty taken at the close shows in that day's equity and
        // drawdown.
        equity[j] = value;
        drawdown.Track(value, j);
    }
    if (held != &mmarket_) held->value = slot_value;
    value_ = value;
    drawdown_ = drawdown;
    last_price_ = previous_price_ = previous;

    // The slot the open position goes to next.
    const bool long_enough_next =
        date_of(stop_day_) - date_of(entry_day_) + fund_db.week_end[stop_day_] >= hold_min_days;
    FundSlot* next = held;
    // From the money market only a pending entry moves, to the side that ends chosen. A pending
    // exit goes to the money market. Otherwise the position goes to the other fund only when the
    // marks want it and the hold is long enough.
    if (held == &mmarket_) {
        if (market == MARKET_PENDING_IN) next = choice_ends_fund(choice) ? &fund_ : &index_;
    } else if (market == MARKET_PENDING_OUT) {
        next = &mmarket_;
    } else {
        FundSlot& other = held == &fund_ ? index_ : fund_;
        bool wants_other = held == &fund_ ? !choice_ends_fund(choice) : choice_ends_fund(choice);
        if (wants_other && long_enough_next) next = &other;
    }
    ReportOpenPosition(*next, *held, stop_day_);
    return 0;
}

void PairTrade::Switch(FundSlot& entered, FundSlot& closed, int32_t day) {
    // Relies on value_ and last_price_ handed over by the day loop. gain is the closed slot's
    // price change since entry; for example, 20 to 22 gives 0.1.
    held_days_ = date_of(day) - date_of(entry_day_);
    const float gain = (last_price_ - entry_price_) / entry_price_;
    // Holds shorter than penalty_days lose the penalty on both values, except when the money
    // market is the slot being left.
    if (held_days_ < penalty_days_ && &closed != &mmarket_) {
        value_ = less_penalty(value_, penalty_);
        closed.value = less_penalty(closed.value, penalty_);
    }
    // Only switches within history_days of the stop day are printed.
    if (history_days_ > 0 && stop_day_ - day <= history_days_)
        std::printf("%5s%10s%10s%6d%7.1f%8.0f\n", closed.symbol, format_date_short(date_of(entry_day_)).c_str(),
                    format_date_short(date_of(day)).c_str(), held_days_, static_cast<double>(gain * 100.0f),
                    static_cast<double>(value_));
    entry_day_ = day;
    // The entered slot's price on the switch day becomes its entry and previous price, so its
    // first booked return is the next day's.
    last_price_ = previous_price_ = entry_price_ = entered.prices[day];
    closed.days_held += held_days_;
    closed.trades += 1;
    if (gain >= 0.0f) closed.winning_trades += 1;
}

void PairTrade::ReportOpenPosition(FundSlot& next, FundSlot& held, int32_t day) {
    held_days_ = date_of(day) - date_of(entry_day_);
    const float gain = (last_price_ - entry_price_) / entry_price_;
    // moves compares symbols, so two slots with the same 5-character symbol read as holding.
    const bool moves = std::strcmp(next.symbol, held.symbol) != 0;
    if (history_days_ > 0)
        std::printf("%5s%10s%10s%6d%7.1f%8.0f%7s\n", held.symbol, format_date_short(date_of(entry_day_)).c_str(),
                    moves ? "NextMkt" : " Holding", held_days_, static_cast<double>(gain * 100.0f),
                    static_cast<double>(value_), moves ? next.symbol : "");
    entry_day_ = day;
    // The unloaded guard keeps an absent money market's empty prices from being read.
    if (next.loaded()) last_price_ = previous_price_ = entry_price_ = next.prices[day];
    // A position opened on the stop day itself is not counted as a trade.
    if (held_days_ > 0) {
        held.days_held += held_days_;
        held.trades += 1;
        if (gain >= 0.0f) held.winning_trades += 1;
    }
}

float PairTrade::AnnualReturn() const {
    // Dates count inclusively: start and stop dates 364 days apart make one year.
    return annual_return(1000.0f, value_, date_of(start_day_), date_of(stop_day_));
}

void PairTrade::PrintSummary() const {
    if (stop_day_ <= start_day_) return;
    std::printf("LastValue %6.0f, AnnRet %5.1f%%, Mdd %4.1f%% on %s\n\n", static_cast<double>(value_),
                static_cast<double>(AnnualReturn()), static_cast<double>(drawdown_.max_drawdown * 100.0f),
                format_date_short(date_of(drawdown_.day)).c_str());
    PrintComparison();
}

void PairTrade::PrintComparison() const {
    auto texts = [](const char* label, const char* a, const char* b) { std::printf("%25s%10s%10s\n", label, a, b); };
    auto counts = [](const char* label, int32_t a, int32_t b) { std::printf("%25s%10d%10d\n", label, a, b); };
    auto percents = [](const char* label, float a, float b) {
        std::printf("%25s%10.1f%10.1f\n", label, static_cast<double>(a), static_cast<double>(b));
    };
    auto total = [](const FundSlot& s) { return (s.value - 1000.0f) * 100.0f / 1000.0f; };
    // annual_return with 0 and days_held takes the days the slot was held as the span of its own
    // value.
    auto annual = [](const FundSlot& s) { return annual_return(1000.0f, s.value, 0, s.days_held); };
    auto buy_hold = [this](const FundSlot& s) {
        return annual_return(s.prices[start_day_], s.prices[stop_day_], date_of(start_day_), date_of(stop_day_));
    };
    texts("", "Fund", "Index");
    texts("", "----", "-----");
    counts("Trades", fund_.trades, index_.trades);
    counts("Winning trades", fund_.winning_trades, index_.winning_trades);
    counts("Days held", fund_.days_held, index_.days_held);
    percents("Total %return", total(fund_), total(index_));
    percents("Annual %return", annual(fund_), annual(index_));
    percents("Buy-hold annual %return", buy_hold(fund_), buy_hold(index_));
    std::printf("\n");
}

void PairTrade::WriteEquity(const std::string& file_name, const std::string& title) {
    if (!equity_) return;
    // Days after the stop repeat the stop day's value, so the written file ends flat.
    for (int32_t d = stop_day_ + 1; d < static_cast<int32_t>(equity_->values.size()); ++d)
        equity_->values[d] = equity_->values[stop_day_];
    write_qdl_file(*equity_, file_name, title.c_str());
}

void PairTrade::WriteSignal(const std::string& file_name, const std::string& title) const {
    if (trade_signal_) write_signal_file(*trade_signal_, file_name, title.c_str());
}

float annual_return(float start_value, float end_value, int32_t first_date, int32_t last_date) {
    // Compounds the ratio over the years. Worked: 1000 to 1210 with dates 729 apart gives 730 /
    // 365 = 2 years, 1.21 to the power 1/2 = 1.1, and a return of 10.0.
    const float ratio = end_value / start_value;
    const double logarithm = std::log(static_cast<double>(ratio));
    const float years = static_cast<float>(static_cast<double>(last_date - first_date + 1) / 365.0);
    return static_cast<float>((std::exp(logarithm / static_cast<double>(years)) - 1.0) * 100.0);
}
