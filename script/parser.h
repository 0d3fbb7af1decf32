// The script parser: an LALR(1) parser generated from script/grammar.y that
// runs each production's action as it reduces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

#include "script/run_state.h"

// The values of block_state: 0 while no block of the current file has been
// read; 1 inside an [Expression] block; 2 inside a command block.
constexpr int32_t NO_BLOCK = 0;
constexpr int32_t EXPRESSION_BLOCK = 1;
constexpr int32_t COMMAND_BLOCK = 2;

// 0 when the whole file was read and accepted, 1 after a syntax error, 2 after
// the stack overflowed.  Takes its tokens from yylex.
int yyparse(void);

// The error banner and "<message>, line <n>, input '<token text>'"; the
// generator's two messages are reported as "parse error" and "parser stack
// overflow".  When the stack's room could not be had, nothing is printed here:
// parse_failure holds std::bad_alloc, which the script runner rethrows.
void yyerror(const char* message);

// The parser's room for its stack beyond the first 200 entries, from operator
// new, whose new handler may give back what the program only keeps.  Null
// when the memory cannot be had, with std::bad_alloc kept in parse_failure.
void* parser_stack_alloc(size_t bytes);
void parser_stack_free(void* block);
