// The lexer's line counter, the signal-file list, the family-definition
// reader and the print queue's column count, for the symbol table and the
// dispatch: their real modules are present, so this only gathers them.
#pragma once

#include "builtins/print_queue.h"
#include "db/fund_family.h"
#include "db/signal_file.h"
#include "script/lexer.h"
