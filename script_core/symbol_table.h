// The named values of the current [Expression] block, and the resolution of
// an identifier into a value: a local name first, then a fund or price-series
// file, a signal file or a family definition file, as the caller's type mask
// allows.  Also the Raw built-in, the argument list of Family/Avg/Delete and
// the emptying at block boundaries.
#pragma once

#include "platform/fatal.h"

#include <cstdint>
#include <string>
#include <vector>

#include "script_core/run_state.h"
#include "values/expr.h"

// Type masks: bit t set when ExprType t is acceptable.
constexpr int32_t MASK_SCALAR = 1 << SCALAR;
constexpr int32_t MASK_SCALAR_FAMILY = 1 << SCALAR_FAMILY;
constexpr int32_t MASK_VECTOR = 1 << VECTOR;
constexpr int32_t MASK_VECTOR_FAMILY = 1 << VECTOR_FAMILY;
constexpr int32_t MASK_SIGNAL = 1 << SIGNAL;
constexpr int32_t MASK_SIGNAL_FAMILY = 1 << SIGNAL_FAMILY;
constexpr int32_t MASK_STRING = 1 << STRING;
constexpr int32_t MASK_NAME = 1 << NAME;
constexpr int32_t MASK_ALL_TYPES = 0xFF;

// Added to a mask: return stored values themselves (a Vector is not copied)
// and enter what is loaded from the database or from files in symbol_table.
constexpr int32_t RESOLVE_STORED = 0x100;


// Index of the entry named name (without regard to case), or -1.  An entry of
// a type outside the mask ends the program.
int32_t find_local_symbol(const std::string& name, int32_t mask);

// The value the name stands for, of a type in the mask; never null (a name
// that cannot be resolved ends the program).  With RESOLVE_STORED the value
// belongs to symbol_table.  Without it a Vector (stored or loaded) is the
// caller's own; other stored types still belong to symbol_table.
EXPR* resolve_symbol(const std::string& name, int32_t mask);

// A fund or price-series file, a signal file, a family definition file as a
// new value, or null when it does not exist.  With RESOLVE_STORED in flags
// the value is entered at the front of symbol_table (and belongs to it);
// otherwise the caller owns it.
EXPR* load_fund_expr(const std::string& name, int32_t flags);
EXPR* load_signal_expr(const std::string& name, int32_t flags);
EXPR* load_family_expr(const std::string& name, int32_t flags);

// Raw(identifier): the fund's raw prices, or null while the current branch
// does not execute.  The value is named after the fund but never entered in
// symbol_table; it is kept until the next block reset, so consumers treat it
// like any other named value and never free it.
EXPR* builtin_raw(const char* identifier);

// Appends a value to arg_list while the current branch executes.  In a branch
// that does not execute the value is a temporary or an unresolved name, and is
// freed.
void push_arg(EXPR* value);

// Frees the items of arg_list that are temporaries or unresolved names and
// empties it (a script abandoned by a syntax error leaves items behind).
void discard_arg_list();

// Removes the named value (also X.sig, X.qdl, X.fam for a local X); nothing
// happens when there is none.
void remove_symbol(const std::string& name);

// Frees every named value and every Raw result (reset_expression_state).
void clear_symbol_table();
