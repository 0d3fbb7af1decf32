/*
 * Runs both family studies from one routine. Each member goes through its own buy, hold and sell
 * cycle, driven by its value rank on the day against the buy and hold thresholds. Those ranks come
 * from a sweep's rank table when the load provides one, else from the day's cuts. The eval study
 * compounds an index from the daily value change of all held members, tracks that index's drawdown
 * and fills the result. The period study keeps a ring of recent holding-time values and reports
 * their mean. Both can write one series line per day, committed at the end, and both print recent
 * closed trades and the members still held.
 */
#include "family/family_studies.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "blocks/drawdown.h"
#include "blocks/pair_trade.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "db/fund_family.h"
#include "family/family_load.h"
#include "family/rank_engine.h"
#include "platform/fatal.h"
#include "platform/platform.h"

namespace {

// A member goes from IDLE to BUY_DUE on the day its rank qualifies and becomes HELD the next day.
// It goes to SELL_DUE on the day its rank fails and back to IDLE the day after. Each buy and sell
// therefore acts one market day after its signal.
enum MemberStep : int32_t { IDLE = 0, BUY_DUE = 1, HELD = 2, SELL_DUE = 3 };

// Every trade and the index start here, so 10500 reads as a 5% gain.
constexpr float START_VALUE = 10000.0f;

// A day's return applied to a value: the return in single precision, the
// product in double.
float grow(float value, float r) { return static_cast<float>((static_cast<double>(r) + 1.0) * static_cast<double>(value)); }

// Example: 10500 gives (500 × 100) / 10000 = 5.0.
float gain_percent(float value) { return (value - START_VALUE) * 100.0f / START_VALUE; }

void print_trade_line(const std::string& fund, int32_t buy_date, const std::string& second, int32_t held,
                      float gain) {
    std::printf("%5s  %s  %s%6d%7.1f\n", fund.c_str(), format_date_short(buy_date).c_str(), second.c_str(), held,
                static_cast<double>(gain));
}

// The series file, written whole at the end of the run.
struct SeriesFile {
    plat::AtomicFile file;
    std::string path;
    bool open = false;

    // The path is DATABASE_ROOT\QdlFile.qdl. A failed open ends the program. The two header lines
    // name the file and the family, and state which study wrote it.
    void create(const BlockSettings& s, bool eval) {
        path = std::string(DATABASE_ROOT) + "\\" + s.QdlFile + ".qdl";
        if (!file.open(path, plat::AtomicFile::Text)) fatal_error("Cannot open %s, %s\n", path.c_str(), file.error().c_str());
        open = true;
        if (eval)
            file.printf("%s\n%s eval all buy/sells\n", s.QdlFile, s.Family);
        else
            file.printf("%s\n%s avg days from buy crit. to sell crit.\n", s.QdlFile, s.Family);
    }
    // Each line is a quoted date, the value with up to seven significant digits, and a trailing 0.
    void line(int32_t date, float value) {
        file.printf("\"%s\",%.7g,0\n", format_date(date).c_str(), static_cast<double>(value));
    }
    // Nothing reaches the path until this commit. A commit that fails ends the program, and a file
    // that was never created is skipped.
    void finish() {
        if (open && !file.commit()) fatal_error("Cannot open %s, %s\n", path.c_str(), file.error().c_str());
    }
};

}  // namespace

void run_corv_family_eval(RunResult& result, cache::SweepCache* cache) {
    run_corv_family_eval(block_settings, result, cache);
}

void run_corv_family_eval(BlockSettings& s, RunResult& result, cache::SweepCache* cache) {
    // Invalid settings end the run before any header or output.
    if (validate_block_settings(s) != 0) return;
    const bool eval = s.kind == BLOCK_CORV_FAMILY_EVAL;
    // A holding-time ring needs room for one day at least: a LookbackDays
    // below 1 runs (and echoes) as 1.
    if (!eval && s.LookbackDays < 1) s.LookbackDays = 1;
    print_block_header(s);

    FamilyLoad load(cache);
    if (load.Load(s, FamilyRequest{}) != FamilyLoad::LOADED) return;

    float index = START_VALUE;
    int32_t start = fund_db.DateToIndex(s.StartDate);
    // These defaults stay in place for the period study, which tracks no drawdown.
    result.max_drawdown = 0.0f;
    result.drawdown_day = start;
    Drawdown drawdown(START_VALUE, start);

    const int32_t ring_size = eval ? 2 : s.LookbackDays;
    // The ring takes one entry per day at most, so a LookbackDays longer than
    // the run never wraps: entries past the run's day count are not needed.
    const int32_t run_days = fund_db.DateToIndex(s.StopDate) - start + 1;
    std::vector<float> ring(static_cast<size_t>(std::max(1, std::min(ring_size, run_days))), 0.0f);
    // ring_write is the next entry to overwrite and wraps at ring_size. ring_fill counts the
    // entries written, so the mean covers only filled entries.
    int32_t ring_write = 0, ring_fill = 0;

    // The members' study fields are the run's own.
    std::vector<MemberState> states = load.states();
    const FamilyVectors& vectors = load.vectors();
    RankScratch scratch;
    std::vector<int32_t> day_ranks;
    std::vector<RankPair> day_pairs;
    const int32_t n = load.count();
    // Every member starts idle, whatever state the loaded copy held.
    for (MemberState& st : states) st.state = IDLE;

    int32_t buy_rank = rank_threshold(s.BuyMinRank, false, 0);
    int32_t hold_rank = rank_threshold(s.HoldMaxRank, false, 0);

    SeriesFile series;
    if (s.QdlFile[0] != '\0') series.create(s, eval);

    // The rules read a member's value rank only against the two thresholds:
    // from a sweep's table of the rankings, or through cuts of the day.
    ValueRankCuts cuts;
    const int32_t stop = fund_db.DateToIndex(s.StopDate);
    // A null table means every day is read through cuts.prepare instead.
    RankTable* table = load.rank_table(s, RankingKind::BY_VALUE, RankReading::ON_DEMAND);
    try {
        cuts.reserve(n);
        // What filling the table ranks with, so that no day allocates while
        // it is filled.
        if (table && !table->holds(start, stop)) {
            day_ranks.resize(static_cast<size_t>(n));
            day_pairs.resize(static_cast<size_t>(n));
            scratch.reserve(n);
        }
    } catch (const std::bad_alloc&) {
        fatal_error("Out of memory in trade().\n");
    }
    if (s.HistoryDays != 0)
        std::printf(
            "\n          Buy      Sell    Hold   Pcnt\n Fund    Date      Date    Days   Gain\n"
            "-----  --------  --------  ----   ----\n");
    const int32_t* dates = fund_db.dates;

    for (int32_t d = start; d <= stop; ++d) {
        const uint16_t* ranks = nullptr;
        // Days outside the table's range fall back to the cuts even when a table exists.
        if (table && table->covers(d)) {
            table->Ensure(d, day_ranks, day_pairs, [&](std::vector<int32_t>& value_ranks, std::vector<RankPair>& pairs) {
                rank_by_value(d, states, value_ranks, pairs, vectors, scratch);
            });
            ranks = table->value_ranks(d);
        } else {
            cuts.prepare(d, states, vectors);
        }
        // Percent thresholds depend on how many members exist on day d, so they are recomputed
        // every day.
        if (s.BuyMinRankPercent || s.HoldMaxRankPercent) {
            int32_t existing = count_existing_members(states, n, d);
            if (s.BuyMinRankPercent) buy_rank = rank_threshold(s.BuyMinRank, true, existing);
            if (s.HoldMaxRankPercent) hold_rank = rank_threshold(s.HoldMaxRank, true, existing);
        }
        // With table ranks the cuts are not consulted, so empty cuts are passed.
        ValueRankCuts::Cut buy_cut = ranks ? ValueRankCuts::Cut{} : cuts.cut(buy_rank);
        ValueRankCuts::Cut hold_cut = ranks ? ValueRankCuts::Cut{} : cuts.cut(hold_rank);
        auto within = [&](int32_t m, int32_t position, ValueRankCuts::Cut cut) {
            // Ranks are 0-based: with a threshold of 5, ranks 0 to 4 are within.
            return ranks ? ranks[m] < position : cuts.within(m, cut);
        };
        int32_t held_days_sum = 0, held_count = 0;
        float value_before = 0.0f, value_after = 0.0f;

        for (int32_t m = 0; m < n; ++m) {
            MemberState& st = states[static_cast<size_t>(m)];
            const float* p = vectors.prices[static_cast<size_t>(m)];
            switch (st.state) {
                case IDLE:
                    if (within(m, buy_rank, buy_cut)) st.state = BUY_DUE;
                    break;
                case BUY_DUE:
                    st.state = HELD;
                    // The buy takes effect the day after the signal, without day d's return, so
                    // gains are measured from 10000 from here on.
                    st.buy_day = d;
                    st.value = START_VALUE;
                    break;
                case HELD: {
                    // Holding time counts calendar days between the two dates, not market days.
                    held_days_sum += dates[d] - dates[st.buy_day];
                    ++held_count;
                    value_before += st.value;
                    st.value = grow(st.value, (p[d] - p[d - 1]) / p[d - 1]);
                    value_after += st.value;
                    // The eval study sells only once HoldMinDays have passed, counting the days up
                    // to the week's end. The period study sells on the first failing day.
                    if (!within(m, hold_rank, hold_cut) &&
                        (!eval || dates[d] + fund_db.week_end[d] - dates[st.buy_day] >= s.HoldMinDays))
                        st.state = SELL_DUE;
                    break;
                }
                case SELL_DUE: {
                    int32_t held = dates[d] - dates[st.buy_day];
                    ++held_count;
                    held_days_sum += held;
                    float q = (p[d] - p[d - 1]) / p[d - 1];
                    // Example: a return of 0.02 with Penalty 1 becomes 0.02 - 0.01 = 0.01 when the
                    // holding is shorter than PenaltyDays.
                    if (held < s.PenaltyDays) q = static_cast<float>(q - static_cast<double>(s.Penalty) * 0.01);
                    value_before += st.value;
                    st.value = grow(st.value, q);
                    value_after += st.value;
                    // Only trades closing within the last HistoryDays days of the run are printed.
                    if (stop - d <= s.HistoryDays)
                        print_trade_line(fund_db.SymbolText(st.fund_index), dates[st.buy_day],
                                         format_date_short(dates[d]), held, gain_percent(st.value));
                    st.state = IDLE;
                    break;
                }
                default:
                    break;
            }
        }

        if (held_count != 0) {
            // The integer division runs before the cast. Example: held days summing to 30 over 4
            // members give 2 × 30 / 4 = 15.
            ring[static_cast<size_t>(ring_write)] = static_cast<float>(2 * held_days_sum / held_count);
            if (++ring_write >= ring_size) ring_write = 0;
            if (ring_fill < ring_size) ++ring_fill;
        }
        // Example: held values of 20000 before and 20200 after scale the index by 1.01. A day with
        // nothing held leaves it unchanged.
        if (value_before != 0.0f) index = ((value_after - value_before) / value_before + 1.0f) * index;
        if (series.open) {
            if (eval) {
                series.line(dates[d], index);
            } else {
                float sum = 0.0f;
                // The mean covers only the entries filled so far, up to ring_size of the most
                // recent days with holdings.
                for (int32_t k = 0; k < ring_fill; ++k) sum += ring[static_cast<size_t>(k)];
                series.line(dates[d], ring_fill > 0 ? sum / static_cast<float>(ring_fill) : 0.0f);
            }
        }
        if (eval) drawdown.Track(index, d);
    }

    // Members still held or awaiting their sell are printed with their holding time up to the last
    // day.
    for (const MemberState& st : states)
        if (st.state == HELD || st.state == SELL_DUE)
            print_trade_line(fund_db.SymbolText(st.fund_index), dates[st.buy_day], " Holding",
                             dates[stop] - dates[st.buy_day], gain_percent(st.value));
    if (eval) {
        // Drawdown is stored as a percentage.
        result.max_drawdown = drawdown.max_drawdown * 100.0f;
        result.drawdown_day = drawdown.day;
        result.annual_gain = annual_return(START_VALUE, index, s.StartDate, s.StopDate);
        std::printf("\nAnnRet %5.1f%%, Mdd %4.1f%% on %s\n\n\n", static_cast<double>(result.annual_gain),
                    static_cast<double>(result.max_drawdown), format_date_short(dates[result.drawdown_day]).c_str());
    } else {
        std::printf("\n\n");
    }
    // The series file is committed only after all printing is done.
    series.finish();
}
