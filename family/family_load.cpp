#include "family/family_load.h"

#include <cmath>
#include <new>

#include "cache/inputs.h"
#include "cache/sweep_cache.h"
#include "db/fund_database.h"
#include "platform/text_case.h"

// A family read and loaded: its members (with the money-market fund when one
// was asked for), their fund indexes and first dates, and their price rows,
// which serve the indicators of every settings.
struct LoadedFamily : cache::Entry {
    FundFamily family;
    int32_t mmarket_index = FUND_NOT_FOUND;
    std::vector<MemberState> states;
    FamilyVectors prices;  // the price rows alone

    size_t bytes() const override {
        return prices.held_bytes() + states.capacity() * sizeof(MemberState) +
               family.members.capacity() * sizeof(int32_t);
    }
};

// The vectors of one set of indicator inputs over a loaded family, whose
// price rows they read (the family's entry outlives them: they hang from it).
struct FamilyIndicators : cache::Entry {
    FamilyVectors vectors;

    size_t bytes() const override { return vectors.held_bytes(); }
};

namespace {

// What a family and its prices are read from besides its files: the family
// named, the money-market fund made a member, the working history (option
// -d) and how funds priced 100 throughout are adjusted.  No sweep writes any
// of them.
struct FamilyInputs {
    std::string family;
    std::string mmarket;  // upper-cased, as its lookup upper-cases it
    int32_t saved = 0;    // a family kept by Save
    int32_t add_mmarket = 0;
    int32_t days = 0;
    int32_t pell_compatibility = 0;

    FamilyInputs() = default;
    FamilyInputs(const BlockSettings& s, const FamilyRequest& r) { cache::read_inputs(*this, s, r); }

    template <class Visit>
    static constexpr void each(Visit&& visit) {
        using S = const BlockSettings&;
        using R = const FamilyRequest&;
        visit(&FamilyInputs::family, cache::NOT_SWEPT, [](S s, R) { return std::string(s.Family); });
        visit(&FamilyInputs::mmarket, cache::NOT_SWEPT, [](S, R r) {
            std::string symbol = r.mmarket;
            upper_case(symbol);
            return symbol;
        });
        visit(&FamilyInputs::saved, cache::NOT_SWEPT, [](S, R r) { return int32_t{r.saved}; });
        visit(&FamilyInputs::add_mmarket, cache::NOT_SWEPT, [](S, R r) { return int32_t{r.add_mmarket}; });
        visit(&FamilyInputs::days, cache::NOT_SWEPT, [](S, R) { return fund_db.ndays; });
        visit(&FamilyInputs::pell_compatibility, cache::NOT_SWEPT, [](S, R) { return fund_db.pell_compatibility; });
    }
};
static_assert(cache::listed_bytes<FamilyInputs>() == sizeof(FamilyInputs),
              "every field of FamilyInputs is listed in each()");

// The inputs of a ranking of the kind on top of the indicators': its key and
// the fields a sweep may write of them.
cache::SettingSet add_ranking(cache::Key& key, const BlockSettings& s, RankingKind kind) {
    key.add(static_cast<int64_t>(kind));
    if (kind == RankingKind::BY_SLOPE) {
        cache::add_inputs(key, SlopeRankInputs(s));
        return cache::input_fields<SlopeRankInputs>();
    }
    if (kind == RankingKind::COMBINED) {
        cache::add_inputs(key, CombinedRankInputs(s));
        return cache::input_fields<CombinedRankInputs>();
    }
    return {};
}

}  // namespace

RankTable::RankTable(int32_t count, int32_t days, cache::Spares* spares)
    : count_(count), days_(days), ranked_(static_cast<size_t>(days), 0), ranks_(spares), order_(spares) {
    const size_t cells = static_cast<size_t>(count) * static_cast<size_t>(days);
    ranks_.set_cache_only();
    order_.set_cache_only();
    ranks_.take(cells * sizeof(uint16_t));
    order_.take(cells * sizeof(uint16_t));
}

void RankTable::Store(int32_t day, const std::vector<int32_t>& value_ranks, const std::vector<RankPair>& pairs) {
    uint16_t* r = ranks() + row(day);
    uint16_t* o = members() + row(day);
    for (int32_t m = 0; m < count_; ++m) {
        r[m] = static_cast<uint16_t>(value_ranks[static_cast<size_t>(m)]);
        o[m] = static_cast<uint16_t>(pairs[static_cast<size_t>(m)].member);
    }
    ranked_[static_cast<size_t>(day)] = 1;
}

bool RankTable::holds(int32_t first, int32_t last) const {
    if (first < 0 || last >= days_ || first > last) return false;
    for (int32_t d = first; d <= last; ++d)
        if (!ranked_[static_cast<size_t>(d)]) return false;
    return true;
}

size_t RankTable::bytes() const { return ranks_.capacity() + order_.capacity() + ranked_.capacity(); }

size_t RankTable::bytes_of(int32_t count, int32_t days) {
    const size_t cells = static_cast<size_t>(count) * static_cast<size_t>(days);
    return 2 * plat::block_capacity(cells * sizeof(uint16_t)) + static_cast<size_t>(days);
}

FamilyLoad::FamilyLoad(cache::SweepCache* cache) : cache_(cache) {}

cache::Worth FamilyLoad::vectors_worth(const FamilyIndicators& indicators) const {
    const cache::Policy& policy = cache_->policy();
    if (indicators.bytes() < policy.least_vector_bytes) return cache::Worth::never();
    return cache::Worth{1, policy.vector_stretches};
}
FamilyLoad::~FamilyLoad() = default;

FamilyLoad::Outcome FamilyLoad::Load(const BlockSettings& s, const FamilyRequest& request) {
    const bool reuse = cache_ && cache_->keeping();
    cache::Spares* const spares = cache_ ? cache_->spares() : nullptr;
    const IndicatorInputs inputs(s);
    family_key_ = cache::Key("family");
    cache::SettingSet indicator_settings;
    if (reuse) {
        // A saved family's values do not depend on any indicator input.
        cache::add_inputs(family_key_, FamilyInputs(s, request));
        indicator_key_ = cache::Key("indicators");
        indicator_key_.add(family_key_.text());
        if (!request.saved) {
            cache::add_inputs(indicator_key_, inputs);
            indicator_settings = cache::input_fields<IndicatorInputs>();
        }

        if (auto found = cache_->find_as<LoadedFamily>(family_key_)) {
            loaded_ = std::move(found);
            indicators_ = cache_->find_as<FamilyIndicators>(indicator_key_);
            if (indicators_) return LOADED;
            auto indicators = std::make_shared<FamilyIndicators>();
            indicators->vectors.use_spares(spares);
            // A saved family's values are its indicators, whatever the settings.
            family_vectors_over(loaded_->prices, indicators->vectors, inputs,
                                request.saved ? loaded_->family.source : nullptr);
            cache_->keep_derived(indicator_key_, indicators, family_key_, indicator_settings, vectors_worth(*indicators));
            indicators_ = std::move(indicators);
            return LOADED;
        }
    }

    cache::Recording recording(cache_);
    loaded_ = std::make_shared<LoadedFamily>();
    loaded_->prices.use_spares(spares);
    FundFamily& family = loaded_->family;
    int read = request.saved ? family.FromSavedFamily(fund_db, s.Family)
                             : family.Read(fund_db, s.Family, FAMILY_QUIET_MEMBERS | FAMILY_CALLER_LOADS);
    if (read != 0) return NOT_READ;
    if (request.add_mmarket) {
        std::string symbol = request.mmarket;
        loaded_->mmarket_index = family.AddSymbol(symbol);
        if (loaded_->mmarket_index == FUND_NOT_FOUND) return MMARKET_NOT_FOUND;
    }
    indicators_ = std::make_shared<FamilyIndicators>();
    indicators_->vectors.use_spares(spares);
    load_family_vectors(family, indicators_->vectors, inputs, loaded_->states);
    move_price_rows(indicators_->vectors, loaded_->prices);
    if (reuse && cache_->keep(family_key_, loaded_, recording, cache::input_fields<FamilyInputs>()))
        cache_->keep_derived(indicator_key_, indicators_, family_key_, indicator_settings, vectors_worth(*indicators_));
    return LOADED;
}

const FundFamily& FamilyLoad::family() const { return loaded_->family; }

const std::vector<MemberState>& FamilyLoad::states() const { return loaded_->states; }

const FamilyVectors& FamilyLoad::vectors() const { return indicators_->vectors; }

int32_t FamilyLoad::mmarket_index() const { return loaded_->mmarket_index; }

RankTable* FamilyLoad::rank_table(const BlockSettings& s, RankingKind kind, RankReading reading) {
    if (!cache_ || !cache_->keeping() || !indicators_ || count() > RankTable::MAX_COUNT) return nullptr;
    cache::Key key("ranks");
    key.add(indicator_key_.text());
    const cache::SettingSet settings = add_ranking(key, s, kind);
    std::shared_ptr<RankTable> table = cache_->find_as<RankTable>(key);
    if (!table) {
        const cache::Policy& policy = cache_->policy();
        const int64_t reads =
            reading == RankReading::ON_DEMAND ? policy.on_demand_table_reads : policy.sorted_table_reads;
        const int32_t days = vectors().days;
        if (!cache_->room_to_make(indicator_key_, settings, RankTable::bytes_of(count(), days), reads)) return nullptr;
        try {
            table = std::make_shared<RankTable>(count(), days, cache_->spares());
        } catch (const std::bad_alloc&) {
            return nullptr;  // the run ranks for itself
        }
        // Once made it stays for any later read: made again, it would rank
        // every day again.
        if (!cache_->keep_derived(key, table, indicator_key_, settings)) return nullptr;
    }
    table_ = std::move(table);
    return table_.get();
}
