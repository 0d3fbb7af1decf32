// Temporary stand-in, removed when the print queue lands: its column count.
#pragma once

#include <cstdint>

extern int32_t print_columns;
