// The built-in handlers reached through the descriptor tables, grouped by
// their number of arguments.  Each receives single values (the dispatch has
// split family arguments into members) and returns a new unnamed value.
#pragma once

#include "values/expr.h"

// One argument.
ExprPtr builtin_fam_pos(const EXPR&);
// builtin_fam_ad is reached only from the vector-family slot of FamAD, and builtin_fam_pos from
// all three family slots of FamPos; the table gives neither a plain-value slot.
ExprPtr builtin_fam_ad(const EXPR&);
// Sort sends scalar and vector families here and signal families to builtin_sort_signals.
ExprPtr builtin_sort(const EXPR&);
ExprPtr builtin_sort_signals(const EXPR&);
// The _scalars and _vectors variants of FamAvg, FamSum, First and Last are split by member type,
// and the table files each under the slot of its own type.
ExprPtr builtin_fam_avg_scalars(const EXPR&);
ExprPtr builtin_fam_avg_vectors(const EXPR&);
ExprPtr builtin_fam_sum_scalars(const EXPR&);
ExprPtr builtin_fam_sum_vectors(const EXPR&);
ExprPtr builtin_save(const EXPR&);
ExprPtr builtin_days(const EXPR&);
// The table files Signal for a vector or vector family, and Vector for a signal or signal family.
ExprPtr builtin_signal(const EXPR&);
ExprPtr builtin_vector(const EXPR&);
ExprPtr builtin_log(const EXPR&);
ExprPtr builtin_not_vector(const EXPR&);
ExprPtr builtin_not_signal(const EXPR&);
ExprPtr builtin_sgn_scalar(const EXPR&);
ExprPtr builtin_sgn_vector(const EXPR&);
ExprPtr builtin_sum(const EXPR&);
ExprPtr builtin_irate(const EXPR&);
ExprPtr builtin_first_scalars(const EXPR&);
ExprPtr builtin_first(const EXPR&);
ExprPtr builtin_last_scalars(const EXPR&);
ExprPtr builtin_last(const EXPR&);
// These one-argument Min and Max take only a scalar family; the two-argument Min and Max go to the
// window handlers below.
ExprPtr builtin_min_scalars(const EXPR&);
ExprPtr builtin_max_scalars(const EXPR&);
ExprPtr builtin_negation(const EXPR&);

// Two arguments.
ExprPtr builtin_shift(const EXPR&, const EXPR&);
// The table files these with a vector (or vector family) first and a scalar (or scalar family)
// second; the _vwindow and _vperiod forms are filed where the second argument is a vector, a
// per-day period.
ExprPtr builtin_stdev(const EXPR&, const EXPR&);
ExprPtr builtin_roc(const EXPR&, const EXPR&);
ExprPtr builtin_rsi(const EXPR&, const EXPR&);
ExprPtr builtin_sma(const EXPR&, const EXPR&);
ExprPtr builtin_lreg(const EXPR&, const EXPR&);
ExprPtr builtin_zig_zag(const EXPR&, const EXPR&);
ExprPtr builtin_stretch(const EXPR&, const EXPR&);
ExprPtr builtin_max_window(const EXPR&, const EXPR&);
ExprPtr builtin_max_vwindow(const EXPR&, const EXPR&);
ExprPtr builtin_min_window(const EXPR&, const EXPR&);
ExprPtr builtin_min_vwindow(const EXPR&, const EXPR&);
ExprPtr builtin_ema(const EXPR&, const EXPR&);
ExprPtr builtin_ema_vperiod(const EXPR&, const EXPR&);
ExprPtr builtin_emaz(const EXPR&, const EXPR&);
ExprPtr builtin_emaz_vperiod(const EXPR&, const EXPR&);
// And and Or each have a vectors handler and a signals handler; no handler covers a vector paired
// with a signal.
ExprPtr builtin_and_vectors(const EXPR&, const EXPR&);
ExprPtr builtin_and_signals(const EXPR&, const EXPR&);
ExprPtr builtin_or_vectors(const EXPR&, const EXPR&);
ExprPtr builtin_or_signals(const EXPR&, const EXPR&);
// The suffix letters give the types of the first and second arguments, s for scalar and v for
// vector, so _sv is filed under the (Scalar, Vector) cell.
ExprPtr builtin_pow_ss(const EXPR&, const EXPR&);
ExprPtr builtin_pow_sv(const EXPR&, const EXPR&);
ExprPtr builtin_pow_vs(const EXPR&, const EXPR&);
ExprPtr builtin_pow_vv(const EXPR&, const EXPR&);
ExprPtr builtin_addition_ss(const EXPR&, const EXPR&);
ExprPtr builtin_addition_sv(const EXPR&, const EXPR&);
ExprPtr builtin_addition_vs(const EXPR&, const EXPR&);
ExprPtr builtin_addition_vv(const EXPR&, const EXPR&);
ExprPtr builtin_subtraction_ss(const EXPR&, const EXPR&);
ExprPtr builtin_subtraction_sv(const EXPR&, const EXPR&);
ExprPtr builtin_subtraction_vs(const EXPR&, const EXPR&);
ExprPtr builtin_subtraction_vv(const EXPR&, const EXPR&);
ExprPtr builtin_multiplication_ss(const EXPR&, const EXPR&);
ExprPtr builtin_multiplication_sv(const EXPR&, const EXPR&);
ExprPtr builtin_multiplication_vs(const EXPR&, const EXPR&);
ExprPtr builtin_multiplication_vv(const EXPR&, const EXPR&);
ExprPtr builtin_division_ss(const EXPR&, const EXPR&);
ExprPtr builtin_division_sv(const EXPR&, const EXPR&);
ExprPtr builtin_division_vs(const EXPR&, const EXPR&);
ExprPtr builtin_division_vv(const EXPR&, const EXPR&);

// Three arguments.
ExprPtr builtin_warp(const EXPR&, const EXPR&, const EXPR&);
// Edit has three-argument day forms and four-argument range forms, each for vectors and for
// signals; in the table only the first argument may be a family.
ExprPtr builtin_edit_vector_day(const EXPR&, const EXPR&, const EXPR&);
ExprPtr builtin_edit_signal_day(const EXPR&, const EXPR&, const EXPR&);

// Four arguments.
ExprPtr builtin_corv(const EXPR&, const EXPR&, const EXPR&, const EXPR&);
ExprPtr builtin_edit_vector_range(const EXPR&, const EXPR&, const EXPR&, const EXPR&);
ExprPtr builtin_edit_signal_range(const EXPR&, const EXPR&, const EXPR&, const EXPR&);
