/*
 * Checks the family built-ins of the script language, among them FamAnd, FamAndNot, FamOr,
 * FamCast, Family, Avg, GetMember, Select, Sort, FamPos, FamAD, FamAvg, FamSum, the scalar
 * reductions and Save, on a five-day calendar of funds AAA, BBB and CCC. Each test builds values
 * with the fixture's helpers and passes them as released raw pointers, wrapping results in Owned;
 * values placed in symbol_table by store stay owned there. Calls that end the program run through
 * fatal_text, which returns what they printed. reset_expression_state and saved_families.clear run
 * before and after each test, so ids drawn without a set next_family_id start from 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "builtins/builtin_handlers.h"
#include "builtins/builtin_table.h"
#include "builtins/direct_calls.h"
#include "builtins/family_builtins.h"
#include "db/fund_database.h"
#include "db/fund_family.h"
#include "platform/fatal.h"
#include "script/lexer.h"
#include "script/parser_actions.h"
#include "script/tokens.h"
#include "script_core/builtin_dispatch.h"
#include "script_core/if_stack.h"
#include "script_core/symbol_table.h"
#include "tests/support/exit_capture.h"
#include "tests/support/test_drive.h"

namespace {

// Every fatal message starts with this banner in the captured output.
const std::string kBanner = "\n***********************\n";

// Five market days, so that vectors and signals have days.
class FamilyBuiltins : public testing::Test {
protected:
    void SetUp() override {
        // Five days from 01/04/2016, so day indices run 0 to 4 and last_day_value reads day 4.
        drive_.Build("calendar 01/04/2016 5\ntable qmf61.dat\nfund AAA\nfund BBB\nfund CCC\n");
        ASSERT_EQ(fund_db.Open(), 0);
        reset_expression_state();
        saved_families.clear();
        line_number = 7;
    }
    void TearDown() override {
        reset_expression_state();
        saved_families.clear();
        fund_db.Close();
    }

    static ExprPtr scalar(const char* name, float value) {
        ExprPtr s = new_scalar_expr(value);
        s->set_name(name);
        return s;
    }
    // A vector with data from first on: the given values from day first.
    static ExprPtr vector(const char* name, int32_t first, std::initializer_list<float> values) {
        // first plus the number of values must not pass 5, since values is indexed without a
        // check; first 2 with {4, 5, 6} fills days 2, 3 and 4, and "about <name>" shows which
        // description a result kept.
        ExprPtr v = new_expr(VECTOR);
        v->set_name(name);
        v->set_description(std::string("about ") + name);
        v->first_day = first;
        int32_t d = first;
        for (float x : values) v->values[static_cast<size_t>(d++)] = x;
        return v;
    }
    static ExprPtr signal(const char* name, std::initializer_list<int> buys, std::initializer_list<int> sells) {
        ExprPtr s = new_expr(SIGNAL);
        s->set_name(name);
        // Day numbers index buy and sell directly, so they must lie in 0 to 4.
        for (int d : buys) s->buy[static_cast<size_t>(d)] = 1;
        for (int d : sells) s->sell[static_cast<size_t>(d)] = 1;
        return s;
    }
    // new_family supplies the type and id; the given members replace any it started with.
    static ExprPtr family(int32_t type, int32_t id, std::vector<ExprPtr> members) {
        ExprPtr f = new_family(type, id);
        f->members = std::move(members);
        return f;
    }
    static ExprPtr scalars(int32_t id, std::initializer_list<std::pair<const char*, float>> items) {
        std::vector<ExprPtr> m;
        for (auto& [n, v] : items) m.push_back(scalar(n, v));
        return family(SCALAR_FAMILY, id, std::move(m));
    }
    // A Vector Family of members holding one constant each (from day 0).
    static ExprPtr vectors(int32_t id, std::initializer_list<std::pair<const char*, float>> items) {
        std::vector<ExprPtr> m;
        // Each member holds its constant on all five days from day 0.
        for (auto& [n, v] : items) m.push_back(vector(n, 0, {v, v, v, v, v}));
        return family(VECTOR_FAMILY, id, std::move(m));
    }
    // "NAME=value ..." of a Scalar Family, or of a Vector Family's last days.
    static std::string show(const EXPR* f) {
        std::string text;
        for (const ExprPtr& m : f->members) {
            if (!text.empty()) text += ' ';
            char buf[64];
            // Vectors show their last day's value, scalars their value and signals only their
            // name; a value equal to MISSING_VALUE shows as "missing".
            float x = m->type == VECTOR ? last_day_value(*m) : m->value;
            if (m->type == SIGNAL)
                std::snprintf(buf, sizeof buf, "%s", m->name);
            else if (x == MISSING_VALUE)
                std::snprintf(buf, sizeof buf, "%s=missing", m->name);
            else
                std::snprintf(buf, sizeof buf, "%s=%g", m->name, static_cast<double>(x));
            // Members are joined by single spaces, as in "CCC=3 AAA=1"; an empty family gives an
            // empty text.
            text += buf;
        }
        return text;
    }
    // What a call that ends the program printed, run in a child process;
    // the exit code must be 1.
    template <typename F>
    static std::string fatal_text(F&& call) {
        // The ProgramExit is caught in the child, stdout flushed so the text reaches the parent,
        // and _exit ends the child at once with the same code.
        testdb::ExitResult r = testdb::run_to_exit([&] {
            try {
                call();
            } catch (const ProgramExit& e) {
                std::fflush(stdout);
                ::_exit(e.code);
            }
        });
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        return r.out;
    }
    // Named values stay in symbol_table, so the built-ins leave them alone.
    static EXPR* store(ExprPtr value, const char* name) {
        value->set_name(name);
        EXPR* raw = value.get();
        // The value goes to the front of symbol_table, and the returned raw pointer stays valid
        // while the table owns it.
        symbol_table.insert(symbol_table.begin(), std::move(value));
        return raw;
    }

    testdb::TestDrive drive_;
};

using Owned = std::unique_ptr<EXPR>;

TEST_F(FamilyBuiltins, FamAndKeepsTheRightOperandsOrderAndItsIdOnlyWhenAllAreFound) {
    // With the counter at 10, a result that takes an operand's id draws none, so it stays at 10.
    next_family_id = 10;
    // FamAnd keeps the names found on both sides, in the right operand's order, with the left
    // operand's values and descriptions; when every right member is found, the result takes the
    // right operand's id, 4.
    Owned all(builtin_fam_and(vectors(3, {{"AAA", 1}, {"BBB", 2}, {"CCC", 3}}).release(),
                              vectors(4, {{"CCC", 30}, {"AAA", 10}}).release()));
    EXPECT_EQ(show(all.get()), "CCC=3 AAA=1");  // the left operand's values
    EXPECT_EQ(all->family_id, 4);
    EXPECT_EQ(std::string(all->members[0]->description), "about CCC");
    EXPECT_EQ(next_family_id, 10);

    // DDD has no match on the left, so the match is partial and a fresh id, 10, is drawn, moving
    // the counter to 11.
    Owned some(builtin_fam_and(vectors(3, {{"AAA", 1}, {"CCC", 3}}).release(),
                               vectors(4, {{"CCC", 30}, {"DDD", 40}, {"AAA", 10}}).release()));
    EXPECT_EQ(show(some.get()), "CCC=3 AAA=1");
    EXPECT_EQ(some->family_id, 10);
    EXPECT_EQ(next_family_id, 11);

    // Kinds may differ: the left operand's signals, in the right one's order.
    std::vector<ExprPtr> sigs;
    sigs.push_back(signal("AAA", {1}, {}));
    sigs.push_back(signal("BBB", {}, {2}));
    Owned mixed(builtin_fam_and(family(SIGNAL_FAMILY, 5, std::move(sigs)).release(),
                                vectors(6, {{"BBB", 0}, {"AAA", 0}}).release()));
    EXPECT_EQ(mixed->type, SIGNAL_FAMILY);
    EXPECT_EQ(show(mixed.get()), "BBB AAA");
    EXPECT_EQ(mixed->members[0]->sell[2], 1);
    EXPECT_EQ(mixed->family_id, 6);
}

TEST_F(FamilyBuiltins, MembersOfOneNameMatchByPositionOnlyUnderEqualIds) {
    // Two members named X: with equal ids member k pairs with member k, with
    // different ids every X matches the first.
    Owned same(builtin_fam_and(scalars(5, {{"X", 1}, {"X", 2}}).release(), scalars(5, {{"X", 0}, {"X", 0}}).release()));
    // Equal ids pair the two X members by position, giving 1 and 2; with different ids both right
    // X find the first left X, giving 1 twice.
    EXPECT_EQ(show(same.get()), "X=1 X=2");
    Owned other(builtin_fam_and(scalars(5, {{"X", 1}, {"X", 2}}).release(), scalars(6, {{"X", 0}, {"X", 0}}).release()));
    EXPECT_EQ(show(other.get()), "X=1 X=1");
    // Names match exactly, case included.
    Owned cased(builtin_fam_and(scalars(5, {{"aaa", 1}}).release(), scalars(6, {{"AAA", 0}}).release()));
    // "aaa" and "AAA" differ, so nothing matches and the result has no members.
    EXPECT_EQ(show(cased.get()), "");
}

TEST_F(FamilyBuiltins, FamAndNotAndFamOr) {
    next_family_id = 20;
    // FamAndNot keeps the left members whose names are absent on the right, in left order and of
    // the left type, and draws a fresh id, 20, even with mixed kinds.
    Owned rest(builtin_fam_and_not(scalars(1, {{"AAA", 1}, {"BBB", 2}, {"CCC", 3}}).release(),
                                   vectors(2, {{"BBB", 0}, {"DDD", 0}}).release()));
    EXPECT_EQ(show(rest.get()), "AAA=1 CCC=3");
    EXPECT_EQ(rest->type, SCALAR_FAMILY);
    EXPECT_EQ(rest->family_id, 20);

    // Duplicates in the left operand all stay; the right one adds only new names.
    Owned both(builtin_fam_or(scalars(1, {{"AAA", 1}, {"AAA", 2}, {"BBB", 3}}).release(),
                              scalars(1, {{"CCC", 4}, {"BBB", 5}, {"DDD", 6}}).release()));
    EXPECT_EQ(show(both.get()), "AAA=1 AAA=2 BBB=3 CCC=4 DDD=6");
    // FamOr draws a fresh id too: 21, after the 20 drawn above.
    EXPECT_EQ(both->family_id, 21);

    // FamAnd and FamAndNot take mixed kinds, FamOr does not.
    EXPECT_EQ(fatal_text([&] { builtin_fam_or(scalars(1, {}).release(), vectors(2, {}).release()); }),
              kBanner + "Cannot mix scalar, vector, or signal family arguments to FamOr, line 7\n");
}

// FamCast gives the left members, by position, the model's names, descriptions and id, keeping
// their own values and type: AAA=1 becomes BBB=1 with description "bee".
TEST_F(FamilyBuiltins, FamCastRenamesByPositionAndTakesTheModelsId) {
    ExprPtr model = vectors(9, {{"BBB", 0}, {"AAA", 0}});
    model->members[0]->set_description("bee");
    Owned cast(builtin_fam_cast(scalars(3, {{"AAA", 1}, {"BBB", 2}}).release(), model.release()));
    EXPECT_EQ(show(cast.get()), "BBB=1 AAA=2");
    EXPECT_EQ(std::string(cast->members[0]->description), "bee");
    EXPECT_EQ(cast->family_id, 9);
    EXPECT_EQ(cast->type, SCALAR_FAMILY);

    // Models with a different member count end the program.
    EXPECT_EQ(fatal_text([&] { builtin_fam_cast(scalars(3, {{"A", 1}}).release(), scalars(3, {}).release()); }),
              kBanner + "Family arguments to FamCast have different numbers of members, line 7\n");
}

TEST_F(FamilyBuiltins, OperatorsOnValuesThatAreNoFamilies) {
    struct Case {
        EXPR* (*op)(EXPR*, EXPR*);
        const char* name;
    } cases[] = {{builtin_fam_and, "FamAnd"},
                 {builtin_fam_and_not, "FamAndNot"},
                 {builtin_fam_or, "FamOr"},
                 {builtin_fam_cast, "FamCast"}};
    for (const Case& c : cases) {
        // Each operator first requires both arguments to be families and names both types in the
        // message.
        EXPECT_EQ(fatal_text([&] { c.op(new_scalar_expr(1).release(), vectors(1, {}).release()); }),
                  kBanner + "Arguments to " + c.name +
                      " must be families, line 7\nArg1 is type Scalar, arg2 is type Vector Family\n")
            << c.name;
        EXPECT_EQ(fatal_text([&] { c.op(scalars(1, {}).release(), new_expr(SIGNAL).release()); }),
                  kBanner + "Arguments to " + c.name +
                      " must be families, line 7\nArg1 is type Scalar Family, arg2 is type Signal\n")
            << c.name;
    }
}

TEST_F(FamilyBuiltins, NamedArgumentsAreLeftToTheSymbolTable) {
    EXPR* a = store(scalars(1, {{"AAA", 1}}), "left");
    // The name "LEFT" resolves to the stored "left" despite the case, and the stored family is
    // neither taken nor emptied: the table holds the same pointer with its one member.
    Owned r(builtin_fam_or(new_name_expr("LEFT").release(), a));
    EXPECT_EQ(show(r.get()), "AAA=1");
    ASSERT_EQ(symbol_table.size(), 1u);
    EXPECT_EQ(symbol_table[0].get(), a);
    EXPECT_EQ(a->count(), 1);
}

TEST_F(FamilyBuiltins, FamilyOfScalarsNamesItsMembersByIdAndPosition) {
    // Family reads its arguments from the global arg_list and leaves it empty.
    arg_list.push_back(new_scalar_expr(1.0f).release());
    arg_list.push_back(new_scalar_expr(2.5f).release());
    Owned f(builtin_family());
    EXPECT_TRUE(arg_list.empty());
    ASSERT_EQ(f->type, SCALAR_FAMILY);
    // The first Family draws id 1 and names members f<id>:<position> from 1; each description is
    // the value's text padded to 11 characters.
    EXPECT_EQ(f->family_id, 1);
    EXPECT_EQ(show(f.get()), "f1:1=1 f1:2=2.5");
    EXPECT_EQ(std::string(f->members[0]->description), "1          ");
    EXPECT_EQ(std::string(f->members[1]->description), "2.5        ");

    // Vectors are copied whole, names and descriptions kept; names resolve.
    store(vector("SERIES", 2, {4, 5, 6}), "series");
    // A name argument resolves to the stored vector, copied with its name, first day and
    // description; the unnamed vector keeps an empty name, and the family draws id 2.
    arg_list.push_back(new_name_expr("series").release());
    arg_list.push_back(vector("", 0, {1, 2, 3, 4, 5}).release());
    Owned v(builtin_family());
    ASSERT_EQ(v->type, VECTOR_FAMILY);
    EXPECT_EQ(v->family_id, 2);
    EXPECT_EQ(show(v.get()), "series=6 =5");
    EXPECT_EQ(v->members[0]->first_day, 2);
    EXPECT_EQ(std::string(v->members[0]->description), "about SERIES");
}

TEST_F(FamilyBuiltins, FamilyListErrors) {
    EXPECT_EQ(fatal_text([&] {
                  // Mixing a scalar and a vector in one Family ends the program.
                  arg_list.push_back(new_scalar_expr(1.0f).release());
                  arg_list.push_back(vector("", 0, {1}).release());
                  builtin_family();
              }),
              kBanner + "All arguments to Family must be of same type, line 7\n");
    EXPECT_EQ(fatal_text([&] {
                  arg_list.push_back(scalars(1, {}).release());
                  arg_list.push_back(new_scalar_expr(1.0f).release());
                  // builtin_avg rejects a family argument with a message that names Family.
                  builtin_avg();
              }),
              kBanner + "Arguments to Family must be vectors or scalars, line 7\n");
}

TEST_F(FamilyBuiltins, AvgDrawsAnIdForItsFamily) {
    arg_list.push_back(new_scalar_expr(1.0f).release());
    arg_list.push_back(new_scalar_expr(MISSING_VALUE).release());
    arg_list.push_back(new_scalar_expr(4.0f).release());
    // Scalar Avg skips MISSING_VALUE, so (1 + 4) / 2 = 2.5; it also draws a family id, moving the
    // counter from 1 to 2.
    Owned mean(builtin_avg());
    EXPECT_EQ(mean->type, SCALAR);
    EXPECT_EQ(mean->value, 2.5f);
    EXPECT_EQ(next_family_id, 2);

    // Vector Avg is an equal-weight index from 100: day 1's returns are 0.1 (10 to 11) and 0 (20
    // to 20), mean 0.05, level 105 computed in double and stored as float.
    arg_list.push_back(vector("", 0, {10, 11, 12, 12, 12}).release());
    arg_list.push_back(vector("", 0, {20, 20, 18, 18, 18}).release());
    Owned index(builtin_avg());
    ASSERT_EQ(index->type, VECTOR);
    EXPECT_EQ(index->first_day, 0);
    EXPECT_EQ(index->values[0], 100.0f);
    float mean1 = (0.1f + 0.0f) / 2.0f;
    float level1 = static_cast<float>((static_cast<double>(mean1) + 1.0) * 100.0);
    EXPECT_EQ(index->values[1], level1);
    EXPECT_EQ(next_family_id, 3);
}

TEST_F(FamilyBuiltins, GetMemberFindsTheFirstNameIgnoringCase) {
    ExprPtr f = vectors(1, {{"SPY", 3}, {"spy", 4}});
    // GetMember finds the first of SPY and spy matching "Spy" regardless of case and returns a
    // copy with an empty name; a vector keeps its description, and day 4 holds 3.
    Owned v(builtin_get_member(f.release(), "Spy"));
    EXPECT_EQ(v->type, VECTOR);
    EXPECT_EQ(std::string(v->name), "");
    EXPECT_EQ(std::string(v->description), "about SPY");
    EXPECT_EQ(v->values[4], 3.0f);

    Owned s(builtin_get_member(scalars(1, {{"A", 1}, {"B", 2}}).release(), "b"));
    EXPECT_EQ(s->type, SCALAR);
    EXPECT_EQ(s->value, 2.0f);
    EXPECT_EQ(std::string(s->name), "");

    std::vector<ExprPtr> sigs;
    sigs.push_back(signal("X", {2}, {}));
    sigs[0]->set_description("marks");
    Owned g(builtin_get_member(family(SIGNAL_FAMILY, 1, std::move(sigs)).release(), "x"));
    EXPECT_EQ(g->type, SIGNAL);
    EXPECT_EQ(g->buy[2], 1);
    // A signal member comes back with neither name nor description, although "marks" was set.
    EXPECT_EQ(std::string(g->name) + g->description, "");

    EXPECT_EQ(fatal_text([&] { builtin_get_member(scalars(1, {{"A", 1}}).release(), "qqq"); }),
              kBanner + "Member qqq not found, line 7\n");
    EXPECT_EQ(fatal_text([&] { builtin_get_member(new_expr(SIGNAL).release(), "qqq"); }),
              kBanner + "First argument to GetMember must be a family, line 7\nArg1 is type Signal\n");
}

TEST_F(FamilyBuiltins, SelectComparesAndDropsMissingMembers) {
    struct Case {
        int32_t op;
        float x;
        const char* kept;
    } cases[] = {{TOK_GT, 2, "A=3"},          {TOK_GE, 2, "A=3 D=2"}, {TOK_LT, 2, "C=1"},
                 {TOK_LE, 2, "C=1 D=2"},      {TOK_LE, 0, ""},        {TOK_GT, MISSING_VALUE, ""},
                 {TOK_LT, MISSING_VALUE, ""}};
    // Seven cases from 30 end the counter at 37.
    next_family_id = 30;
    for (const Case& c : cases) {
        Owned r(builtin_select(scalars(1, {{"A", 3}, {"B", MISSING_VALUE}, {"C", 1}, {"D", 2}}).release(), c.op,
                               new_scalar_expr(c.x).release()));
        EXPECT_EQ(show(r.get()), c.kept) << c.op << " " << c.x;
        EXPECT_EQ(r->type, SCALAR_FAMILY);
    }
    EXPECT_EQ(next_family_id, 37);  // every Select draws an id

    // Vectors by their last day: a member holding the missing value there
    // passes <; a member without data never passes.
    std::vector<ExprPtr> m;
    m.push_back(vector("LOW", 0, {1, 1, 1, 1, MISSING_VALUE}));
    // first_day 5 equals ndays, so NONE has no data.
    m.push_back(vector("NONE", 5, {}));
    m.push_back(vector("HIGH", 3, {9, 9}));
    Owned r(builtin_select(family(VECTOR_FAMILY, 1, std::move(m)).release(), TOK_LT, new_scalar_expr(10).release()));
    EXPECT_EQ(show(r.get()), "LOW=missing HIGH=9");

    EXPECT_EQ(fatal_text([&] { builtin_select(family(SIGNAL_FAMILY, 1, {}).release(), TOK_LT, new_scalar_expr(1).release()); }),
              kBanner + "First argument to Select must be a familiy, line 7\n");
    EXPECT_EQ(fatal_text([&] { builtin_select(scalars(1, {}).release(), TOK_LT, vector("", 0, {1}).release()); }),
              kBanner + "Value argument to Select must be a scalar, line 7\n");
}

TEST_F(FamilyBuiltins, SortDescendsWithMissingLastAndKeepsTiesInOrder) {
    next_family_id = 40;
    // Sort returns a new family, descending, with id 40: B=5, the three 2s in input order, D=-1,
    // then NaN, then the missing members.
    ExprPtr f = scalars(1, {{"M1", MISSING_VALUE}, {"A", 2}, {"N", NAN}, {"B", 5}, {"C", 2}, {"M2", MISSING_VALUE},
                            {"D", -1}, {"E", 2}});
    ExprPtr sorted = builtin_sort(*f);
    // Ties (A, C, E; M1, M2) keep their order; NaN goes after every number.
    EXPECT_EQ(show(sorted.get()), "B=5 A=2 C=2 E=2 D=-1 N=nan M1=missing M2=missing");
    EXPECT_EQ(sorted->family_id, 40);
    EXPECT_EQ(f->count(), 8);  // the argument is left as it was
    EXPECT_EQ(std::string(f->members[0]->name), "M1");

    // Many equal and NaN keys: the order stays within range and stable.
    std::vector<ExprPtr> many;
    // i divisible by 3 gives NaN, other odd i give 1 and the rest 0; so the first 1s in input
    // order are m1, m5 and m7, m3 and m9 being NaN.
    for (int i = 0; i < 200; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "m%d", i);
        many.push_back(scalar(name, i % 3 == 0 ? NAN : static_cast<float>(i % 2)));
    }
    ExprPtr big = family(SCALAR_FAMILY, 1, std::move(many));
    ExprPtr big_sorted = builtin_sort(*big);
    std::string order;
    for (const ExprPtr& m : big_sorted->members) order += m->name + std::string(",");
    EXPECT_EQ(order.substr(0, 9), "m1,m5,m7,");
    EXPECT_EQ(big_sorted->count(), 200);

    // An empty family still draws an id: 40 went to the first sort, 41 to the big one, 42 here.
    Owned empty(builtin_sort(*scalars(1, {})).release());
    EXPECT_EQ(empty->count(), 0);
    EXPECT_EQ(empty->family_id, 42);
}

TEST_F(FamilyBuiltins, SortOfVectorsAndSignals) {
    std::vector<ExprPtr> m;
    m.push_back(vector("NONE", 5, {}));
    m.push_back(vector("LOW", 0, {1, 1, 1, 1, 1}));
    m.push_back(vector("HIGH", 3, {9, 9}));
    ExprPtr v = builtin_sort(*family(VECTOR_FAMILY, 1, std::move(m)));
    // Vectors sort by their last day; NONE, without data, shows 0 and comes last.
    EXPECT_EQ(show(v.get()), "HIGH=9 LOW=1 NONE=0");

    std::vector<ExprPtr> s;
    s.push_back(signal("SOLD_LATE", {0}, {4}));
    s.push_back(signal("NEVER", {}, {}));
    s.push_back(signal("BOUGHT_EARLY", {1}, {}));
    s.push_back(signal("BOUGHT_LATE", {0, 3}, {2}));
    s.push_back(signal("SOLD_EARLY", {}, {1}));
    // Members whose last mark is a buy come first, the later buy first (3 before 1), then those
    // whose last mark is a sell, the later sell first (4 before 1), then the member with no marks.
    ExprPtr g = builtin_sort_signals(*family(SIGNAL_FAMILY, 1, std::move(s)));
    EXPECT_EQ(show(g.get()), "BOUGHT_LATE BOUGHT_EARLY SOLD_LATE SOLD_EARLY NEVER");
    EXPECT_EQ(g->members[0]->buy[3], 1);
}

TEST_F(FamilyBuiltins, FamPosKeepsNamesAndId) {
    std::vector<ExprPtr> s;
    s.push_back(signal("X", {}, {}));
    s.push_back(signal("Y", {}, {}));
    // FamPos turns a signal family into a scalar family of 1-based positions, keeping names and id
    // 8.
    ExprPtr p = builtin_fam_pos(*family(SIGNAL_FAMILY, 8, std::move(s)));
    EXPECT_EQ(p->type, SCALAR_FAMILY);
    EXPECT_EQ(p->family_id, 8);
    EXPECT_EQ(show(p.get()), "X=1 Y=2");
}

TEST_F(FamilyBuiltins, FamADCountsRisesAgainstFalls) {
    std::vector<ExprPtr> m;
    m.push_back(vector("A", 0, {1, 2, 2, 1, 3}));
    m.push_back(vector("B", 0, {5, 6, 7, 7, 2}));
    m.push_back(vector("LATE", 2, {1, 2, 3}));  // counts from day 3 on
    // Per day, members that rose minus members that fell since the day before: day 1 gives 2 (A, B
    // up), day 2 gives 1 (B up, LATE has no earlier day), day 3 gives 0 (A down, LATE up), day 4
    // gives 1 (A and LATE up, B down).
    ExprPtr ad = builtin_fam_ad(*family(VECTOR_FAMILY, 1, std::move(m)));
    EXPECT_EQ(ad->first_day, 0);
    EXPECT_EQ(ad->values, (std::vector<float>{0, 2, 1, 0, 1}));
}

TEST_F(FamilyBuiltins, FamAvgIsAnEqualWeightIndex) {
    std::vector<ExprPtr> m;
    m.push_back(vector("LATE", 2, {10, 11, 0}));
    m.push_back(vector("ZERO", 1, {0, 5, 6, 6}));
    // The index starts at 100 on the first day any member has data, day 1, leaving earlier days 0;
    // a member counts only when it is nonzero on both the day and the day before, so day 3
    // averages 0.1 and 0.2 while days 2 and 4 stay flat.
    ExprPtr avg = builtin_fam_avg_vectors(*family(VECTOR_FAMILY, 1, std::move(m)));
    EXPECT_EQ(avg->first_day, 1);
    EXPECT_EQ(avg->values[0], 0.0f);
    EXPECT_EQ(avg->values[1], 100.0f);
    EXPECT_EQ(avg->values[2], 100.0f);  // ZERO held 0 the day before, LATE starts
    float r3 = ((11.0f - 10.0f) / 10.0f + (6.0f - 5.0f) / 5.0f) / 2.0f;
    float l3 = static_cast<float>((static_cast<double>(r3) + 1.0) * 100.0);
    EXPECT_EQ(avg->values[3], l3);
    EXPECT_EQ(avg->values[4], l3);  // LATE fell to 0, ZERO did not move
}

TEST_F(FamilyBuiltins, FamilyOfVectorsWithoutData) {
    std::vector<ExprPtr> m;
    m.push_back(vector("A", 5, {}));
    m.push_back(vector("B", 5, {}));
    ExprPtr f = family(VECTOR_FAMILY, 1, std::move(m));
    ExprPtr avg = builtin_fam_avg_vectors(*f);
    EXPECT_EQ(avg->first_day, 5);
    ExprPtr sum = builtin_fam_sum_vectors(*f);
    // With no data anywhere, FamAvg gives first_day 5, no data, but FamSum gives first_day 4 and
    // zeros on every day.
    EXPECT_EQ(sum->first_day, 4);
    EXPECT_EQ(sum->values, (std::vector<float>(5, 0.0f)));

    std::vector<ExprPtr> n;
    n.push_back(vector("A", 1, {1, 2, 3, 4}));
    n.push_back(vector("B", 3, {10, 20}));
    ExprPtr total = builtin_fam_sum_vectors(*family(VECTOR_FAMILY, 1, std::move(n)));
    EXPECT_EQ(total->first_day, 1);
    // Each member adds from its first day on, and days before any data hold 0: day 3 is 3 + 10 =
    // 13 and day 4 is 4 + 20 = 24.
    EXPECT_EQ(total->values, (std::vector<float>{0, 1, 2, 13, 24}));
}

TEST_F(FamilyBuiltins, ReductionsOfScalarFamilies) {
    ExprPtr f = scalars(1, {{"A", 3}, {"B", MISSING_VALUE}, {"C", -2}});
    EXPECT_EQ(builtin_first_scalars(*f)->value, 3.0f);
    EXPECT_EQ(builtin_last_scalars(*f)->value, -2.0f);
    EXPECT_EQ(builtin_max_scalars(*f)->value, 3.0f);
    EXPECT_EQ(builtin_min_scalars(*f)->value, MISSING_VALUE);  // a missing member wins Min
    // Sum and Avg skip the missing member: 3 + (-2) = 1, divided by the two counted gives 0.5.
    EXPECT_EQ(builtin_fam_sum_scalars(*f)->value, 1.0f);
    EXPECT_EQ(builtin_fam_avg_scalars(*f)->value, 0.5f);

    ExprPtr missing = scalars(1, {{"A", MISSING_VALUE}, {"B", 7}, {"C", MISSING_VALUE}});
    EXPECT_EQ(builtin_first_scalars(*missing)->value, MISSING_VALUE);
    EXPECT_EQ(builtin_max_scalars(*missing)->value, 7.0f);

    ExprPtr empty = scalars(1, {});
    EXPECT_EQ(builtin_first_scalars(*empty)->value, MISSING_VALUE);
    EXPECT_EQ(builtin_last_scalars(*empty)->value, MISSING_VALUE);
    // Max skips missing members, so a family of only missing members also gives FILL_VALUE, while
    // an empty family's Min is 9.9e37 and its Avg missing.
    EXPECT_EQ(builtin_max_scalars(*empty)->value, FILL_VALUE);
    EXPECT_EQ(builtin_max_scalars(*scalars(1, {{"A", MISSING_VALUE}}))->value, FILL_VALUE);
    EXPECT_EQ(builtin_min_scalars(*empty)->value, 9.9e37f);
    EXPECT_EQ(builtin_fam_sum_scalars(*empty)->value, 0.0f);
    EXPECT_EQ(builtin_fam_avg_scalars(*empty)->value, MISSING_VALUE);
}

TEST_F(FamilyBuiltins, SaveAppendsACopyFoundLaterByNameIgnoringCase) {
    next_family_id = 12;
    ExprPtr f = vectors(3, {{"aaa", 1}, {"ccc", 3}});
    f->set_name("Mine");
    f->set_description("my funds");
    EXPR* first = store(std::move(f), "Mine");
    // Save returns nothing and appends a copy that keeps name, description and members and takes
    // the current next_family_id, 12, without moving the counter.
    EXPECT_EQ(call_builtin1(desc_save, first), nullptr);
    Owned second(vectors(3, {{"bbb", 2}}).release());
    second->set_name("MINE");
    // A second Save under the same name ignoring case appends rather than replaces, so two copies
    // are kept.
    builtin_save(*second);
    ASSERT_EQ(saved_families.size(), 2u);
    const EXPR& saved = *saved_families[0];
    EXPECT_NE(&saved, first);
    EXPECT_EQ(saved.family_id, 12);
    EXPECT_EQ(next_family_id, 12);
    EXPECT_EQ(std::string(saved.name) + "|" + saved.description, "Mine|my funds");
    EXPECT_EQ(show(&saved), "aaa=1 ccc=3");
    EXPECT_EQ(std::string(saved.members[0]->description), "about aaa");

    // The symbol goes with its block; the saved copy stays.
    reset_expression_state();
    FundFamily family;
    // "mInE" finds the first copy saved under that name, regardless of case, and the lookup
    // returns 0 with its two members.
    EXPECT_EQ(family.FromSavedFamily(fund_db, "mInE"), 0);
    EXPECT_EQ(family.source, saved_families[0].get());
    EXPECT_EQ(family.count(), 2);
}

TEST_F(FamilyBuiltins, SaveOfAScalarFamilyIsRefusedByName) {
    // Scalar families cannot be saved, and nothing is added.
    EXPECT_EQ(fatal_text([&] { call_builtin1(desc_save, scalars(1, {}).release()); }),
              kBanner + "Incorrect argument type to function Save, line 7\nArg1 is type Scalar Family\n");
    EXPECT_TRUE(saved_families.empty());
}

TEST_F(FamilyBuiltins, SavedCopiesSpanTheWholeCalendar) {
    // SetEndDate cuts ndays to three working days while the calendar keeps five.
    fund_db.SetEndDate("01/06/2016");  // three working days
    ASSERT_EQ(fund_db.ndays, 3);
    std::vector<ExprPtr> m;
    m.push_back(vector("A", 1, {4, 5}));
    m.push_back(vector("NONE", 3, {}));
    ExprPtr f = family(VECTOR_FAMILY, 1, std::move(m));
    builtin_save(*f);
    const EXPR& saved = *saved_families[0];
    // The saved copy spans all five calendar days: days past the end date hold FILL_VALUE and day
    // 0, before the data, holds 0.
    EXPECT_EQ(saved.members[0]->values, (std::vector<float>{0, 4, 5, FILL_VALUE, FILL_VALUE}));
    EXPECT_EQ(saved.members[0]->first_day, 1);
    EXPECT_EQ(saved.members[1]->values.size(), 5u);
    EXPECT_EQ(saved.members[1]->first_day, 5);  // still without data over the whole calendar
}

TEST_F(FamilyBuiltins, NothingHappensInABranchThatDoesNotExecute) {
    // With a false branch on if_stack every built-in returns nullptr, draws no id and saves
    // nothing; EndIf closes the branch before TearDown.
    if_stack.Push(false);
    EXPR* named = store(scalars(1, {{"A", 1}}), "named");
    EXPECT_EQ(builtin_fam_and(named, named), nullptr);
    EXPECT_EQ(builtin_fam_or(named, named), nullptr);
    EXPECT_EQ(builtin_fam_and_not(named, named), nullptr);
    EXPECT_EQ(builtin_fam_cast(named, named), nullptr);
    EXPECT_EQ(builtin_select(named, TOK_GT, named), nullptr);
    EXPECT_EQ(builtin_get_member(named, "zzz"), nullptr);
    EXPECT_EQ(builtin_family(), nullptr);
    EXPECT_EQ(builtin_avg(), nullptr);
    EXPECT_EQ(call_builtin1(desc_save, named), nullptr);
    EXPECT_EQ(next_family_id, 1);
    EXPECT_TRUE(saved_families.empty());
    if_stack.EndIf();
}

}  // namespace
