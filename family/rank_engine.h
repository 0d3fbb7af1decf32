// The family rank engine: per-member indicator vectors (a doubly smoothed,
// scaled daily rate of change of the adjusted price, and a slope of it), and
// the daily order of the members by value, by slope, or by a weighted
// combination of both.  The family blocks own the records declared here.
//
// Every ranking orders its pairs by one total order: key descending, a
// not-a-number key after every number, equal keys by member position.  The
// result is therefore unique; the rankings start from the previous call's
// order, which makes a day's ranking cost little more than reading its keys.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "blocks/block_settings.h"
#include "db/fund_family.h"
#include "family/rank_inputs.h"
#include "cache/run_buffer.h"

// One record per family member, in member order.
struct MemberState {
    int32_t fund_index = 0;
    int32_t first_date = 0;  // date serial of the fund's first date
    int32_t buy_day = 0;     // studies: market-day index of the purchase
    int32_t state = 0;       // studies: 0 idle, 1 buy due, 2 held, 3 sell due
    float value = 0.0f;      // studies: the member's money while held
};

struct RankPair {
    int32_t member = 0;  // position in the family, 0 for the first member
    float key = 0.0f;
};

// Sentinel keys of members that do not exist on a ranked day.
constexpr float ABSENT_SLOPE_KEY = -1000.0f;  // slope and combined rankings
// (the ranking by value uses FILL_VALUE, values/expr.h)

// The working arrays of a run's rankings and the orders of the day it ranked
// last, from which its next day's ranking starts: a run's own, never kept for
// other runs.
class RankScratch {
public:
    RankScratch();
    ~RankScratch();
    RankScratch(const RankScratch&) = delete;
    RankScratch& operator=(const RankScratch&) = delete;

    struct Work;
    Work& work() { return *work_; }
    // Takes the memory of every ranking of a family of count members at once,
    // so that the days allocate nothing; throws std::bad_alloc when it cannot
    // be had.
    void reserve(int32_t count);

private:
    std::unique_ptr<Work> work_;
};

// The indicator data of one run: value[m][d], slope[m][d] and prices[m][d]
// for member m and market-day index d, each ndays long.  Day 0 of value and
// slope holds 0 (the filters' start value); slope is all 0 for a family taken
// from a saved script family.  The runs read it only: a sweep may hand the
// same vectors to many of them.
struct FamilyVectors {
    FamilyVectors() = default;
    FamilyVectors(const FamilyVectors&) = delete;
    FamilyVectors& operator=(const FamilyVectors&) = delete;

    int32_t count = 0;
    int32_t days = 0;
    std::vector<float*> value, slope, prices;
    // The rows live in memory kept from run to run (cache::RunBuffer): the
    // value and slope rows in storage, the price rows in price_storage while
    // they are the vectors' own (they may be another's, which then must
    // outlive these).
    cache::RunBuffer storage, price_storage;
    // The values again, day by day (value_by_day[d * by_day_stride + m]),
    // when computed from the funds; empty for a saved script family.
    // When the slope is 0 on every day, every slope row is one shared row
    // of zeros.
    bool shared_zero_slope = false;
    cache::RunBuffer slope_storage;  // rows given later to shared ones
    float* value_by_day = nullptr;  // 64-byte aligned, in by_day_storage
    cache::RunBuffer by_day_storage;
    int32_t by_day_stride = 0, by_day_days = 0;
    // The members' first dates side by side, as load_family_vectors put them
    // into the states; the ranking by value reads them from here with the
    // day-by-day copy.
    std::vector<int32_t> first_dates;

    // The memory they really hold: the whole blocks of their own rows.
    size_t held_bytes() const;
    // Where the rows' blocks come from and go (a sweep's spares, or the
    // system when null); set before the rows are taken.
    void use_spares(cache::Spares* spares);
};

// Loads every member fund (leaving the last one loaded in fund_db), fills the
// fund index and first date of states (resized to the member count) and the
// vectors; returns the member count.  A family built from a saved script
// family takes its value vectors from that family.
int32_t load_family_vectors(const FundFamily& family, FamilyVectors& out, const IndicatorInputs& inputs,
                            std::vector<MemberState>& states);
void free_family_vectors(FamilyVectors& vectors);
// Hands the price rows of from (their storage, the member count and days
// and the first dates) to prices; from still reads them there.
void move_price_rows(FamilyVectors& from, FamilyVectors& prices);
// Computes value and slope of every member from its prices (the step of
// load_family_vectors after the funds are loaded).
void compute_family_indicators(FamilyVectors& vectors, const IndicatorInputs& inputs);
// The vectors of other indicator inputs over prices already loaded: out
// reads the price rows of loaded (which must outlive it) and computes value
// and slope of its own, as load_family_vectors would have with these inputs;
// with a saved script family as source, its values again.
void family_vectors_over(const FamilyVectors& loaded, FamilyVectors& out, const IndicatorInputs& inputs,
                         const EXPR* source = nullptr);

// The value and slope of the fund loaded in fund_db, for the last n market
// days (n = ndays writes value_out[i] for day i); day 0 is not written.
// compute_value_slope smooths the slope with SlopeFilter (all 0 when it is not
// set); compute_delta_value takes the slope as the change of value over
// SlopeDays market days (all 0 when SlopeDays is below 0 or not set).
void compute_value_slope(int32_t n, const BlockSettings& settings, float value_out[], float slope_out[]);
void compute_delta_value(int32_t n, const BlockSettings& settings, float value_out[], float slope_out[]);

// The rankings of market day `day` (0 .. ndays-1): value_ranks[m] gets the
// position of member m in the order of the value keys, and pairs the
// ranking's own order, best first (both resized to the member count).
//
// A DeltaPosition slope compares with the values of SlopeDays market days
// before; when that day lies outside the working history, no member counts
// as existing on it.
void rank_by_value(int32_t day, const std::vector<MemberState>& states, std::vector<int32_t>& value_ranks,
                   std::vector<RankPair>& pairs, const FamilyVectors& vectors, RankScratch& scratch);
void rank_by_slope(int32_t day, const std::vector<MemberState>& states, std::vector<int32_t>& value_ranks,
                   std::vector<RankPair>& pairs, const SlopeRankInputs& inputs, const FamilyVectors& vectors,
                   RankScratch& scratch);
void rank_combined(int32_t day, const std::vector<MemberState>& states, std::vector<int32_t>& value_ranks,
                   std::vector<RankPair>& pairs, const CombinedRankInputs& inputs, const FamilyVectors& vectors,
                   RankScratch& scratch);

// The two parts of a combined ranking, each sorted best first, with every
// member's position in them.
struct CombinedParts {
    std::vector<RankPair> value, slope;
    std::vector<int32_t> value_ranks, slope_ranks;
};
// rank_combined with its parts kept; a member counts as absent on the day
// when its first date is later than present_date (rank_combined passes the
// day's own date).  A part whose keys are all equal, or a pair of weights
// that sums to 0, gives every member 0 for that part.
void rank_combined_parts(int32_t day, int32_t present_date, const std::vector<MemberState>& states,
                         std::vector<int32_t>& value_ranks, std::vector<RankPair>& pairs,
                         const CombinedRankInputs& inputs, const FamilyVectors& vectors, RankScratch& scratch,
                         CombinedParts* parts);

// The value order of a day read through thresholds only: whether a member's
// position in rank_by_value's order lies below a given position, without
// sorting the family.  The cut at each position is found from the day
// before, so a day costs a few branch-free passes over the members.
class ValueRankCuts {
public:
    // A position of the day's order: a member is within it when its value
    // rank is below the position.
    struct Cut {
        int64_t code = 0;
    };

    // Takes the memory for a family of count members at once, so that the
    // days allocate nothing; throws std::bad_alloc when it cannot be had.
    void reserve(int32_t count);
    // The keys of rank_by_value on market day `day`.
    void prepare(int32_t day, const std::vector<MemberState>& states, const FamilyVectors& vectors);
    // The cut at a position (nobody is within 0 or less, everybody within
    // the member count or more).
    Cut cut(int32_t position);
    bool within(int32_t member, Cut c) const { return codes_[static_cast<size_t>(member)] < c.code; }
    bool within(int32_t member, int32_t position) { return within(member, cut(position)); }

private:
    struct Found {
        int32_t position = -1;
        int32_t member = -1;  // the member at that position on the day it was found
        int64_t code = 0;
        uint32_t stamp = 0;
    };

    std::vector<int64_t> codes_;
    std::vector<int64_t> spare_;
    Found found_[4];
    uint32_t stamp_ = 0;
};

// The value order of a day read member by member: a member's position in
// rank_by_value's order and the member at a position, each found when first
// asked, without sorting the family.  A position costs one pass over the
// members (the first few positions of the order are found one after the
// other; further ones sort the day once).  For rules that read the ranks of a
// few members and the head of the order.
class ValueRankView {
public:
    // Takes the memory for a family of count members at once, so that the
    // days allocate nothing; throws std::bad_alloc when it cannot be had.
    void reserve(int32_t count);
    // The keys of rank_by_value on market day `day`.
    void prepare(int32_t day, const std::vector<MemberState>& states, const FamilyVectors& vectors);
    int32_t count() const { return static_cast<int32_t>(codes_.size()); }
    // The member's position in the day's order, 0 the best.
    int32_t rank(int32_t member);
    // The member at a position (0 .. count-1) of the day's order.
    int32_t member_at(int32_t position);

private:
    std::vector<int64_t> codes_;
    std::vector<int32_t> ranks_;
    std::vector<uint32_t> rank_stamps_;
    std::vector<int64_t> head_;  // the first positions of the order, as codes
    bool head_whole_ = false;    // head_ holds the whole order
    uint32_t stamp_ = 0;
};

// Members whose first date is before the date of market day `day`.
int32_t count_existing_members(const std::vector<MemberState>& states, int32_t count, int32_t day);

// The order of every ranking: negative when a comes first, positive when b
// does; 0 only for a pair compared with itself.
int32_t compare_rank_keys(const RankPair& a, const RankPair& b);
// The same order as a "comes before" test, for sorting.
inline bool rank_pair_before(const RankPair& a, const RankPair& b) {
    if (a.key > b.key) return true;
    if (a.key < b.key) return false;
    bool a_nan = a.key != a.key, b_nan = b.key != b.key;
    if (a_nan != b_nan) return b_nan;
    return a.member < b.member;
}

// Sorts pairs into the ranking order.
void sort_rank_pairs(RankPair* pairs, int32_t count);

// A BuyMinRank or HoldMaxRank as a position: the value rounded half away from
// zero, or with the percent mark that percent of the existing members.
int32_t rank_threshold(float value, bool percent, int32_t existing);
