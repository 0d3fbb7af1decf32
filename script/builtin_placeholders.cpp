// Handlers not written yet: each says so on standard error and ends the
// program with exit code 3, so that no script pretends to work.  A handler
// that is written replaces its line here.
#include "app/seam.h"
#include "script/builtin_handlers.h"

// Each handler passes not_available_yet the keyword or operator name a script writes, not its own
// function name, so the message names what the user typed. The arguments are left unnamed because
// no handler reads them.
ExprPtr builtin_log(const EXPR&) { not_available_yet("Log"); }
ExprPtr builtin_not_vector(const EXPR&) { not_available_yet("Not"); }
ExprPtr builtin_sgn_scalar(const EXPR&) { not_available_yet("Sgn"); }
// Both Sgn handlers report the same name, so the message does not tell which of the two was
// reached.
ExprPtr builtin_sgn_vector(const EXPR&) { not_available_yet("Sgn"); }
ExprPtr builtin_first(const EXPR&) { not_available_yet("First"); }
ExprPtr builtin_last(const EXPR&) { not_available_yet("Last"); }
ExprPtr builtin_negation(const EXPR&) { not_available_yet("Negation"); }

// The two-argument handlers follow the same pattern: builtin_max_window and builtin_max_vwindow
// both report Max, and the min pair both report Min.
ExprPtr builtin_shift(const EXPR&, const EXPR&) { not_available_yet("Shift"); }
ExprPtr builtin_max_window(const EXPR&, const EXPR&) { not_available_yet("Max"); }
ExprPtr builtin_max_vwindow(const EXPR&, const EXPR&) { not_available_yet("Max"); }
ExprPtr builtin_min_window(const EXPR&, const EXPR&) { not_available_yet("Min"); }
ExprPtr builtin_min_vwindow(const EXPR&, const EXPR&) { not_available_yet("Min"); }
ExprPtr builtin_and_vectors(const EXPR&, const EXPR&) { not_available_yet("And"); }
ExprPtr builtin_or_vectors(const EXPR&, const EXPR&) { not_available_yet("Or"); }
// Pow, Addition, Subtraction, Multiplication and Division each have four handlers, with the
// suffixes ss, sv, vs and vv. All four in a group report one shared name.
ExprPtr builtin_pow_ss(const EXPR&, const EXPR&) { not_available_yet("Pow"); }
ExprPtr builtin_pow_sv(const EXPR&, const EXPR&) { not_available_yet("Pow"); }
ExprPtr builtin_pow_vs(const EXPR&, const EXPR&) { not_available_yet("Pow"); }
ExprPtr builtin_pow_vv(const EXPR&, const EXPR&) { not_available_yet("Pow"); }
ExprPtr builtin_addition_ss(const EXPR&, const EXPR&) { not_available_yet("Addition"); }
ExprPtr builtin_addition_sv(const EXPR&, const EXPR&) { not_available_yet("Addition"); }
ExprPtr builtin_addition_vs(const EXPR&, const EXPR&) { not_available_yet("Addition"); }
ExprPtr builtin_addition_vv(const EXPR&, const EXPR&) { not_available_yet("Addition"); }
ExprPtr builtin_subtraction_ss(const EXPR&, const EXPR&) { not_available_yet("Subtraction"); }
ExprPtr builtin_subtraction_sv(const EXPR&, const EXPR&) { not_available_yet("Subtraction"); }
ExprPtr builtin_subtraction_vs(const EXPR&, const EXPR&) { not_available_yet("Subtraction"); }
ExprPtr builtin_subtraction_vv(const EXPR&, const EXPR&) { not_available_yet("Subtraction"); }
ExprPtr builtin_multiplication_ss(const EXPR&, const EXPR&) { not_available_yet("Multiplication"); }
ExprPtr builtin_multiplication_sv(const EXPR&, const EXPR&) { not_available_yet("Multiplication"); }
ExprPtr builtin_multiplication_vs(const EXPR&, const EXPR&) { not_available_yet("Multiplication"); }
ExprPtr builtin_multiplication_vv(const EXPR&, const EXPR&) { not_available_yet("Multiplication"); }
ExprPtr builtin_division_ss(const EXPR&, const EXPR&) { not_available_yet("Division"); }
ExprPtr builtin_division_sv(const EXPR&, const EXPR&) { not_available_yet("Division"); }
ExprPtr builtin_division_vs(const EXPR&, const EXPR&) { not_available_yet("Division"); }
ExprPtr builtin_division_vv(const EXPR&, const EXPR&) { not_available_yet("Division"); }

// The three-argument and four-argument Edit handlers both report Edit.
ExprPtr builtin_edit_vector_day(const EXPR&, const EXPR&, const EXPR&) { not_available_yet("Edit"); }

ExprPtr builtin_edit_vector_range(const EXPR&, const EXPR&, const EXPR&, const EXPR&) { not_available_yet("Edit"); }
