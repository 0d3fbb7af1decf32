# Makes the generated parser unwind cleanly: an exception thrown by a grammar
# action or by the lexer is caught inside yyparse, kept in parse_failure, and
# the parse is aborted, so that the parser frees its stack and every value on
# it (through the %destructor rules) before the script runner rethrows.
#
# Run as: cmake -DIN=<bison output> -DOUT=<guarded source> -P guard_parser.cmake
file(READ "${IN}" text)

function(replace_once from to)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "guard_parser: pattern not found in ${IN}: ${from}")
  endif()
  string(REPLACE "${from}" "${to}" replaced "${text}")
  string(REPLACE "${from}" "" probe "${text}")
  string(LENGTH "${text}" n0)
  string(LENGTH "${probe}" n1)
  string(LENGTH "${from}" nf)
  math(EXPR count "(${n0} - ${n1}) / ${nf}")
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "guard_parser: pattern found ${count} times in ${IN}: ${from}")
  endif()
  set(text "${replaced}" PARENT_SCOPE)
endfunction()

replace_once("      yychar = yylex ();\n"
             "      try { yychar = yylex (); }\n      catch (...) { parse_failure = std::current_exception (); goto yyabortlab; }\n")
replace_once("  switch (yyn)\n    {\n"
             "  try {\n  switch (yyn)\n    {\n")
replace_once("      default: break;\n    }\n"
             "      default: break;\n    }\n  } catch (...) { parse_failure = std::current_exception (); YYABORT; }\n")

file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
