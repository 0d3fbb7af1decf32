/*
 * Checks the builtin arithmetic, power, logarithm, negation and truth-value handlers by calling
 * them directly on operands built with num, vec and flat from the vector fixture. Each test
 * compares either a scalar result or the shown days of a result vector. Together the cases fix how
 * missing values are treated, division by zero, the operand order of the mixed scalar and vector
 * forms, and the day a result vector starts on.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "builtins/builtin_handlers.h"
#include "builtins/conventions.h"
#include "tests/support/vector_fixture.h"

namespace {

using namespace testvec;

constexpr float M = MISSING_VALUE;

class Operators : public VectorTest {
protected:
    // Six market days, so a result whose first day is 6 holds no days at all.
    int32_t days() const override { return 6; }
};

// EXPECT_EQ does not stop the test, so a result of the wrong type is reported but its value is
// still compared.
float scalar_of(ExprPtr e) {
    EXPECT_EQ(e->type, SCALAR);
    return e->value;
}

TEST_F(Operators, ScalarWithScalar) {
    struct Case { const char* what; ExprPtr (*op)(const EXPR&, const EXPR&); float a, b, result; };
    // Division by zero gives 0, even for 0 / 0. A missing operand gives missing even where the
    // other operand would settle the result, as in 0 * missing.
    const Case cases[] = {
        {"7 + 2", builtin_addition_ss, 7, 2, 9},
        {"7 - 2", builtin_subtraction_ss, 7, 2, 5},
        {"7 * 2", builtin_multiplication_ss, 7, 2, 14},
        {"7 / 2", builtin_division_ss, 7, 2, 3.5f},
        {"5 / 0", builtin_division_ss, 5, 0, 0},
        {"0 / 0", builtin_division_ss, 0, 0, 0},
        {"Pow(2, 10)", builtin_pow_ss, 2, 10, 1024},
        {"Pow(2, 0.5)", builtin_pow_ss, 2, 0.5f, 1.41421354f},
        {"missing + 1", builtin_addition_ss, M, 1, M},
        {"1 - missing", builtin_subtraction_ss, 1, M, M},
        {"missing / 0", builtin_division_ss, M, 0, M},
        {"0 * missing", builtin_multiplication_ss, 0, M, M},
        {"Pow(missing, 2)", builtin_pow_ss, M, 2, M},
        {"Pow(2, missing)", builtin_pow_ss, 2, M, M},
    };
    for (const Case& c : cases) EXPECT_EQ(scalar_of(c.op(*num(c.a), *num(c.b))), c.result) << c.what;
}

TEST_F(Operators, PowAndLogWorkInDouble) {
    // In float the power would be 1.0001f^10000 with float steps; in double
    // it is taken from the widened values and rounded once.
    const float base = 1.0001f;
    EXPECT_EQ(scalar_of(builtin_pow_ss(*num(base), *num(10000))),
              static_cast<float>(std::pow(static_cast<double>(base), 10000.0)));
    EXPECT_EQ(g7(scalar_of(builtin_pow_ss(*num(base), *num(10000)))), "2.718597");
    // The logarithm is base 10: log(100) is 2 and log(2) is 0.30103.
    EXPECT_EQ(scalar_of(builtin_log(*num(100))), 2.0f);
    EXPECT_EQ(g7(scalar_of(builtin_log(*num(2)))), "0.30103");
    EXPECT_EQ(scalar_of(builtin_log(*num(M))), M);
    // Domain errors are not turned into the missing value: log 0 is infinite, and log of -1 and a
    // negative base with a fractional exponent are NaN.
    EXPECT_TRUE(std::isinf(scalar_of(builtin_log(*num(0)))));
    EXPECT_TRUE(std::isnan(scalar_of(builtin_log(*num(-1)))));
    EXPECT_TRUE(std::isnan(scalar_of(builtin_pow_ss(*num(-8), *num(1.0f / 3.0f)))));
    // The vector starts on day 1, so day 0's value is not shown. Days 1 to 5 give log10 of 10,
    // 100, 1000, 0.01 and 1e6, that is 1 2 3 -2 6.
    ExprPtr lv = builtin_log(*vec({1, 10, 100, 1000, 0.01f, 1e6f}, 1));
    EXPECT_EQ(lv->first_day, 1);
    EXPECT_EQ(shown(*lv), "1 2 3 -2 6");
    ExprPtr pv = builtin_pow_vs(*vec({1, 2, 3, 4, 5, 6}), *num(2));
    EXPECT_EQ(shown(*pv), "1 4 9 16 25 36");
    EXPECT_EQ(shown(*builtin_pow_sv(*num(2), *vec({0, 1, 2, 3, 4, -1}))), "1 2 4 8 16 0.5");
    // The result starts on the later first day, 2. Days 2 to 5 give 3^2 = 9, 4^0.5 = 2, 5^0 = 1
    // and 9^0.5 = 3.
    EXPECT_EQ(shown(*builtin_pow_vv(*vec({2, 2, 3, 4, 5, 9}, 2), *vec({1, 1, 2, 0.5f, 0, 0.5f}))), "9 2 1 3");
}

// The Scalar keeps its side: s - v[i] for Scalar minus Vector, v[i] - s for
// Vector minus Scalar, and likewise for division.
TEST_F(Operators, OperandOrderOfScalarAndVectorForms) {
    const std::vector<float> v = {1, 2, 4, 5, 8, 10};
    EXPECT_EQ(shown(*builtin_subtraction_sv(*num(10), *vec(v))), "9 8 6 5 2 0");
    EXPECT_EQ(shown(*builtin_subtraction_vs(*vec(v), *num(10))), "-9 -8 -6 -5 -2 0");
    EXPECT_EQ(shown(*builtin_division_sv(*num(10), *vec(v))), "10 5 2.5 2 1.25 1");
    EXPECT_EQ(shown(*builtin_division_vs(*vec(v), *num(10))), "0.1 0.2 0.4 0.5 0.8 1");
    // Starting on day 3 leaves 4, 8 and 10, which plus 0.5 give 5.5 8.5 10.5.
    EXPECT_EQ(shown(*builtin_addition_sv(*num(0.5f), *vec(v, 3))), "5.5 8.5 10.5");
    EXPECT_EQ(shown(*builtin_multiplication_vs(*vec(v, 4), *num(-2))), "-16 -20");
    ExprPtr late = builtin_addition_vs(*vec(v, 3), *num(1));
    EXPECT_EQ(late->first_day, 3);
}

TEST_F(Operators, DivisionByZeroGivesZero) {
    EXPECT_EQ(shown(*builtin_division_vs(*vec({1, 2, 3, 4, 5, 6}), *num(0))), "0 0 0 0 0 0");
    // A negative-zero divisor also gives 0.
    EXPECT_EQ(shown(*builtin_division_sv(*num(3), *vec({1, 0, 3, -0.0f, 6, 0}))), "3 0 1 0 0.5 0");
    EXPECT_EQ(shown(*builtin_division_vv(*vec({8, 8, 8, 8, 8, 8}), *vec({2, 0, 4, 0, -8, 1}))), "4 0 2 0 -1 8");
}

TEST_F(Operators, MissingScalarGivesEmptyVector) {
    const auto v = vec({1, 2, 3, 4, 5, 6});
    ExprPtr (*const ops[])(const EXPR&, const EXPR&) = {
        builtin_addition_vs, builtin_subtraction_vs, builtin_multiplication_vs, builtin_division_vs, builtin_pow_vs};
    ExprPtr (*const rops[])(const EXPR&, const EXPR&) = {
        builtin_addition_sv, builtin_subtraction_sv, builtin_multiplication_sv, builtin_division_sv, builtin_pow_sv};
    // Each vector handler with a missing scalar returns a vector starting on day 6, which has no
    // days.
    for (auto op : ops) EXPECT_EQ(op(*v, *num(M))->first_day, 6);
    for (auto op : rops) EXPECT_EQ(op(*num(M), *v)->first_day, 6);
}

TEST_F(Operators, VectorWithVectorStartsOnTheLaterDay) {
    // The database is widened to 25 days so that vectors starting on days 10 and 20 fit. The sum
    // shows days 20 to 24.
    fund_db.ndays = 25;
    ExprPtr a = flat(1, 10), b = flat(2, 20);
    ExprPtr sum = builtin_addition_vv(*a, *b);
    EXPECT_EQ(sum->first_day, 20);
    EXPECT_EQ(shown(*sum), "3 3 3 3 3");
    EXPECT_EQ(builtin_subtraction_vv(*b, *a)->first_day, 20);
    // Day values are not tested: a missing day takes part as a number.
    ExprPtr m = builtin_addition_vv(*flat(M, 24), *flat(1e37f));
    // The missing value is added to 1e37 as if it were an ordinary number, so the result is not
    // missing.
    EXPECT_EQ(shown(*m), "-8.91e+37");
}

TEST_F(Operators, NegationKeepsMissingScalarsAndFlipsMissingDays) {
    EXPECT_EQ(scalar_of(builtin_negation(*num(2.5f))), -2.5f);
    EXPECT_EQ(scalar_of(builtin_negation(*num(M))), M);
    ExprPtr n = builtin_negation(*vec({1, -2, M, 0, 4, 5}, 1));
    EXPECT_EQ(n->type, VECTOR);
    EXPECT_EQ(n->first_day, 1);
    // The missing day is negated like any number, and 0 becomes -0. Day 0 is not shown.
    EXPECT_EQ(shown(*n), "2 9.91e+37 -0 -4 -5");
}

TEST_F(Operators, TruthValues) {
    // True is 0.5 and false is -0.5. Zero counts as true, and only negatives are false.
    EXPECT_EQ(scalar_of(builtin_sgn_scalar(*num(0))), 0.5f);
    EXPECT_EQ(scalar_of(builtin_sgn_scalar(*num(3))), 0.5f);
    EXPECT_EQ(scalar_of(builtin_sgn_scalar(*num(-0.01f))), -0.5f);
    EXPECT_EQ(scalar_of(builtin_sgn_scalar(*num(M))), M);
    const std::vector<float> x = {2, 0, -1, M, -0.0f, 7};
    const std::vector<float> y = {-3, 1, 1, 5, 0, -1};
    // Unlike a missing scalar, a missing day is negative and so counts as false; -0.0 counts as
    // true.
    EXPECT_EQ(shown(*builtin_sgn_vector(*vec(x))), "0.5 0.5 -0.5 -0.5 0.5 0.5");
    EXPECT_EQ(shown(*builtin_not_vector(*vec(x))), "-0.5 -0.5 0.5 0.5 -0.5 -0.5");
    // And is true only when both days are non-negative. For example 2 and -3 give -0.5, while 0
    // and 1 give 0.5.
    EXPECT_EQ(shown(*builtin_and_vectors(*vec(x), *vec(y))), "-0.5 0.5 -0.5 -0.5 0.5 -0.5");
    EXPECT_EQ(shown(*builtin_or_vectors(*vec(x), *vec(y))), "0.5 0.5 0.5 0.5 0.5 0.5");
    // An always-false operand reduces Or to the truth of x alone.
    EXPECT_EQ(shown(*builtin_or_vectors(*vec(x), *flat(-1))), "0.5 0.5 -0.5 -0.5 0.5 0.5");
    // The result starts on the later of the two first days, 2 and 4.
    ExprPtr late = builtin_and_vectors(*vec(x, 2), *vec(y, 4));
    EXPECT_EQ(late->first_day, 4);
    EXPECT_EQ(builtin_not_vector(*vec(x, 3))->first_day, 3);
    EXPECT_EQ(builtin_sgn_vector(*vec(x, 6))->first_day, 6);
}

TEST_F(Operators, ResultsAreNewUnnamedValues) {
    ExprPtr v = vec({1, 2, 3, 4, 5, 6});
    v->set_name("NAMED");
    v->set_description("described");
    ExprPtr r = builtin_addition_vs(*v, *num(1));
    EXPECT_STREQ(r->name, "");
    EXPECT_STREQ(r->description, "");
    EXPECT_EQ(shown(*v), "1 2 3 4 5 6");  // the argument is untouched
}

}  // namespace
