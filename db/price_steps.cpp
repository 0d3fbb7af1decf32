#include "db/price_steps.h"

#include <cstring>

#include "platform/cpu_width.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define OSTREL_PRICE_STEPS_X86 1
#endif

namespace {

// Counts within -2^24 .. 2^24 - 1 are exact in a float: s lies there exactly
// when s + 2^24 has no bit from 25 up (a negative one has its sign bits set).
// Counts stay within +-(2^24 + 10080 x 32768), so nothing overflows.
constexpr int32_t EXACT_LIMIT = 1 << 24;

// Days from i on, one at a time; returns the bits that tell a count outside.
int32_t unit_prices_from(const int16_t* delta, int32_t i, int32_t units, int32_t n, float scale, float* raw) {
    int32_t outside = 0;
    for (; i < n; ++i) {
        units += delta[i];
        outside |= (units + EXACT_LIMIT) >> 25;
        raw[i] = static_cast<float>(units) * scale;
    }
    return outside;
}

#if defined(__GNUC__)
// Four days at a time: prefix sums within the group, plus the count so far.
bool unit_prices_by4(const int16_t* delta, int32_t units, int32_t n, float scale, float* raw) {
    using int4 = int32_t __attribute__((vector_size(16)));
    using float4 = float __attribute__((vector_size(16)));
    using short4 = int16_t __attribute__((vector_size(8)));
    const int4 zero = {0, 0, 0, 0};
    int4 carry = {units, units, units, units};
    int4 outside4 = zero;
    int32_t i = 1;
    for (; i + 3 < n; i += 4) {
        short4 d;
        std::memcpy(&d, &delta[i], sizeof d);
        int4 s = __builtin_convertvector(d, int4);
        s += __builtin_shufflevector(zero, s, 0, 4, 5, 6);
        s += __builtin_shufflevector(zero, s, 0, 1, 4, 5);
        s += carry;
        carry = __builtin_shufflevector(s, s, 3, 3, 3, 3);
        outside4 |= (s + EXACT_LIMIT) >> 25;
        const float4 prices = __builtin_convertvector(s, float4) * scale;
        std::memcpy(&raw[i], &prices, sizeof prices);
    }
    int32_t outside = outside4[0] | outside4[1] | outside4[2] | outside4[3];
    outside |= unit_prices_from(delta, i, carry[0], n, scale, raw);
    return outside == 0;
}
#endif

#ifdef OSTREL_PRICE_STEPS_X86
// (The compiler's own wide operations start from an undefined register,
// which it then warns of.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__  // gcc's own warning; clang has none of that name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Sixteen days at a time: each lane gets the sum of the deltas up to its day
// within the group (four shifted additions), plus the count so far.
__attribute__((target("avx512f"))) bool unit_prices_by16(const int16_t* delta, int32_t units, int32_t n, float scale,
                                                         float* raw) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i limit = _mm512_set1_epi32(EXACT_LIMIT);
    const __m512i last_lane = _mm512_set1_epi32(15);
    const __m512 vscale = _mm512_set1_ps(scale);
    __m512i carry = _mm512_set1_epi32(units);
    __m512i outside = zero;
    int32_t i = 1;
    for (; i + 15 < n; i += 16) {
        __m512i s = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(delta + i)));
        s = _mm512_add_epi32(s, _mm512_alignr_epi32(s, zero, 15));  // lane j += lane j-1
        s = _mm512_add_epi32(s, _mm512_alignr_epi32(s, zero, 14));  // lane j += lane j-2
        s = _mm512_add_epi32(s, _mm512_alignr_epi32(s, zero, 12));  // lane j += lane j-4
        s = _mm512_add_epi32(s, _mm512_alignr_epi32(s, zero, 8));   // lane j += lane j-8
        // The group's total comes from its own sums, so that one addition a
        // group is all that waits on the group before.
        const __m512i total = _mm512_permutexvar_epi32(last_lane, s);
        s = _mm512_add_epi32(s, carry);
        carry = _mm512_add_epi32(carry, total);
        outside = _mm512_or_si512(outside, _mm512_srai_epi32(_mm512_add_epi32(s, limit), 25));
        _mm512_storeu_ps(raw + i, _mm512_mul_ps(_mm512_cvtepi32_ps(s), vscale));
    }
    int32_t out = _mm512_reduce_or_epi32(outside);
    out |= unit_prices_from(delta, i, _mm_cvtsi128_si32(_mm512_castsi512_si128(carry)), n, scale, raw);
    return out == 0;
}

__attribute__((target("avx512f"))) void scale_by16(float* out, const float* in, int32_t count, float factor) {
    const __m512 f = _mm512_set1_ps(factor);
    int32_t j = 0;
    for (; j + 16 <= count; j += 16) _mm512_storeu_ps(out + j, _mm512_mul_ps(_mm512_loadu_ps(in + j), f));
    if (j < count) {
        const __mmask16 live = static_cast<__mmask16>((1u << (count - j)) - 1u);
        _mm512_mask_storeu_ps(out + j, live, _mm512_mul_ps(_mm512_maskz_loadu_ps(live, in + j), f));
    }
}

__attribute__((target("avx512f"))) int32_t first_change_by16(const float* p, int32_t n) {
    int32_t i = 0;
    for (; i + 16 < n; i += 16) {
        const __mmask16 differs =
            _mm512_cmp_ps_mask(_mm512_loadu_ps(p + i), _mm512_loadu_ps(p + i + 1), _CMP_NEQ_UQ);
        if (differs) return i + __builtin_ctz(differs);
    }
    for (; i + 1 < n; ++i)
        if (p[i] != p[i + 1]) return i;
    return -1;
}

#pragma GCC diagnostic pop

bool use_by16() { return plat::vector_level() >= plat::VectorLevel::Avx512; }
#endif

}  // namespace

bool exact_unit_prices(const int16_t* delta, int32_t first_price, int32_t n, float scale, float* raw) {
    if (first_price < -EXACT_LIMIT || first_price > EXACT_LIMIT) return false;
#ifdef OSTREL_PRICE_STEPS_X86
    if (use_by16()) return unit_prices_by16(delta, first_price, n, scale, raw);
#endif
#if defined(__GNUC__)
    return unit_prices_by4(delta, first_price, n, scale, raw);
#else
    return unit_prices_from(delta, 1, first_price, n, scale, raw) == 0;
#endif
}

void scale_prices(float* out, const float* in, int32_t count, float factor) {
#ifdef OSTREL_PRICE_STEPS_X86
    if (use_by16()) return scale_by16(out, in, count, factor);
#endif
    for (int32_t j = 0; j < count; ++j) out[j] = in[j] * factor;
}

int32_t first_price_change(const float* prices, int32_t n) {
#ifdef OSTREL_PRICE_STEPS_X86
    if (use_by16()) return first_change_by16(prices, n);
#endif
    for (int32_t i = 0; i + 1 < n; ++i)
        if (prices[i] != prices[i + 1]) return i;
    return -1;
}
