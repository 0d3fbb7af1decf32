#include "sweep/sweep_plan.h"

#include <algorithm>

namespace {

// Counts of combinations beyond this are all "very many".
constexpr int64_t MANY = int64_t{1} << 40;

int64_t saturated_product(int64_t a, int64_t b) { return a != 0 && b > MANY / a ? MANY : std::min(MANY, a * b); }

// A level's value number at a place (0 where the place has no such level).
int64_t at_of(const cache::Ahead::Place& p, size_t k) { return static_cast<int>(k) < p.count ? p.at[k] : 0; }

}  // namespace

void SweepPlan::set_level(size_t level, int field, int64_t count) {
    if (level >= static_cast<size_t>(MAX_LEVELS)) return;
    if (levels_.size() <= level) levels_.resize(level + 1);
    levels_[level] = Level{field, count, 0};
}

void SweepPlan::set_at(size_t level, int64_t at) {
    if (level < levels_.size()) levels_[level].at = at;
}

cache::Ahead::Place SweepPlan::place() const {
    Place p;
    p.count = static_cast<int>(levels_.size());
    for (size_t k = 0; k < levels_.size(); ++k) p.at[k] = levels_[k].at;
    return p;
}

int64_t SweepPlan::next_use(const Place& from, const Place& at, cache::SettingSet settings) const {
    // The first combination from `from` on whose levels that write one of
    // the settings stand where they stood at `at`: from's numbers kept as far
    // as they can be, the first level that must move moved as little as it
    // can, every level inside it at its first value (or where `at` has it).
    const size_t n = levels_.size();
    auto held = [&](size_t k) { return static_cast<int>(k) < at.count && settings.has(levels_[k].field); };
    int64_t x[MAX_LEVELS] = {};
    for (size_t k = 0; k < n; ++k) x[k] = at_of(from, k);
    size_t moved = n;  // the level that moves forward, n when none does
    for (size_t k = 0; k < n; ++k) {
        if (!held(k) || at.at[k] == x[k]) continue;
        if (at.at[k] > x[k]) {
            moved = k;
            x[k] = at.at[k];
            break;
        }
        // Back to an earlier value: a level outside that writes none of the
        // settings must move on.
        size_t j = k;
        while (j-- > 0 && (held(j) || at_of(from, j) + 1 >= levels_[j].count)) {
        }
        if (j >= k) return -1;  // none can: no later combination finds them
        moved = j;
        x[j] = at_of(from, j) + 1;
        break;
    }
    if (moved == n) return 0;
    for (size_t k = moved + 1; k < n; ++k) x[k] = held(k) ? at.at[k] : 0;
    // How many combinations lie between: each level's move times the
    // combinations of the levels inside it.
    int64_t inner = 1;
    for (size_t k = moved + 1; k < n; ++k) inner = saturated_product(inner, std::max<int64_t>(1, levels_[k].count));
    if (inner >= MANY) return MANY;
    __int128 steps = 0, stride = 1;
    for (size_t k = n; k-- > moved;) {
        steps += static_cast<__int128>(x[k] - at_of(from, k)) * stride;
        stride *= std::max<int64_t>(1, levels_[k].count);
    }
    return steps >= MANY ? MANY : static_cast<int64_t>(steps);
}

int64_t SweepPlan::uses_from(const Place& from, const Place& at, cache::SettingSet settings) const {
    return uses_over(levels_.size(), from, at, settings);
}

int64_t SweepPlan::uses_over(size_t n, const Place& from, const Place& at, cache::SettingSet settings) const {
    // Level by level from the outermost, while the combinations counted keep
    // from's numbers: each later value a level may take (any of a level that
    // writes none of the settings, only its number at `at` for one that
    // does) gives as many combinations as its inner levels that write none
    // of the settings have together; `from` itself counts when it finds
    // them all as at `at`.
    auto held = [&](size_t k) { return static_cast<int>(k) < at.count && settings.has(levels_[k].field); };
    int64_t inner[MAX_LEVELS + 1] = {};
    inner[n] = 1;
    for (size_t k = n; k-- > 0;)
        inner[k] = held(k) ? inner[k + 1] : saturated_product(inner[k + 1], std::max<int64_t>(1, levels_[k].count));
    int64_t uses = 0;
    for (size_t k = 0; k < n; ++k) {
        const int64_t f = at_of(from, k);
        if (!held(k)) {
            const int64_t values_left = std::max<int64_t>(0, levels_[k].count - 1 - f);
            uses = std::min(MANY, uses + saturated_product(values_left, inner[k + 1]));
            continue;
        }
        if (at.at[k] > f) return std::min(MANY, uses + inner[k + 1]);
        if (at.at[k] < f) return uses;
    }
    return std::min(MANY, uses + 1);
}

cache::Ahead::Reads SweepPlan::reads(const Place& at, cache::SettingSet settings) const {
    const Place from = place();
    Reads r;
    r.next = next_use(from, at, settings);
    if (r.next < 0) return r;
    r.combinations = uses_from(from, at, settings);
    // A stretch is one value of every level out to the innermost that
    // writes one of the settings: the levels inside it run through all
    // their values in a row.
    size_t outer = 0;  // the levels out to that one
    for (size_t k = 0; k < levels_.size(); ++k)
        if (static_cast<int>(k) < at.count && settings.has(levels_[k].field)) outer = k + 1;
    r.stretches = uses_over(outer, from, at, settings);
    // The levels inside it make a whole stretch; the next read starts one
    // at its first combination, unless the one running reads (it is then
    // as far into its stretch as the inner levels stand).
    int64_t whole = 1;
    for (size_t k = outer; k < levels_.size(); ++k) whole = saturated_product(whole, std::max<int64_t>(1, levels_[k].count));
    r.first = whole;
    if (r.next == 0 && whole < MANY) {
        int64_t into = 0, stride = 1;
        for (size_t k = levels_.size(); k-- > outer;) {
            into += at_of(from, k) * stride;
            stride *= std::max<int64_t>(1, levels_[k].count);
        }
        r.first = std::max<int64_t>(1, whole - into);
    }
    r.first = std::min(r.first, r.combinations);
    return r;
}
