// The descriptors of the built-in forms that the grammar dispatches by
// argument type (call_builtin1 to call_builtin4).
#pragma once

#include "script_core/builtin_dispatch.h"

// One argument.
extern const BuiltinDesc desc_fam_pos;
extern const BuiltinDesc desc_fam_ad;
extern const BuiltinDesc desc_sort;
extern const BuiltinDesc desc_fam_avg;
extern const BuiltinDesc desc_fam_sum;
extern const BuiltinDesc desc_save;
extern const BuiltinDesc desc_days;
extern const BuiltinDesc desc_signal;
extern const BuiltinDesc desc_vector;
extern const BuiltinDesc desc_log;
extern const BuiltinDesc desc_not;
extern const BuiltinDesc desc_sgn;
extern const BuiltinDesc desc_sum;
extern const BuiltinDesc desc_irate;
extern const BuiltinDesc desc_first;
extern const BuiltinDesc desc_last;
extern const BuiltinDesc desc_min_family;   // Min(x), x a Scalar Family
extern const BuiltinDesc desc_max_family;   // Max(x), x a Scalar Family
extern const BuiltinDesc desc_negation;     // - x

// Two arguments.
extern const BuiltinDesc desc_shift;
extern const BuiltinDesc desc_stdev;
extern const BuiltinDesc desc_roc;
extern const BuiltinDesc desc_rsi;
extern const BuiltinDesc desc_sma;
extern const BuiltinDesc desc_lreg;
extern const BuiltinDesc desc_zig_zag;
extern const BuiltinDesc desc_stretch;
extern const BuiltinDesc desc_max_window;   // Max(x, n)
extern const BuiltinDesc desc_min_window;   // Min(x, n)
extern const BuiltinDesc desc_ema;
extern const BuiltinDesc desc_emaz;
extern const BuiltinDesc desc_and;
extern const BuiltinDesc desc_or;
extern const BuiltinDesc desc_pow;
extern const BuiltinDesc desc_addition;
extern const BuiltinDesc desc_subtraction;
extern const BuiltinDesc desc_multiplication;
extern const BuiltinDesc desc_division;

// Three arguments.
extern const BuiltinDesc desc_warp;
extern const BuiltinDesc desc_edit_vector_day;   // Edit(x, day, value)
extern const BuiltinDesc desc_edit_signal_day;   // Edit(x, day, Buy or Sell)

// Four arguments.
extern const BuiltinDesc desc_corv;
extern const BuiltinDesc desc_edit_vector_range;  // Edit(x, from .. to, value)
extern const BuiltinDesc desc_edit_signal_range;  // Edit(x, from .. to, Buy or Sell)

constexpr int BUILTIN_DESC_COUNT = 44;
extern const BuiltinDesc* const all_builtin_descs[BUILTIN_DESC_COUNT];
