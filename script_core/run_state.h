// The run-wide state that a running script stands on: every object here lives
// for the whole run, and its comment says who fills it and who empties or
// resets it.  Kept inside one file: the Raw results of the current
// [Expression] block (symbol_table.cpp, emptied with the symbol table).  The
// reader's own state is in script/run_state.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct EXPR;
class IfStack;

// The named values of the current [Expression] block, newest first, names
// unique without regard to case; owns its entries.  Statements and name
// resolution fill it; reset_expression_state empties it at every [Expression]
// header and at a settings block's header that follows an [Expression] block.
extern std::vector<std::unique_ptr<EXPR>> symbol_table;

// The items of the list being parsed (Family, Avg, Delete), in the order the
// parser reduced them.  The consumer takes every item and empties the list;
// discard_arg_list empties it after a syntax error.
extern std::vector<EXPR*> arg_list;

// The If/Else/EndIf levels of the current [Expression] block; reset by
// reset_expression_state with the symbol table.
extern IfStack if_stack;

// The line the lexer has reached; the script runner sets it to 1 before each
// file, and every newline read (between tokens or inside a quoted text) adds 1.
extern int32_t line_number;
