// TEMPORARY stand-ins for features that are not built yet; see pending_later.h.
#include "script/pending_later.h"

#include "app/seam.h"

EXPR* builtin_avg() { not_available_yet("Avg"); }
EXPR* builtin_family() { not_available_yet("Family"); }
EXPR* builtin_fam_and(EXPR*, EXPR*) { not_available_yet("FamAnd"); }
EXPR* builtin_fam_and_not(EXPR*, EXPR*) { not_available_yet("FamAndNot"); }
EXPR* builtin_fam_or(EXPR*, EXPR*) { not_available_yet("FamOr"); }
EXPR* builtin_fam_cast(EXPR*, EXPR*) { not_available_yet("FamCast"); }
EXPR* builtin_select(EXPR*, int32_t, EXPR*) { not_available_yet("Select"); }
EXPR* builtin_get_member(EXPR*, const char*) { not_available_yet("GetMember"); }
EXPR* builtin_signal_pair_trade(EXPR*, EXPR*, EXPR*, EXPR*) { not_available_yet("SignalPairTrade"); }
