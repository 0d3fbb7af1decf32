/*
 * Builds one constant descriptor per built-in name and argument count, holding its arity, its
 * name, a bitmask of accepted types for each argument, and a table of handler entries indexed by
 * the types of the first two arguments. ENTRY pairs each handler with a member kind. The slot
 * helpers and PAIR_SLOTS place those entries into cells, and the *_DESC macros stamp out
 * descriptors that share a shape. A cell left unfilled stays null, so a pairing that the masks
 * admit can still have no handler. All descriptors are gathered in all_builtin_descs.
 */
#include "builtins/builtin_table.h"

#include <initializer_list>

#include "builtins/builtin_handlers.h"
#include "script_core/symbol_table.h"

namespace {

// These are one-letter aliases for the type masks, so that a mask reads as S | SF; G is
// MASK_SIGNAL.
constexpr int32_t S = MASK_SCALAR;
constexpr int32_t SF = MASK_SCALAR_FAMILY;
constexpr int32_t V = MASK_VECTOR;
constexpr int32_t VF = MASK_VECTOR_FAMILY;
constexpr int32_t G = MASK_SIGNAL;
constexpr int32_t GF = MASK_SIGNAL_FAMILY;

// One cell to fill: first and second index d.slots by the types of the first two arguments, and
// entry is what goes there. One-argument descriptors always use second = 0.
struct Slot {
    int32_t first;
    int32_t second;
    const BuiltinEntry* entry;
};

// Starts from a value-initialized descriptor, so every cell not named stays null and every mask
// past those given stays zero. Masks are copied in argument order, and when two slots name one
// cell the later one wins. Because every descriptor is a constexpr variable, an out-of-range slot
// index or more masks than the array holds makes the initializer non-constant and stops the
// compile. arity is stored as given and is not checked against the mask count.
constexpr BuiltinDesc make_desc(int32_t arity, const char* name, std::initializer_list<int32_t> masks,
                                std::initializer_list<Slot> slots) {
    BuiltinDesc d{};
    d.arity = arity;
    d.name = name;
    int i = 0;
    for (int32_t m : masks) d.masks[i++] = m;
    for (const Slot& s : slots) d.slots[s.first][s.second] = s.entry;
    return d;
}

// One argument: the slot of the argument's type.
constexpr Slot one(int32_t type, const BuiltinEntry& e) { return {type, 0, &e}; }

// The four slots of a plain pair of types and their families: the plain
// combination takes the plain entry, the three with a family the mapped one.
// a and b are the plain types (Scalar, Vector, Signal); their family is +1.
constexpr Slot plain(int32_t a, int32_t b, const BuiltinEntry& e) { return {a, b, &e}; }
constexpr Slot fam_ab(int32_t a, int32_t b, const BuiltinEntry& e) { return {a + 1, b + 1, &e}; }
constexpr Slot fam_a(int32_t a, int32_t b, const BuiltinEntry& e) { return {a + 1, b, &e}; }
constexpr Slot fam_b(int32_t a, int32_t b, const BuiltinEntry& e) { return {a, b + 1, &e}; }

// For example, PAIR_SLOTS(VECTOR, SCALAR, h_k0, h_k2) puts h_k0 in [VECTOR][SCALAR] and h_k2 in
// [VECTOR][SCALAR+1], [VECTOR+1][SCALAR] and [VECTOR+1][SCALAR+1]. This covers a vector or vector
// family with a scalar or scalar family.
#define PAIR_SLOTS(a, b, plain_entry, family_entry) \
    plain(a, b, plain_entry), fam_b(a, b, family_entry), fam_a(a, b, family_entry), fam_ab(a, b, family_entry)

// Entries: the handler with its member kind.
#define ENTRY(handler, kind) constexpr BuiltinEntry handler##_k##kind{handler, kind}

// Each line defines a constexpr entry named handler_kN, such as builtin_days_k2, and the
// descriptors store its address. Kind 0 is on every plain cell, and it is also on the family cells
// of FamPos, FamAD, Sort, FamAvg, FamSum, Save, one-argument Min and Max, and First and Last of a
// scalar family.
ENTRY(builtin_fam_pos, 0);
ENTRY(builtin_fam_ad, 0);
ENTRY(builtin_sort, 0);
ENTRY(builtin_sort_signals, 0);
ENTRY(builtin_fam_avg_scalars, 0);
ENTRY(builtin_fam_avg_vectors, 0);
ENTRY(builtin_fam_sum_scalars, 0);
ENTRY(builtin_fam_sum_vectors, 0);
ENTRY(builtin_save, 0);
ENTRY(builtin_days, 0);
// Other family cells take a second entry of the same handler with a non-zero kind. Kind 1 is used
// for Log, Sgn, Negation and _ss arithmetic over scalar families, and for First and Last of a
// vector family. Kind 3 is used for Signal, Not, ZigZag, Stretch, And, Or and Edit over signals.
// Kind 2 is used elsewhere, including Irate of a scalar family.
ENTRY(builtin_days, 2);
ENTRY(builtin_signal, 0);
ENTRY(builtin_signal, 3);
ENTRY(builtin_vector, 0);
ENTRY(builtin_vector, 2);
ENTRY(builtin_log, 0);
ENTRY(builtin_log, 1);
ENTRY(builtin_log, 2);
ENTRY(builtin_not_vector, 0);
ENTRY(builtin_not_vector, 2);
ENTRY(builtin_not_signal, 0);
ENTRY(builtin_not_signal, 3);
ENTRY(builtin_sgn_scalar, 0);
ENTRY(builtin_sgn_scalar, 1);
ENTRY(builtin_sgn_vector, 0);
ENTRY(builtin_sgn_vector, 2);
ENTRY(builtin_sum, 0);
ENTRY(builtin_sum, 2);
ENTRY(builtin_irate, 0);
ENTRY(builtin_irate, 2);
ENTRY(builtin_first_scalars, 0);
ENTRY(builtin_first, 0);
ENTRY(builtin_first, 1);
ENTRY(builtin_last_scalars, 0);
ENTRY(builtin_last, 0);
ENTRY(builtin_last, 1);
ENTRY(builtin_min_scalars, 0);
ENTRY(builtin_max_scalars, 0);
ENTRY(builtin_negation, 0);
ENTRY(builtin_negation, 1);
ENTRY(builtin_negation, 2);

ENTRY(builtin_shift, 0);
ENTRY(builtin_shift, 2);
ENTRY(builtin_stdev, 0);
ENTRY(builtin_stdev, 2);
ENTRY(builtin_roc, 0);
ENTRY(builtin_roc, 2);
ENTRY(builtin_rsi, 0);
ENTRY(builtin_rsi, 2);
ENTRY(builtin_sma, 0);
ENTRY(builtin_sma, 2);
ENTRY(builtin_lreg, 0);
ENTRY(builtin_lreg, 2);
ENTRY(builtin_zig_zag, 0);
ENTRY(builtin_zig_zag, 3);
ENTRY(builtin_stretch, 0);
ENTRY(builtin_stretch, 3);
ENTRY(builtin_max_window, 0);
ENTRY(builtin_max_window, 2);
ENTRY(builtin_max_vwindow, 0);
ENTRY(builtin_max_vwindow, 2);
ENTRY(builtin_min_window, 0);
ENTRY(builtin_min_window, 2);
ENTRY(builtin_min_vwindow, 0);
ENTRY(builtin_min_vwindow, 2);
ENTRY(builtin_ema, 0);
ENTRY(builtin_ema, 2);
ENTRY(builtin_ema_vperiod, 0);
ENTRY(builtin_ema_vperiod, 2);
ENTRY(builtin_emaz, 0);
ENTRY(builtin_emaz, 2);
ENTRY(builtin_emaz_vperiod, 0);
ENTRY(builtin_emaz_vperiod, 2);
ENTRY(builtin_and_vectors, 0);
ENTRY(builtin_and_vectors, 2);
ENTRY(builtin_and_signals, 0);
ENTRY(builtin_and_signals, 3);
ENTRY(builtin_or_vectors, 0);
ENTRY(builtin_or_vectors, 2);
ENTRY(builtin_or_signals, 0);
ENTRY(builtin_or_signals, 3);

// Defines eight entries per operator: kind 0 for each of _ss, _sv, _vs and _vv, kind 1 for _ss,
// and kind 2 for the three forms with a vector. For example, (pow) yields builtin_pow_ss_k0
// through builtin_pow_vv_k2.
#define ARITHMETIC_ENTRIES(op)   \
    ENTRY(builtin_##op##_ss, 0); \
    ENTRY(builtin_##op##_ss, 1); \
    ENTRY(builtin_##op##_sv, 0); \
    ENTRY(builtin_##op##_sv, 2); \
    ENTRY(builtin_##op##_vs, 0); \
    ENTRY(builtin_##op##_vs, 2); \
    ENTRY(builtin_##op##_vv, 0); \
    ENTRY(builtin_##op##_vv, 2)

// The macro's last ENTRY has no semicolon, so the one written after each call completes it.
ARITHMETIC_ENTRIES(pow);
ARITHMETIC_ENTRIES(addition);
ARITHMETIC_ENTRIES(subtraction);
ARITHMETIC_ENTRIES(multiplication);
ARITHMETIC_ENTRIES(division);

ENTRY(builtin_warp, 0);
ENTRY(builtin_warp, 2);
ENTRY(builtin_edit_vector_day, 0);
ENTRY(builtin_edit_vector_day, 2);
ENTRY(builtin_edit_signal_day, 0);
ENTRY(builtin_edit_signal_day, 3);
ENTRY(builtin_corv, 0);
ENTRY(builtin_corv, 2);
ENTRY(builtin_edit_vector_range, 0);
ENTRY(builtin_edit_vector_range, 2);
ENTRY(builtin_edit_signal_range, 0);
ENTRY(builtin_edit_signal_range, 3);

#undef ENTRY

// x: a vector or vector family; n: a scalar or scalar family.
#define WINDOW_DESC(name, handler) \
    make_desc(2, name, {V | VF, S | SF}, {PAIR_SLOTS(VECTOR, SCALAR, handler##_k0, handler##_k2)})

// As the window forms, and n may also be a vector (a per-day period).
#define VWINDOW_DESC(name, handler, vhandler)                                  \
    make_desc(2, name, {V | VF, S | SF | V | VF},                              \
              {PAIR_SLOTS(VECTOR, SCALAR, handler##_k0, handler##_k2),         \
               PAIR_SLOTS(VECTOR, VECTOR, vhandler##_k0, vhandler##_k2)})

// Two vectors or two signals; a vector with a signal has no slot.
#define LOGIC_DESC(name, vhandler, ghandler)                                   \
    make_desc(2, name, {V | VF | G | GF, V | VF | G | GF},                     \
              {PAIR_SLOTS(VECTOR, VECTOR, vhandler##_k0, vhandler##_k2),       \
               PAIR_SLOTS(SIGNAL, SIGNAL, ghandler##_k0, ghandler##_k3)})

// Scalars and vectors in every combination.
#define ARITHMETIC_DESC(name, op)                                                               \
    make_desc(2, name, {S | SF | V | VF, S | SF | V | VF},                                      \
              {PAIR_SLOTS(SCALAR, SCALAR, builtin_##op##_ss_k0, builtin_##op##_ss_k1),          \
               PAIR_SLOTS(SCALAR, VECTOR, builtin_##op##_sv_k0, builtin_##op##_sv_k2),          \
               PAIR_SLOTS(VECTOR, SCALAR, builtin_##op##_vs_k0, builtin_##op##_vs_k2),          \
               PAIR_SLOTS(VECTOR, VECTOR, builtin_##op##_vv_k0, builtin_##op##_vv_k2)})

}  // namespace

// FamPos admits only families, and one kind-0 entry fills the scalar, vector and signal family
// cells alike.
constexpr BuiltinDesc desc_fam_pos = make_desc(1, "FamPos", {SF | VF | GF},
                                               {one(SCALAR_FAMILY, builtin_fam_pos_k0),
                                                one(VECTOR_FAMILY, builtin_fam_pos_k0),
                                                one(SIGNAL_FAMILY, builtin_fam_pos_k0)});
constexpr BuiltinDesc desc_fam_ad = make_desc(1, "FamAD", {VF}, {one(VECTOR_FAMILY, builtin_fam_ad_k0)});
constexpr BuiltinDesc desc_sort = make_desc(1, "Sort", {SF | VF | GF},
                                            {one(SCALAR_FAMILY, builtin_sort_k0), one(VECTOR_FAMILY, builtin_sort_k0),
                                             one(SIGNAL_FAMILY, builtin_sort_signals_k0)});
constexpr BuiltinDesc desc_fam_avg = make_desc(1, "FamAvg", {SF | VF},
                                               {one(SCALAR_FAMILY, builtin_fam_avg_scalars_k0),
                                                one(VECTOR_FAMILY, builtin_fam_avg_vectors_k0)});
constexpr BuiltinDesc desc_fam_sum = make_desc(1, "FamSum", {SF | VF},
                                               {one(SCALAR_FAMILY, builtin_fam_sum_scalars_k0),
                                                one(VECTOR_FAMILY, builtin_fam_sum_vectors_k0)});
constexpr BuiltinDesc desc_save = make_desc(1, "Save", {SF | VF}, {one(VECTOR_FAMILY, builtin_save_k0)});
// Days accepts only signals: a plain signal goes to the kind-0 entry and a signal family to the
// kind-2 entry.
constexpr BuiltinDesc desc_days = make_desc(1, "Days", {G | GF},
                                            {one(SIGNAL, builtin_days_k0), one(SIGNAL_FAMILY, builtin_days_k2)});
constexpr BuiltinDesc desc_signal = make_desc(1, "Signal", {V | VF},
                                              {one(VECTOR, builtin_signal_k0), one(VECTOR_FAMILY, builtin_signal_k3)});
constexpr BuiltinDesc desc_vector = make_desc(1, "Vector", {G | GF},
                                              {one(SIGNAL, builtin_vector_k0), one(SIGNAL_FAMILY, builtin_vector_k2)});
// A plain scalar and a plain vector share the kind-0 entry, while the scalar family and the vector
// family get kinds 1 and 2 of the same handler.
constexpr BuiltinDesc desc_log = make_desc(1, "Log", {S | SF | V | VF},
                                           {one(SCALAR, builtin_log_k0), one(VECTOR, builtin_log_k0),
                                            one(SCALAR_FAMILY, builtin_log_k1), one(VECTOR_FAMILY, builtin_log_k2)});
constexpr BuiltinDesc desc_not = make_desc(1, "Not", {V | VF | G | GF},
                                           {one(VECTOR, builtin_not_vector_k0), one(VECTOR_FAMILY, builtin_not_vector_k2),
                                            one(SIGNAL, builtin_not_signal_k0),
                                            one(SIGNAL_FAMILY, builtin_not_signal_k3)});
constexpr BuiltinDesc desc_sgn = make_desc(1, "Sgn", {S | SF | V | VF},
                                           {one(SCALAR, builtin_sgn_scalar_k0), one(SCALAR_FAMILY, builtin_sgn_scalar_k1),
                                            one(VECTOR, builtin_sgn_vector_k0),
                                            one(VECTOR_FAMILY, builtin_sgn_vector_k2)});
constexpr BuiltinDesc desc_sum = make_desc(1, "Sum", {V | VF},
                                           {one(VECTOR, builtin_sum_k0), one(VECTOR_FAMILY, builtin_sum_k2)});
constexpr BuiltinDesc desc_irate = make_desc(1, "Irate", {S | SF},
                                             {one(SCALAR, builtin_irate_k0), one(SCALAR_FAMILY, builtin_irate_k2)});
// No plain scalar is admitted here; a scalar family goes to builtin_first_scalars, and vectors go
// to builtin_first.
constexpr BuiltinDesc desc_first = make_desc(1, "First", {SF | V | VF},
                                             {one(SCALAR_FAMILY, builtin_first_scalars_k0), one(VECTOR, builtin_first_k0),
                                              one(VECTOR_FAMILY, builtin_first_k1)});
constexpr BuiltinDesc desc_last = make_desc(1, "Last", {SF | V | VF},
                                            {one(SCALAR_FAMILY, builtin_last_scalars_k0), one(VECTOR, builtin_last_k0),
                                             one(VECTOR_FAMILY, builtin_last_k1)});
// Min and Max also have two-argument descriptors under the same names below, so a name alone does
// not pick a descriptor; these forms take only a scalar family.
constexpr BuiltinDesc desc_min_family = make_desc(1, "Min", {SF}, {one(SCALAR_FAMILY, builtin_min_scalars_k0)});
constexpr BuiltinDesc desc_max_family = make_desc(1, "Max", {SF}, {one(SCALAR_FAMILY, builtin_max_scalars_k0)});
constexpr BuiltinDesc desc_negation = make_desc(1, "Negation", {S | SF | V | VF},
                                                {one(SCALAR, builtin_negation_k0), one(VECTOR, builtin_negation_k0),
                                                 one(SCALAR_FAMILY, builtin_negation_k1),
                                                 one(VECTOR_FAMILY, builtin_negation_k2)});

// WINDOW_DESC("Shift", builtin_shift) expands to make_desc(2, "Shift", {V | VF, S | SF},
// {PAIR_SLOTS(VECTOR, SCALAR, builtin_shift_k0, builtin_shift_k2)}), filling four cells.
constexpr BuiltinDesc desc_shift = WINDOW_DESC("Shift", builtin_shift);
constexpr BuiltinDesc desc_stdev = WINDOW_DESC("Stdev", builtin_stdev);
constexpr BuiltinDesc desc_roc = WINDOW_DESC("Roc", builtin_roc);
constexpr BuiltinDesc desc_rsi = WINDOW_DESC("Rsi", builtin_rsi);
constexpr BuiltinDesc desc_sma = WINDOW_DESC("Sma", builtin_sma);
constexpr BuiltinDesc desc_lreg = WINDOW_DESC("LinReg", builtin_lreg);
// ZigZag is written out because its family entry has kind 3, whereas WINDOW_DESC always uses kind
// 2.
constexpr BuiltinDesc desc_zig_zag = make_desc(2, "ZigZag", {V | VF, S | SF},
                                               {PAIR_SLOTS(VECTOR, SCALAR, builtin_zig_zag_k0, builtin_zig_zag_k3)});
// The second argument is a plain scalar only, so just the plain cell and the vector-family cell
// (fam_a) are filled.
constexpr BuiltinDesc desc_stretch = make_desc(2, "Stretch", {G | GF, S},
                                               {plain(SIGNAL, SCALAR, builtin_stretch_k0),
                                                fam_a(SIGNAL, SCALAR, builtin_stretch_k3)});
// Each of these fills eight cells: a second argument that is a scalar or scalar family goes to the
// window handler, and one that is a vector or vector family goes to the per-day-period handler.
constexpr BuiltinDesc desc_max_window = VWINDOW_DESC("Max", builtin_max_window, builtin_max_vwindow);
constexpr BuiltinDesc desc_min_window = VWINDOW_DESC("Min", builtin_min_window, builtin_min_vwindow);
constexpr BuiltinDesc desc_ema = VWINDOW_DESC("Ema", builtin_ema, builtin_ema_vperiod);
constexpr BuiltinDesc desc_emaz = VWINDOW_DESC("Emaz", builtin_emaz, builtin_emaz_vperiod);
// The masks admit a vector with a signal, but those cells stay null.
constexpr BuiltinDesc desc_and = LOGIC_DESC("And", builtin_and_vectors, builtin_and_signals);
constexpr BuiltinDesc desc_or = LOGIC_DESC("Or", builtin_or_vectors, builtin_or_signals);
// Each arithmetic descriptor fills sixteen cells: all four scalar and vector pairings, each with
// its three family variants.
constexpr BuiltinDesc desc_pow = ARITHMETIC_DESC("Pow", pow);
constexpr BuiltinDesc desc_addition = ARITHMETIC_DESC("Addition", addition);
constexpr BuiltinDesc desc_subtraction = ARITHMETIC_DESC("Subtraction", subtraction);
constexpr BuiltinDesc desc_multiplication = ARITHMETIC_DESC("Multiplication", multiplication);
constexpr BuiltinDesc desc_division = ARITHMETIC_DESC("Division", division);

// The third argument is accepted only as a plain scalar. Since cells are indexed by the first two
// arguments alone, later arguments are checked by their masks and nothing else.
constexpr BuiltinDesc desc_warp = make_desc(3, "Warp", {V | VF, S | SF, S},
                                            {PAIR_SLOTS(VECTOR, SCALAR, builtin_warp_k0, builtin_warp_k2)});
// Edit has four descriptors that differ in arity (3 or 4) and in the first argument's mask (vector
// or signal); this is how calls with the same name are told apart.
constexpr BuiltinDesc desc_edit_vector_day = make_desc(3, "Edit", {V | VF, S, S},
                                                       {plain(VECTOR, SCALAR, builtin_edit_vector_day_k0),
                                                        fam_a(VECTOR, SCALAR, builtin_edit_vector_day_k2)});
constexpr BuiltinDesc desc_edit_signal_day = make_desc(3, "Edit", {G | GF, S, S},
                                                       {plain(SIGNAL, SCALAR, builtin_edit_signal_day_k0),
                                                        fam_a(SIGNAL, SCALAR, builtin_edit_signal_day_k3)});

constexpr BuiltinDesc desc_corv = make_desc(4, "Corv", {V | VF, V | VF, S, S},
                                            {PAIR_SLOTS(VECTOR, VECTOR, builtin_corv_k0, builtin_corv_k2)});
constexpr BuiltinDesc desc_edit_vector_range = make_desc(4, "Edit", {V | VF, S, S, S},
                                                         {plain(VECTOR, SCALAR, builtin_edit_vector_range_k0),
                                                          fam_a(VECTOR, SCALAR, builtin_edit_vector_range_k2)});
constexpr BuiltinDesc desc_edit_signal_range = make_desc(4, "Edit", {G | GF, S, S, S},
                                                         {plain(SIGNAL, SCALAR, builtin_edit_signal_range_k0),
                                                          fam_a(SIGNAL, SCALAR, builtin_edit_signal_range_k3)});

// The list holds 44 pointers. More than BUILTIN_DESC_COUNT would not compile, and fewer would
// leave the remaining pointers null. Because namespace-scope constexpr variables have internal
// linkage, other files reach the descriptors only through this array.
const BuiltinDesc* const all_builtin_descs[BUILTIN_DESC_COUNT] = {
    &desc_fam_pos, &desc_fam_ad, &desc_sort, &desc_fam_avg, &desc_fam_sum, &desc_save, &desc_days,
    &desc_signal, &desc_vector, &desc_log, &desc_not, &desc_sgn, &desc_sum, &desc_irate,
    &desc_first, &desc_last, &desc_min_family, &desc_max_family, &desc_negation,
    &desc_shift, &desc_stdev, &desc_roc, &desc_rsi, &desc_sma, &desc_lreg, &desc_zig_zag,
    &desc_stretch, &desc_max_window, &desc_min_window, &desc_ema, &desc_emaz, &desc_and, &desc_or,
    &desc_pow, &desc_addition, &desc_subtraction, &desc_multiplication, &desc_division,
    &desc_warp, &desc_edit_vector_day, &desc_edit_signal_day,
    &desc_corv, &desc_edit_vector_range, &desc_edit_signal_range,
};
