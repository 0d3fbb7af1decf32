# Makes the generated parser unwind cleanly: an exception thrown by a grammar
# action or by the lexer is caught inside yyparse, kept in parse_failure, and
# the parse is aborted, so that the parser frees its stack and every value on
# it (through the %destructor rules) before the script runner rethrows.
#
# Run as: cmake -DIN=<bison output> -DOUT=<guarded source> -P guard_parser.cmake
file(READ "${IN}" text)

include(${CMAKE_CURRENT_LIST_DIR}/replace_once.cmake)

replace_once("      yychar = yylex ();\n"
             "      try { yychar = yylex (); }\n      catch (...) { parse_failure = std::current_exception (); goto yyabortlab; }\n")
replace_once("  switch (yyn)\n    {\n"
             "  try {\n  switch (yyn)\n    {\n")
replace_once("      default: break;\n    }\n"
             "      default: break;\n    }\n  } catch (...) { parse_failure = std::current_exception (); YYABORT; }\n")

file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
