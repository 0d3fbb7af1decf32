/*
 * Tests how builtin calls are dispatched. call_builtin1 to call_builtin4 take raw argument
 * pointers, resolve names from symbol_table, check each argument against the descriptor's masks,
 * and pick a slot by the first two argument types. A slot whose member kind is not MEMBERS_NONE
 * calls its handler once per family member and gathers the results into a family. The test
 * handlers log each call in the shared calls vector. The fixture resets expression state and sets
 * line_number to 7, which the error texts quote. The last two tests check every descriptor of the
 * real builtin table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtins/builtin_handlers.h"
#include "builtins/builtin_table.h"
#include "builtins/print_queue.h"
#include "db/fund_database.h"
#include "db/fund_family.h"
#include "db/signal_file.h"
#include "script/lexer.h"
#include "script/parser_actions.h"
#include "script_core/builtin_dispatch.h"
#include "script_core/symbol_table.h"
#include "tests/support/exit_capture.h"

namespace {

using testdb::run_to_exit;

// Each failing call's captured output starts with this banner, so every expected error text is
// kBanner followed by the message.
const std::string kBanner = "\n***********************\n";

// Calls the test handlers saw, in order: "h(a,b)" with each argument shown
// as name:value (value of a Scalar, first value of a Vector).
std::vector<std::string> calls;

// A Scalar shows its value and a Vector its first value; anything else, or an empty Vector, shows
// -1. The value is cut to an int, and an unnamed argument shows as ":3".
std::string show(const EXPR& e) {
    float v = e.type == SCALAR ? e.value : (e.type == VECTOR && !e.values.empty() ? e.values[0] : -1.0f);
    return std::string(e.name) + ":" + std::to_string(static_cast<int>(v));
}

// Builds the Scalar result that every test handler returns.
ExprPtr scalar_result(float v) {
    ExprPtr r = new_expr(SCALAR);
    r->value = v;
    return r;
}

// Takes a Scalar's value, or the first element of values for any other type.
float num(const EXPR& e) { return e.type == SCALAR ? e.value : e.values[0]; }

// Logs its call before computing, so when a family is mapped the log shows one entry per member,
// in member order.
ExprPtr twice(const EXPR& a) {
    calls.push_back("twice(" + show(a) + ")");
    return scalar_result(2 * num(a));
}

ExprPtr add(const EXPR& a, const EXPR& b) {
    calls.push_back("add(" + show(a) + "," + show(b) + ")");
    return scalar_result(num(a) + num(b));
}

ExprPtr add3(const EXPR& a, const EXPR& b, const EXPR& c) {
    calls.push_back("add3(" + show(a) + "," + show(b) + "," + show(c) + ")");
    return scalar_result(num(a) + num(b) + num(c));
}

ExprPtr add4(const EXPR& a, const EXPR& b, const EXPR& c, const EXPR& d) {
    calls.push_back("add4(" + show(a) + "," + show(b) + "," + show(c) + "," + show(d) + ")");
    return scalar_result(num(a) + num(b) + num(c) + num(d));
}

// Each entry pairs a handler with a member kind. MEMBERS_NONE handlers get the arguments as
// passed; MEMBERS_TO_SCALAR_FAMILY handlers are applied member by member, as the family tests
// below expect.
const BuiltinEntry twice_k0{twice, MEMBERS_NONE};
const BuiltinEntry twice_k1{twice, MEMBERS_TO_SCALAR_FAMILY};
const BuiltinEntry add_k0{add, MEMBERS_NONE};
const BuiltinEntry add_k1{add, MEMBERS_TO_SCALAR_FAMILY};
const BuiltinEntry add3_k1{add3, MEMBERS_TO_SCALAR_FAMILY};
const BuiltinEntry add4_k0{add4, MEMBERS_NONE};

// Test descriptors: Scalars and Scalar Families in every combination.
BuiltinDesc one_arg() {
    // With arity one, the second slot index is always 0, as EverySlotFitsItsDescriptor requires of
    // the real table.
    BuiltinDesc d;
    d.arity = 1;
    d.name = "Twice";
    d.masks[0] = MASK_SCALAR | MASK_SCALAR_FAMILY;
    d.slots[SCALAR][0] = &twice_k0;
    d.slots[SCALAR_FAMILY][0] = &twice_k1;
    return d;
}

// The masks admit Vectors in either position, but the only Vector slot has a Vector first and a
// Scalar second. Any other admitted pair, such as Scalar then Vector, has no slot.
BuiltinDesc two_args() {
    BuiltinDesc d;
    d.arity = 2;
    d.name = "Add";
    d.masks[0] = d.masks[1] = MASK_SCALAR | MASK_SCALAR_FAMILY | MASK_VECTOR;
    d.slots[SCALAR][SCALAR] = &add_k0;
    d.slots[VECTOR][SCALAR] = &add_k0;
    d.slots[SCALAR_FAMILY][SCALAR] = d.slots[SCALAR][SCALAR_FAMILY] = d.slots[SCALAR_FAMILY][SCALAR_FAMILY] = &add_k1;
    return d;
}

// Returns an owning raw pointer because the call_builtin functions take raw pointers. The
// dispatcher frees unnamed arguments, while named ones stay with the table.
EXPR* scalar(float v, const char* name = "") {
    EXPR* e = new_scalar_expr(v).release();
    e->set_name(name);
    return e;
}

// Sets first_day to 0 and every stored day to v, so num and show both read v.
EXPR* vector_of(float v, const char* name = "") {
    EXPR* e = new_expr(VECTOR).release();
    e->first_day = 0;
    for (float& x : e->values) x = v;
    e->set_name(name);
    return e;
}

// A Scalar Family with members named by the letters of names, values 1, 2, ...
EXPR* scalar_family(const char* names, int32_t id, const char* name = "") {
    // For example, "ABC" gives members A, B and C with values 1, 2 and 3 and descriptions "desc A"
    // to "desc C".
    EXPR* f = new_expr(SCALAR_FAMILY).release();
    f->family_id = id;
    f->set_name(name);
    for (size_t i = 0; names[i]; ++i) {
        ExprPtr m = new_scalar_expr(static_cast<float>(i + 1));
        m->set_name(std::string(1, names[i]));
        m->set_description(std::string("desc ") + names[i]);
        f->members.push_back(std::move(m));
    }
    return f;
}

// The table takes ownership through ExprPtr; the returned pointer stays valid only while the table
// holds it.
EXPR* stored(EXPR* value) {
    symbol_table.insert(symbol_table.begin(), ExprPtr(value));
    return value;
}

class BuiltinDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        fund_db.ndays = 4;
        reset_expression_state();
        calls.clear();
        line_number = 7;
    }
    // Clears stored symbols so none carry over into the next test.
    void TearDown() override { reset_expression_state(); }
};

TEST_F(BuiltinDispatch, PlainCallPassesArgumentsAndFreesTheUnnamed) {
    BuiltinDesc d = two_args();
    EXPR* named = stored(scalar(5, "FIVE"));
    // The unnamed 3 shows as ":3" in the log; 3 + 5 gives 8.
    ExprPtr r(call_builtin2(d, scalar(3), named));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, SCALAR);
    EXPECT_EQ(r->value, 8.0f);
    EXPECT_EQ(calls, std::vector<std::string>{"add(:3,FIVE:5)"});
    // The named argument is the table's and still usable.
    ASSERT_EQ(symbol_table.size(), 1u);
    EXPECT_EQ(symbol_table[0].get(), named);
    EXPECT_EQ(named->value, 5.0f);
    // A named argument may be passed twice because the call does not free it; 5 + 5 gives 10.
    ExprPtr again(call_builtin2(d, named, named));
    EXPECT_EQ(again->value, 10.0f);
}

TEST_F(BuiltinDispatch, NamesAreResolvedFromTheTable) {
    BuiltinDesc d = two_args();
    stored(scalar(5, "Five"));
    // Lookup ignores case: both "FIVE" and "five" find "Five". The handler sees the stored name,
    // and no new symbol is added.
    ExprPtr r(call_builtin2(d, new_name_expr("FIVE").release(), new_name_expr("five").release()));
    EXPECT_EQ(r->value, 10.0f);
    EXPECT_EQ(calls, std::vector<std::string>{"add(Five:5,Five:5)"});
    EXPECT_EQ(symbol_table.size(), 1u);
}

TEST_F(BuiltinDispatch, CheckArgTypeReplacesANameByTheStoredValue) {
    EXPR* v = stored(vector_of(1, "V"));
    EXPR* place = new_name_expr("v").release();
    // Returns 0 on a match and 1 on a mismatch. The pointer is taken by reference, so a name is
    // replaced in place by the stored value.
    EXPECT_EQ(check_arg_type(place, MASK_VECTOR), 0);
    EXPECT_EQ(place, v);  // the stored value itself, not a copy
    EXPR* s = scalar(1);
    EXPECT_EQ(check_arg_type(s, MASK_VECTOR), 1);
    EXPECT_EQ(check_arg_type(s, MASK_SCALAR | MASK_VECTOR), 0);
    // A type past NAME has no mask bit, so even a mask with every bit set refuses it.
    s->type = NAME + 1;
    EXPECT_EQ(check_arg_type(s, 0xFFFF), 1);
    free_expr(s);
}

TEST_F(BuiltinDispatch, OneFamilyArgumentIsMappedMemberByMember) {
    BuiltinDesc d = one_arg();
    // Each member result keeps the input member's name and description. The family keeps id 4, but
    // the result itself has no name.
    ExprPtr r(call_builtin1(d, scalar_family("ABC", 4)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, SCALAR_FAMILY);
    EXPECT_EQ(r->family_id, 4);
    EXPECT_STREQ(r->name, "");
    ASSERT_EQ(r->count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r->members[i]->value, 2.0f * (i + 1));
        EXPECT_EQ(std::string(r->members[i]->name), std::string(1, "ABC"[i]));
        EXPECT_EQ(std::string(r->members[i]->description), std::string("desc ") + "ABC"[i]);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"twice(A:1)", "twice(B:2)", "twice(C:3)"}));
}

TEST_F(BuiltinDispatch, TwoFamiliesOfOneIdArePaired) {
    BuiltinDesc d = two_args();
    EXPR* left = stored(scalar_family("AB", 2, "LEFT"));
    // Both families have id 2 and two members, so they pair by index: A with X and B with Y. left
    // is stored, so it survives the call.
    ExprPtr r(call_builtin2(d, left, scalar_family("XY", 2)));
    ASSERT_EQ(r->count(), 2);
    EXPECT_EQ(r->family_id, 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"add(A:1,X:1)", "add(B:2,Y:2)"}));
    // Members are named after the first argument's members.
    EXPECT_STREQ(r->members[0]->name, "A");
    EXPECT_STREQ(r->members[1]->description, "desc B");
    EXPECT_EQ(left->count(), 2);
}

TEST_F(BuiltinDispatch, AFamilyMeetsAPlainValue) {
    BuiltinDesc d = two_args();
    // The plain value goes whole into each member call, in whichever position it was given. The
    // result takes the family's id; for example, member B gives 2 + 10 = 12.
    ExprPtr first(call_builtin2(d, scalar_family("AB", 3), scalar(10)));
    EXPECT_EQ(first->family_id, 3);
    EXPECT_EQ(first->members[1]->value, 12.0f);
    ExprPtr second(call_builtin2(d, scalar(10), scalar_family("PQR", 5)));
    EXPECT_EQ(second->type, SCALAR_FAMILY);
    EXPECT_EQ(second->family_id, 5);
    ASSERT_EQ(second->count(), 3);
    EXPECT_STREQ(second->members[2]->name, "R");
    EXPECT_EQ(calls, (std::vector<std::string>{"add(A:1,:10)", "add(B:2,:10)", "add(:10,P:1)", "add(:10,Q:2)",
                                               "add(:10,R:3)"}));
}

TEST_F(BuiltinDispatch, LaterArgumentsGoWholeToEveryMember) {
    BuiltinDesc d;
    d.arity = 3;
    d.name = "Add3";
    d.masks[0] = MASK_SCALAR_FAMILY;
    d.masks[1] = d.masks[2] = MASK_SCALAR | MASK_SCALAR_FAMILY;
    d.slots[SCALAR_FAMILY][SCALAR] = &add3_k1;
    // Only the family argument is split into members, and the slot is chosen by
    // [SCALAR_FAMILY][SCALAR].
    ExprPtr r(call_builtin3(d, scalar_family("AB", 1), scalar(10), scalar(100)));
    EXPECT_EQ(calls, (std::vector<std::string>{"add3(A:1,:10,:100)", "add3(B:2,:10,:100)"}));
}

TEST_F(BuiltinDispatch, FamiliesOfDifferentIdsOrSizesAreNotSimilar) {
    BuiltinDesc d = two_args();
    // run_to_exit runs code that is expected to end the program and captures its exit code and
    // output. Here the family ids differ.
    auto ids = run_to_exit([&] { call_builtin2(d, scalar_family("AB", 1), scalar_family("AB", 2)); });
    EXPECT_EQ(ids.code, 1);
    EXPECT_EQ(ids.out, kBanner + "Arguments to Add not similar families, line 7\n");
    // Equal ids but a different member count: refused, not read past.
    auto sizes = run_to_exit([&] { call_builtin2(d, scalar_family("ABC", 2), scalar_family("AB", 2)); });
    EXPECT_EQ(sizes.code, 1);
    EXPECT_EQ(sizes.out, kBanner + "Arguments to Add not similar families, line 7\n");
}

// what labels a failing case, call must end the program, and message is the text expected after
// the banner.
struct TypeErrorCase {
    const char* what;
    std::function<void()> call;
    std::string message;
};

TEST_F(BuiltinDispatch, TypeErrorsNameTheFunctionAndEveryArgumentType) {
    line_number = 12;
    // One argument gives "argument type" and more give "types". With four arguments the list
    // breaks after arg2. Save passes its mask but has no slot, and it fails with the same message.
    const std::vector<TypeErrorCase> cases = {
        {"Max of a vector", [] { call_builtin1(desc_max_family, vector_of(1)); },
         "Incorrect argument type to function Max, line 12\nArg1 is type Vector\n"},
        {"Save of a scalar family (mask passes, no slot)", [] { call_builtin1(desc_save, scalar_family("A", 1)); },
         "Incorrect argument type to function Save, line 12\nArg1 is type Scalar Family\n"},
        {"Sma(3, 10)", [] { call_builtin2(desc_sma, scalar(3), scalar(10)); },
         "Incorrect argument types to function Sma, line 12\nArg1 is type Scalar, arg2 is type Scalar\n"},
        {"vector And signal", [] { call_builtin2(desc_and, vector_of(1), new_expr(SIGNAL).release()); },
         "Incorrect argument types to function And, line 12\nArg1 is type Vector, arg2 is type Signal\n"},
        {"Edit of a signal with a value", [] { call_builtin3(desc_edit_vector_day, new_expr(SIGNAL).release(),
                                                             scalar(2), scalar(2)); },
         "Incorrect argument types to function Edit, line 12\n"
         "Arg1 is type Signal, arg2 is type Scalar, arg3 is type Scalar\n"},
        {"Warp with a family offset", [] { call_builtin3(desc_warp, vector_of(1), scalar(1),
                                                         scalar_family("A", 1)); },
         "Incorrect argument types to function Warp, line 12\n"
         "Arg1 is type Vector, arg2 is type Scalar, arg3 is type Scalar Family\n"},
        {"Corv with a signal index", [] { call_builtin4(desc_corv, vector_of(1), new_expr(SIGNAL).release(),
                                                        scalar(1), scalar(2)); },
         "Incorrect argument types to function Corv, line 12\n"
         "Arg1 is type Vector, arg2 is type Signal,\narg3 is type Scalar, arg4 is type Scalar\n"},
        {"Edit range with a vector day", [] { call_builtin4(desc_edit_signal_range, new_expr(SIGNAL).release(),
                                                            scalar(1), vector_of(1), scalar(1)); },
         "Incorrect argument types to function Edit, line 12\n"
         "Arg1 is type Signal, arg2 is type Scalar,\narg3 is type Vector, arg4 is type Scalar\n"},
    };
    // Each case runs in its own run_to_exit, so one case ending the program does not end the loop.
    for (const TypeErrorCase& c : cases) {
        auto e = run_to_exit(c.call);
        EXPECT_EQ(e.code, 1) << c.what;
        EXPECT_EQ(e.out, kBanner + c.message) << c.what;
    }
}

TEST_F(BuiltinDispatch, TypeErrorsNameResolvedTypes) {
    stored(vector_of(1, "X"));
    stored(new_expr(SIGNAL).release())->set_name("S");
    // X and s are resolved first, so the message names the stored types, Vector and Signal.
    auto e = run_to_exit([] { call_builtin2(desc_and, new_name_expr("X").release(), new_name_expr("s").release()); });
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.out, kBanner + "Incorrect argument types to function And, line 7\nArg1 is type Vector, arg2 is type Signal\n");
}

TEST_F(BuiltinDispatch, ANameIsResolvedBeforeAnyTypeError) {
    // The first argument fails its mask, but the second names nothing: the
    // resolution's message comes first.
    auto e = run_to_exit([] { call_builtin2(desc_stretch, scalar(1), new_name_expr("nothing").release()); });
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.out, kBanner + "nothing not found, line 7\n");
    // A local of a type outside the argument's mask.
    stored(vector_of(1, "Rate"));
    // A stored symbol outside the argument's mask gets its own message, which names the symbol's
    // type.
    auto local = run_to_exit([] { call_builtin1(desc_irate, new_name_expr("RATE").release()); });
    EXPECT_EQ(local.code, 1);
    EXPECT_EQ(local.out, kBanner + "Local symbol Rate is type Vector, the wrong type for the expression on line 7\n");
}

TEST_F(BuiltinDispatch, FourArgumentsReachTheHandler) {
    BuiltinDesc d;
    d.arity = 4;
    d.name = "Add4";
    // All four masks allow Scalar and Vector, but only the first two arguments pick the slot; 1 +
    // 2 + 3 + 4 gives 10.
    for (int32_t& m : d.masks) m = MASK_SCALAR | MASK_VECTOR;
    d.slots[VECTOR][SCALAR] = &add4_k0;
    ExprPtr r(call_builtin4(d, vector_of(1), scalar(2), scalar(3), vector_of(4)));
    EXPECT_EQ(r->value, 10.0f);
    EXPECT_EQ(calls, std::vector<std::string>{"add4(:1,:2,:3,:4)"});
}

// The descriptor table: its size, and that every slot fits its masks, its
// arity and the member-kind rule.
TEST(BuiltinTable, EverySlotFitsItsDescriptor) {
    // Indexed by arity from 1 to 4; index 0 stays unused.
    int by_arity[5] = {};
    for (const BuiltinDesc* d : all_builtin_descs) {
        ASSERT_NE(d, nullptr);
        ASSERT_GE(d->arity, 1);
        ASSERT_LE(d->arity, 4);
        ++by_arity[d->arity];
        // Every non-null slot must have its first type in masks[0], and its second in masks[1] or
        // 0 for unary builtins. It must also have exactly one handler pointer set, the one
        // matching the arity.
        for (int a = 0; a < BUILTIN_TYPE_SLOTS; ++a)
            for (int b = 0; b < BUILTIN_TYPE_SLOTS; ++b) {
                const BuiltinEntry* e = d->slots[a][b];
                if (!e) continue;
                SCOPED_TRACE(std::string(d->name) + " slot " + std::to_string(a) + "," + std::to_string(b));
                EXPECT_TRUE(d->masks[0] & (1 << a));
                if (d->arity == 1) EXPECT_EQ(b, 0);
                else EXPECT_TRUE(d->masks[1] & (1 << b));
                EXPECT_EQ(e->handler1 != nullptr, d->arity == 1);
                EXPECT_EQ(e->handler2 != nullptr, d->arity == 2);
                EXPECT_EQ(e->handler3 != nullptr, d->arity == 3);
                EXPECT_EQ(e->handler4 != nullptr, d->arity == 4);
                // The check treats odd type indices as family types, so a member kind other than
                // MEMBERS_NONE is allowed only where an argument that picks the slot is a family.
                bool family = (a % 2 == 1) || (d->arity > 1 && b % 2 == 1);
                if (e->member_kind != MEMBERS_NONE) {
                    EXPECT_TRUE(family);
                }
            }
    }
    // These counts pin the table at 44 descriptors: 19 unary, 19 binary, 3 of three arguments and
    // 3 of four.
    EXPECT_EQ(by_arity[1], 19);
    EXPECT_EQ(by_arity[2], 19);
    EXPECT_EQ(by_arity[3], 3);
    EXPECT_EQ(by_arity[4], 3);
}

TEST(BuiltinTable, SlotsChooseTheHandlerAndMemberKind) {
    struct Expect {
        const BuiltinDesc* d;
        int a, b;
        const void* handler;  // null: no slot
        int32_t kind;
    };
    // Casts handlers of any arity to one pointer type so they can be compared in a single column
    // of the table.
    auto h = [](auto f) { return reinterpret_cast<const void*>(f); };
    const std::vector<Expect> table = {
        {&desc_sma, VECTOR, SCALAR, h(builtin_sma), 0},
        {&desc_sma, VECTOR_FAMILY, SCALAR_FAMILY, h(builtin_sma), 2},
        {&desc_sma, VECTOR, SCALAR_FAMILY, h(builtin_sma), 2},
        {&desc_sma, VECTOR, VECTOR, nullptr, 0},
        {&desc_lreg, VECTOR, SCALAR, h(builtin_lreg), 0},
        {&desc_zig_zag, VECTOR_FAMILY, SCALAR, h(builtin_zig_zag), 3},
        {&desc_stretch, SIGNAL_FAMILY, SCALAR, h(builtin_stretch), 3},
        {&desc_stretch, SIGNAL, SCALAR_FAMILY, nullptr, 0},
        {&desc_max_window, VECTOR, VECTOR, h(builtin_max_vwindow), 0},
        {&desc_max_window, VECTOR_FAMILY, VECTOR, h(builtin_max_vwindow), 2},
        {&desc_ema, VECTOR, VECTOR_FAMILY, h(builtin_ema_vperiod), 2},
        {&desc_emaz, VECTOR, SCALAR, h(builtin_emaz), 0},
        {&desc_and, VECTOR, SIGNAL, nullptr, 0},
        {&desc_and, SIGNAL_FAMILY, SIGNAL, h(builtin_and_signals), 3},
        {&desc_or, VECTOR, VECTOR_FAMILY, h(builtin_or_vectors), 2},
        {&desc_pow, SCALAR, SCALAR, h(builtin_pow_ss), 0},
        {&desc_pow, SCALAR_FAMILY, SCALAR, h(builtin_pow_ss), 1},
        {&desc_pow, SCALAR_FAMILY, VECTOR, h(builtin_pow_sv), 2},
        {&desc_division, VECTOR_FAMILY, SCALAR_FAMILY, h(builtin_division_vs), 2},
        {&desc_addition, VECTOR, VECTOR, h(builtin_addition_vv), 0},
        {&desc_subtraction, SCALAR, VECTOR_FAMILY, h(builtin_subtraction_sv), 2},
        {&desc_multiplication, SCALAR, SCALAR_FAMILY, h(builtin_multiplication_ss), 1},
        {&desc_log, VECTOR, 0, h(builtin_log), 0},
        {&desc_log, SCALAR_FAMILY, 0, h(builtin_log), 1},
        {&desc_first, VECTOR_FAMILY, 0, h(builtin_first), 1},
        {&desc_first, SCALAR_FAMILY, 0, h(builtin_first_scalars), 0},
        {&desc_sort, SIGNAL_FAMILY, 0, h(builtin_sort_signals), 0},
        {&desc_irate, SCALAR_FAMILY, 0, h(builtin_irate), 2},
        {&desc_signal, VECTOR_FAMILY, 0, h(builtin_signal), 3},
        {&desc_save, SCALAR_FAMILY, 0, nullptr, 0},
        {&desc_save, VECTOR_FAMILY, 0, h(builtin_save), 0},
        {&desc_warp, VECTOR, SCALAR_FAMILY, h(builtin_warp), 2},
        {&desc_edit_vector_day, VECTOR_FAMILY, SCALAR, h(builtin_edit_vector_day), 2},
        {&desc_edit_signal_day, SIGNAL, SCALAR, h(builtin_edit_signal_day), 0},
        {&desc_corv, VECTOR, VECTOR_FAMILY, h(builtin_corv), 2},
        {&desc_edit_signal_range, SIGNAL_FAMILY, SCALAR, h(builtin_edit_signal_range), 3},
        {&desc_edit_vector_range, VECTOR, SCALAR, h(builtin_edit_vector_range), 0},
    };
    for (const Expect& x : table) {
        SCOPED_TRACE(std::string(x.d->name) + " " + std::to_string(x.a) + "," + std::to_string(x.b));
        const BuiltinEntry* e = x.d->slots[x.a][x.b];
        if (!x.handler) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        // Only one handler is set per entry, as the test above checks, so the first non-null one
        // found is the handler.
        const void* got = e->handler1 ? h(e->handler1)
                          : e->handler2 ? h(e->handler2)
                          : e->handler3 ? h(e->handler3)
                                        : h(e->handler4);
        EXPECT_EQ(got, x.handler);
        EXPECT_EQ(e->member_kind, x.kind);
    }
    // Also pins two display names and two of the later masks, which the slot checks above do not
    // reach.
    EXPECT_STREQ(desc_lreg.name, "LinReg");
    EXPECT_STREQ(desc_negation.name, "Negation");
    EXPECT_EQ(desc_stretch.masks[1], MASK_SCALAR);
    EXPECT_EQ(desc_corv.masks[3], MASK_SCALAR);
}

}  // namespace
