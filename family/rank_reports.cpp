/*
 * Prints the rank reports of a fund family: a CorvRank or SlopeRank table over up to nine days,
 * and a CombineRank table for the stop day. run_rank_block picks the report by block kind. Each
 * report validates the settings, loads the members and their value and slope vectors through
 * FamilyLoad, then ranks and prints. For CorvRank and SlopeRank, rank_columns builds one Column
 * per day, and the rows follow the sorted member order of the first column kept, which is the
 * latest day. CombineRank takes its row order and its parts from rank_combined_parts.
 */
#include "family/rank_reports.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "db/dates.h"
#include "db/fund_database.h"
#include "db/fund_family.h"
#include "family/family_load.h"
#include "family/rank_engine.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/text_format.h"

namespace {

// At most nine columns: the stop day and eight earlier ones. Days that fall outside the history
// are dropped, so a report can hold fewer.
constexpr int RANK_COLUMNS = 9;

// Any SlopeRankType other than DeltaPosition or DeltaValue is printed as DeltaValueEMA, with
// SlopeFilter in place of SlopeDays.
void print_slope_type_lines(const BlockSettings& s) {
    if (s.SlopeRankType == SLOPE_DELTA_POSITION)
        std::printf("SlopeDays = %d\nSlopeRankType = %s\n", s.SlopeDays, "DeltaPosition");
    else if (s.SlopeRankType == SLOPE_DELTA_VALUE)
        std::printf("SlopeDays = %d\nSlopeRankType = %s\n", s.SlopeDays, "DeltaValue");
    else
        std::printf("SlopeFilter = %.0f\nSlopeRankType = %s\n", s.SlopeFilter, "DeltaValueEMA");
}

// One ranked day of a report: every member's key and position.
struct Column {
    // Index into fund_db.dates.
    int32_t day = 0;
    // Indexed by member, like rank.
    std::vector<float> key;
    std::vector<int32_t> rank;
    // The pairs after the final sort; the first column's order sets the report's row order.
    std::vector<RankPair> order;
};

// Sorts pairs built in member order and returns each member's position.
void rank_positions(std::vector<RankPair>& pairs, std::vector<int32_t>& rank) {
    // Every pairs[j].member must be a distinct index below pairs.size(). rank[member] becomes its
    // 0-based place after sorting, e.g. member 3 sorted first gets rank[3] = 0.
    sort_rank_pairs(pairs.data(), static_cast<int32_t>(pairs.size()));
    rank.assign(pairs.size(), 0);
    for (size_t j = 0; j < pairs.size(); ++j) rank[static_cast<size_t>(pairs[j].member)] = static_cast<int32_t>(j);
}

// The report's columns: the stop day and eight earlier ones, RankInterval
// market days apart, each with every member's key and position.  A column
// outside the working history is left out of the report.
std::vector<Column> rank_columns(const BlockSettings& s, const std::vector<MemberState>& states,
                                 const FamilyVectors& vectors, int32_t n, bool slope_report, bool dp) {
    const int32_t days = fund_db.ndays;
    std::vector<int32_t> first_index(static_cast<size_t>(n));
    for (int32_t m = 0; m < n; ++m)
        first_index[static_cast<size_t>(m)] = fund_db.DateToIndex(states[static_cast<size_t>(m)].first_date);

    int32_t stop = fund_db.DateToIndex(s.StopDate);
    // A stop past the last market day is clamped to that day.
    if (stop > days - 1) stop = days - 1;
    std::vector<Column> columns;
    for (int k = 0; k < RANK_COLUMNS; ++k) {
        // Example: stop 100 with RankInterval 5 gives days 100, 95, ..., 60. The 64-bit product
        // cannot overflow.
        int64_t d64 = static_cast<int64_t>(stop) - static_cast<int64_t>(k) * s.RankInterval;
        if (d64 < 0 || d64 >= days) continue;
        int32_t d = static_cast<int32_t>(d64);
        int64_t e64 = d64 - s.SlopeDays;  // the day of the existence test and of DeltaPosition
        bool e_in = e64 >= 0 && e64 < days;
        int32_t e = e_in ? static_cast<int32_t>(e64) : -1;

        Column c;
        c.day = d;
        std::vector<RankPair> pairs(static_cast<size_t>(n)), earlier(static_cast<size_t>(n));
        for (int32_t m = 0; m < n; ++m) {
            size_t i = static_cast<size_t>(m);
            // DeltaPosition ranks by value and turns the positions into the key below. Any other
            // slope report ranks the slope itself.
            float key = !slope_report || dp ? vectors.value[i][d] : vectors.slope[i][d];
            float before = dp && e_in ? vectors.value[i][e] : ABSENT_SLOPE_KEY;
            // A member whose first day index lies after day e is absent in every report, value
            // reports included. With SlopeDays 0, e is day d itself.
            if (first_index[i] > e64 || (dp && !e_in)) key = before = ABSENT_SLOPE_KEY;
            pairs[i] = {m, key};
            earlier[i] = {m, before};
        }
        // Each day is ranked on its own, and the key is the number of places gained. Example:
        // index 6 on day e and index 1 on day d gives 5.
        if (dp) {
            std::vector<int32_t> today, earlier_rank;
            rank_positions(pairs, today);
            rank_positions(earlier, earlier_rank);
            // rank_positions sorted pairs, so pairs is rebuilt in member order before the keys are
            // replaced.
            for (int32_t m = 0; m < n; ++m) {
                size_t i = static_cast<size_t>(m);
                bool absent = !e_in || states[i].first_date > fund_db.dates[e];
                pairs[i] = {m, absent ? ABSENT_SLOPE_KEY : static_cast<float>(earlier_rank[i] - today[i])};
            }
        }
        c.key.resize(static_cast<size_t>(n));
        // Keys are stored by member so that each row can read any column by member index.
        for (const RankPair& p : pairs) c.key[static_cast<size_t>(p.member)] = p.key;
        rank_positions(pairs, c.rank);
        c.order = std::move(pairs);
        columns.push_back(std::move(c));
    }
    return columns;
}

}  // namespace

void run_rank_block(RunResult&, cache::SweepCache* cache) {
    if (block_settings.kind == BLOCK_COMBINE_RANK)
        run_combine_rank(block_settings, cache);
    else
        run_rank(block_settings, cache);
}

void run_rank(BlockSettings& s, cache::SweepCache* cache) {
    if (validate_block_settings(s) != 0) return;
    // With SlopeDays unset, the existence day e equals the column's own day.
    if (s.SlopeDays == SETTING_NOT_SET) s.SlopeDays = 0;
    FamilyLoad load(cache);
    if (load.Load(s, FamilyRequest{}) != FamilyLoad::LOADED) return;
    const std::vector<MemberState>& states = load.states();
    const FamilyVectors& vectors = load.vectors();
    int32_t n = load.count();

    bool slope_report = s.kind == BLOCK_SLOPE_RANK;
    bool dp = slope_report && s.SlopeRankType == SLOPE_DELTA_POSITION;
    std::vector<Column> columns;
    try {
        // Running out of memory while building the columns ends the run through fatal_error.
        columns = rank_columns(s, states, vectors, n, slope_report, dp);
    } catch (const std::bad_alloc&) {
        fatal_error("Out of memory in trade().\n");
    }

    std::string stop_text = format_date_short(s.StopDate);
    print_title(format_text("%s of %s %s", slope_report ? "SlopeRank" : "CorvRank", s.Family, stop_text.c_str()));
    std::printf("CorvFilter = %.0f,%.0f\n", s.CorvFilter[0], s.CorvFilter[1]);
    if (slope_report) print_slope_type_lines(s);

    bool positions = s.DisplayRankPositions != 0;
    // Without positions, the table shows keys and the second field is the stop-day position. With
    // positions, it shows 1-based positions and the second field is the first column's key.
    if (!positions) {
        print_repeated(" ", 41);
        std::printf("%s\n", slope_report ? "Slope Values" : "Corvanta Values");
        print_repeated(" ", 17);
        print_repeated("-", 61);
        std::printf("\n%5s%10s", "Fund", "Position");
    } else {
        print_repeated(" ", 38);
        std::printf("Rank Positions\n");
        print_repeated(" ", 14);
        print_repeated("-", 61);
        std::printf("\n%5s%7s", "Fund", "Value");
    }
    // One header per kept column, made of the first five characters of the short date, so the
    // headers line up with the rows.
    for (const Column& c : columns) std::printf("%7s", format_date_short(fund_db.dates[c.day]).substr(0, 5).c_str());
    std::printf(positions ? "\n-----  -----" : "\n-----  --------");
    for (size_t k = 0; k < columns.size(); ++k) std::printf("  -----");
    std::printf("\n");

    // If every column fell outside the history, only the headings are printed.
    if (!columns.empty()) {
        const Column& first = columns.front();
        for (int32_t j = 0; j < n; ++j) {
            // Rows are printed in the first column's sorted order.
            size_t m = static_cast<size_t>(first.order[static_cast<size_t>(j)].member);
            std::printf("%5s", fund_db.SymbolText(states[m].fund_index).c_str());
            if (!positions) {
                // Adding 1 turns the 0-based position into a 1-based rank.
                std::printf("%10d", first.rank[m] + 1);
                for (const Column& c : columns) std::printf("%7.0f", c.key[m]);
            } else {
                std::printf("%7.0f", first.key[m]);
                for (const Column& c : columns) std::printf("%7d", c.rank[m] + 1);
            }
            std::printf("\n");
        }
    }
    std::printf("\n\n");
}

void run_combine_rank(BlockSettings& s, cache::SweepCache* cache) {
    if (validate_block_settings(s) != 0) return;
    FamilyLoad load(cache);
    if (load.Load(s, FamilyRequest{}) != FamilyLoad::LOADED) return;
    int32_t stop = fund_db.DateToIndex(s.StopDate);
    // A stop past the last market day is clamped, as in rank_columns.
    if (stop > fund_db.ndays - 1) stop = fund_db.ndays - 1;
    const std::vector<MemberState>& states = load.states();
    const FamilyVectors& vectors = load.vectors();
    int32_t n = load.count();

    std::vector<int32_t> value_ranks;
    std::vector<RankPair> pairs;
    CombinedParts parts;
    std::vector<float> value_key, slope_key;
    try {
        // Absent means a first date after the StopDate setting itself, so a
        // fund that starts after the last market day but by a weekend
        // StopDate counts.
        RankScratch scratch;
        // Fills pairs in combined order, and parts with the value and slope pairs and the
        // per-member ranks. It receives both the clamped stop index and the StopDate setting.
        rank_combined_parts(stop, s.StopDate, states, value_ranks, pairs, s, vectors, scratch, &parts);
        value_key.resize(static_cast<size_t>(n));
        slope_key.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        fatal_error("Out of memory in trade().\n");
    }
    // The parts' pairs are scattered to member index so that the row loop can read each key by
    // member.
    for (const RankPair& p : parts.value) value_key[static_cast<size_t>(p.member)] = p.key;
    for (const RankPair& p : parts.slope) slope_key[static_cast<size_t>(p.member)] = p.key;

    std::string stop_text = format_date_short(s.StopDate);
    print_title(format_text("CombineRank of %s %s", s.Family, stop_text.c_str()));
    std::printf("CorvFilter = %.0f,%.0f\n", s.CorvFilter[0], s.CorvFilter[1]);
    print_slope_type_lines(s);
    std::printf("Combine = %.0f, %.0f\n\n", s.Combine[0], s.Combine[1]);
    std::printf(
        "       Combine  Combine  Corv   Corv   Slope   Slope\n"
        " Fund    Rank    Value   Rank   Value   Rank   Value\n"
        "-----  -------  -------  ----  ------  -----  ------\n");
    // Rows follow the combined order, so j + 1 is the Combine Rank.
    for (int32_t j = 0; j < n; ++j) {
        const RankPair& p = pairs[static_cast<size_t>(j)];
        size_t m = static_cast<size_t>(p.member);
        std::printf("%5s%9d", fund_db.SymbolText(states[m].fund_index).c_str(), j + 1);
        std::printf("%9.1f%6d%8.1f%7d%8.1f\n", p.key, parts.value_ranks[m] + 1, value_key[m],
                    parts.slope_ranks[m] + 1, slope_key[m]);
    }
    std::printf("\n\n");
}
