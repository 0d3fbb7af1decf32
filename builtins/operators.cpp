// Arithmetic and logical operators on Scalars and Vectors.  Arithmetic is in
// float except Pow and Log, which work in double from the float values.  A
// missing Scalar operand gives a missing Scalar or an empty Vector; day values
// are never tested.  Division by zero gives 0.
#include <cmath>

#include "builtins/builtin_handlers.h"
#include "builtins/conventions.h"

namespace {

struct Add {
    float operator()(float a, float b) const { return a + b; }
};
struct Subtract {
    float operator()(float a, float b) const { return a - b; }
};
struct Multiply {
    float operator()(float a, float b) const { return a * b; }
};
struct Divide {
    // The test is exact: 0.0f and -0.0f both give 0, while a tiny non-zero divisor still divides
    // and may give an infinity.
    float operator()(float a, float b) const { return b != 0.0f ? a / b : 0.0f; }
};
struct Power {
    float operator()(float a, float b) const {
        // The double result is narrowed back to float, so a large power such as 10^40 becomes
        // infinity. A negative base with a fractional exponent gives NaN from std::pow.
        return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
    }
};

template <typename Op>
ExprPtr scalar_scalar(const EXPR& a, const EXPR& b) {
    // Op is never called with a missing operand, so the sentinel never enters the arithmetic.
    if (is_missing(a) || is_missing(b)) return new_scalar_result(MISSING_VALUE);
    return new_scalar_result(Op()(a.value, b.value));
}

// A Vector with the same first day and f applied to every day with data.
template <typename F>
ExprPtr each_day(const EXPR& v, F f) {
    // Only days from v.first_day up to working_days() - 1 are written; earlier days keep what
    // new_vector_result gave them. Both value arrays must hold at least working_days() entries,
    // and when first_day is at or past that count no day is computed.
    ExprPtr r = new_vector_result();
    const int32_t days = working_days();
    const float* x = v.values.data();
    float* out = r->values.data();
    for (int32_t i = v.first_day; i < days; ++i) out[i] = f(x[i]);
    r->first_day = v.first_day;
    return r;
}

template <typename Op>
ExprPtr scalar_vector(const EXPR& s, const EXPR& v) {
    // v is not read at all when the Scalar is missing.
    if (is_missing(s)) return new_vector_result();
    const float a = s.value;
    // The Scalar is Op's left operand. For a Scalar of 10, Subtract gives 10 - x and Divide gives
    // 10 / x.
    return each_day(v, [a](float x) { return Op()(a, x); });
}

template <typename Op>
ExprPtr vector_scalar(const EXPR& v, const EXPR& s) {
    if (is_missing(s)) return new_vector_result();
    const float b = s.value;
    // Here the day value is the left operand, the reverse of scalar_vector. For a Scalar of 10,
    // this gives x - 10 and x / 10.
    return each_day(v, [b](float x) { return Op()(x, b); });
}

template <typename Op>
ExprPtr vector_vector(const EXPR& v, const EXPR& w) {
    ExprPtr r = new_vector_result();
    const int32_t days = working_days();
    // start becomes the result's first day, and no earlier day is written, so each computed day
    // reads both inputs at the same index.
    const int32_t start = later_first_day(v, w);
    const float* x = v.values.data();
    const float* y = w.values.data();
    float* out = r->values.data();
    for (int32_t i = start; i < days; ++i) out[i] = Op()(x[i], y[i]);
    r->first_day = start;
    return r;
}

// std::log10 of 0 gives negative infinity and of a negative value gives NaN; both are kept as they
// are.
float log10_of(float x) { return static_cast<float>(std::log10(static_cast<double>(x))); }
// Reduces any number to one of truth_value's two outputs, chosen by is_true_value, so Sgn gives
// two values and not three.
float truth_of(float x) { return truth_value(is_true_value(x)); }
float not_of(float x) { return truth_value(!is_true_value(x)); }

}  // namespace

ExprPtr builtin_addition_ss(const EXPR& a, const EXPR& b) { return scalar_scalar<Add>(a, b); }
ExprPtr builtin_addition_sv(const EXPR& a, const EXPR& b) { return scalar_vector<Add>(a, b); }
ExprPtr builtin_addition_vs(const EXPR& a, const EXPR& b) { return vector_scalar<Add>(a, b); }
ExprPtr builtin_addition_vv(const EXPR& a, const EXPR& b) { return vector_vector<Add>(a, b); }

ExprPtr builtin_subtraction_ss(const EXPR& a, const EXPR& b) { return scalar_scalar<Subtract>(a, b); }
ExprPtr builtin_subtraction_sv(const EXPR& a, const EXPR& b) { return scalar_vector<Subtract>(a, b); }
ExprPtr builtin_subtraction_vs(const EXPR& a, const EXPR& b) { return vector_scalar<Subtract>(a, b); }
ExprPtr builtin_subtraction_vv(const EXPR& a, const EXPR& b) { return vector_vector<Subtract>(a, b); }

ExprPtr builtin_multiplication_ss(const EXPR& a, const EXPR& b) { return scalar_scalar<Multiply>(a, b); }
ExprPtr builtin_multiplication_sv(const EXPR& a, const EXPR& b) { return scalar_vector<Multiply>(a, b); }
ExprPtr builtin_multiplication_vs(const EXPR& a, const EXPR& b) { return vector_scalar<Multiply>(a, b); }
ExprPtr builtin_multiplication_vv(const EXPR& a, const EXPR& b) { return vector_vector<Multiply>(a, b); }

ExprPtr builtin_division_ss(const EXPR& a, const EXPR& b) { return scalar_scalar<Divide>(a, b); }
ExprPtr builtin_division_sv(const EXPR& a, const EXPR& b) { return scalar_vector<Divide>(a, b); }
ExprPtr builtin_division_vs(const EXPR& a, const EXPR& b) { return vector_scalar<Divide>(a, b); }
ExprPtr builtin_division_vv(const EXPR& a, const EXPR& b) { return vector_vector<Divide>(a, b); }

ExprPtr builtin_pow_ss(const EXPR& a, const EXPR& b) { return scalar_scalar<Power>(a, b); }
ExprPtr builtin_pow_sv(const EXPR& a, const EXPR& b) { return scalar_vector<Power>(a, b); }
ExprPtr builtin_pow_vs(const EXPR& a, const EXPR& b) { return vector_scalar<Power>(a, b); }
ExprPtr builtin_pow_vv(const EXPR& a, const EXPR& b) { return vector_vector<Power>(a, b); }

ExprPtr builtin_negation(const EXPR& x) {
    // Missing is tested first, so the sentinel is passed through unchanged instead of being
    // negated.
    if (x.type == SCALAR) return new_scalar_result(is_missing(x) ? MISSING_VALUE : -x.value);
    return each_day(x, [](float d) { return -d; });
}

ExprPtr builtin_log(const EXPR& x) {
    if (x.type == SCALAR) return new_scalar_result(is_missing(x) ? MISSING_VALUE : log10_of(x.value));
    return each_day(x, log10_of);
}

ExprPtr builtin_and_vectors(const EXPR& a, const EXPR& b) {
    ExprPtr r = new_vector_result();
    const int32_t days = working_days();
    const int32_t start = later_first_day(a, b);
    // Each day takes one of truth_value's two outputs, chosen by the truth of both inputs on that
    // day, from start to the last working day.
    for (int32_t i = start; i < days; ++i)
        r->values[i] = truth_value(is_true_value(a.values[i]) && is_true_value(b.values[i]));
    r->first_day = start;
    return r;
}

ExprPtr builtin_or_vectors(const EXPR& a, const EXPR& b) {
    ExprPtr r = new_vector_result();
    const int32_t days = working_days();
    const int32_t start = later_first_day(a, b);
    // The same day range as And; a day is true when either input is true on it.
    for (int32_t i = start; i < days; ++i)
        r->values[i] = truth_value(is_true_value(a.values[i]) || is_true_value(b.values[i]));
    r->first_day = start;
    return r;
}

ExprPtr builtin_not_vector(const EXPR& x) { return each_day(x, not_of); }

ExprPtr builtin_sgn_scalar(const EXPR& x) {
    return new_scalar_result(is_missing(x) ? MISSING_VALUE : truth_of(x.value));
}

ExprPtr builtin_sgn_vector(const EXPR& x) { return each_day(x, truth_of); }
