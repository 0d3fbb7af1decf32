// The work behind the grammar's actions: block headers, the glue between the
// statements and the modules that run them, and the expressions.  Every
// function here takes over the token texts and values it is given.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "values/expr.h"

// A token text owned for the rest of a scope.
struct FreeText {
    void operator()(char* text) const { std::free(text); }
};
using TextPtr = std::unique_ptr<char, FreeText>;

// --- block headers
// At every [Expression] header: frees every named value, sets the database's
// PellCompatibility to 1, restarts family ids at 1, sets 5 print columns and
// resets the If stack.
void reset_expression_state();
void begin_expression_block();
void begin_command_block();
// A block keyword: its token code is the block kind.
void choose_block_kind(int32_t code);
// A plain name: T76, T17 or T87; any other ends the program.
void choose_named_block(char* name);

// --- statements
void statement_assign(char* name, EXPR* value);
void statement_write_file(EXPR* value, char* name, char* description);
void statement_print();
void statement_fam_print();
void statement_save(EXPR* value);
// A Print item; the last one (number null when it has none) sets the columns.
void print_item(EXPR* value, char* label);
void print_last_item(EXPR* value, char* label, char* number);
void fam_print_item(EXPR* value, char* label);
// An item of an argument list (Family, Avg, Delete).
void list_item(EXPR* value);

// --- expressions
EXPR* expr_name(char* text);
EXPR* expr_number(char* text);
// Unary minus (TOK_MINUS) or Not (KW_Not).
EXPR* expr_unary(int32_t op, EXPR* operand);
// + - * / And Or, by token code.
EXPR* expr_binary(int32_t op, EXPR* left, EXPR* right);
EXPR* expr_fam_and(EXPR* left, EXPR* right);
EXPR* expr_fam_and_not(EXPR* left, EXPR* right);
EXPR* expr_fam_or(EXPR* left, EXPR* right);
// K(x) and K(x, y) by the keyword's token code.
EXPR* expr_call1(int32_t keyword, EXPR* argument);
EXPR* expr_call2(int32_t keyword, EXPR* first, EXPR* second);
EXPR* expr_warp(EXPR* x, EXPR* beta, EXPR* offset);
EXPR* expr_corv(EXPR* fund, EXPR* index, EXPR* first_filter, EXPR* second_filter);
EXPR* expr_avg();
EXPR* expr_family();
EXPR* expr_fam_cast(EXPR* family, EXPR* model);
EXPR* expr_select(EXPR* family, int32_t* comparison, EXPR* value);
EXPR* expr_get_member(EXPR* family, char* name);
EXPR* expr_raw(char* name);
// fourth is null for the three-argument form.
EXPR* expr_signal_pair_trade(EXPR* first, EXPR* second, EXPR* third, EXPR* fourth);
// Edit with a Buy or Sell mark, or with a value; to is null for a single day.
EXPR* expr_edit_signal(EXPR* signal, EXPR* from, EXPR* to, EXPR* mark);
EXPR* expr_edit_vector(EXPR* vector, EXPR* from, EXPR* to, EXPR* value);
// A day written as a date: a Scalar holding its market-day index.
EXPR* edit_day_from_date(char* text);
// Buy (1.0) or Sell (-1.0).
EXPR* new_mark_expr(float mark);

// What a file abandoned by a syntax error leaves pending: Iterate values,
// queued FamPrint pairs, collected list items, a Buy or Sell being read.
void discard_pending_parse_state();
