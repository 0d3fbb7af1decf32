#include "family/family_load.h"

#include <limits>
#include <new>

#include "blocks/reuse_inputs.h"
#include "blocks/sweep_reuse.h"
#include "db/fund_database.h"
#include "platform/run_memory.h"
#include "platform/text_case.h"

// A family read and loaded: its members (with the money-market fund when one
// was asked for), their fund indexes and first dates, and their price rows,
// which serve the indicators of every settings.
struct LoadedFamily : sweep_reuse::Entry {
    FundFamily family;
    int32_t mmarket_index = FUND_NOT_FOUND;
    std::vector<MemberState> states;
    FamilyVectors prices;  // the price rows alone

    size_t held_bytes() const override {
        return prices.held_bytes() + states.capacity() * sizeof(MemberState) +
               family.members.capacity() * sizeof(int32_t);
    }
};

// The vectors of one set of indicator inputs over a loaded family.
struct FamilyIndicators : sweep_reuse::Entry {
    std::shared_ptr<LoadedFamily> loaded;  // whose price rows the vectors read
    FamilyVectors vectors;

    size_t held_bytes() const override { return vectors.held_bytes(); }
    // Vectors that fit in the processor's caches are computed again faster
    // than kept ones are read back, and keeping them makes the runs in
    // between take fresh memory, which costs more than computing them: they
    // are never kept for a later read.  Larger ones are written out to
    // memory and read back anyway; kept, they save computing them again, and
    // two later reads repay the fresh memory they make the runs in between
    // take.
    int64_t reads_to_repay() const override {
        return held_bytes() <= CACHED_BYTES ? std::numeric_limits<int64_t>::max() : 2;
    }
    static constexpr size_t CACHED_BYTES = size_t{4} << 20;
};

namespace {

// What a family and its prices are read from besides its files: the family
// named, the money-market fund made a member, the working history (option
// -d) and how funds priced 100 throughout are adjusted.
struct FamilyInputs {
    std::string family;
    std::string mmarket;  // upper-cased, as its lookup upper-cases it
    int32_t saved = 0;    // a family kept by Save
    int32_t add_mmarket = 0;
    int32_t days = 0;
    int32_t pell_compatibility = 0;

    FamilyInputs() = default;
    FamilyInputs(const BlockSettings& s, const FamilyRequest& r) {
        sweep_reuse::read_inputs(*this, s, r);
        upper_case(mmarket);
    }

    template <class In, class Visit>
    static constexpr void each(In& in, const BlockSettings& s, const FamilyRequest& r, Visit&& visit) {
        visit(in.family, s.Family);
        visit(in.mmarket, r.mmarket);
        visit(in.saved, r.saved);
        visit(in.add_mmarket, r.add_mmarket);
        visit(in.days, fund_db.ndays);
        visit(in.pell_compatibility, fund_db.pell_compatibility);
    }
};
static_assert(sweep_reuse::listed_bytes<FamilyInputs>(BlockSettings{}, FamilyRequest{}) == sizeof(FamilyInputs),
              "every field of FamilyInputs is listed in each()");

// The combinations ahead that must rank alike before a table is made: each
// later one reads it in place of ranking the family, the first ranks every
// day in full.
constexpr int64_t VALUE_TABLE_USES = 32;
constexpr int64_t SORTED_TABLE_USES = 3;

// What a run still allocates once its table is made (its own rank arrays and
// report lines) must find room besides the table: otherwise the table is not
// made, as a run without the sweep's reuse would not make it.
constexpr size_t ROOM_AFTER_TABLE = size_t{8} << 20;

// The inputs of a ranking of the kind on top of the indicators': its key and
// its settings.
void add_ranking(sweep_reuse::Key& key, sweep_reuse::Settings& settings, const BlockSettings& s, RankingKind kind) {
    key.add(static_cast<int64_t>(kind));
    auto join = [&](const sweep_reuse::Settings& more) { settings.insert(settings.end(), more.begin(), more.end()); };
    if (kind == RankingKind::BY_SLOPE) {
        sweep_reuse::add_inputs(key, SlopeRankInputs(s), s);
        join(sweep_reuse::input_settings<SlopeRankInputs>(s));
    } else if (kind == RankingKind::COMBINED) {
        sweep_reuse::add_inputs(key, CombinedRankInputs(s), s);
        join(sweep_reuse::input_settings<CombinedRankInputs>(s));
    }
}

}  // namespace

RankTable::RankTable(int32_t count, int32_t days) : count_(count), days_(days), ranked_(static_cast<size_t>(days), 0) {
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

size_t RankTable::held_bytes() const { return ranks_.capacity() + order_.capacity() + ranked_.capacity(); }

FamilyLoad::FamilyLoad() = default;
FamilyLoad::~FamilyLoad() = default;

FamilyLoad::Outcome FamilyLoad::Load(const BlockSettings& s, const FamilyRequest& request) {
    const bool reuse = sweep_reuse::active();
    const IndicatorInputs inputs(s);
    sweep_reuse::Key fkey("family");
    sweep_reuse::Settings family_settings;
    if (reuse) {
        // A saved family's values do not depend on any indicator input.
        sweep_reuse::add_inputs(fkey, FamilyInputs(s, request), s, request);
        family_settings = sweep_reuse::input_settings<FamilyInputs>(s, request);
        indicator_key_ = sweep_reuse::Key("indicators");
        indicator_key_.add(fkey.text());
        if (!request.saved) {
            sweep_reuse::add_inputs(indicator_key_, inputs, s);
            indicator_settings_ = sweep_reuse::input_settings<IndicatorInputs>(s);
        }

        if (auto found = sweep_reuse::find_as<FamilyIndicators>(indicator_key_)) {
            sweep_reuse::find(fkey);  // the family stays as fresh as its indicators
            loaded_ = found->loaded;
            indicators_ = std::move(found);
            return LOADED;
        }
        if (auto found = sweep_reuse::find_as<LoadedFamily>(fkey)) {
            auto indicators = std::make_shared<FamilyIndicators>();
            indicators->loaded = found;
            // A saved family's values are its indicators, whatever the settings.
            family_vectors_over(found->prices, indicators->vectors, inputs,
                                request.saved ? found->family.source : nullptr);
            sweep_reuse::keep_derived(indicator_key_, indicators, fkey, indicator_settings_);
            loaded_ = std::move(found);
            indicators_ = std::move(indicators);
            return LOADED;
        }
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
    indicators_ = std::make_shared<FamilyIndicators>();
    indicators_->loaded = loaded_;
    load_family_vectors(family, indicators_->vectors, inputs, loaded_->states);
    move_price_rows(indicators_->vectors, loaded_->prices);
    if (reuse && sweep_reuse::keep(fkey, loaded_, recording, family_settings))
        sweep_reuse::keep_derived(indicator_key_, indicators_, fkey, indicator_settings_);
    return LOADED;
}

const FundFamily& FamilyLoad::family() const { return loaded_->family; }

const std::vector<MemberState>& FamilyLoad::states() const { return loaded_->states; }

const FamilyVectors& FamilyLoad::vectors() const { return indicators_->vectors; }

int32_t FamilyLoad::mmarket_index() const { return loaded_->mmarket_index; }

RankTable* FamilyLoad::rank_table(const BlockSettings& s, RankingKind kind) {
    if (!sweep_reuse::active() || !indicators_ || count() > RankTable::MAX_COUNT) return nullptr;
    sweep_reuse::Key key("ranks");
    key.add(indicator_key_.text());
    sweep_reuse::Settings own;
    add_ranking(key, own, s, kind);
    std::shared_ptr<RankTable> table = sweep_reuse::find_as<RankTable>(key);
    if (!table) {
        sweep_reuse::Settings all = indicator_settings_;
        all.insert(all.end(), own.begin(), own.end());
        const int64_t uses = sweep_reuse::uses_ahead(all);
        if (uses < (kind == RankingKind::BY_VALUE ? VALUE_TABLE_USES : SORTED_TABLE_USES)) return nullptr;
        // A table that the store would not keep past the bound is made only
        // when the next combination reads it.
        const size_t bytes = 2 * sizeof(uint16_t) * static_cast<size_t>(count()) * static_cast<size_t>(vectors().days);
        if (bytes > sweep_reuse::STORE_BOUND && !sweep_reuse::read_next(all)) return nullptr;
        try {
            table = std::make_shared<RankTable>(count(), vectors().days);
        } catch (const std::bad_alloc&) {
            return nullptr;  // the runs rank for themselves
        }
        if (!plat::memory_room(ROOM_AFTER_TABLE)) return nullptr;
        if (!sweep_reuse::keep_derived(key, table, indicator_key_, own)) return nullptr;
    }
    table_ = std::move(table);
    return table_.get();
}
