/*
 * Counts and nearest-code searches over an array of signed 64-bit rank codes, plus the building of
 * one day's codes from a row of values. Each pass has a plain loop and, on x86-64, AVX2 and
 * AVX-512 forms that are chosen on every call from plat::vector_level(). The wide forms handle
 * whole vector groups, then finish the tail either with the plain loop or with a lane mask, so any
 * n, 0 included, is accepted. Because a code's low half is its member, one day's codes are
 * distinct: count_below of a member's code is its rank, and next_above steps from one rank to the
 * next.
 */
#include "family/rank_code_passes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/cpu_width.h"
#include "values/expr.h"

namespace {

// The comparison is added as 0 or 1, so the loop has no branch; a code equal to x is not counted.
int32_t count_below_plain(const int64_t* c, int32_t n, int64_t x) {
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) k += c[i] < x;
    return k;
}
// Starting from INT64_MAX means that with no code above x the answer is INT64_MAX; the select
// keeps the loop free of branches. next_below_plain is the mirror image, starting from INT64_MIN.
int64_t next_above_plain(const int64_t* c, int32_t n, int64_t x) {
    int64_t best = INT64_MAX;
    for (int32_t i = 0; i < n; ++i) best = c[i] > x && c[i] < best ? c[i] : best;
    return best;
}
int64_t next_below_plain(const int64_t* c, int32_t n, int64_t x) {
    int64_t best = INT64_MIN;
    for (int32_t i = 0; i < n; ++i) best = c[i] < x && c[i] > best ? c[i] : best;
    return best;
}

#if defined(__x86_64__)
// The same passes four codes at a time.
__attribute__((target("avx2"))) int32_t count_below_wide(const int64_t* c, int32_t n, int64_t x) {
    const __m256i vx = _mm256_set1_epi64x(x);
    __m256i acc = _mm256_setzero_si256();
    int32_t i = 0;
    // _mm256_cmpgt_epi64(x, c) is all ones (-1) in each lane where c < x, so subtracting it adds 1
    // to that lane's count; the four lanes count separately until the end.
    for (; i + 4 <= n; i += 4)
        acc = _mm256_sub_epi64(acc, _mm256_cmpgt_epi64(vx, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i))));
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
    int32_t k = static_cast<int32_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
    // The last n % 4 codes go through the plain loop; when n < 4 that is every code.
    return k + count_below_plain(c + i, n - i, x);
}
__attribute__((target("avx2"))) int64_t next_above_wide(const int64_t* c, int32_t n, int64_t x) {
    const __m256i vx = _mm256_set1_epi64x(x);
    __m256i best = _mm256_set1_epi64x(INT64_MAX);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i));
        // A lane takes v only when v > x and v is below that lane's best so far. Each compare is
        // all ones or all zeros per 64-bit lane, so the byte-wise blend moves whole codes.
        __m256i take = _mm256_and_si256(_mm256_cmpgt_epi64(v, vx), _mm256_cmpgt_epi64(best, v));
        best = _mm256_blendv_epi8(best, v, take);
    }
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), best);
    // The tail's answer seeds the result, and each lane's best is folded in by minimum; a lane
    // that never took a code still holds INT64_MAX and changes nothing.
    int64_t b = next_above_plain(c + i, n - i, x);
    for (int64_t v : lanes) b = v < b ? v : b;
    return b;
}
__attribute__((target("avx2"))) int64_t next_below_wide(const int64_t* c, int32_t n, int64_t x) {
    const __m256i vx = _mm256_set1_epi64x(x);
    __m256i best = _mm256_set1_epi64x(INT64_MIN);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i));
        __m256i take = _mm256_and_si256(_mm256_cmpgt_epi64(vx, v), _mm256_cmpgt_epi64(v, best));
        best = _mm256_blendv_epi8(best, v, take);
    }
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), best);
    int64_t b = next_below_plain(c + i, n - i, x);
    for (int64_t v : lanes) b = v > b ? v : b;
    return b;
}
bool wide_passes() { return plat::vector_level() >= plat::VectorLevel::Avx2; }
// (The compiler's own wide operations start from an undefined register,
// which it then warns of.)
#pragma GCC diagnostic push
#ifndef __clang__  // gcc's own warning; clang has none of that name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// signed_rank_code of key[m] (FILL_VALUE when first[m] >= date) for the
// members of a row, sixteen at a time.
__attribute__((target("avx512f"))) void row_codes_wide(const float* key, const int32_t* first, int32_t n,
                                                        int32_t date, int64_t* out) {
    // The members of a group are m plus these lane numbers; they become the low halves of the
    // codes.
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i vdate = _mm512_set1_epi32(date);
    const __m512i fill = _mm512_castps_si512(_mm512_set1_ps(FILL_VALUE));
    const __m512i sign = _mm512_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m512i ones = _mm512_set1_epi32(-1);
    for (int32_t m = 0; m < n; m += 16) {
        // Whole groups load and store without a mask, which is quicker.
        const bool whole = n - m >= 16;
        // In the last, partial group only the first n - m lanes are live: with n = 20 and m = 16,
        // live is 0b1111.
        const __mmask16 live = whole ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << (n - m)) - 1u);
        const __m512i idx = _mm512_add_epi32(_mm512_set1_epi32(m), lane);
        // Dead lanes read the date itself as their first date, so the first >= date test marks
        // them absent; their codes are never stored.
        const __m512i fd = whole ? _mm512_loadu_si512(first + m) : _mm512_mask_loadu_epi32(vdate, live, first + m);
        const __m512 k = whole ? _mm512_loadu_ps(key + m) : _mm512_maskz_loadu_ps(live, key + m);
        __m512i bits = _mm512_castps_si512(k);
        const __mmask16 absent = _mm512_cmpge_epi32_mask(fd, vdate);
        bits = _mm512_mask_mov_epi32(bits, absent, fill);
        const __m512 kk = _mm512_castsi512_ps(bits);
        const __mmask16 zero = _mm512_cmp_ps_mask(kk, _mm512_setzero_ps(), _CMP_EQ_OQ);
        const __mmask16 nan = _mm512_cmp_ps_mask(kk, kk, _CMP_UNORD_Q);
        // Zero lanes, +0 and -0 alike, get bits 0, so -0 ranks as 0.
        bits = _mm512_maskz_mov_epi32(static_cast<__mmask16>(~zero), bits);
        // Lane by lane this repeats signed_rank_code: for key 1.0 (bits 0x3F800000) high ends as
        // 0xC07FFFFF, for 2.0 (0x40000000) as 0xBFFFFFFF, which is smaller as a signed number, so
        // the greater key comes first.
        __m512i mask = _mm512_or_si512(_mm512_srai_epi32(bits, 31), sign);
        __m512i high = _mm512_xor_si512(_mm512_xor_si512(bits, mask), ones);
        // NaN lanes are set to all ones, so after the sign flip their high half is INT32_MAX and
        // they rank last.
        high = _mm512_mask_mov_epi32(high, nan, ones);
        high = _mm512_xor_si512(high, sign);
        // The high halves and member numbers are split into two groups of eight and zero-extended;
        // shifting the high half up by 32 and OR-ing in the member gives signed_rank_code's 64-bit
        // code.
        const __m512i lo = _mm512_cvtepu32_epi64(_mm512_castsi512_si256(high));
        const __m512i hi = _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(high, 1));
        const __m512i mlo = _mm512_cvtepu32_epi64(_mm512_castsi512_si256(idx));
        const __m512i mhi = _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(idx, 1));
        const __m512i clo = _mm512_or_si512(_mm512_slli_epi64(lo, 32), mlo);
        const __m512i chi = _mm512_or_si512(_mm512_slli_epi64(hi, 32), mhi);
        if (whole) {
            _mm512_storeu_si512(out + m, clo);
            _mm512_storeu_si512(out + m + 8, chi);
        } else {
            // The mask's low byte covers codes m .. m+7 and its high byte m+8 .. m+15, so nothing
            // past out[n-1] is written.
            _mm512_mask_storeu_epi64(out + m, static_cast<__mmask8>(live), clo);
            _mm512_mask_storeu_epi64(out + m + 8, static_cast<__mmask8>(live >> 8), chi);
        }
    }
}
#pragma GCC diagnostic pop
bool widest_passes() { return plat::vector_level() >= plat::VectorLevel::Avx512; }

// The passes eight codes at a time.  (The compiler's own wide operations
// start from an undefined register, which it then warns of.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__  // gcc's own warning; clang has none of that name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) int32_t count_below_widest(const int64_t* c, int32_t n, int64_t x) {
    const __m512i vx = _mm512_set1_epi64(x);
    int32_t below = 0, i = 0;
    for (; i + 8 <= n; i += 8)
        below += __builtin_popcount(_mm512_cmplt_epi64_mask(_mm512_loadu_si512(c + i), vx));
    if (i < n) {
        // For the 1 to 7 remaining codes the mask covers n - i lanes; the masked compare ignores
        // the zero-filled dead lanes, which could otherwise count as below a positive x.
        const __mmask8 live = static_cast<__mmask8>((1u << (n - i)) - 1u);
        below += __builtin_popcount(_mm512_mask_cmplt_epi64_mask(live, _mm512_maskz_loadu_epi64(live, c + i), vx));
    }
    return below;
}
__attribute__((target("avx512f"))) int64_t next_above_widest(const int64_t* c, int32_t n, int64_t x) {
    const __m512i vx = _mm512_set1_epi64(x);
    const __m512i none = _mm512_set1_epi64(INT64_MAX);
    __m512i best = none;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512i v = _mm512_loadu_si512(c + i);
        best = _mm512_min_epi64(best, _mm512_mask_mov_epi64(none, _mm512_cmpgt_epi64_mask(v, vx), v));
    }
    if (i < n) {
        const __mmask8 live = static_cast<__mmask8>((1u << (n - i)) - 1u);
        const __m512i v = _mm512_maskz_loadu_epi64(live, c + i);
        best = _mm512_min_epi64(best, _mm512_mask_mov_epi64(none, _mm512_mask_cmpgt_epi64_mask(live, v, vx), v));
    }
    return _mm512_reduce_min_epi64(best);
}
#pragma GCC diagnostic pop
#endif

}  // namespace

#if defined(__x86_64__)
int32_t count_below(const int64_t* c, int32_t n, int64_t x) {
    if (widest_passes()) return count_below_widest(c, n, x);
    return wide_passes() ? count_below_wide(c, n, x) : count_below_plain(c, n, x);
}
int64_t next_above(const int64_t* c, int32_t n, int64_t x) {
    if (widest_passes()) return next_above_widest(c, n, x);
    return wide_passes() ? next_above_wide(c, n, x) : next_above_plain(c, n, x);
}
// next_below has no eight-wide form, so the four-wide one is its fastest.
int64_t next_below(const int64_t* c, int32_t n, int64_t x) {
    return wide_passes() ? next_below_wide(c, n, x) : next_below_plain(c, n, x);
}
#else
int32_t count_below(const int64_t* c, int32_t n, int64_t x) { return count_below_plain(c, n, x); }
int64_t next_above(const int64_t* c, int32_t n, int64_t x) { return next_above_plain(c, n, x); }
int64_t next_below(const int64_t* c, int32_t n, int64_t x) { return next_below_plain(c, n, x); }
#endif

// Only an AVX-512 form exists; elsewhere nothing is written and the caller must build the codes
// itself.
bool day_row_codes(const float* key, const int32_t* first, int32_t n, int32_t date, int64_t* out) {
#if defined(__x86_64__)
    if (widest_passes()) {
        row_codes_wide(key, first, n, date, out);
        return true;
    }
#else
    (void)key, (void)first, (void)n, (void)date, (void)out;
#endif
    return false;
}
