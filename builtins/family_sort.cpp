// Sort of a family, descending by each kind's key, and Save, which keeps a
// copy of a Vector Family for the family-trade blocks of later blocks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "builtins/builtin_handlers.h"
#include "builtins/family_builtins.h"
#include "db/fund_database.h"
#include "db/fund_family.h"
#include "values/signals.h"

namespace {

// Members go first by group, then by key, greater keys first.  Every key is
// a plain number (NaN takes a group of its own), so the order is a strict
// weak order and the sort stays within its range.
struct SortKey {
    int32_t group;
    float key;
};

constexpr int32_t GROUP_FIRST = 0;
constexpr int32_t GROUP_NAN = 1;
constexpr int32_t GROUP_LAST = 2;

// Scalars by value, vectors by their last day's value: numbers first, then
// NaN, then missing values (Scalar) or members without data (Vector).
SortKey value_key(const EXPR& member) {
    if (member.type == VECTOR) {
        if (!has_data(member)) return {GROUP_LAST, 0.0f};
        const float last = last_day_value(member);
        return std::isnan(last) ? SortKey{GROUP_NAN, 0.0f} : SortKey{GROUP_FIRST, last};
    }
    if (member.value == MISSING_VALUE) return {GROUP_LAST, 0.0f};
    return std::isnan(member.value) ? SortKey{GROUP_NAN, 0.0f} : SortKey{GROUP_FIRST, member.value};
}

// Signals whose last state is Buy first, then the others; within each the
// most recent last change first.
SortKey signal_key(const EXPR& member) {
    int32_t change_day = 0;
    const int32_t state = last_signal_state(member, &change_day);
    return {state == SIGNAL_STATE_BUY ? GROUP_FIRST : GROUP_LAST, static_cast<float>(change_day)};
}

ExprPtr sorted_copy(const EXPR& family, SortKey (*key_of)(const EXPR&)) {
    struct Entry {
        SortKey key;
        const EXPR* member;
    };
    std::vector<Entry> entries;
    entries.reserve(family.members.size());
    for (const ExprPtr& member : family.members) entries.push_back({key_of(*member), member.get()});
    // Stable: members with equal keys keep the family's order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.key.group != b.key.group) return a.key.group < b.key.group;
        return a.key.key > b.key.key;
    });

    ExprPtr result = new_family(family.type, draw_family_id());
    result->members.reserve(entries.size());
    for (const Entry& e : entries) result->members.push_back(copy_member(*e.member));
    return result;
}

int32_t calendar_days() { return std::max<int32_t>(fund_db.header.days, fund_db.ndays); }

}  // namespace

ExprPtr builtin_sort(const EXPR& family) { return sorted_copy(family, value_key); }

ExprPtr builtin_sort_signals(const EXPR& family) { return sorted_copy(family, signal_key); }

// The copy spans the whole calendar, so that a later working history that
// is longer (option -d) never reads past its member arrays: the days it
// was not computed over hold the fill value, and a member without data keeps
// having none.
ExprPtr builtin_save(const EXPR& family) {
    const int32_t days = calendar_days();
    ExprPtr saved = new_family(VECTOR_FAMILY, next_family_id);
    std::memcpy(saved->name, family.name, sizeof saved->name);
    std::memcpy(saved->description, family.description, sizeof saved->description);
    saved->members.reserve(family.members.size());
    for (const ExprPtr& member : family.members) {
        ExprPtr copy = copy_vector_expr(*member);
        const size_t computed = copy->values.size();
        if (computed < static_cast<size_t>(days)) copy->values.resize(static_cast<size_t>(days), FILL_VALUE);
        if (copy->first_day >= static_cast<int32_t>(computed) || copy->first_day >= fund_db.ndays)
            copy->first_day = days;
        saved->members.push_back(std::move(copy));
    }
    saved_families.push_back(std::move(saved));
    // saved_families owns the copy; the statement has nothing to drop.
    return nullptr;
}
