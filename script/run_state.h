// The script interpreter's run-wide state: every object here lives for the
// whole run, and its comment says who fills it and who empties or resets it.
// Kept inside one file each: the Raw results of the current [Expression] block
// (symbol_table.cpp, emptied with the symbol table), the fund of the
// InitPosition entry being read (settings_actions.cpp), and the generated
// scanner's buffers and yyin, yytext, yylval (script/lexer.h; the script runner
// restarts the scanner for every file).
#pragma once

#include <cstdint>
#include <exception>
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

// NO_BLOCK, EXPRESSION_BLOCK or COMMAND_BLOCK (script/parser.h): the kind of
// block being read.  The script runner sets NO_BLOCK before each file; every
// block header's action sets the new block's.
extern int32_t block_state;

// The block kind chosen by the header's name, copied into the settings record
// when the header's "]" is read.
extern int32_t pending_block_kind;

// An exception thrown by a grammar action or by the lexer while yyparse runs:
// the parser catches it, frees its stack and returns; the script runner clears
// it before each file and rethrows it after the parse.
extern std::exception_ptr parse_failure;
