// Dispatch of built-in calls through their descriptors: every argument is
// type-checked (identifiers resolved), the handler is chosen by the types of
// the first two arguments, applied member by member where families take part,
// and the unnamed arguments are freed after the call.
#pragma once

#include <cstdint>

#include "values/expr.h"

// Handlers never modify, keep or free their arguments; each returns a new
// unnamed value (Save returns none: its copy belongs to saved_families).
using BuiltinHandler1 = ExprPtr (*)(const EXPR&);
using BuiltinHandler2 = ExprPtr (*)(const EXPR&, const EXPR&);
using BuiltinHandler3 = ExprPtr (*)(const EXPR&, const EXPR&, const EXPR&);
using BuiltinHandler4 = ExprPtr (*)(const EXPR&, const EXPR&, const EXPR&, const EXPR&);

// Member kinds: the handler on the arguments themselves, or on the members of
// the family argument(s), collected in a new family of the given type.
constexpr int32_t MEMBERS_NONE = 0;
constexpr int32_t MEMBERS_TO_SCALAR_FAMILY = 1;
constexpr int32_t MEMBERS_TO_VECTOR_FAMILY = 2;
constexpr int32_t MEMBERS_TO_SIGNAL_FAMILY = 3;

// One handler choice.  Only the handler of the descriptor's arity is set.
struct BuiltinEntry {
    BuiltinHandler1 handler1 = nullptr;
    BuiltinHandler2 handler2 = nullptr;
    BuiltinHandler3 handler3 = nullptr;
    BuiltinHandler4 handler4 = nullptr;
    int32_t member_kind = MEMBERS_NONE;

    constexpr BuiltinEntry(BuiltinHandler1 h, int32_t kind) : handler1(h), member_kind(kind) {}
    constexpr BuiltinEntry(BuiltinHandler2 h, int32_t kind) : handler2(h), member_kind(kind) {}
    constexpr BuiltinEntry(BuiltinHandler3 h, int32_t kind) : handler3(h), member_kind(kind) {}
    constexpr BuiltinEntry(BuiltinHandler4 h, int32_t kind) : handler4(h), member_kind(kind) {}
};

constexpr int BUILTIN_TYPE_SLOTS = 8;

// The static descriptor of one written form.  One argument: slots[type][0];
// two or more: slots[first type][second type].  A null slot: not supported.
// Arguments 3 and 4 are checked by their masks only.
struct BuiltinDesc {
    int32_t arity = 1;
    int32_t masks[4] = {};
    const char* name = "";
    const BuiltinEntry* slots[BUILTIN_TYPE_SLOTS][BUILTIN_TYPE_SLOTS] = {};
};

// 0 when the argument's type is in the mask, else 1.  A Name argument is
// resolved under the mask plus RESOLVE_STORED: the Name value is freed and
// the place then holds the resolved value, which belongs to symbol_table.
int check_arg_type(EXPR*& place, int32_t mask);

// The call of a built-in: the new value, or null while the current branch does
// not execute (the temporaries and names given are then freed unexamined).
// Takes over the unnamed arguments and frees them; named ones are left alone.
EXPR* call_builtin1(const BuiltinDesc& desc, EXPR* a);
EXPR* call_builtin2(const BuiltinDesc& desc, EXPR* a, EXPR* b);
EXPR* call_builtin3(const BuiltinDesc& desc, EXPR* a, EXPR* b, EXPR* c);
EXPR* call_builtin4(const BuiltinDesc& desc, EXPR* a, EXPR* b, EXPR* c, EXPR* d);
