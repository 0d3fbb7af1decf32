// Switching between two series by a ready-made signal: the [SignalPairTrade]
// block trades its Fund and Index by a signal file, and the SignalPairTrade
// built-in trades two script vectors by a script signal.  A Buy holds the
// first series, a Sell the second; the money never leaves the pair.
#pragma once

#include "blocks/run_result.h"
#include "values/expr.h"

// The block's runner: checks and echoes the settings, simulates, reports and
// writes the equity curve when QdlFile is given.
void run_signal_pair_trade(RunResult& result, cache::SweepCache* cache);

// SignalPairTrade(x, y, sig, delay), called by the grammar's action: checks the
// arguments, maps over families and frees the unnamed arguments.  Returns the
// equity curve (a Vector, or a Vector Family), or null while the current
// branch does not execute.
EXPR* builtin_signal_pair_trade(EXPR* x, EXPR* y, EXPR* sig, EXPR* delay);

// One simulation of two vectors by a signal over the whole working history;
// a delay that rounds to non-zero defers every switch by one market day.
ExprPtr signal_pair_trade(const EXPR& x, const EXPR& y, const EXPR& sig, const EXPR& delay);
