#include "sweep/sweep_plan.h"

#include <algorithm>

namespace {

// Counts of combinations beyond this are all "very many".
constexpr int64_t MANY = int64_t{1} << 40;

int64_t saturated_product(int64_t a, int64_t b) { return a != 0 && b > MANY / a ? MANY : std::min(MANY, a * b); }

}  // namespace

void SweepPlan::set_level(size_t level, const void* setting, int64_t count) {
    if (level >= static_cast<size_t>(MAX_LEVELS)) return;
    if (levels_.size() <= level) levels_.resize(level + 1);
    levels_[level] = Level{setting, count, 0};
}

void SweepPlan::set_at(size_t level, int64_t at) {
    if (level < levels_.size()) levels_[level].at = at;
}

bool SweepPlan::writes_one_of(size_t level, const sweep_reuse::Settings& settings) const {
    return std::find(settings.begin(), settings.end(), levels_[level].setting) != settings.end();
}

sweep_reuse::Ahead::Place SweepPlan::place() const {
    Place p;
    p.count = static_cast<int>(levels_.size());
    for (size_t k = 0; k < levels_.size(); ++k) p.at[k] = levels_[k].at;
    return p;
}

int64_t SweepPlan::next_use(const Place& at, const sweep_reuse::Settings& settings) const {
    // The first combination from the current one on whose levels that write
    // one of the settings stand where they stood at `at`: the current one's
    // numbers kept as far as they can be, the first level that must move
    // moved as little as it can, every level inside it at its first value
    // (or where `at` has it).
    const size_t n = levels_.size();
    auto held = [&](size_t k) { return static_cast<int>(k) < at.count && writes_one_of(k, settings); };
    int64_t x[MAX_LEVELS] = {};
    for (size_t k = 0; k < n; ++k) x[k] = levels_[k].at;
    size_t moved = n;  // the level that moves forward, n when none does
    for (size_t k = 0; k < n; ++k) {
        if (!held(k) || at.at[k] == levels_[k].at) continue;
        if (at.at[k] > levels_[k].at) {
            moved = k;
            x[k] = at.at[k];
            break;
        }
        // Back to an earlier value: a level outside that writes none of the
        // settings must move on.
        size_t j = k;
        while (j-- > 0 && (held(j) || levels_[j].at + 1 >= levels_[j].count)) {
        }
        if (j >= k) return -1;  // none can: no later combination finds them
        moved = j;
        x[j] = levels_[j].at + 1;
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
        steps += static_cast<__int128>(x[k] - levels_[k].at) * stride;
        stride *= std::max<int64_t>(1, levels_[k].count);
    }
    return steps >= MANY ? MANY : static_cast<int64_t>(steps);
}

int64_t SweepPlan::uses_from(const Place& at, const sweep_reuse::Settings& settings) const {
    // Level by level from the outermost, while the combinations counted keep
    // the current one's numbers: each later value a level may take (any of a
    // level that writes none of the settings, only its number at `at` for
    // one that does) gives as many combinations as its inner levels that
    // write none of the settings have together; the current combination
    // itself counts when it finds them all as at `at`.
    const size_t n = levels_.size();
    auto held = [&](size_t k) { return static_cast<int>(k) < at.count && writes_one_of(k, settings); };
    int64_t inner[MAX_LEVELS + 1] = {};
    inner[n] = 1;
    for (size_t k = n; k-- > 0;)
        inner[k] = held(k) ? inner[k + 1] : saturated_product(inner[k + 1], std::max<int64_t>(1, levels_[k].count));
    int64_t uses = 0;
    for (size_t k = 0; k < n; ++k) {
        const Level& l = levels_[k];
        if (!held(k)) {
            uses = std::min(MANY, uses + saturated_product(std::max<int64_t>(0, l.count - 1 - l.at), inner[k + 1]));
            continue;
        }
        if (at.at[k] > l.at) return std::min(MANY, uses + inner[k + 1]);
        if (at.at[k] < l.at) return uses;
    }
    return std::min(MANY, uses + 1);
}

bool SweepPlan::read_next(const sweep_reuse::Settings& settings) const {
    // The next combination moves the innermost level that has a value left
    // and starts every level inside it again: it finds the settings as they
    // are when none of those levels writes one of them.
    for (size_t k = levels_.size(); k-- > 0;) {
        const Level& l = levels_[k];
        if (writes_one_of(k, settings)) return false;
        if (l.at + 1 < l.count) return true;
    }
    return false;  // the last combination
}
