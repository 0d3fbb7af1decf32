// Built-ins that reduce a family to one value (FamAD, FamAvg, FamSum, First,
// Last, Max, Min of a Scalar Family) and FamPos, the members' positions.
#include <algorithm>
#include <cstring>

#include "builtins/builtin_handlers.h"
#include "builtins/family_builtins.h"
#include "db/fund_database.h"

namespace {

// Unlike the shared helper, a negative day count is read as 0, so every day loop below then runs
// no times.
int32_t working_days() { return fund_db.ndays > 0 ? fund_db.ndays : 0; }

// Days outside the array are ignored, the writing twin of day_value.
void set_day(EXPR& vector, int32_t d, float x) {
    if (d >= 0 && static_cast<size_t>(d) < vector.values.size()) vector.values[static_cast<size_t>(d)] = x;
}

}  // namespace

// Keeps the family id; each member becomes a Scalar of its 1-based position with the member's name
// and description, so the third member gives 3.
ExprPtr builtin_fam_pos(const EXPR& family) {
    ExprPtr result = new_family(SCALAR_FAMILY, family.family_id);
    result->members.reserve(family.members.size());
    for (size_t i = 0; i < family.members.size(); ++i) {
        ExprPtr position = new_scalar_expr(static_cast<float>(i + 1));
        std::memcpy(position->name, family.members[i]->name, sizeof position->name);
        std::memcpy(position->description, family.members[i]->description, sizeof position->description);
        result->members.push_back(std::move(position));
    }
    return result;
}

// Each day d from 1 holds that day's balance alone, not a running total: members rising from d - 1
// count +1, falling -1, unchanged 0, so five up, two down and one flat give 3. Day 0 is 0.
ExprPtr builtin_fam_ad(const EXPR& family) {
    const int32_t n = working_days();
    ExprPtr result = new_expr(VECTOR);
    result->first_day = 0;
    set_day(*result, 0, 0.0f);
    for (int32_t d = 1; d < n; ++d) {
        int32_t balance = 0;
        for (const ExprPtr& member : family.members) {
            // A member counts only when first_day < d, so both d - 1 and d are data days.
            if (member->first_day >= d) continue;
            const float today = day_value(*member, d), yesterday = day_value(*member, d - 1);
            if (today > yesterday)
                ++balance;
            else if (today < yesterday)
                --balance;
        }
        set_day(*result, d, static_cast<float>(balance));
    }
    return result;
}

ExprPtr builtin_fam_avg_scalars(const EXPR& family) {
    float sum = 0.0f;
    int32_t count = 0;
    for (const ExprPtr& member : family.members)
        if (member->value != MISSING_VALUE) {
            sum += member->value;
            ++count;
        }
    return new_scalar_expr(count > 0 ? sum / static_cast<float>(count) : MISSING_VALUE);
}

// An equal-weight index of the members: 100 on the first day any member has
// data, then moved each day by the mean daily return of the members that
// have data on both days and a non-zero value on each.
ExprPtr builtin_fam_avg_vectors(const EXPR& family) {
    const int32_t n = working_days();
    ExprPtr result = new_expr(VECTOR);
    // The index starts on the earliest member's first day; an empty family or one with no data
    // returns a vector whose first_day stays ndays.
    int32_t start = n;
    for (const ExprPtr& member : family.members) start = std::min(start, member->first_day);
    start = std::max(start, 0);
    if (start >= n) return result;

    result->first_day = start;
    set_day(*result, start, 100.0f);
    float level = 100.0f;
    for (int32_t d = start + 1; d < n; ++d) {
        float sum = 0.0f;
        int32_t count = 0;
        for (const ExprPtr& member : family.members) {
            if (member->first_day >= d) continue;
            const float today = day_value(*member, d), yesterday = day_value(*member, d - 1);
            // A zero on either day is skipped, which keeps yesterday out of the divisor when it is
            // 0.
            if (today == 0.0f || yesterday == 0.0f) continue;
            sum += (today - yesterday) / yesterday;
            ++count;
        }
        // No member contributed, so the level is carried over unchanged.
        if (count == 0) {
            set_day(*result, d, day_value(*result, d - 1));
            continue;
        }
        const float mean = sum / static_cast<float>(count);
        // Compounded in double: a mean return of 0.02 on a level of 100 gives 102.
        level = static_cast<float>((static_cast<double>(mean) + 1.0) * static_cast<double>(level));
        set_day(*result, d, level);
    }
    return result;
}

// Missing members add nothing; an empty family gives 0, not MISSING_VALUE.
ExprPtr builtin_fam_sum_scalars(const EXPR& family) {
    float sum = 0.0f;
    for (const ExprPtr& member : family.members)
        if (member->value != MISSING_VALUE) sum += member->value;
    return new_scalar_expr(sum);
}

ExprPtr builtin_fam_sum_vectors(const EXPR& family) {
    const int32_t n = working_days();
    ExprPtr result = new_expr(VECTOR);
    // first_day becomes the earliest member first day, held within 0 ... ndays - 1; each day sums
    // only the members whose data has begun by then.
    int32_t start = n - 1;
    for (const ExprPtr& member : family.members) start = std::min(start, member->first_day);
    result->first_day = std::max(start, 0);
    for (int32_t d = 0; d < n; ++d) {
        float sum = 0.0f;
        for (const ExprPtr& member : family.members)
            if (member->first_day <= d) sum += day_value(*member, d);
        set_day(*result, d, sum);
    }
    return result;
}

// Chosen by position; an empty family gives MISSING_VALUE, and a missing first member passes its
// value through.
ExprPtr builtin_first_scalars(const EXPR& family) {
    return new_scalar_expr(family.members.empty() ? MISSING_VALUE : family.members.front()->value);
}

ExprPtr builtin_last_scalars(const EXPR& family) {
    return new_scalar_expr(family.members.empty() ? MISSING_VALUE : family.members.back()->value);
}

// Starts just above the missing value, so a missing member never wins.
ExprPtr builtin_max_scalars(const EXPR& family) {
    // An empty family returns FILL_VALUE itself.
    float best = FILL_VALUE;
    for (const ExprPtr& member : family.members)
        if (member->value > best) best = member->value;
    return new_scalar_expr(best);
}

// Member values compare as plain numbers: a missing member, the lowest
// number, wins.
ExprPtr builtin_min_scalars(const EXPR& family) {
    // An empty family returns 9.9e37.
    float best = 9.9e37f;
    for (const ExprPtr& member : family.members)
        if (member->value < best) best = member->value;
    return new_scalar_expr(best);
}
