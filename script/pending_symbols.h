// TEMPORARY: the symbol table and the argument check that the statements use,
// declared here until the symbol table and the built-in dispatch land; the
// stand-ins in pending_symbols.cpp keep local names only (no funds, files or
// built-ins).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "values/expr.h"

constexpr int32_t MASK_SCALAR = 1 << SCALAR;
constexpr int32_t MASK_SCALAR_FAMILY = 1 << SCALAR_FAMILY;
constexpr int32_t MASK_VECTOR = 1 << VECTOR;
constexpr int32_t MASK_VECTOR_FAMILY = 1 << VECTOR_FAMILY;
constexpr int32_t MASK_SIGNAL = 1 << SIGNAL;
constexpr int32_t MASK_SIGNAL_FAMILY = 1 << SIGNAL_FAMILY;
constexpr int32_t MASK_ALL_TYPES = 0xFF;
constexpr int32_t RESOLVE_STORED = 0x100;

extern std::vector<ExprPtr> symbol_table;
extern std::vector<EXPR*> arg_list;

int32_t find_local_symbol(const std::string& name, int32_t mask);
EXPR* resolve_symbol(const std::string& name, int32_t mask);
EXPR* builtin_raw(const char* identifier);
void push_arg(EXPR* value);
void discard_arg_list();
void remove_symbol(const std::string& name);
void reset_expression_state();

// 0 when the value's type is in the mask, else 1; a name is resolved first and
// the place then holds the resolved value.
int32_t check_arg_type(EXPR*& place, int32_t mask);
