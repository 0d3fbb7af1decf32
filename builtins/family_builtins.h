// The member helpers every family built-in shares.  The family built-ins that
// the grammar's actions call directly are in builtins/direct_calls.h.
#pragma once

#include <cstdint>

#include "values/expr.h"

// A new copy of a Scalar, Vector or Signal member, name and description
// included.
ExprPtr copy_member(const EXPR& member);

// A new family of the given type and id, with no members.
ExprPtr new_family(int32_t type, int32_t family_id);

// Takes the next family id.
int32_t draw_family_id();

// True when the vector has data within the working history.
bool has_data(const EXPR& vector);

// The vector's value on day d, 0 where its array does not reach d (a vector
// built over a shorter working history).
inline float day_value(const EXPR& vector, int32_t d) {
    return d >= 0 && static_cast<size_t>(d) < vector.values.size() ? vector.values[static_cast<size_t>(d)] : 0.0f;
}

// The vector's value on the last working day (0 when its array is shorter).
float last_day_value(const EXPR& vector);
