/*
 * Member helpers shared by the family built-ins: copying a member by its type, making an empty
 * family, handing out family ids, and reading a vector's data range and last day.
 */
#include <cstring>

#include "builtins/family_builtins.h"
#include "db/fund_database.h"
#include "values/signals.h"

ExprPtr copy_member(const EXPR& member) {
    ExprPtr copy;
    switch (member.type) {
        case VECTOR:
            return copy_vector_expr(member);
        case SIGNAL:
            copy = copy_signal(member);
            break;
        default:
            copy = new_scalar_expr(member.value);
            break;
    }
    // Signals and Scalars (any type but VECTOR) get the whole name and description arrays copied
    // over their fresh copy.
    std::memcpy(copy->name, member.name, sizeof copy->name);
    std::memcpy(copy->description, member.description, sizeof copy->description);
    return copy;
}

ExprPtr new_family(int32_t type, int32_t family_id) {
    ExprPtr family = new_expr(type);
    family->family_id = family_id;
    return family;
}

int32_t draw_family_id() { return next_family_id++; }

bool has_data(const EXPR& vector) { return vector.first_day < fund_db.ndays; }

float last_day_value(const EXPR& vector) { return day_value(vector, fund_db.ndays - 1); }
