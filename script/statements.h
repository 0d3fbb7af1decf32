// The statements of an [Expression] block that are not built-in calls or
// reports: assignment, Delete, WriteFile, If, Else and EndIf, and the check at
// the end of the block.  The grammar calls each when it reduces the statement;
// every one does nothing but release its values while the current If branch
// does not execute (If, Else and EndIf still keep the nesting in step).
#pragma once

#include "values/expr.h"

// If(value): opens a level that executes when the value is true.
void stmt_if(EXPR* value);
// Else: switches the innermost If to its other branch.
void stmt_else();
// EndIf: closes the innermost If.
void stmt_endif();

// name = value: stores a deep copy of the value under the name.  A name ending
// in ".Buy" (".Sell") replaces only the buy (sell) days of a stored signal.
void assign_symbol(const char* name, EXPR* value);

// Delete(name, ...): removes the named values collected in arg_list.
void delete_symbols();

// WriteFile(value, name [, description]): writes a vector as a price-series
// file, a signal as a signal file, a family as a family file.  description is
// null when the statement has none.
void builtin_write_file(EXPR* value, const char* name, const char* description);

// The end of an [Expression] block: every If must be closed; then two blank
// lines on standard output.
void end_expression_block();

// The truth of an If condition: a Scalar that is 0 or more (and not missing),
// a Vector whose value on the last working day is 0 or more, a Signal whose
// last state is Buy.
bool condition_is_true(const EXPR& value);
