#include "family/family_load.h"

#include <cmath>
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
// day by day.
constexpr double LOAD_NS = 0.7;
constexpr double INDICATORS_NS = 1.7;

// What a day of a ranking costs, in nanoseconds: a part for the day and a
// part for each member (BM_RankWorkUnits, on families of 20 and 200).
struct DayCost {
    double day = 0.0, member = 0.0;
    constexpr double of(int32_t count) const { return day + member * static_cast<double>(count); }
};
// Ranking a day in full: by value, by a DeltaValue or DeltaValueEMA slope, by
// a DeltaPosition slope, and by value and slope combined.
constexpr DayCost VALUE_SORT{385.0, 9.0};
constexpr DayCost SLOPE_SORT{780.0, 19.0};
constexpr DayCost DELTA_POSITION_SORT{1240.0, 30.0};
constexpr DayCost COMBINED_SORT{1190.0, 25.0};
// Writing a day into a table, or reading a sorted one back.
constexpr DayCost TABLE_DAY{0.0, 0.5};
// The units of the order read on demand (RankWork): a question, a day
// prepared, a pass over its codes, sorting them (a part a member and log2 of
// the members) and selecting one position of them.
constexpr double QUERY_NS = 1.5;
constexpr DayCost PREPARED{6.0, 0.15};
constexpr DayCost PASS{3.3, 0.09};
constexpr double SORT_LOG_NS = 1.7;
constexpr DayCost SELECTION{95.0, 3.0};

double member_days(const FamilyVectors& v) { return static_cast<double>(v.count) * static_cast<double>(v.days); }

// What the work counted of an order read on demand costs, for a family of
// count members.
double work_cost(const RankWork& w, int32_t count) {
    const double log_count = count > 1 ? std::log2(static_cast<double>(count)) : 1.0;
    return QUERY_NS * static_cast<double>(w.queries) + PREPARED.of(count) * static_cast<double>(w.days) +
           PASS.of(count) * static_cast<double>(w.passes) +
           SORT_LOG_NS * log_count * static_cast<double>(count) * static_cast<double>(w.sorted) +
           SELECTION.of(count) * static_cast<double>(w.selected);
}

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
// made, as a run without the sweep's reuse would not make it.  The room is
// looked for before the table is made, so that making it never has what the
// cache keeps given back for it.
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

// What ranking a day of the kind in full costs a family of count members.
double sort_cost(RankingKind kind, const BlockSettings& s, int32_t count) {
    const bool delta_position = s.SlopeRankType == SLOPE_DELTA_POSITION;
    switch (kind) {
        case RankingKind::BY_SLOPE:
            return (delta_position ? DELTA_POSITION_SORT : SLOPE_SORT).of(count);
        case RankingKind::COMBINED:
            // A DeltaPosition part sorts once more, as the slope ranking does.
            return COMBINED_SORT.of(count) + (delta_position ? DELTA_POSITION_SORT.of(count) - SLOPE_SORT.of(count) : 0.0);
        default:
            return VALUE_SORT.of(count);
    }
}

}  // namespace

RankTable::RankTable(int32_t count, int32_t days, Costs costs)
    : count_(count), days_(days), costs_(costs), ranked_(static_cast<size_t>(days), 0) {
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

bool RankTable::give_back_held() {
    if (filling_ || days_ == 0) return false;
    days_ = 0;
    ranks_.release();
    order_.release();
    std::vector<uint8_t>().swap(ranked_);
    return true;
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
    cache::Weight w;
    w.bytes = 2 * block + static_cast<size_t>(days);
    w.fresh = 2 * cache::fresh_cost(array, block) + cache::fresh_heap_cost(static_cast<size_t>(days));
    w.read = costs.read;
    w.making = costs.filling;
    w.cache_only = true;
    return w;
}

FamilyLoad::FamilyLoad() = default;
FamilyLoad::~FamilyLoad() = default;

FamilyLoad::Outcome FamilyLoad::Load(const BlockSettings& s, const FamilyRequest& request) {
    const bool reuse = cache::active();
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

        if (auto found = cache::find_as<FamilyIndicators>(indicator_key_)) {
            loaded_ = found->loaded;
            indicators_ = std::move(found);
            return LOADED;
        }
        if (auto found = cache::find_as<LoadedFamily>(family_key_)) {
            auto indicators = std::make_shared<FamilyIndicators>();
            indicators->loaded = found;
            // A saved family's values are its indicators, whatever the settings.
            family_vectors_over(found->prices, indicators->vectors, inputs,
                                request.saved ? found->family.source : nullptr);
            cache::keep_derived(indicator_key_, indicators, family_key_, indicator_settings);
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
    if (reuse && cache::keep(family_key_, loaded_, recording, cache::input_fields<FamilyInputs>()))
        cache::keep_derived(indicator_key_, indicators_, family_key_, indicator_settings);
    return LOADED;
}

const FundFamily& FamilyLoad::family() const { return loaded_->family; }

const std::vector<MemberState>& FamilyLoad::states() const { return loaded_->states; }

const FamilyVectors& FamilyLoad::vectors() const { return indicators_->vectors; }

int32_t FamilyLoad::mmarket_index() const { return loaded_->mmarket_index; }

cache::Key FamilyLoad::work_key(const BlockSettings& s, RankingKind kind) const {
    cache::Key key("ranking work");
    key.add(family_key_.text());
    key.add(static_cast<int64_t>(s.kind));
    key.add(static_cast<int64_t>(kind));
    return key;
}

void FamilyLoad::note_ranking_work(const BlockSettings& s, RankingKind kind, const RankWork& work) {
    if (!cache::active() || !indicators_ || work.days <= 0) return;
    cache::note_work(work_key(s, kind), work_cost(work, count()), static_cast<double>(work.days));
}

RankTable* FamilyLoad::rank_table(const BlockSettings& s, RankingKind kind, RankReading reading, int32_t first,
                                  int32_t last) {
    if (!cache::active() || !indicators_ || count() > RankTable::MAX_COUNT || last < first) return nullptr;
    cache::Key key("ranks");
    key.add(indicator_key_.text());
    const cache::SettingSet settings = add_ranking(key, s, kind);
    std::shared_ptr<RankTable> table = cache::find_as<RankTable>(key);
    if (!table) {
        // What the run's ranking of a day costs without a table: the sorts
        // of its kind, or what the order read on demand cost the runs before;
        // before any run has read so, the least such a reading does, preparing
        // each day.
        const double sort = sort_cost(kind, s, count());
        double own = sort;
        if (reading == RankReading::ON_DEMAND) {
            own = cache::work_rate(work_key(s, kind));
            if (own < 0.0) own = PREPARED.of(count());
        }
        // A table read back: the value ranks and order of the day as they
        // stand; a ranking that is not by value puts the order into ranks.
        const double read = kind == RankingKind::BY_VALUE ? 0.0 : TABLE_DAY.of(count());
        const double days = static_cast<double>(last - first + 1);
        const RankTable::Costs costs{(own - read) * days, (sort + TABLE_DAY.of(count()) - own) * days};
        if (!(costs.read > 0.0)) return nullptr;
        const cache::Weight weight = RankTable::weight_of(count(), vectors().days, costs);
        if (!cache::worth_making(key, weight, indicator_key_, settings)) return nullptr;
        if (!plat::memory_room(weight.bytes + ROOM_AFTER_TABLE)) return nullptr;
        try {
            table = std::make_shared<RankTable>(count(), vectors().days, costs);
        } catch (const std::bad_alloc&) {
            return nullptr;  // the runs rank for themselves
        }
        if (!cache::keep_derived(key, table, indicator_key_, settings)) return nullptr;
    }
    table_ = std::move(table);
    return table_.get();
}
