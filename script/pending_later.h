// TEMPORARY: entry points of features that are not built yet, called by the
// parser's actions and the statements.  Each ends the program through
// not_available_yet (exit code 3) when a script reaches it, so that no script
// silently does nothing.  The declarations go when their modules land.
#pragma once

#include <cstdint>

#include "blocks/iterate.h"
#include "builtins/print_queue.h"
#include "values/expr.h"

// --- built-ins that the grammar calls directly (blocks/)
EXPR* builtin_signal_pair_trade(EXPR* first, EXPR* second, EXPR* signal, EXPR* fourth);
