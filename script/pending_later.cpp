// TEMPORARY stand-ins for features that are not built yet; see pending_later.h.
#include "script/pending_later.h"

#include "app/seam.h"

EXPR* builtin_signal_pair_trade(EXPR*, EXPR*, EXPR*, EXPR*) { not_available_yet("SignalPairTrade"); }
