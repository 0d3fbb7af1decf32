/*
 * Defines the print column count, which starts at 5.
 */
#include "script/pending_stubs.h"

int32_t print_columns = 5;
