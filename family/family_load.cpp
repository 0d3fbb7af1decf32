#include "family/family_load.h"

#include <new>

#include "blocks/sweep_reuse.h"
#include "db/fund_database.h"
#include "platform/text_case.h"

// A family read and loaded: its members (with the money-market fund when one
// was asked for), their fund indexes and first dates, and the vectors of the
// settings it was first loaded with, whose prices serve every other settings.
struct LoadedFamily : sweep_reuse::Entry {
    FundFamily family;
    int32_t mmarket_index = FUND_NOT_FOUND;
    std::vector<MemberState> states;
    FamilyVectors vectors;

    size_t held_bytes() const override;
};

// The vectors of one set of indicator settings over a loaded family.
struct FamilyIndicators : sweep_reuse::Entry {
    std::shared_ptr<LoadedFamily> loaded;
    bool loaded_own = false;  // the family's own vectors, else own
    FamilyVectors own;

    FamilyVectors& vectors() { return loaded_own ? loaded->vectors : own; }
    size_t held_bytes() const override;
};

namespace {

// The floats a family's vectors hold: value, slope unless shared, the price
// rows when they are its own, and the day-by-day copy of the values.
size_t vector_bytes(const FamilyVectors& v, bool with_prices) {
    size_t rows = 1 + (v.shared_zero_slope ? 0 : 1) + (with_prices ? 1 : 0) + (v.value_by_day ? 1 : 0);
    return rows * static_cast<size_t>(v.count) * static_cast<size_t>(v.days) * sizeof(float);
}

// Everything the family and its prices depend on besides its files.
sweep_reuse::Key family_key(const BlockSettings& s, const FamilyRequest& r, const std::string& mmarket) {
    sweep_reuse::Key key("family");
    key.add(int64_t{r.saved}).add(std::string(s.Family)).add(int64_t{r.add_mmarket}).add(mmarket);
    key.add(int64_t{fund_db.ndays}).add(int64_t{fund_db.pell_compatibility});
    return key;
}

// The indicator settings on top; a saved family's values do not depend on any.
sweep_reuse::Key indicator_key(const sweep_reuse::Key& family, const BlockSettings& s, bool saved) {
    sweep_reuse::Key key("indicators");
    key.add(family.text());
    if (!saved) {
        key.add(s.CorvFilter[0]).add(s.CorvFilter[1]).add(s.SlopeFilter);
        key.add(int64_t{s.SlopeDays}).add(int64_t{s.SlopeRankType});
    }
    return key;
}

// The settings a sweep may change that feed the indicators, and those that
// feed a ranking of them.
std::vector<const void*> indicator_settings(const BlockSettings& s, bool saved) {
    if (saved) return {};
    return {&s.CorvFilter[0], &s.CorvFilter[1], &s.SlopeFilter, &s.SlopeDays, &s.SlopeRankType};
}
std::vector<const void*> ranking_settings(const BlockSettings& s, bool saved, RankingKind kind) {
    if (kind == RankingKind::BY_VALUE) return indicator_settings(s, saved);
    return {&s.CorvFilter[0], &s.CorvFilter[1], &s.SlopeFilter, &s.SlopeDays, &s.SlopeRankType, &s.Combine[0],
            &s.Combine[1]};
}

// The combinations ahead that must rank alike before a table is made: each
// later one reads it in place of ranking the family, the first ranks every
// day in full.
constexpr int64_t VALUE_TABLE_USES = 32;
constexpr int64_t SORTED_TABLE_USES = 3;

// The ranking settings on top of the indicators.
sweep_reuse::Key table_key(const sweep_reuse::Key& indicators, const BlockSettings& s, RankingKind kind) {
    sweep_reuse::Key key("ranks");
    key.add(indicators.text()).add(static_cast<int64_t>(kind));
    if (kind != RankingKind::BY_VALUE) key.add(int64_t{s.SlopeDays}).add(int64_t{s.SlopeRankType});
    if (kind == RankingKind::COMBINED) key.add(s.Combine[0]).add(s.Combine[1]);
    return key;
}

}  // namespace

RankTable::RankTable(int32_t count, int32_t days) : count_(count), days_(days), ranked_(static_cast<size_t>(days), 0) {
    const size_t cells = static_cast<size_t>(count) * static_cast<size_t>(days);
    ranks_.take(cells * sizeof(uint16_t));
    order_.take(cells * sizeof(uint16_t));
}

void RankTable::Ensure(int32_t day, const RankDay& rank) {
    if (ranked_[static_cast<size_t>(day)]) return;
    rank(day_ranks_, day_pairs_);
    uint16_t* r = ranks() + row(day);
    uint16_t* o = members() + row(day);
    for (int32_t m = 0; m < count_; ++m) {
        r[m] = static_cast<uint16_t>(day_ranks_[static_cast<size_t>(m)]);
        o[m] = static_cast<uint16_t>(day_pairs_[static_cast<size_t>(m)].member);
    }
    ranked_[static_cast<size_t>(day)] = 1;
}

size_t RankTable::held_bytes() const {
    return 2 * static_cast<size_t>(count_) * static_cast<size_t>(days_) * sizeof(uint16_t) + ranked_.size();
}

size_t LoadedFamily::held_bytes() const {
    return vector_bytes(vectors, true) + states.size() * sizeof(MemberState) + family.members.size() * sizeof(int32_t);
}

size_t FamilyIndicators::held_bytes() const { return loaded_own ? 0 : vector_bytes(own, false); }

FamilyLoad::FamilyLoad() = default;

// The last combination of a sweep that reads these indicators or this table
// lets them go, so that what the next combinations build takes their memory.
// Working that out takes memory: when there is none, they stay for the
// store to give back (a destructor may not throw, and this one may run while
// memory that ran out unwinds the run).
FamilyLoad::~FamilyLoad() {
    if (!settings_ || !sweep_reuse::active()) return;
    try {
        if (table_ && sweep_reuse::uses_ahead(ranking_settings(*settings_, saved_, table_kind_)) <= 1)
            sweep_reuse::drop(table_key_);
        if (indicators_ && sweep_reuse::uses_ahead(indicator_settings(*settings_, saved_)) <= 1)
            sweep_reuse::drop(indicator_key_);
    } catch (const std::bad_alloc&) {
    }
}

FamilyLoad::Outcome FamilyLoad::Load(const BlockSettings& s, const FamilyRequest& request) {
    // The lookup of the money-market fund upper-cases its symbol.
    std::string mmarket = request.mmarket;
    upper_case(mmarket);
    const sweep_reuse::Key fkey = family_key(s, request, mmarket);
    const sweep_reuse::Key ikey = indicator_key(fkey, s, request.saved);
    indicator_key_ = ikey;
    settings_ = &s;
    saved_ = request.saved;

    if (auto found = sweep_reuse::find_as<FamilyIndicators>(ikey)) {
        sweep_reuse::find(fkey);  // the family stays as fresh as its indicators
        loaded_ = found->loaded;
        indicators_ = std::move(found);
        return LOADED;
    }
    if (auto found = sweep_reuse::find_as<LoadedFamily>(fkey)) {
        auto indicators = std::make_shared<FamilyIndicators>();
        indicators->loaded = found;
        if (request.saved)
            indicators->loaded_own = true;  // a saved family's values are its indicators
        else
            family_vectors_over(found->vectors, indicators->own, s);
        sweep_reuse::keep_derived(ikey, indicators, fkey);
        loaded_ = std::move(found);
        indicators_ = std::move(indicators);
        return LOADED;
    }

    sweep_reuse::Recording recording;
    loaded_ = std::make_shared<LoadedFamily>();
    FundFamily& family = loaded_->family;
    int read = request.saved ? family.FromSavedFamily(fund_db, s.Family)
                             : family.Read(fund_db, s.Family, FAMILY_QUIET_MEMBERS | FAMILY_CALLER_LOADS);
    if (read != 0) return NOT_READ;
    if (request.add_mmarket) {
        std::string symbol = request.mmarket;
        loaded_->mmarket_index = family.AddSymbol(symbol);
        if (loaded_->mmarket_index == FUND_NOT_FOUND) return MMARKET_NOT_FOUND;
    }
    load_family_vectors(family, loaded_->vectors, s, loaded_->states);
    indicators_ = std::make_shared<FamilyIndicators>();
    indicators_->loaded = loaded_;
    indicators_->loaded_own = true;
    sweep_reuse::keep(fkey, loaded_, recording);
    sweep_reuse::keep_derived(ikey, indicators_, fkey);
    return LOADED;
}

const FundFamily& FamilyLoad::family() const { return loaded_->family; }

const std::vector<MemberState>& FamilyLoad::states() const { return loaded_->states; }

FamilyVectors& FamilyLoad::vectors() { return indicators_->vectors(); }

int32_t FamilyLoad::mmarket_index() const { return loaded_->mmarket_index; }

RankTable* FamilyLoad::rank_table(const BlockSettings& s, RankingKind kind) {
    if (!sweep_reuse::active() || !indicators_ || count() > RankTable::MAX_COUNT) return nullptr;
    const sweep_reuse::Key key = table_key(indicator_key_, s, kind);
    std::shared_ptr<RankTable> table = sweep_reuse::find_as<RankTable>(key);
    if (!table) {
        const int64_t uses = sweep_reuse::uses_ahead(ranking_settings(s, saved_, kind));
        if (uses < (kind == RankingKind::BY_VALUE ? VALUE_TABLE_USES : SORTED_TABLE_USES)) return nullptr;
        try {
            table = std::make_shared<RankTable>(count(), vectors().days);
        } catch (const std::bad_alloc&) {
            return nullptr;  // the runs rank for themselves
        }
        if (!sweep_reuse::keep_derived(key, table, indicator_key_)) return nullptr;
    }
    table_ = std::move(table);
    table_key_ = key;
    table_kind_ = kind;
    return table_.get();
}
