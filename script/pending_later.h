// TEMPORARY: entry points of features that are not built yet, called by the
// parser's actions and the statements.  Each ends the program through
// not_available_yet (exit code 3) when a script reaches it, so that no script
// silently does nothing.  The declarations go when their modules land.
#pragma once

#include <cstdint>

#include "blocks/iterate.h"
#include "builtins/print_queue.h"
#include "values/expr.h"

// --- built-ins that the grammar calls directly (builtins/, blocks/)
EXPR* builtin_avg();
EXPR* builtin_family();
EXPR* builtin_fam_and(EXPR* left, EXPR* right);
EXPR* builtin_fam_and_not(EXPR* left, EXPR* right);
EXPR* builtin_fam_or(EXPR* left, EXPR* right);
EXPR* builtin_fam_cast(EXPR* family, EXPR* model);
EXPR* builtin_select(EXPR* family, int32_t comparison, EXPR* value);
EXPR* builtin_get_member(EXPR* family, const char* name);
EXPR* builtin_signal_pair_trade(EXPR* first, EXPR* second, EXPR* signal, EXPR* fourth);
