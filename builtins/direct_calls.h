// What the grammar's actions call in the built-ins besides the descriptor
// table (builtins/builtin_table.h): the family built-ins that take lists or
// check their own argument types, and the Print and FamPrint statements.
// The family built-ins return null while the current branch does not execute
// (touching nothing), check their own argument types and free the unnamed
// arguments they consume.
#pragma once

#include <cstdint>

#include "values/expr.h"

// Family(list) and Avg(list) over the items of arg_list, which they empty.
EXPR* builtin_family();
EXPR* builtin_avg();
EXPR* builtin_fam_and(EXPR* left, EXPR* right);
EXPR* builtin_fam_and_not(EXPR* left, EXPR* right);
EXPR* builtin_fam_or(EXPR* left, EXPR* right);
EXPR* builtin_fam_cast(EXPR* family, EXPR* model);

// The comparison codes Select takes: the lexer's token codes of > >= < <=.
constexpr int32_t SELECT_GT = 375;
constexpr int32_t SELECT_GE = 376;
constexpr int32_t SELECT_LT = 377;
constexpr int32_t SELECT_LE = 378;
// comparison: SELECT_GT, SELECT_GE, SELECT_LT or SELECT_LE.
EXPR* builtin_select(EXPR* family, int32_t comparison, EXPR* value);
EXPR* builtin_get_member(EXPR* family, const char* name);

// print_columns := n limited to 1 .. 6, in every branch.
void set_print_columns(int32_t n);

// The column count written after a Print statement's last item: the value of
// its leading digits (2.7 gives 2), saturating instead of overflowing.
int32_t print_column_number(const char* text);

// Takes over the value and the label (a malloc'd text, or null).  While the
// current branch executes, the item goes to the front of print_queue, so items
// queued from the last to the first end up in the order written; otherwise
// both are released.
void queue_print_item(EXPR* value, char* label);

// Prints the queued Print items (identifiers resolved now) and empties the
// queue; nothing while the branch does not execute.
void flush_print_queue();

// Takes over the value and the label.  While the branch executes, the value
// (an identifier resolved now, as a stored symbol) must be a family, else the
// program ends; the item is appended at the end of print_queue.
void queue_fam_print(EXPR* value, char* label);

// Prints the FamPrint table of the queued families and empties the queue;
// nothing while the branch does not execute.
void flush_fam_print_queue();

// Drops whatever a statement abandoned by a syntax error left in the queue.
void discard_fam_print_queue();
