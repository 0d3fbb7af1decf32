#include "family/rank_indicators.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/cpu_width.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OSTREL_HAVE_X86 1
#endif

namespace {

struct Weights {
    double w1, c1, w2, c2, w3, c3;
    bool smooth_slope;  // SlopeFilter is set
};

Weights weights_of(const IndicatorInputs& in) {
    Weights w{};
    w.w1 = 2.0 / static_cast<double>(in.fast_filter + 1.0f);
    w.w2 = 2.0 / static_cast<double>(in.slow_filter + 1.0f);
    w.c1 = 1.0 - w.w1;
    w.c2 = 1.0 - w.w2;
    // A SlopeFilter that is not set gives no weight to divide by: the slope
    // stays 0 instead of running off to infinity.
    float f = in.slope_filter + 1.0f;
    w.smooth_slope = in.slope_filter != SETTING_NOT_SET_FLOAT && f != 0.0f;
    w.w3 = w.smooth_slope ? 2.0 / static_cast<double>(f) : 0.0;
    w.c3 = 1.0 - w.w3;
    return w;
}

constexpr int LANES = INDICATOR_GROUP;

// The running state of one fund's chain.
struct Lane {
    float e1 = 0.0f, v = 0.0f, s = 0.0f;
};

// Day i of one fund: a day whose previous price is 0 changes nothing.
inline void scalar_step(Lane& st, float p0, float p1, const Weights& w, bool ema) {
    if (p0 == 0.0f) return;
    float diff = p1 - p0;
    float x = static_cast<float>(static_cast<double>(diff) * 26500.0 / static_cast<double>(p0));
    float e1 = static_cast<float>(w.w1 * x + w.c1 * st.e1);
    float v = static_cast<float>(w.c2 * st.v + w.w2 * e1);
    if (ema) st.s = static_cast<float>(w.c3 * st.s + (v - st.v));
    st.e1 = e1;
    st.v = v;
}

// Days first .. days-1 of the funds of a group, one after the other.
void scalar_days(const float* const* prices, float* const* value, float* const* slope, int lanes, int32_t first,
                 int32_t days, Lane* st, const Weights& w, bool ema, float* by_day, size_t stride) {
    for (int l = 0; l < lanes; ++l) {
        const float* p = prices[l];
        for (int32_t i = first; i < days; ++i) {
            scalar_step(st[l], p[i - 1], p[i], w, ema);
            value[l][i] = st[l].v;
            if (ema) slope[l][i] = st[l].s;  // otherwise written whole afterwards
            if (by_day) by_day[static_cast<size_t>(i) * stride + static_cast<size_t>(l)] = st[l].v;
        }
    }
}

#ifdef OSTREL_HAVE_X86
// The same steps on four funds at a time, four such quarters side by side,
// four days per pass (read and written as 4 x 4 blocks turned over): every
// operation is the fund's own IEEE operation in the same order, so the
// results are those of scalar_step.  Returns the first day not done.
__attribute__((target("avx2"))) int32_t avx2_days(const float* const* prices, float* const* value,
                                                   float* const* slope, int32_t days, Lane* st, const Weights& w,
                                                   bool ema, float* by_day, size_t stride, int32_t start,
                                                   bool stream_days) {
    constexpr int Q = LANES / 4;
    const __m256d k26500 = _mm256_set1_pd(26500.0);
    const __m256d w1 = _mm256_set1_pd(w.w1), c1 = _mm256_set1_pd(w.c1);
    const __m256d w2 = _mm256_set1_pd(w.w2), c2 = _mm256_set1_pd(w.c2);
    const __m256d c3 = _mm256_set1_pd(w.c3);
    const __m128 zero = _mm_setzero_ps();
    __m128 e1[Q], v[Q], s[Q];
    for (int q = 0; q < Q; ++q) {
        const Lane* l = st + 4 * q;
        e1[q] = _mm_setr_ps(l[0].e1, l[1].e1, l[2].e1, l[3].e1);
        v[q] = _mm_setr_ps(l[0].v, l[1].v, l[2].v, l[3].v);
        s[q] = _mm_setr_ps(l[0].s, l[1].s, l[2].s, l[3].s);
    }
    int32_t i = start;
    for (; i + 3 < days; i += 4) {
#pragma GCC unroll 4
        for (int q = 0; q < Q; ++q) {
            const float* const* p = prices + 4 * q;
            __m128 a0 = _mm_loadu_ps(p[0] + i - 1), a1 = _mm_loadu_ps(p[1] + i - 1);
            __m128 a2 = _mm_loadu_ps(p[2] + i - 1), a3 = _mm_loadu_ps(p[3] + i - 1);
            __m128 b0 = _mm_loadu_ps(p[0] + i), b1 = _mm_loadu_ps(p[1] + i);
            __m128 b2 = _mm_loadu_ps(p[2] + i), b3 = _mm_loadu_ps(p[3] + i);
            _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
            _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
            __m128 before[4] = {a0, a1, a2, a3}, now[4] = {b0, b1, b2, b3};
            __m128 vo[4], so[4];
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                __m128 p0 = before[k];
                __m128 live = _mm_cmpneq_ps(p0, zero);
                __m128 diff = _mm_sub_ps(now[k], p0);
                __m128 x = _mm256_cvtpd_ps(
                    _mm256_div_pd(_mm256_mul_pd(_mm256_cvtps_pd(diff), k26500), _mm256_cvtps_pd(p0)));
                __m128 ne1 = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(w1, _mm256_cvtps_pd(x)),
                                                           _mm256_mul_pd(c1, _mm256_cvtps_pd(e1[q]))));
                __m128 nv = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(c2, _mm256_cvtps_pd(v[q])),
                                                          _mm256_mul_pd(w2, _mm256_cvtps_pd(ne1))));
                if (ema) {
                    __m128 dv = _mm_sub_ps(nv, v[q]);
                    __m128 ns = _mm256_cvtpd_ps(
                        _mm256_add_pd(_mm256_mul_pd(c3, _mm256_cvtps_pd(s[q])), _mm256_cvtps_pd(dv)));
                    s[q] = _mm_blendv_ps(s[q], ns, live);
                }
                e1[q] = _mm_blendv_ps(e1[q], ne1, live);
                v[q] = _mm_blendv_ps(v[q], nv, live);
                vo[k] = v[q];
                so[k] = s[q];
                if (by_day) {
                    float* at = by_day + static_cast<size_t>(i + k) * stride + 4 * q;
                    if (stream_days)
                        _mm_stream_ps(at, v[q]);
                    else
                        _mm_storeu_ps(at, v[q]);
                }
            }
            _MM_TRANSPOSE4_PS(vo[0], vo[1], vo[2], vo[3]);
            for (int l = 0; l < 4; ++l) _mm_storeu_ps(value[4 * q + l] + i, vo[l]);
            if (ema) {  // otherwise the slope is written whole afterwards
                _MM_TRANSPOSE4_PS(so[0], so[1], so[2], so[3]);
                for (int l = 0; l < 4; ++l) _mm_storeu_ps(slope[4 * q + l] + i, so[l]);
            }
        }
    }
    for (int q = 0; q < Q; ++q) {
        alignas(16) float a[4], b[4], c[4];
        _mm_store_ps(a, e1[q]);
        _mm_store_ps(b, v[q]);
        _mm_store_ps(c, s[q]);
        for (int l = 0; l < 4; ++l) st[4 * q + l] = {a[l], b[l], c[l]};
    }
    _mm_sfence();
    return i;
}

// (The compiler's own wide conversions start from an undefined register,
// which it then warns of.)
#pragma GCC diagnostic push
#ifndef __clang__  // gcc's own warning; clang has none of that name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Eight funds' eight days as eight rows turned over: row k becomes day k of
// the eight funds (and back).
__attribute__((target("avx2"))) inline void turn_over8(__m256* r) {
    __m256 t[8], u[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = _mm256_unpacklo_ps(r[2 * k], r[2 * k + 1]);
        t[2 * k + 1] = _mm256_unpackhi_ps(r[2 * k], r[2 * k + 1]);
    }
    for (int k = 0; k < 2; ++k) {
        u[4 * k + 0] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[4 * k + 1] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[4 * k + 2] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[4 * k + 3] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int k = 0; k < 4; ++k) {
        r[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
        r[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
    }
}

// The steps of avx2_days with eight funds per double operation, eight days
// per pass read and written as 8 x 8 blocks turned over (a day's previous
// price is the day before's price, kept from the pass before).  The same IEEE
// operations in the same order per fund.
__attribute__((target("avx512f,avx512dq,avx512vl"))) int32_t avx512_days(const float* const* prices,
                                                                          float* const* value,
                                                                          float* const* slope, int32_t days,
                                                                          Lane* st, const Weights& w, bool ema,
                                                                          float* by_day, size_t stride, int32_t start,
                                                                          bool stream_days) {
    constexpr int H = LANES / 8;
    const __m512d k26500 = _mm512_set1_pd(26500.0);
    const __m512d w1 = _mm512_set1_pd(w.w1), c1 = _mm512_set1_pd(w.c1);
    const __m512d w2 = _mm512_set1_pd(w.w2), c2 = _mm512_set1_pd(w.c2);
    const __m512d c3 = _mm512_set1_pd(w.c3);
    const __m256 zero = _mm256_setzero_ps();
    __m256 e1[H], v[H], s[H], last[H];
    for (int h = 0; h < H; ++h) {
        const Lane* l = st + 8 * h;
        const float* const* p = prices + 8 * h;
        e1[h] = _mm256_setr_ps(l[0].e1, l[1].e1, l[2].e1, l[3].e1, l[4].e1, l[5].e1, l[6].e1, l[7].e1);
        v[h] = _mm256_setr_ps(l[0].v, l[1].v, l[2].v, l[3].v, l[4].v, l[5].v, l[6].v, l[7].v);
        s[h] = _mm256_setr_ps(l[0].s, l[1].s, l[2].s, l[3].s, l[4].s, l[5].s, l[6].s, l[7].s);
        last[h] = _mm256_setr_ps(p[0][start - 1], p[1][start - 1], p[2][start - 1], p[3][start - 1],
                                 p[4][start - 1], p[5][start - 1], p[6][start - 1], p[7][start - 1]);
    }
    int32_t i = start;
    for (; i + 7 < days; i += 8) {
#pragma GCC unroll 2
        for (int h = 0; h < H; ++h) {
            const float* const* p = prices + 8 * h;
            __m256 now[8];
            for (int l = 0; l < 8; ++l) now[l] = _mm256_loadu_ps(p[l] + i);
            turn_over8(now);
            __m256 vo[8], so[8];
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
                const __m256 p0 = k == 0 ? last[h] : now[k - 1];
                const __m256 p1 = now[k];
                const __mmask8 live = _mm256_cmp_ps_mask(p0, zero, _CMP_NEQ_UQ);
                const __m256 diff = _mm256_sub_ps(p1, p0);
                const __m256 x = _mm512_cvtpd_ps(
                    _mm512_div_pd(_mm512_mul_pd(_mm512_cvtps_pd(diff), k26500), _mm512_cvtps_pd(p0)));
                const __m256 ne1 = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_mul_pd(w1, _mm512_cvtps_pd(x)),
                                                                 _mm512_mul_pd(c1, _mm512_cvtps_pd(e1[h]))));
                const __m256 nv = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_mul_pd(c2, _mm512_cvtps_pd(v[h])),
                                                                _mm512_mul_pd(w2, _mm512_cvtps_pd(ne1))));
                if (ema) {
                    const __m256 dv = _mm256_sub_ps(nv, v[h]);
                    const __m256 ns = _mm512_cvtpd_ps(
                        _mm512_add_pd(_mm512_mul_pd(c3, _mm512_cvtps_pd(s[h])), _mm512_cvtps_pd(dv)));
                    s[h] = _mm256_mask_blend_ps(live, s[h], ns);
                }
                e1[h] = _mm256_mask_blend_ps(live, e1[h], ne1);
                v[h] = _mm256_mask_blend_ps(live, v[h], nv);
                vo[k] = v[h];
                so[k] = s[h];
                if (by_day) {
                    float* at = by_day + static_cast<size_t>(i + k) * stride + 8 * h;
                    if (stream_days)
                        _mm256_stream_ps(at, v[h]);
                    else
                        _mm256_storeu_ps(at, v[h]);
                }
            }
            last[h] = now[7];
            turn_over8(vo);
            for (int l = 0; l < 8; ++l) _mm256_storeu_ps(value[8 * h + l] + i, vo[l]);
            if (ema) {  // otherwise the slope is written whole afterwards
                turn_over8(so);
                for (int l = 0; l < 8; ++l) _mm256_storeu_ps(slope[8 * h + l] + i, so[l]);
            }
        }
    }
    for (int h = 0; h < H; ++h) {
        alignas(32) float a[8], b[8], c[8];
        _mm256_store_ps(a, e1[h]);
        _mm256_store_ps(b, v[h]);
        _mm256_store_ps(c, s[h]);
        for (int l = 0; l < 8; ++l) st[8 * h + l] = {a[l], b[l], c[l]};
    }
    _mm_sfence();
    return i;
}
#pragma GCC diagnostic pop

bool use_avx512() { return plat::vector_level() >= plat::VectorLevel::Avx512; }
bool use_avx2() { return plat::vector_level() >= plat::VectorLevel::Avx2; }
#endif

}  // namespace

bool indicator_slope_is_zero(const IndicatorInputs& in) {
    if (in.slope_rank_type == SLOPE_DELTA_VALUE) return in.slope_days == SETTING_NOT_SET || in.slope_days < 0;
    return !weights_of(in).smooth_slope;
}

int32_t by_day_stride_for(int32_t count) { return (count + LANES - 1) / LANES * LANES; }

void compute_indicators(const IndicatorJob& job, const IndicatorInputs& in) {
    const Weights w = weights_of(in);
    const bool delta = in.slope_rank_type == SLOPE_DELTA_VALUE;
    const bool ema = !delta && w.smooth_slope;
    // SlopeDays not set (or below 0) leaves a DeltaValue slope of 0.
    const int32_t k_days = in.slope_days == SETTING_NOT_SET || in.slope_days < 0 ? -1 : in.slope_days;
    const int32_t n = job.count, days = job.days;
    if (days <= 0 || n <= 0) return;

    // A group short of LANES funds fills up with a steady price of 1 whose
    // results go to a scratch row.
    std::vector<float> ones, sink;
    for (int32_t m0 = 0; m0 < n; m0 += LANES) {
        const int lanes = std::min<int32_t>(LANES, n - m0);
        const float* prices[LANES];
        float* value[LANES];
        float* slope[LANES];
        for (int l = 0; l < LANES; ++l) {
            if (l < lanes) {
                prices[l] = job.prices[m0 + l];
                value[l] = job.value[m0 + l];
                slope[l] = job.slope[m0 + l];
            } else {
                if (ones.empty()) {
                    ones.assign(static_cast<size_t>(days) + 4, 1.0f);
                    sink.assign(static_cast<size_t>(days) + 4, 0.0f);
                }
                prices[l] = ones.data();
                value[l] = slope[l] = sink.data();
            }
        }
        for (int l = 0; l < lanes; ++l) value[l][0] = slope[l][0] = 0.0f;
        float* by_day = job.by_day ? job.by_day + m0 : nullptr;
        const size_t stride = static_cast<size_t>(job.by_day_stride);
        if (by_day)
            for (int l = 0; l < lanes; ++l) by_day[l] = 0.0f;
        Lane st[LANES];
        int32_t next = 1;
#ifdef OSTREL_HAVE_X86
        if (use_avx512() || use_avx2()) {
            // The day-by-day copy goes straight to memory where it is
            // aligned: the ranking reads it day by day, long after.
            const bool day_rows = by_day && reinterpret_cast<uintptr_t>(by_day) % 32 == 0 && stride % 8 == 0;
            next = use_avx512() ? avx512_days(prices, value, slope, days, st, w, ema, by_day, stride, 1, day_rows)
                                : avx2_days(prices, value, slope, days, st, w, ema, by_day, stride, 1, day_rows);
        }
#endif
        scalar_days(prices, value, slope, lanes, next, days, st, w, ema, by_day, stride);
        if (!ema && !delta && !job.zero_slope_written)
            for (int l = 0; l < lanes; ++l) std::fill(slope[l], slope[l] + days, 0.0f);
    }
    if (!delta) return;
    // DeltaValue: value(i) - value(i - k), or value(i) - value(1) while i - k < 1.
    for (int32_t m = 0; m < n; ++m) {
        const float* v = job.value[m];
        float* s = job.slope[m];
        for (int32_t i = 1; i < days; ++i) {
            int32_t j = i - k_days >= 1 ? i - k_days : 1;
            s[i] = k_days < 0 ? 0.0f : v[i] - v[j];
        }
    }
}
