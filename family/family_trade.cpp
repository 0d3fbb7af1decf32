/*
 * Simulates a family trade with up to Positions slots. Each slot holds one member or sits parked
 * in the money-market fund, and the slots start from 10000 split equally. FamilyTradeRun loads the
 * family with the money-market fund as a member, then sets up the slots. For every market day it
 * ranks the family from a sweep's table, an on-demand view or a full sort. It then revalues each
 * slot, carries out the buys and sells decided the day before, and decides new ones from the
 * ranks, the thresholds and the signal mask. Daily totals feed the drawdown and an optional equity
 * file. Finish prints the slots and fills the result.
 */
#include "family/family_trade.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "blocks/drawdown.h"
#include "blocks/pair_trade.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "db/fund_family.h"
#include "db/signal_file.h"
#include "family/family_load.h"
#include "family/rank_engine.h"
#include "family/run_state.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/platform.h"
#include "platform/text_case.h"

// Slot state shared by every run; SetUp resets the first Positions slots at the start of each run.
PositionSlot position_slots[MAX_POSITIONS];

namespace {

// Changed by set_family_ranks_on_demand; read once per run in SetUp.
bool ranks_on_demand_allowed = true;

constexpr float START_VALUE = 10000.0f;

const char* const TABLE_HEADER =
    "\n               Buy      Sell    Hold  Last  Best   Pcnt    Pos    Next\n"
    "Pos   Fund    Date      Date    Days  Rank  Rank   Gain   Value  Trade\n"
    "---  -----  --------  --------  ----  ----  ----   ----   -----  -----\n";

// The equity series of a run: the total on every simulated day, the curve
// starting at 100.  Written whole at the end of the run.
class EquityFile {
public:
    void Create(const BlockSettings& s) {
        path_ = std::string(DATABASE_ROOT) + "\\" + s.QdlFile + ".qdl";
        if (!file_.open(path_, plat::AtomicFile::Text))
            fatal_error("Cannot open %s, %s\n", path_.c_str(), file_.error().c_str());
        open_ = true;
        file_.printf("%s\n%s trading history\n", s.QdlFile, s.Family);
    }
    // The total starts at 10000 and is scaled by 0.01, so the curve starts at 100. Lines are
    // dropped when no file was created.
    void Line(int32_t day, float total) {
        if (!open_) return;
        file_.printf("\"%s\",%.7g,0\n", format_date(fund_db.dates[day]).c_str(),
                     static_cast<double>(total) * 0.01);
    }
    // open_ is cleared before the commit, so a second Close does nothing.
    void Close() {
        if (!open_) return;
        open_ = false;
        if (!file_.commit()) fatal_error("Cannot open %s, %s\n", path_.c_str(), file_.error().c_str());
    }

private:
    plat::AtomicFile file_;
    std::string path_;
    bool open_ = false;
};

// Everything one run works with.
class FamilyTradeRun {
public:
    FamilyTradeRun(BlockSettings& s, RunResult& result, cache::SweepCache* cache)
        : s_(s), result_(result), load_(cache) {}

    void Run() {
        // Invalid settings or an unreadable family end the run before SetUp, so no table header is
        // printed.
        if (validate_block_settings(s_) != 0) return;
        print_block_header(s_);
        if (!ReadFamily()) return;
        SetUp();
        for (int32_t d = start_; d <= stop_; ++d) Day(d);
        Finish();
    }

private:
    bool corv() const { return s_.kind == BLOCK_CORV_FAMILY_TRADE; }
    bool relative() const { return s_.RelativeRankSell != 0; }
    const std::vector<MemberState>& states() const { return load_.states(); }
    // Positions outside 0..MAX_POSITIONS are clamped, so the slot array is never overrun.
    int32_t positions() const { return std::clamp(s_.Positions, 0, MAX_POSITIONS); }

    // A member's rank in the sense of the rules: its value rank under
    // RelativeRankSell, else its final rank.
    int32_t rank(int32_t m) { return relative() ? value_rank(m) : final_rank(m); }
    float price(int32_t m, int32_t d) const { return prices_[static_cast<size_t>(m)][d]; }
    // The member's fund index comes from the family, and the symbol from the database.
    std::string text_of(int32_t m) const { return fund_db.SymbolText(family_->members[static_cast<size_t>(m)]); }

    // The family with the money-market fund made a member, ranked like every
    // member, and the members' vectors.  The money-market text is upper-cased
    // in the settings as the lookup upper-cases it.
    bool ReadFamily() {
        FamilyRequest request;
        request.saved = s_.kind == BLOCK_EXPR_FAMILY_TRADE;
        request.add_mmarket = true;
        request.mmarket = s_.MMarket;
        const FamilyLoad::Outcome outcome = load_.Load(s_, request);
        // The money-market symbol is upper-cased in the settings before the not-found check, so
        // the fatal message shows the upper-cased form.
        if (outcome == FamilyLoad::NOT_READ) return false;
        std::string symbol = s_.MMarket;
        upper_case(symbol);
        set_text_setting(s_.MMarket, symbol);
        if (outcome == FamilyLoad::MMARKET_NOT_FOUND) fatal_error("MMarket %s not found\n", s_.MMarket);
        family_ = &load_.family();
        vectors_ = &load_.vectors();
        prices_ = vectors_->prices.data();
        const int32_t index = load_.mmarket_index();
        s_.MMarketFund = index;
        s_.MMarketMember = NO_MEMBER;
        // MMarketMember stays NO_MEMBER when no member carries the fund; if several do, the last
        // one is kept.
        for (int32_t m = 0; m < family_->count(); ++m)
            if (family_->members[static_cast<size_t>(m)] == index) s_.MMarketMember = m;
        return true;
    }

    void SetUp() {
        count_ = family_->count();
        b_ = rank_threshold(s_.BuyMinRank, false, 0);
        // The buy walk cannot pass the end of the order. h_ is not capped.
        if (b_ > count_) b_ = count_;
        h_ = rank_threshold(s_.HoldMaxRank, false, 0);

        // One flag per market day, all open unless a signal file rewrites them; a failing read
        // ends the program.
        mask_.assign(static_cast<size_t>(fund_db.ndays), 1);
        if (s_.Signal[0] != '\0' && read_signal_mask(s_.Signal, mask_.data()) != 0) exit_program(1);
        if (s_.QdlFile[0] != '\0') equity_.Create(s_);

        start_ = fund_db.DateToIndex(s_.StartDate);
        stop_ = fund_db.DateToIndex(s_.StopDate);
        mm_ = s_.MMarketMember;
        // The money-market fund is loaded so that its adjusted price on the start day can seed
        // every slot.
        fund_db.LoadFund(s_.MMarketFund);
        const float mm_price = fund_db.adjusted[start_];
        const int32_t n = positions();
        for (int32_t k = 0; k < n; ++k) {
            PositionSlot& slot = position_slots[k];
            slot = PositionSlot{};
            slot.member = NO_MEMBER;
            slot.buy_date = s_.StartDate;
            slot.entry_price = slot.last_price = mm_price;
            // Example: 4 positions start with 2500 each. best_rank = count_ is worse than any real
            // rank, so the first rank seen replaces it.
            slot.value = static_cast<float>(10000.0 / n);
            slot.best_rank = count_;
        }
        drawdown_ = Drawdown(START_VALUE, start_);

        for (int32_t m = 0; m < count_; ++m) {
            std::string text = text_of(m);
            // Init entry k fills slot k only, and only when k is below Positions. The entry keeps
            // its own buy date, but its entry price is the member's start-day price.
            for (int32_t k = 0; k < s_.InitPositionCount && k < MAX_INIT_POSITIONS; ++k) {
                InitPositionEntry& entry = s_.InitPositions[k];
                upper_case(entry.fund);
                if (k >= n || text != entry.fund) continue;
                PositionSlot& slot = position_slots[k];
                slot.member = m;
                slot.buy_date = entry.date;
                slot.entry_price = slot.last_price = price(m, start_);
            }
        }
        // Slots not claimed by an init entry are parked in the money-market member.
        for (int32_t k = 0; k < n; ++k)
            if (position_slots[k].member == NO_MEMBER) position_slots[k].member = mm_;

        on_demand_ = ranks_on_demand();
        table_ = load_.rank_table(s_, ranking(), on_demand_ ? RankReading::ON_DEMAND : RankReading::SORTED);
        // The pairs and the rank arrays of the whole run, one entry per member;
        // with a table still to fill, also what filling it ranks with, so
        // that no day allocates while the table is filled.
        try {
            pairs_.assign(static_cast<size_t>(count_), RankPair{});
            value_ranks_.assign(static_cast<size_t>(count_), 0);
            final_ranks_.assign(static_cast<size_t>(count_), 0);
            if (on_demand_) view_.reserve(count_);
            // The scratch is reserved only while some day of the run still needs filling.
            if (table_ && !table_->holds(start_, stop_)) scratch_.reserve(count_);
        } catch (const std::bad_alloc&) {
            fatal_error("Out of memory in trade().\n");
        }
        std::printf("%s", TABLE_HEADER);
    }

    // The day's ranks as the rules read them.  The kinds that rank by value
    // read a few members' ranks and the head of the order each day, found on
    // demand; the others sort the family.
    bool ranks_on_demand() const {
        return ranks_on_demand_allowed && (s_.kind == BLOCK_CORV_FAMILY_TRADE || s_.kind == BLOCK_EXPR_FAMILY_TRADE);
    }
    // Which of the rankings the kind reads.
    RankingKind ranking() const {
        if (s_.kind == BLOCK_SLOPE_FAMILY_TRADE) return RankingKind::BY_SLOPE;
        if (s_.kind == BLOCK_COMBINE_FAMILY_TRADE) return RankingKind::COMBINED;
        return RankingKind::BY_VALUE;
    }
    int32_t value_rank(int32_t m) {
        // The table stores value ranks as uint16_t, which is why families above MAX_COUNT are not
        // tabled.
        if (tabled_) return day_value_ranks_[m];
        return on_demand_ ? view_.rank(m) : value_ranks_[static_cast<size_t>(m)];
    }
    int32_t final_rank(int32_t m) {
        // For a by-value ranking the final rank is the value rank. Other kinds read final_ranks_,
        // rebuilt from the table's order in Rank.
        if (tabled_) return ranking() == RankingKind::BY_VALUE ? day_value_ranks_[m] : final_ranks_[static_cast<size_t>(m)];
        return on_demand_ ? view_.rank(m) : final_ranks_[static_cast<size_t>(m)];
    }
    int32_t order_member(int32_t j) {
        if (tabled_) return day_order_[j];
        // Position j of the day's order, best first.
        return on_demand_ ? view_.member_at(j) : pairs_[static_cast<size_t>(j)].member;
    }

    // The kind's ranking of day d, sorting the family.
    void RankDay(int32_t d, std::vector<int32_t>& value_ranks, std::vector<RankPair>& pairs) {
        switch (ranking()) {
            case RankingKind::BY_SLOPE:
                rank_by_slope(d, states(), value_ranks, pairs, s_, *vectors_, scratch_);
                break;
            case RankingKind::COMBINED:
                rank_combined(d, states(), value_ranks, pairs, s_, *vectors_, scratch_);
                break;
            default:
                rank_by_value(d, states(), value_ranks, pairs, *vectors_, scratch_);
                break;
        }
    }

    void Rank(int32_t d) {
        // A sweep's table of the day's ranking, ranked by whichever
        // combination reads the day first.
        tabled_ = table_ && table_->covers(d);
        if (tabled_) {
            table_->Ensure(d, value_ranks_, pairs_, [&](std::vector<int32_t>& value_ranks, std::vector<RankPair>& pairs) {
                RankDay(d, value_ranks, pairs);
            });
            day_value_ranks_ = table_->value_ranks(d);
            day_order_ = table_->order(d);
            if (ranking() != RankingKind::BY_VALUE)
                for (int32_t j = 0; j < count_; ++j) final_ranks_[day_order_[j]] = j;
            return;
        }
        RankOwn(d);
    }

    // The day's ranking without a table.
    void RankOwn(int32_t d) {
        if (on_demand_) {
            view_.prepare(d, states(), *vectors_);
            return;
        }
        RankDay(d, value_ranks_, pairs_);
        // final_ranks_ is the inverse of the sorted pairs, as in the tabled case.
        for (int32_t j = 0; j < count_; ++j) final_ranks_[static_cast<size_t>(pairs_[static_cast<size_t>(j)].member)] = j;
    }

    void PrintClosed(int32_t k, int32_t member, const PositionSlot& slot, int32_t d, int32_t held, float p) const {
        // The gain runs from the slot's entry price to p, so a holding bought at 20 and closed at
        // 21 shows 5.0.
        float gain = (p - slot.entry_price) / slot.entry_price * 100.0f;
        std::printf("%3d%7s  %8s  %8s%6d%6d%6d%7.1f%8.0f\n", k + 1, text_of(member).c_str(),
                    format_date_short(slot.buy_date).c_str(), format_date_short(fund_db.dates[d]).c_str(), held,
                    slot.last_rank + 1, slot.best_rank + 1, static_cast<double>(gain),
                    static_cast<double>(slot.value));
    }

    bool held_by_a_slot(int32_t c) const {
        for (int32_t k = 0; k < positions(); ++k) {
            const PositionSlot& slot = position_slots[k];
            // Pending buys count as held, so two slots cannot choose the same fund on one day.
            if (slot.member == c || (slot.buy_pending && slot.pending_member == c)) return true;
        }
        return false;
    }

    // Two or more parked slots share their money equally before one of them buys.
    void AverageParked() {
        int32_t parked = 0;
        float sum = 0.0f;
        for (int32_t k = 0; k < positions(); ++k) {
            if (position_slots[k].member != mm_) continue;
            sum += position_slots[k].value;
            ++parked;
        }
        // A single parked slot keeps its own value.
        if (parked < 2) return;
        // Example: parked values of 2400 and 2600 both become 2500, and the total is unchanged.
        float mean = sum / static_cast<float>(parked);
        for (int32_t k = 0; k < positions(); ++k)
            if (position_slots[k].member == mm_) position_slots[k].value = mean;
    }

    void Slot(int32_t k, int32_t d) {
        PositionSlot& slot = position_slots[k];
        const int32_t date = fund_db.dates[d];
        const bool show = stop_ - d <= s_.HistoryDays;
        float p = price(slot.member, d);

        // Revalue at the day's price.
        float change = (p - slot.last_price) / slot.last_price;
        // The slot earns the day's change of the fund it held overnight, before any pending trade
        // switches it.
        slot.value = static_cast<float>((change + 1.0) * static_cast<double>(slot.value));

        if (slot.sell_pending) {
            int32_t held = date - slot.buy_date;
            // Example: a value of 2500 with Penalty 1 loses 25 when held fewer than PenaltyDays.
            if (held < s_.PenaltyDays)
                slot.value = static_cast<float>(static_cast<double>(slot.value) -
                                                static_cast<double>(s_.Penalty * slot.value) * 0.01);
            if (show) PrintClosed(k, slot.member, slot, d, held, p);
            // The sale decided yesterday is carried out today: the slot parks in the money market
            // at that fund's price today.
            slot.member = mm_;
            slot.sell_pending = 0;
            slot.buy_date = date;
            slot.entry_price = price(mm_, d);
            slot.best_rank = rank(mm_);
        }
        // A buy runs after the sale on the same day, so a fund sold and replaced in one decision
        // moves straight into its successor. The parked stint is printed unless PellCompatibility
        // is set.
        if (slot.buy_pending) {
            int32_t held = date - slot.buy_date;
            if (held > 0 && s_.PellCompatibility == 0 && show) PrintClosed(k, slot.member, slot, d, held, price(mm_, d));
            slot.member = slot.pending_member;
            slot.buy_pending = 0;
            slot.buy_date = date;
            slot.entry_price = price(slot.member, d);
            slot.best_rank = slot.rank_at_selection;
        }
        // Tomorrow's revaluation starts from the price of whatever the slot holds now.
        slot.last_price = price(slot.member, d);
        slot.best_rank = std::min(slot.best_rank, rank(slot.member));

        const bool open = mask_[static_cast<size_t>(d)] != 0;
        if (slot.member != mm_) {
            const int32_t m = slot.member;
            bool sell = false;
            // A closed day in the signal mask forces a sale, whatever the holding time.
            if (!open) {
                sell = true;
            } else if (date + fund_db.week_end[d] - slot.buy_date >= s_.HoldMinDays) {
                if (!relative()) {
                    int32_t r = final_rank(m);
                    // The absolute rule sells at rank h_ or worse. The corv kind also sells once
                    // the money-market fund ranks at least as well.
                    sell = r >= h_ || (corv() && r >= final_rank(mm_));
                } else {
                    int32_t r = value_rank(m);
                    // The relative rule sells on a fall from the best rank held. Example: a best
                    // rank of 2, rank 7 today and h_ = 5 give 5 >= 5, so the slot sells.
                    sell = r - slot.best_rank >= h_ || (corv() && r >= value_rank(mm_));
                }
            }
            if (sell) {
                slot.sell_pending = 1;
                slot.last_rank = rank(m);
            }
        }

        // A slot that decides to sell today also picks its successor today, and both trades run
        // tomorrow.
        if (open && (slot.member == mm_ || slot.sell_pending)) Buy(slot, d);
    }

    // Walks the best positions of the day's order for a fund to buy.
    void Buy(PositionSlot& slot, int32_t d) {
        // The walk covers the first b_ positions of the day's order.
        const int32_t walk = std::min(b_, count_);
        const int32_t existing = relative() ? count_existing_members(states(), count_, d) : 0;
        for (int32_t j = 0; j < walk; ++j) {
            int32_t c = order_member(j);
            if (c == mm_) {
                // For the corv kind, funds ranked below the money market are not bought.
                if (corv()) return;
                continue;
            }
            if (held_by_a_slot(c)) continue;
            // Example: with 20 existing members and h_ = 5, value ranks of 15 or worse are
            // skipped.
            if (relative() && value_rank(c) >= existing - h_) continue;
            slot.buy_pending = 1;
            slot.pending_member = c;
            // The purchase reads c's price of the next market day.
            __builtin_prefetch(&prices_[c][d + 1 < fund_db.ndays ? d + 1 : d]);
            // This rank seeds best_rank when the buy is carried out.
            slot.rank_at_selection = rank(c);
            if (slot.member == mm_) slot.last_rank = rank(mm_);
            // The averaging runs after this slot's choice and before the next slot is visited.
            AverageParked();
            return;
        }
    }

    // Each slot reads its fund's price day after day, one row of many: its
    // next cache line is asked for ahead of its day.
    void PrefetchPrices(int32_t d) const {
        // The prefetch looks 16 days ahead, falling back to day d near the end of the data.
        const int32_t ahead = d + 16 < fund_db.ndays ? d + 16 : d;
        for (int32_t k = 0; k < positions(); ++k)
            __builtin_prefetch(&prices_[position_slots[k].member][ahead]);
    }

    void Day(int32_t d) {
        PrefetchPrices(d);
        Rank(d);
        // b_ and h_ are recomputed daily from the members existing on d. b_ is not capped here,
        // but Buy caps its walk.
        if (s_.BuyMinRankPercent || s_.HoldMaxRankPercent) {
            int32_t existing = count_existing_members(states(), count_, d);
            if (s_.BuyMinRankPercent) b_ = rank_threshold(s_.BuyMinRank, true, existing);
            if (s_.HoldMaxRankPercent) h_ = rank_threshold(s_.HoldMaxRank, true, existing);
        }
        const int32_t n = positions();
        // Slots run in order, so a later slot sees earlier slots' pending buys through
        // held_by_a_slot.
        for (int32_t k = 0; k < n; ++k) Slot(k, d);

        float total = 0.0f;
        for (int32_t k = 0; k < n; ++k) total += position_slots[k].value;
        equity_.Line(d, total);
        drawdown_.Track(total, d);
    }

    void Finish() {
        float total = 0.0f;
        for (int32_t k = 0; k < positions(); ++k) {
            const PositionSlot& slot = position_slots[k];
            // The rank from the last day ranked, which is stop_.
            const int32_t last_rank = rank(slot.member);
            total += slot.value;
            float p = price(slot.member, stop_);
            float gain = (p - slot.entry_price) / slot.entry_price * 100.0f;
            const bool pending = slot.sell_pending || slot.buy_pending;
            std::string next;
            if (slot.buy_pending)
                next = text_of(slot.pending_member);
            else if (slot.sell_pending)
                next = s_.MMarket;
            // Days are counted from the slot's buy date to StopDate. A slot with a pending trade
            // shows NextMkt and the fund it moves to.
            std::printf("%3d%7s  %8s  %8s%6d%6d%6d%7.1f%8.0f%7s\n", k + 1, text_of(slot.member).c_str(),
                        format_date_short(slot.buy_date).c_str(), pending ? "NextMkt" : " Holding",
                        s_.StopDate - slot.buy_date, last_rank + 1, slot.best_rank + 1,
                        static_cast<double>(gain), static_cast<double>(slot.value), next.c_str());
        }
        result_.max_drawdown = drawdown_.max_drawdown * 100.0f;
        result_.annual_gain = annual_return(START_VALUE, total, s_.StartDate, s_.StopDate);
        result_.drawdown_day = drawdown_.day;
        std::printf("\nLastValue %6.0f, AnnRet %5.1f%%, Mdd %4.1f%% on %s\n\n\n", static_cast<double>(total),
                    static_cast<double>(result_.annual_gain), static_cast<double>(result_.max_drawdown),
                    format_date_short(fund_db.dates[drawdown_.day]).c_str());
        // The equity file reaches its path only here.
        equity_.Close();
    }

    BlockSettings& s_;
    RunResult& result_;
    FamilyLoad load_;
    const FundFamily* family_ = nullptr;
    const FamilyVectors* vectors_ = nullptr;
    RankScratch scratch_;
    // One price row per member, indexed by market day.
    float* const* prices_ = nullptr;
    // One flag per market day; 0 closes the day for trading.
    std::vector<uint8_t> mask_;
    std::vector<RankPair> pairs_;
    std::vector<int32_t> value_ranks_, final_ranks_;
    ValueRankView view_;
    bool on_demand_ = false;
    RankTable* table_ = nullptr;
    bool tabled_ = false;  // the day's ranks come from table_
    const uint16_t* day_value_ranks_ = nullptr;
    const uint16_t* day_order_ = nullptr;
    EquityFile equity_;
    int32_t count_ = 0;
    // The day's buy and hold thresholds, in rank positions.
    int32_t b_ = 0, h_ = 0;
    int32_t start_ = 0, stop_ = 0;
    // The money-market fund's member index, where parked slots sit.
    int32_t mm_ = 0;
    Drawdown drawdown_{START_VALUE, 0};
};

}  // namespace

void trade(BlockSettings& settings, RunResult& result, cache::SweepCache* cache) {
    FamilyTradeRun run(settings, result, cache);
    run.Run();
}

// Runs with the global block_settings.
void run_family_trade(RunResult& result, cache::SweepCache* cache) { trade(block_settings, result, cache); }

// Takes effect for runs set up after the call.
void set_family_ranks_on_demand(bool on) { ranks_on_demand_allowed = on; }
