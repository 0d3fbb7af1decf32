// Readable forms of the lexer's tokens, for the lexer's tests and the lexdump
// program.
#pragma once

#include <string>
#include <vector>

struct TokenInfo {
    int code;
    const char* name;  // the enumerator of script/tokens.h
    const char* text;  // the fixed text that scans to it; nullptr for none
};

// Every token code from 258 to 392, in order.
const std::vector<TokenInfo>& token_table();

// The token that yylex just returned, as one word: "NAME:x", "NUMBER:1.5",
// "DATE:1/2/3", "STRING:a\nb" (newlines as \n, more than 64 characters as
// "STRING:<N chars>"), ">=:376" (a comparison and the code in its cell), the
// fixed text of any other token ("Print", ".."), or "END".  Frees the value.
std::string take_token(int code);
