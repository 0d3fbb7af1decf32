// The script reader's run-wide state: every object here lives for the whole
// run, and its comment says who fills it and who resets it.  Kept inside one
// file each: the fund of the InitPosition entry being read
// (settings_actions.cpp), and the generated scanner's buffers and yyin,
// yytext, yylval (script/lexer.h; the script runner restarts the scanner for
// every file).  What the built-ins share with the reader (the symbol table,
// the argument list, the If stack, the line number) is in
// script_core/run_state.h.
#pragma once

#include <cstdint>
#include <exception>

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
