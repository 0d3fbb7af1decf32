// The script parser: an LALR(1) parser generated from script/grammar.y that
// runs each production's action as it reduces it.
#pragma once

#include <cstdint>
#include <exception>

// 0 while no block of the current file has been read; 1 inside an
// [Expression] block; 2 inside a command block.
constexpr int32_t NO_BLOCK = 0;
constexpr int32_t EXPRESSION_BLOCK = 1;
constexpr int32_t COMMAND_BLOCK = 2;
extern int32_t block_state;

// The block kind chosen by the header's name, copied into the settings record
// when the header's "]" is read.
extern int32_t pending_block_kind;

// 0 when the whole file was read and accepted, 1 after a syntax error, 2 after
// the stack overflowed.  Takes its tokens from yylex.
int yyparse(void);

// The error banner and "<message>, line <n>, input '<token text>'"; the
// generator's two messages are reported as "parse error" and "parser stack
// overflow".
void yyerror(const char* message);

// An exception thrown by a grammar action or by the lexer while yyparse runs:
// the parser catches it, frees its stack and returns; the caller rethrows it.
extern std::exception_ptr parse_failure;
