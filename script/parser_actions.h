// The work behind the grammar's actions: block headers, the glue between the
// statements and the modules that run them, and the expressions.  Every
// function here takes over the token texts and values it is given.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <memory>

#include "values/expr.h"

// Releases a value the parser holds: a temporary or an unresolved name.  A
// named value (a stored symbol, a cached load) belongs elsewhere and stays.
void discard_expr(EXPR* value);

// A token text owned for the rest of a scope.
struct FreeText {
    void operator()(char* text) const { std::free(text); }
};
using TextPtr = std::unique_ptr<char, FreeText>;

// Holds the variables of the values a function was given: when the scope is
// left by an exception (the program is ending), the values they then hold are
// released with discard_expr.  A function that consumes a value sets its
// variable to null; a value replaced in place (check_arg_type) is released as
// it then stands.
class DiscardOnUnwind {
public:
    DiscardOnUnwind(std::initializer_list<EXPR**> slots) : exceptions_(std::uncaught_exceptions()) {
        for (EXPR** slot : slots)
            if (count_ < 4) slots_[count_++] = slot;
    }
    DiscardOnUnwind(EXPR** slots, int n) : exceptions_(std::uncaught_exceptions()) {
        for (int i = 0; i < n && count_ < 4; ++i) slots_[count_++] = &slots[i];
    }
    DiscardOnUnwind(const DiscardOnUnwind&) = delete;
    DiscardOnUnwind& operator=(const DiscardOnUnwind&) = delete;
    ~DiscardOnUnwind() {
        if (std::uncaught_exceptions() <= exceptions_) return;
        for (int i = 0; i < count_; ++i) {
            discard_expr(*slots_[i]);
            *slots_[i] = nullptr;
        }
    }

private:
    EXPR** slots_[4] = {};
    int count_ = 0;
    int exceptions_;
};

// The date serial of a date written in a script; a date outside the range
// of dates the program handles ends the program.
int32_t script_date(const char* text);

// --- block headers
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
