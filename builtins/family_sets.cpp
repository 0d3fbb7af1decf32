// The set operators FamAnd, FamAndNot and FamOr, FamCast, GetMember and
// Select: called by the grammar directly, so each checks the If state and its
// own argument types, and frees the unnamed arguments it consumes.
#include <cstring>

#include "builtins/consumed_args.h"
#include "builtins/direct_calls.h"
#include "builtins/family_builtins.h"
#include "builtins/print_queue.h"
#include "platform/fatal.h"
#include "platform/text_case.h"
#include "script_core/builtin_dispatch.h"
#include "script_core/if_stack.h"
#include "script_core/run_state.h"
#include "script_core/symbol_table.h"

namespace {

// Scalar, Vector and Signal families, any of which the set operators accept.
constexpr int32_t MASK_FAMILIES = MASK_SCALAR_FAMILY | MASK_VECTOR_FAMILY | MASK_SIGNAL_FAMILY;

// Both arguments resolved and checked (first, then second) before either
// failure is reported, with the operator's message and both types.
void check_two_families(EXPR*& a, EXPR*& b, const char* op) {
    bool failed = check_arg_type(a, MASK_FAMILIES) != 0;
    if (check_arg_type(b, MASK_FAMILIES) != 0) failed = true;
    // type_name is given -1 for a null argument.
    if (failed)
        fatal_error("Arguments to %s must be families, line %d\nArg1 is type %s, arg2 is type %s\n", op, line_number,
                     type_name(a ? a->type : -1), type_name(b ? b->type : -1));
}

void append(EXPR& family, ExprPtr member) { family.members.push_back(std::move(member)); }

}  // namespace

EXPR* builtin_fam_and(EXPR* left, EXPR* right) {
    if (!if_stack.IsActive()) return nullptr;
    // The guards exist before the type check, so the arguments as they stand after resolution are
    // released even when the check ends the program.
    ConsumedArg hold_left(left), hold_right(right);
    check_two_families(left, right, "FamAnd");

    // The result takes left's type, follows right's member order, and holds, for each right
    // member, the match find_matching_member finds for it in left; unmatched members are dropped.
    ExprPtr result = new_family(left->type, 0);
    result->members.reserve(right->members.size());
    bool missing = false;
    for (int32_t i = 0; i < right->count(); ++i) {
        const EXPR* match = find_matching_member(*right, i, *left);
        if (match)
            append(*result, copy_member(*match));
        else
            missing = true;
    }
    // When every member of right matched, the result keeps right's family id (right {A, B} with
    // left {B, A, C} keeps right's id); one unmatched member gives a fresh id.
    result->family_id = missing ? draw_family_id() : right->family_id;
    return result.release();
}

EXPR* builtin_fam_and_not(EXPR* left, EXPR* right) {
    if (!if_stack.IsActive()) return nullptr;
    ConsumedArg hold_left(left), hold_right(right);
    check_two_families(left, right, "FamAndNot");

    // Left's members that have no match in right, in left's order, always under a fresh id.
    ExprPtr result = new_family(left->type, draw_family_id());
    result->members.reserve(left->members.size());
    for (int32_t i = 0; i < left->count(); ++i)
        if (!find_matching_member(*left, i, *right)) append(*result, copy_member(*left->members[static_cast<size_t>(i)]));
    return result.release();
}

EXPR* builtin_fam_or(EXPR* left, EXPR* right) {
    if (!if_stack.IsActive()) return nullptr;
    ConsumedArg hold_left(left), hold_right(right);
    check_two_families(left, right, "FamOr");
    // Only FamOr requires equal family types; FamAnd and FamAndNot take left's type without
    // comparing.
    if (left->type != right->type)
        fatal_error("Cannot mix scalar, vector, or signal family arguments to FamOr, line %d\n", line_number);

    ExprPtr result = new_family(left->type, draw_family_id());
    result->members.reserve(left->members.size() + right->members.size());
    // All of left comes first, then the members of right with no match in left, so a member in
    // both appears once, as left's copy.
    for (const ExprPtr& member : left->members) append(*result, copy_member(*member));
    for (int32_t i = 0; i < right->count(); ++i)
        if (!find_matching_member(*right, i, *left))
            append(*result, copy_member(*right->members[static_cast<size_t>(i)]));
    return result.release();
}

EXPR* builtin_fam_cast(EXPR* family, EXPR* model) {
    if (!if_stack.IsActive()) return nullptr;
    ConsumedArg hold_family(family), hold_model(model);
    check_two_families(family, model, "FamCast");
    if (family->count() != model->count())
        fatal_error("Family arguments to FamCast have different numbers of members, line %d\n", line_number);

    // Pairs by position: member i keeps its own data but takes model's member i name and
    // description, and the result takes model's family id.
    ExprPtr result = new_family(family->type, model->family_id);
    result->members.reserve(family->members.size());
    for (size_t i = 0; i < family->members.size(); ++i) {
        ExprPtr member = copy_member(*family->members[i]);
        std::memcpy(member->name, model->members[i]->name, sizeof member->name);
        std::memcpy(member->description, model->members[i]->description, sizeof member->description);
        append(*result, std::move(member));
    }
    return result.release();
}

EXPR* builtin_get_member(EXPR* family, const char* name) {
    if (!if_stack.IsActive()) return nullptr;
    ConsumedArg hold_family(family);
    if (check_arg_type(family, MASK_FAMILIES) != 0)
        fatal_error("First argument to GetMember must be a family, line %d\nArg1 is type %s\n", line_number,
                     type_name(family ? family->type : -1));

    for (const ExprPtr& member : family->members) {
        // Names compare without regard to case, and the first match wins.
        if (!equal_nocase(member->name, name)) continue;
        ExprPtr result;
        // A Vector copy loses its name but keeps its description, a Signal copy loses both, and
        // any other member comes back as a fresh unnamed Scalar of its value.
        if (member->type == VECTOR) {
            result = copy_vector_expr(*member);
            result->name[0] = '\0';
        } else if (member->type == SIGNAL) {
            result = copy_member(*member);
            result->name[0] = '\0';
            result->description[0] = '\0';
        } else {
            result = new_scalar_expr(member->value);
        }
        return result.release();
    }
    // No member has the name, so the program ends.
    fatal_error("Member %s not found, line %d\n", name, line_number);
}

EXPR* builtin_select(EXPR* family, int32_t comparison, EXPR* value) {
    if (!if_stack.IsActive()) return nullptr;
    ConsumedArg hold_family(family), hold_value(value);
    if (check_arg_type(family, MASK_SCALAR_FAMILY | MASK_VECTOR_FAMILY) != 0)
        // "familiy" as spelt: users' scripts and logs match this message.
        fatal_error("First argument to Select must be a familiy, line %d\n", line_number);
    if (check_arg_type(value, MASK_SCALAR) != 0)
        fatal_error("Value argument to Select must be a scalar, line %d\n", line_number);

    ExprPtr result = new_family(family->type, draw_family_id());
    const float x = value->value;
    // A missing comparison value selects nothing and returns an empty family with a fresh id.
    if (x == MISSING_VALUE) return result.release();

    for (const ExprPtr& member : family->members) {
        const bool vector = member->type == VECTOR;
        // A Vector member is judged by its value on the last working day (0 when its array stops
        // short).
        const float key = vector ? last_day_value(*member) : member->value;
        bool pass = false;
        switch (comparison) {
            case SELECT_GT: pass = key > x; break;
            case SELECT_GE: pass = key >= x; break;
            case SELECT_LT: pass = key < x; break;
            case SELECT_LE: pass = key <= x; break;
            // Any other comparison code passes no member.
            default: break;
        }
        if (!pass) continue;
        // A passing member is still dropped when it has no data (Vector) or is missing (Scalar),
        // since a missing value would pass < and <=.
        if (vector ? has_data(*member) : member->value != MISSING_VALUE) append(*result, copy_member(*member));
    }
    return result.release();
}
