// TEMPORARY stand-ins for features that are not built yet; see pending_later.h.
#include "script/pending_later.h"

#include "app/seam.h"

void run_iterations(int32_t) { not_available_yet("Running command blocks"); }
// Nothing can be pending while settings lines are not read.
void discard_pending_iterators() {}

// The column count has no effect until Print exists.
void set_print_columns(int32_t) {}
void queue_print_item(EXPR*, char*) { not_available_yet("Print"); }
void flush_print_queue() { not_available_yet("Print"); }
void queue_fam_print(EXPR*, char*) { not_available_yet("FamPrint"); }
void flush_fam_print_queue() { not_available_yet("FamPrint"); }
// Nothing can be queued while FamPrint is not available.
void discard_fam_print_queue() {}

int32_t last_signal_state(const EXPR&, int32_t*) { not_available_yet("The state of a signal"); }
ExprPtr copy_signal(const EXPR&) { not_available_yet("Copying signal families"); }

EXPR* builtin_avg() { not_available_yet("Avg"); }
EXPR* builtin_family() { not_available_yet("Family"); }
EXPR* builtin_fam_and(EXPR*, EXPR*) { not_available_yet("FamAnd"); }
EXPR* builtin_fam_and_not(EXPR*, EXPR*) { not_available_yet("FamAndNot"); }
EXPR* builtin_fam_or(EXPR*, EXPR*) { not_available_yet("FamOr"); }
EXPR* builtin_fam_cast(EXPR*, EXPR*) { not_available_yet("FamCast"); }
EXPR* builtin_select(EXPR*, int32_t, EXPR*) { not_available_yet("Select"); }
EXPR* builtin_get_member(EXPR*, const char*) { not_available_yet("GetMember"); }
EXPR* builtin_signal_pair_trade(EXPR*, EXPR*, EXPR*, EXPR*) { not_available_yet("SignalPairTrade"); }
