/*
 * Parses a script date into its serial, ending the program with the current line on failure.
 */
#include "script_core/script_date.h"

#include "db/dates.h"
#include "platform/fatal.h"
#include "script_core/run_state.h"

int32_t script_date(const char* text) {
    int32_t serial;
    if (!parse_date_in_range(text, serial)) fatal_error("Bad date %s, line %d\n", text, line_number);
    return serial;
}
