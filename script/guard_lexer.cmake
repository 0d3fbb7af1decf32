# Makes the generated lexer leave nothing behind when it fails:
# yy_create_buffer takes the buffer's state and then its characters, and when
# the characters cannot be had its fatal error would leave the state, which
# nothing else holds yet, unfreed.  The state is given back first.  The mended
# source keeps the generator's line count.
#
# Run as: cmake -DIN=<flex output> -DOUT=<guarded source> -P guard_lexer.cmake
file(READ "${IN}" text)
include(${CMAKE_CURRENT_LIST_DIR}/replace_once.cmake)

replace_once("\tif ( ! b->yy_ch_buf )\n\t\tYY_FATAL_ERROR( \"out of dynamic memory in yy_create_buffer()\" );\n"
             "\tif ( ! b->yy_ch_buf )\n\t\t{ yyfree( b ); YY_FATAL_ERROR( \"out of dynamic memory in yy_create_buffer()\" ); }\n")

file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
