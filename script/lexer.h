// The script lexer: turns the characters of a script file into tokens for the
// parser, counting the lines in line_number and copying every character that
// begins no token to standard output.
#pragma once

#include <cstdint>
#include <cstdio>

#include "script/tokens.h"
#include "script_core/run_state.h"

// The text of the token last matched, valid until the next call; empty at the
// end of the input.
extern char* yytext;

// The stream being scanned.
extern FILE* yyin;

// The value of the token last returned (see YYSTYPE).
extern YYSTYPE yylval;

// How many times the lexer has read its input to fill its buffer since the
// program started, the read that finds the end of a file included.  Only the
// lexer's tests look at it (lexdump -r): full-buffer refills read a file in a
// few reads per buffer of text, where a refill per line would take one a line.
extern int64_t lexer_input_reads;

// The next token code, 0 at the end of the input; sets yylval and yytext.
int yylex(void);

// Drops everything buffered and makes the stream the input.
void yyrestart(FILE* stream);

// Returns 1: the end of a file ends the scan.
int yywrap(void);

// Releases the scanner's buffers (also done when the program ends).
int yylex_destroy(void);
