/*
 * Routes a call to a built-in function to the handler chosen by the types of its first two
 * arguments. call_builtin1 to call_builtin4 pack their arguments into an array of four and pass it
 * to dispatch. dispatch skips the call in an inactive If branch, resolves names and checks types
 * through check_arg_type, and looks the handler up in desc.slots. It then calls the handler once,
 * or once for each member of a family argument. Arguments without a name are freed afterwards, and
 * the caller receives the result as a raw pointer.
 */
#include "script_core/builtin_dispatch.h"

#include "platform/fatal.h"

#include <cstdio>
#include <cstring>

#include "script_core/discard.h"
#include "script_core/if_stack.h"
#include "script_core/run_state.h"
#include "script_core/symbol_table.h"

namespace {

// An unnamed value or an unresolved NAME token; in a skipped branch only these are freed, and
// named arguments are left untouched.
bool is_temporary(const EXPR* value) { return value && (value->name[0] == '\0' || value->type == NAME); }

const char* arg_type_name(const EXPR* value) { return value ? type_name(value->type) : type_name(-1); }

// A null argument is reported under type_name(-1); n is between 1 and 4 because the call_builtin
// functions pass only those counts.
[[noreturn]] void type_error(const BuiltinDesc& desc, int n, EXPR* const* args) {
    const char* t[4] = {};
    for (int i = 0; i < n; ++i) t[i] = arg_type_name(args[i]);
    switch (n) {
        case 1:
            fatal_error("Incorrect argument type to function %s, line %d\nArg1 is type %s\n", desc.name, line_number,
                         t[0]);
        case 2:
            fatal_error("Incorrect argument types to function %s, line %d\nArg1 is type %s, arg2 is type %s\n",
                         desc.name, line_number, t[0], t[1]);
        case 3:
            fatal_error(
                "Incorrect argument types to function %s, line %d\n"
                "Arg1 is type %s, arg2 is type %s, arg3 is type %s\n",
                desc.name, line_number, t[0], t[1], t[2]);
        default:
            fatal_error(
                "Incorrect argument types to function %s, line %d\n"
                "Arg1 is type %s, arg2 is type %s,\narg3 is type %s, arg4 is type %s\n",
                desc.name, line_number, t[0], t[1], t[2], t[3]);
    }
}

ExprPtr invoke(const BuiltinEntry& entry, int n, const EXPR* const* a) {
    switch (n) {
        case 1: return entry.handler1(*a[0]);
        case 2: return entry.handler2(*a[0], *a[1]);
        case 3: return entry.handler3(*a[0], *a[1], *a[2]);
        default: return entry.handler4(*a[0], *a[1], *a[2], *a[3]);
    }
}

// Any member kind other than the scalar or vector one yields SIGNAL_FAMILY.
int32_t family_type_of(int32_t member_kind) {
    switch (member_kind) {
        case MEMBERS_TO_SCALAR_FAMILY: return SCALAR_FAMILY;
        case MEMBERS_TO_VECTOR_FAMILY: return VECTOR_FAMILY;
        default: return SIGNAL_FAMILY;
    }
}

// The handler applied to the members of the family argument(s): member i of
// the result from member i of each family argument and the other arguments
// whole, named and described like the source member.
ExprPtr map_members(const BuiltinDesc& desc, const BuiltinEntry& entry, int n, EXPR* const* args) {
    const bool first_family = args[0]->is_family();
    const bool second_family = n >= 2 && args[1]->is_family();
    if (first_family && second_family &&
        (args[0]->family_id != args[1]->family_id || args[0]->count() != args[1]->count()))
        fatal_error("Arguments to %s not similar families, line %d\n", desc.name, line_number);

    // When only the second argument is a family, it sets the shape and the member names of the
    // result.
    const EXPR& like = first_family ? *args[0] : *args[1];
    ExprPtr result = new_family_like(like);
    // The result's type comes from the entry and not from the argument: a vector family given to
    // an entry of MEMBERS_TO_SCALAR_FAMILY gives a scalar family.
    result->type = family_type_of(entry.member_kind);
    for (int32_t i = 0; i < like.count(); ++i) {
        const EXPR* a[4] = {};
        for (int k = 0; k < n; ++k) a[k] = args[k];
        if (first_family) a[0] = args[0]->members[static_cast<size_t>(i)].get();
        if (second_family) a[1] = args[1]->members[static_cast<size_t>(i)].get();
        ExprPtr member = invoke(entry, n, a);
        const EXPR& source = *like.members[static_cast<size_t>(i)];
        // A null member returned by the handler is stored as null, without a name.
        if (member) {
            std::memcpy(member->name, source.name, sizeof member->name);
            std::memcpy(member->description, source.description, sizeof member->description);
        }
        result->members[static_cast<size_t>(i)] = std::move(member);
    }
    return result;
}

EXPR* dispatch(const BuiltinDesc& desc, int n, EXPR** args) {
    DiscardOnUnwind held(args, n);
    if (!if_stack.IsActive()) {
        for (int i = 0; i < n; ++i)
            if (is_temporary(args[i])) free_expr(args[i]);
        return nullptr;
    }

    // Every argument is checked first to last, so a name that cannot be
    // resolved ends the program before any type error is reported.
    bool failed = false;
    for (int i = 0; i < n; ++i)
        if (check_arg_type(args[i], desc.masks[i]) != 0) failed = true;

    const BuiltinEntry* entry = nullptr;
    if (!failed) {
        // A one-argument call uses column 0; a type outside the table leaves entry null, which
        // ends in type_error.
        int32_t first = args[0]->type;
        int32_t second = n >= 2 ? args[1]->type : 0;
        if (first >= 0 && first < BUILTIN_TYPE_SLOTS && second >= 0 && second < BUILTIN_TYPE_SLOTS)
            entry = desc.slots[first][second];
    }
    if (!entry) type_error(desc, n, args);

    ExprPtr result;
    const bool family_argument = args[0]->is_family() || (n >= 2 && args[1]->is_family());
    // A family argument given to an entry of MEMBERS_NONE goes to the handler whole.
    if (entry->member_kind == MEMBERS_NONE || !family_argument) {
        const EXPR* a[4] = {};
        for (int k = 0; k < n; ++k) a[k] = args[k];
        result = invoke(*entry, n, a);
    } else {
        result = map_members(desc, *entry, n, args);
    }

    // An argument that check_arg_type replaced with a named stored value is not freed here.
    for (int i = 0; i < n; ++i)
        if (args[i]->name[0] == '\0') free_expr(args[i]);
    // release hands ownership of the result to the caller.
    return result.release();
}

}  // namespace

// A null place fails. A type from SCALAR to STRING is tested against its mask bit, so type 2 tests
// bit 4. Any other type except NAME fails. A NAME is resolved with RESOLVE_STORED added to the
// mask, and the token is freed and replaced, so this path always returns 0.
int check_arg_type(EXPR*& place, int32_t mask) {
    if (!place) return 1;
    int32_t type = place->type;
    if (type >= SCALAR && type <= STRING) return (mask & (1 << type)) != 0 ? 0 : 1;
    if (type != NAME) return 1;
    EXPR* resolved = resolve_symbol(place->name, mask | RESOLVE_STORED);
    free_expr(place);
    place = resolved;
    return 0;
}

EXPR* call_builtin1(const BuiltinDesc& desc, EXPR* a) {
    EXPR* args[4] = {a};
    return dispatch(desc, 1, args);
}

EXPR* call_builtin2(const BuiltinDesc& desc, EXPR* a, EXPR* b) {
    EXPR* args[4] = {a, b};
    return dispatch(desc, 2, args);
}

EXPR* call_builtin3(const BuiltinDesc& desc, EXPR* a, EXPR* b, EXPR* c) {
    EXPR* args[4] = {a, b, c};
    return dispatch(desc, 3, args);
}

EXPR* call_builtin4(const BuiltinDesc& desc, EXPR* a, EXPR* b, EXPR* c, EXPR* d) {
    EXPR* args[4] = {a, b, c, d};
    return dispatch(desc, 4, args);
}
