/*
 * Carries out the grammar's actions. It turns token texts and parsed values into expression values
 * through the built-in descriptors, handles block headers, and hands statements to the print
 * queues, the symbol table and the argument list. Block headers move block_state between NO_BLOCK,
 * EXPRESSION_BLOCK and COMMAND_BLOCK, and each new header first finishes the block before it: a
 * command block's sweep is run, or an expression block is ended. The family, Select, Avg, Print
 * and SignalPairTrade actions check if_stack themselves; in a branch that does not execute, they
 * release their operands and return null instead of evaluating. Token texts arrive heap-allocated
 * and are held by TextPtr for the length of each action, so they are freed also when a call
 * unwinds.
 */
#include "script/parser_actions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "blocks/block_settings.h"
#include "blocks/signal_pair_trade.h"
#include "builtins/builtin_table.h"
#include "builtins/direct_calls.h"
#include "db/fund_database.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/out_of_memory.h"
#include "portfolio/transactions.h"
#include "script/lexer.h"
#include "script/parser.h"
#include "script/statements.h"
#include "script_core/builtin_dispatch.h"
#include "script_core/discard.h"
#include "script_core/if_stack.h"
#include "script_core/script_date.h"
#include "script_core/symbol_table.h"
#include "sweep/iterate.h"

// finish_previous_block reads this to decide how the block that just ended is disposed of.
int32_t block_state = NO_BLOCK;
// This holds either a block keyword's token code from choose_block_kind, or TOK_T17, TOK_T76 or
// TOK_T87 from choose_named_block. Both block-opening functions hand it to reset_block_settings.
int32_t pending_block_kind = 0;

namespace {

// Releases the values of a call that is not evaluated.
void discard_all(std::initializer_list<EXPR*> values) {
    // This is used on the non-executing path, so operands that were already built are released
    // rather than kept. The initializer_list lets each caller pass two or four values in one call.
    for (EXPR* value : values) discard_expr(value);
}

// The descriptor of a one-argument form, by its keyword or operator.
const BuiltinDesc& descriptor1(int32_t token) {
    // KW_Max and KW_Min map here to the family descriptors, while descriptor2 maps the same
    // keywords to the window descriptors, so the argument count picks the form. TOK_MINUS likewise
    // means negation here and subtraction in descriptor2.
    switch (token) {
        case TOK_MINUS: return desc_negation;
        case KW_Not: return desc_not;
        case KW_Sum: return desc_sum;
        case KW_Irate: return desc_irate;
        case KW_Max: return desc_max_family;
        case KW_Min: return desc_min_family;
        case KW_First: return desc_first;
        case KW_Last: return desc_last;
        case KW_Days: return desc_days;
        case KW_Sgn: return desc_sgn;
        case KW_FamAvg: return desc_fam_avg;
        case KW_FamSum: return desc_fam_sum;
        case KW_FamPos: return desc_fam_pos;
        case KW_FamAD: return desc_fam_ad;
        case KW_Log: return desc_log;
        case KW_Signal: return desc_signal;
        case KW_Vector: return desc_vector;
        case KW_Sort: return desc_sort;
        case KW_Save: return desc_save;
        default: std::abort();  // the grammar passes no other code
    }
}

// The descriptor of a two-argument form.
const BuiltinDesc& descriptor2(int32_t token) {
    switch (token) {
        case TOK_PLUS: return desc_addition;
        case TOK_MINUS: return desc_subtraction;
        case TOK_STAR: return desc_multiplication;
        case TOK_SLASH: return desc_division;
        case KW_And: return desc_and;
        case KW_Or: return desc_or;
        case KW_Lreg: return desc_lreg;
        case KW_Roc: return desc_roc;
        case KW_Ema: return desc_ema;
        case KW_Emaz: return desc_emaz;
        case KW_Sma: return desc_sma;
        case KW_Rsi: return desc_rsi;
        case KW_Max: return desc_max_window;
        case KW_Min: return desc_min_window;
        case KW_Stdev: return desc_stdev;
        case KW_Shift: return desc_shift;
        case KW_Stretch: return desc_stretch;
        case KW_ZigZag: return desc_zig_zag;
        case KW_Pow: return desc_pow;
        default: std::abort();  // the grammar passes no other code
    }
}

// The disposal of the block before a header.
void finish_previous_block() {
    // A command block is run through run_iterations(0) and an expression block through
    // end_expression_block. With NO_BLOCK, as at the first header of a file, nothing is done.
    if (block_state == COMMAND_BLOCK) {
        run_iterations(0);
    } else if (block_state == EXPRESSION_BLOCK) {
        end_expression_block();
    }
}

}  // namespace

// The banner and the message go to standard output. When yytext is null, as before the lexer has
// matched anything, the input is shown as an empty text.
void yyerror(const char* message) {
    // The generator's two messages, reworded as the program reports them.
    if (std::strcmp(message, "syntax error") == 0) message = "parse error";
    if (std::strcmp(message, "memory exhausted") == 0) {
        if (parse_failure) return;  // the stack's room could not be had
        message = "parser stack overflow";
    }
    print_error_banner();
    std::printf("%s, line %d, input '%s'\n", message, line_number, yytext ? yytext : "");
}

void* parser_stack_alloc(size_t bytes) {
    // The nothrow form returns null instead of throwing, so the generated parser sees the failure
    // as the null it checks for. The exception kept in parse_failure is what tells yyerror to
    // print nothing for the resulting "memory exhausted".
    void* block = ::operator new(bytes, std::nothrow);
    if (!block) parse_failure = plat::out_of_memory_exception();
    return block;
}

// This pairs with the ::operator new in parser_stack_alloc; deleting a null pointer does nothing.
void parser_stack_free(void* block) { ::operator delete(block); }

// --- block headers

void reset_expression_state() {
    clear_symbol_table();
    fund_db.pell_compatibility = 1;
    next_family_id = 1;
    set_print_columns(5);
    if_stack.Reset();
}

void begin_expression_block() {
    // The previous block is finished before block_state changes, because finish_previous_block
    // reads it. The settings are then reset for the new kind and the named values cleared, so an
    // expression block never sees the values of an earlier block.
    finish_previous_block();
    block_state = EXPRESSION_BLOCK;
    reset_block_settings(pending_block_kind);
    reset_expression_state();
}

void begin_command_block() {
    // This is captured before finish_previous_block runs. The expression state is cleared only
    // when the block that ends is an expression block, so a command block after a command block
    // keeps the named values.
    bool after_expression = block_state == EXPRESSION_BLOCK;
    finish_previous_block();
    if (after_expression) reset_expression_state();
    block_state = COMMAND_BLOCK;
    reset_block_settings(pending_block_kind);
}

void choose_block_kind(int32_t code) { pending_block_kind = code; }

void choose_named_block(char* name) {
    TextPtr owned(name);
    // The names are compared case-sensitively by strcmp, so "t17" takes the fatal_error path. On
    // every path, owned frees the text when the function is left.
    if (std::strcmp(name, "T17") == 0) {
        pending_block_kind = TOK_T17;
    } else if (std::strcmp(name, "T76") == 0) {
        pending_block_kind = TOK_T76;
    } else if (std::strcmp(name, "T87") == 0) {
        pending_block_kind = TOK_T87;
    } else {
        fatal_error("Bad block command '%s'\n", name);
    }
}

// --- statements

void statement_assign(char* name, EXPR* value) {
    // The name text is freed when this function returns; the value is handed to assign_symbol.
    TextPtr owned(name);
    assign_symbol(name, value);
}

void statement_write_file(EXPR* value, char* name, char* description) {
    TextPtr owned_name(name), owned_description(description);
    builtin_write_file(value, name, description);
}

void statement_print() {
    // In a branch that does not execute, the queued items stay queued.
    if (if_stack.IsActive()) flush_print_queue();
}

void statement_fam_print() {
    if (if_stack.IsActive()) flush_fam_print_queue();
}

// This uses the same descriptor that descriptor1 gives for KW_Save, so the statement and a
// Save(...) expression reach one dispatch.
void statement_save(EXPR* value) { call_builtin1(desc_save, value); }

void print_item(EXPR* value, char* label) {
    // The label is a malloc'd token text, so it is freed with std::free when the item is skipped.
    // Otherwise the queue takes over both the value and the label.
    if (!if_stack.IsActive()) {
        discard_expr(value);
        std::free(label);
        return;
    }
    queue_print_item(value, label);
}

void print_last_item(EXPR* value, char* label, char* number) {
    // The column count is set in every branch, also one that does not execute.
    {
        // If print_column_number or set_print_columns throws, held discards the value and
        // owned_label frees the label. On the normal path, release() hands the label back for
        // print_item, and owned_number frees the number at the closing brace. With no number the
        // count returns to 5, as at every [Expression] header.
        DiscardOnUnwind held{&value};
        TextPtr owned_label(label), owned_number(number);
        set_print_columns(number ? print_column_number(number) : 5);
        label = owned_label.release();
    }
    print_item(value, label);
}

void fam_print_item(EXPR* value, char* label) {
    if (!if_stack.IsActive()) {
        discard_expr(value);
        std::free(label);
        return;
    }
    queue_fam_print(value, label);
}

void list_item(EXPR* value) { push_arg(value); }

// --- expressions

EXPR* expr_name(char* text) {
    TextPtr owned(text);
    return new_name_expr(text).release();
}

EXPR* expr_number(char* text) {
    TextPtr owned(text);
    // strtof with a null end pointer reads the text as far as it forms a number and yields a
    // float. A value too large for float, such as 1e40, becomes HUGE_VALF.
    return new_scalar_expr(std::strtof(text, nullptr)).release();
}

EXPR* expr_unary(int32_t op, EXPR* operand) { return call_builtin1(descriptor1(op), operand); }

EXPR* expr_binary(int32_t op, EXPR* left, EXPR* right) { return call_builtin2(descriptor2(op), left, right); }

EXPR* expr_fam_and(EXPR* left, EXPR* right) {
    // The comma operator releases both operands and yields null in one statement. Null is the
    // value the grammar then carries for the skipped expression.
    if (!if_stack.IsActive()) return discard_all({left, right}), nullptr;
    return builtin_fam_and(left, right);
}

EXPR* expr_fam_and_not(EXPR* left, EXPR* right) {
    if (!if_stack.IsActive()) return discard_all({left, right}), nullptr;
    return builtin_fam_and_not(left, right);
}

EXPR* expr_fam_or(EXPR* left, EXPR* right) {
    if (!if_stack.IsActive()) return discard_all({left, right}), nullptr;
    return builtin_fam_or(left, right);
}

// Calls share descriptor1 and descriptor2 with the operators, so a keyword call and an operator
// form reach the same dispatch through call_builtin1 or call_builtin2.
EXPR* expr_call1(int32_t keyword, EXPR* argument) { return call_builtin1(descriptor1(keyword), argument); }

EXPR* expr_call2(int32_t keyword, EXPR* first, EXPR* second) {
    return call_builtin2(descriptor2(keyword), first, second);
}

EXPR* expr_warp(EXPR* x, EXPR* beta, EXPR* offset) { return call_builtin3(desc_warp, x, beta, offset); }

EXPR* expr_corv(EXPR* fund, EXPR* index, EXPR* first_filter, EXPR* second_filter) {
    return call_builtin4(desc_corv, fund, index, first_filter, second_filter);
}

EXPR* expr_avg() {
    // Avg and Family take their items from the argument list that list_item fills, so they receive
    // no operands here.
    if (!if_stack.IsActive()) return nullptr;
    return builtin_avg();
}

EXPR* expr_family() {
    if (!if_stack.IsActive()) return nullptr;
    return builtin_family();
}

EXPR* expr_fam_cast(EXPR* family, EXPR* model) {
    if (!if_stack.IsActive()) return discard_all({family, model}), nullptr;
    return builtin_fam_cast(family, model);
}

// Select takes the comparison's token code as it is.
static_assert(TOK_GT == SELECT_GT && TOK_GE == SELECT_GE && TOK_LT == SELECT_LT && TOK_LE == SELECT_LE,
              "comparison codes");

EXPR* expr_select(EXPR* family, int32_t* comparison, EXPR* value) {
    // The comparison token code arrives in its own malloc'd int. It is read and freed before the
    // If check, so it is released on both paths.
    int32_t code = *comparison;
    std::free(comparison);
    if (!if_stack.IsActive()) return discard_all({family, value}), nullptr;
    return builtin_select(family, code, value);
}

EXPR* expr_get_member(EXPR* family, char* name) {
    TextPtr owned(name);
    // In a branch that does not execute, the family operand is discarded and owned still frees the
    // name.
    if (!if_stack.IsActive()) return discard_expr(family), nullptr;
    return builtin_get_member(family, name);
}

EXPR* expr_raw(char* name) {
    TextPtr owned(name);
    return builtin_raw(name);
}

EXPR* expr_signal_pair_trade(EXPR* first, EXPR* second, EXPR* third, EXPR* fourth) {
    if (!if_stack.IsActive()) return discard_all({first, second, third, fourth}), nullptr;
    // The three-argument form gets Scalar 1.0 as its fourth argument. held discards the first
    // three values if building that Scalar throws, and lets them go at the closing brace.
    if (!fourth) {
        DiscardOnUnwind held{&first, &second, &third};
        fourth = new_scalar_expr(1.0f).release();
    }
    return builtin_signal_pair_trade(first, second, third, fourth);
}

EXPR* expr_edit_signal(EXPR* signal, EXPR* from, EXPR* to, EXPR* mark) {
    // A non-null to selects the four-argument range descriptor; otherwise from is the single day,
    // and the call has three arguments.
    return to ? call_builtin4(desc_edit_signal_range, signal, from, to, mark)
              : call_builtin3(desc_edit_signal_day, signal, from, mark);
}

EXPR* expr_edit_vector(EXPR* vector, EXPR* from, EXPR* to, EXPR* value) {
    return to ? call_builtin4(desc_edit_vector_range, vector, from, to, value)
              : call_builtin3(desc_edit_vector_day, vector, from, value);
}

EXPR* edit_day_from_date(char* text) {
    TextPtr owned(text);
    // In a branch that does not execute the date is not read at all.
    if (!if_stack.IsActive()) return nullptr;
    // The text is converted by script_date to a date, then by fund_db.DateToIndex to the
    // market-day index that the Edit built-ins use as a day. That index is carried as a float
    // Scalar.
    int32_t day = fund_db.DateToIndex(script_date(text));
    return new_scalar_expr(static_cast<float>(day)).release();
}

EXPR* new_mark_expr(float mark) { return new_scalar_expr(mark).release(); }

void discard_pending_parse_state() {
    // The script runner calls this after a failed parse, and ParseGuard calls it when a parse ends
    // by an exception. Each step drops one kind of state that the grammar builds up across several
    // actions.
    discard_pending_iterators();
    discard_fam_print_queue();
    discard_arg_list();
    pending_transaction.reset();
    // An If left open by the abandoned file is never closed: the writers that
    // later blocks and files use (signal and family files) must not take the
    // rest of the run for a branch that does not execute.
    if_stack.Reset();
}
