// The family a family block works with: read from its definition file with
// member messages switched off (or taken from a family kept by Save), with the
// money-market fund made a member for a family trade, every member's fund
// index and first date, and the members' indicator vectors.  Within a
// parameter sweep a later combination takes what an earlier one built for the
// same family and settings, as long as none of the files it came from has
// been written or changed since.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "blocks/block_settings.h"
#include "cache/run_buffer.h"
#include "cache/sweep_cache.h"
#include "db/fund_family.h"
#include "family/rank_engine.h"

struct LoadedFamily;
struct FamilyIndicators;

// What a block asks for.
struct FamilyRequest {
    bool saved = false;          // a family kept by Save ([ExprFamilyTrade])
    bool add_mmarket = false;    // make the money-market fund a member (family trades)
    std::string mmarket;         // that fund's symbol as the settings give it
};

// The rankings a family block reads each day.
enum class RankingKind { BY_VALUE, BY_SLOPE, COMBINED };
// How a run reads the rankings of its days when no table serves it: sorting
// the family every day, or reading the order by value on demand (a family
// trade's ValueRankView, a study's ValueRankCuts), which costs a table less.
enum class RankReading { SORTED, ON_DEMAND };

// The rankings of every day of a family, kept for the later combinations of a
// sweep: each member's value rank and the ranking's order, best first, as the
// ranking of the day writes them.  Each day is ranked once, by the first
// combination that reads it.  A run that holds the table holds it whole.
class RankTable : public cache::Entry {
public:
    // Throws std::bad_alloc when the memory cannot be had.
    RankTable(int32_t count, int32_t days, cache::Spares* spares);
    // Whether the table holds market day `day`'s place (0 .. days-1).
    bool covers(int32_t day) const { return day >= 0 && day < days_; }
    // Whether every market day first .. last is ranked already: a run that
    // reads only those fills nothing.
    bool holds(int32_t first, int32_t last) const;
    // Ranks the day with rank(value_ranks, pairs), into the caller's arrays,
    // when the table does not hold it yet.
    template <class RankDay>
    void Ensure(int32_t day, std::vector<int32_t>& value_ranks, std::vector<RankPair>& pairs, RankDay&& rank) {
        if (!ranked_[static_cast<size_t>(day)]) Fill(day, value_ranks, pairs, rank);
    }
    const uint16_t* value_ranks(int32_t day) const { return ranks() + row(day); }
    const uint16_t* order(int32_t day) const { return members() + row(day); }
    size_t bytes() const override;
    bool cache_only() const override { return true; }
    // What a table of count members over days holds.
    static size_t bytes_of(int32_t count, int32_t days);

    // Families of more members are not tabled.
    static constexpr int32_t MAX_COUNT = 65535;

private:
    // Ranks a day and writes it into the table; out of line, so that the
    // readers' daily loops keep their registers for the members.
    template <class RankDay>
    [[gnu::noinline]] void Fill(int32_t day, std::vector<int32_t>& value_ranks, std::vector<RankPair>& pairs,
                                RankDay& rank) {
        rank(value_ranks, pairs);
        Store(day, value_ranks, pairs);
    }
    // Writes a ranked day into the table.
    void Store(int32_t day, const std::vector<int32_t>& value_ranks, const std::vector<RankPair>& pairs);
    size_t row(int32_t day) const { return static_cast<size_t>(day) * static_cast<size_t>(count_); }
    uint16_t* ranks() const { return static_cast<uint16_t*>(ranks_.data()); }
    uint16_t* members() const { return static_cast<uint16_t*>(order_.data()); }

    int32_t count_, days_;
    std::vector<uint8_t> ranked_;
    // What a day holds before it is ranked is not read.
    cache::RunBuffer ranks_, order_;
};

class FamilyLoad {
public:
    enum Outcome {
        LOADED,
        NOT_READ,           // the family cannot be read (its reader has said why)
        MMARKET_NOT_FOUND,  // the money-market fund does not resolve; nothing is loaded
    };

    // Within a sweep, with the sweep's cache (which must outlive the load).
    explicit FamilyLoad(cache::SweepCache* cache = nullptr);
    ~FamilyLoad();
    FamilyLoad(const FamilyLoad&) = delete;
    FamilyLoad& operator=(const FamilyLoad&) = delete;

    // Reads the family named by settings.Family and loads its vectors with
    // the settings (load_family_vectors), or takes both from the cache.
    Outcome Load(const BlockSettings& settings, const FamilyRequest& request);

    const FundFamily& family() const;
    int32_t count() const { return family().count(); }
    // Fund index and first date of every member (the study fields are 0).
    const std::vector<MemberState>& states() const;
    // Read only: within a sweep other runs read the same vectors.
    const FamilyVectors& vectors() const;
    // The money-market fund's index, when it was made a member.
    int32_t mmarket_index() const;

    // The table of the family's rankings of this kind with the settings,
    // when the cache keeps one or makes one now (enough combinations ahead
    // rank alike, counted by how the run reads its ranks without one), else
    // null.  The load holds it for the rest of the run.
    RankTable* rank_table(const BlockSettings& settings, RankingKind kind, RankReading reading);

private:
    // What keeps the indicators for a later combination.
    cache::Worth vectors_worth(const FamilyIndicators& indicators) const;

    cache::SweepCache* cache_ = nullptr;
    std::shared_ptr<LoadedFamily> loaded_;
    std::shared_ptr<FamilyIndicators> indicators_;
    std::shared_ptr<RankTable> table_;
    cache::Key family_key_{"family"};
    cache::Key indicator_key_{"indicators"};
};
