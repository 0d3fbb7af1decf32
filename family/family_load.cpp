#include "family/family_load.h"

#include <new>

#include "cache/inputs.h"
#include "cache/keeping.h"
#include "cache/store.h"
#include "db/fund_database.h"
#include "platform/system_memory.h"
#include "platform/text_case.h"

namespace {

// What the family's computations cost, in nanoseconds a member and market
// day, as the rank benchmarks measure them (bench/rank_bench.cpp): reading
// the members' prices from the tables; their value and slope, and the values
// day by day; ranking a day by value in full, by slope, and by both
// combined; what a family trade reads of the ranking by value on demand,
// and a study through cuts of the day; writing a day into a table or
// reading a sorted one back.
constexpr double LOAD_NS = 0.7;
constexpr double INDICATORS_NS = 1.7;
constexpr double VALUE_SORT_NS = 10.3;
constexpr double SLOPE_SORT_NS = 32.0;
constexpr double COMBINED_SORT_NS = 28.0;
constexpr double VALUE_ON_DEMAND_NS = 1.2;
constexpr double VALUE_CUTS_NS = 5.0;
constexpr double TABLE_NS = 0.5;

double member_days(const FamilyVectors& v) { return static_cast<double>(v.count) * static_cast<double>(v.days); }

}  // namespace

// A family read and loaded: its members (with the money-market fund when one
// was asked for), their fund indexes and first dates, and their price rows,
// which serve the indicators of every settings.
struct LoadedFamily : cache::Entry {
    FundFamily family;
    int32_t mmarket_index = FUND_NOT_FOUND;
    std::vector<MemberState> states;
    FamilyVectors prices;  // the price rows alone

    cache::Weight weight() const override {
        cache::Weight w;
        const size_t heap = states.capacity() * sizeof(MemberState) + family.members.capacity() * sizeof(int32_t);
        w.bytes = prices.held_bytes() + heap;
        w.fresh = prices.fresh_cost() + cache::fresh_heap_cost(heap);
        w.read = LOAD_NS * member_days(prices);
        return w;
    }
};

// The vectors of one set of indicator inputs over a loaded family.
struct FamilyIndicators : cache::Entry {
    std::shared_ptr<LoadedFamily> loaded;  // whose price rows the vectors read
    FamilyVectors vectors;

    cache::Weight weight() const override {
        cache::Weight w;
        w.bytes = vectors.held_bytes();
        w.fresh = vectors.fresh_cost();
        w.read = INDICATORS_NS * member_days(vectors);
        return w;
    }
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

// What a run still allocates once its table is made (its own rank arrays and
// report lines) must find room besides the table: otherwise the table is not
// made, as a run without the sweep's reuse would not make it.
constexpr size_t ROOM_AFTER_TABLE = size_t{8} << 20;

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

// What a table of the kind saves the runs of the block that read it, and
// what filling it costs beyond their own ranking.
RankTable::Costs table_costs(const BlockSettings& s, RankingKind kind) {
    const bool family_trade = s.kind == BLOCK_CORV_FAMILY_TRADE || s.kind == BLOCK_EXPR_FAMILY_TRADE;
    if (kind == RankingKind::BY_VALUE) {
        const double without = family_trade ? VALUE_ON_DEMAND_NS : VALUE_CUTS_NS;
        return {without, VALUE_SORT_NS + TABLE_NS - without};
    }
    const double sort = kind == RankingKind::BY_SLOPE ? SLOPE_SORT_NS : COMBINED_SORT_NS;
    return {sort - TABLE_NS, TABLE_NS};
}

}  // namespace

RankTable::RankTable(int32_t count, int32_t days, Costs costs)
    : count_(count), days_(days), costs_(costs), ranked_(static_cast<size_t>(days), 0) {
    const size_t cells = static_cast<size_t>(count) * static_cast<size_t>(days);
    ranks_.take(cells * sizeof(uint16_t));
    order_.take(cells * sizeof(uint16_t));
}

void RankTable::Ensure(int32_t day, std::vector<int32_t>& value_ranks, std::vector<RankPair>& pairs,
                       const RankDay& rank) {
    if (ranked_[static_cast<size_t>(day)]) return;
    rank(value_ranks, pairs);
    uint16_t* r = ranks() + row(day);
    uint16_t* o = members() + row(day);
    for (int32_t m = 0; m < count_; ++m) {
        r[m] = static_cast<uint16_t>(value_ranks[static_cast<size_t>(m)]);
        o[m] = static_cast<uint16_t>(pairs[static_cast<size_t>(m)].member);
    }
    ranked_[static_cast<size_t>(day)] = 1;
}

cache::Weight RankTable::weight() const {
    cache::Weight w = weight_of(count_, days_, costs_);
    w.bytes = ranks_.capacity() + order_.capacity() + ranked_.capacity();
    w.fresh = ranks_.fresh_cost() + order_.fresh_cost() + cache::fresh_heap_cost(ranked_.capacity());
    return w;
}

cache::Weight RankTable::weight_of(int32_t count, int32_t days, Costs costs) {
    const size_t cells = static_cast<size_t>(count) * static_cast<size_t>(days);
    const size_t array = cells * sizeof(uint16_t);
    const size_t block = plat::block_capacity(array);
    const double member_days = static_cast<double>(cells);
    cache::Weight w;
    w.bytes = 2 * block + static_cast<size_t>(days);
    w.fresh = 2 * cache::fresh_cost(array, block) + cache::fresh_heap_cost(static_cast<size_t>(days));
    w.read = costs.read * member_days;
    w.making = costs.filling * member_days;
    return w;
}

FamilyLoad::FamilyLoad() = default;
FamilyLoad::~FamilyLoad() = default;

FamilyLoad::Outcome FamilyLoad::Load(const BlockSettings& s, const FamilyRequest& request) {
    const bool reuse = cache::active();
    const IndicatorInputs inputs(s);
    cache::Key fkey("family");
    cache::SettingSet indicator_settings;
    if (reuse) {
        // A saved family's values do not depend on any indicator input.
        cache::add_inputs(fkey, FamilyInputs(s, request));
        indicator_key_ = cache::Key("indicators");
        indicator_key_.add(fkey.text());
        if (!request.saved) {
            cache::add_inputs(indicator_key_, inputs);
            indicator_settings = cache::input_fields<IndicatorInputs>();
        }

        if (auto found = cache::find_as<FamilyIndicators>(indicator_key_)) {
            cache::find(fkey);  // the family stays as fresh as its indicators
            loaded_ = found->loaded;
            indicators_ = std::move(found);
            return LOADED;
        }
        if (auto found = cache::find_as<LoadedFamily>(fkey)) {
            auto indicators = std::make_shared<FamilyIndicators>();
            indicators->loaded = found;
            // A saved family's values are its indicators, whatever the settings.
            family_vectors_over(found->prices, indicators->vectors, inputs,
                                request.saved ? found->family.source : nullptr);
            cache::keep_derived(indicator_key_, indicators, fkey, indicator_settings);
            loaded_ = std::move(found);
            indicators_ = std::move(indicators);
            return LOADED;
        }
    }

    cache::Recording recording;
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
    indicators_ = std::make_shared<FamilyIndicators>();
    indicators_->loaded = loaded_;
    load_family_vectors(family, indicators_->vectors, inputs, loaded_->states);
    move_price_rows(indicators_->vectors, loaded_->prices);
    if (reuse && cache::keep(fkey, loaded_, recording, cache::input_fields<FamilyInputs>()))
        cache::keep_derived(indicator_key_, indicators_, fkey, indicator_settings);
    return LOADED;
}

const FundFamily& FamilyLoad::family() const { return loaded_->family; }

const std::vector<MemberState>& FamilyLoad::states() const { return loaded_->states; }

const FamilyVectors& FamilyLoad::vectors() const { return indicators_->vectors; }

int32_t FamilyLoad::mmarket_index() const { return loaded_->mmarket_index; }

RankTable* FamilyLoad::rank_table(const BlockSettings& s, RankingKind kind) {
    if (!cache::active() || !indicators_ || count() > RankTable::MAX_COUNT) return nullptr;
    cache::Key key("ranks");
    key.add(indicator_key_.text());
    const cache::SettingSet settings = add_ranking(key, s, kind);
    std::shared_ptr<RankTable> table = cache::find_as<RankTable>(key);
    if (!table) {
        const RankTable::Costs costs = table_costs(s, kind);
        if (!cache::worth_making(RankTable::weight_of(count(), vectors().days, costs), indicator_key_, settings))
            return nullptr;
        try {
            table = std::make_shared<RankTable>(count(), vectors().days, costs);
        } catch (const std::bad_alloc&) {
            return nullptr;  // the runs rank for themselves
        }
        if (!plat::memory_room(ROOM_AFTER_TABLE)) return nullptr;
        if (!cache::keep_derived(key, table, indicator_key_, settings)) return nullptr;
    }
    table_ = std::move(table);
    return table_.get();
}
