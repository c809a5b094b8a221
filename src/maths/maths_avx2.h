// SPDX-License-Identifier: BSD-2-Clause
// Four-lane AVX2 forms of exp, log and log10 (maths.h): exp_x4, log_x4 and
// log10_x4 give in each lane exactly the bits of the scalar function for
// that lane's argument. Each lane runs the operations of maths_core.h in
// the same order (AVX2's double arithmetic rounds every lane to double like
// SSE2; no fused multiply-add is formed: AVX2 alone does not include FMA,
// and the library builds with -ffp-contract=off); table lookups, the
// exponent and the index are taken lane by lane. A group with a lane
// outside the plain range (see maths_x2.h) goes through the scalar
// function lane by lane.
//
// The functions work on n independent groups x[0 .. n-1] in place, the
// groups' instructions alternating step by step, so that the processor's
// window holds several dependent chains at once. They carry the AVX2
// target and are always inlined: only functions that carry the target
// themselves (and are only called where avx2_usable()) may call them.
#pragma once

#include "maths/simd.h"

#if MPAENC_USE_AVX2

#include <immintrin.h>

#include <cstdint>

#include "maths/maths.h"
#include "maths/maths_core.h"
#include "tables/maths_tables.h"

#define MPAENC_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace mpaenc::maths {

namespace lanes4 {

MPAENC_AVX2_INLINE __m256d splat(double v) { return _mm256_set1_pd(v); }
MPAENC_AVX2_INLINE __m256i splat_bits(uint64_t v) {
    return _mm256_set1_epi64x(static_cast<int64_t>(v));
}

// The low 32 bits of each 64-bit lane of v.
MPAENC_AVX2_INLINE void lanes32(__m256i v, int32_t *out) {
    const __m128i a = _mm256_castsi256_si128(v);
    const __m128i b = _mm256_extracti128_si256(v, 1);
    out[0] = _mm_cvtsi128_si32(a);
    out[1] = _mm_extract_epi32(a, 2);
    out[2] = _mm_cvtsi128_si32(b);
    out[3] = _mm_extract_epi32(b, 2);
}

// core::exp_fast on n groups, all in its plain range, in place.
template <int n>
MPAENC_AVX2_INLINE void exp_fast(__m256d *x) {
    using namespace maths_tables;
    __m256i k[n];
    __m256d r[n], q[n];
    for (int j = 0; j < n; ++j) {
        const __m256d t = _mm256_mul_pd(x[j], splat(exp_inv_step));
        const __m256d sh = _mm256_add_pd(t, splat(core::exp_shifter));
        const __m256d kd = _mm256_sub_pd(sh, splat(core::exp_shifter));
        k[j] = _mm256_castpd_si256(sh);
        r[j] = _mm256_sub_pd(_mm256_sub_pd(x[j], _mm256_mul_pd(kd, splat(exp_step_hi))),
                             _mm256_mul_pd(kd, splat(exp_step_lo)));
    }
    for (int j = 0; j < n; ++j) {
        const __m256d poly = _mm256_add_pd(
            splat(0.5),
            _mm256_mul_pd(
                r[j],
                _mm256_add_pd(
                    splat(core::exp_c3),
                    _mm256_mul_pd(r[j], _mm256_add_pd(splat(core::exp_c4),
                                                      _mm256_mul_pd(r[j], splat(core::exp_c5)))))));
        q[j] = _mm256_mul_pd(_mm256_mul_pd(r[j], r[j]), poly);
    }
    for (int j = 0; j < n; ++j) {
        int32_t ki[4];
        lanes32(k[j], ki);
        const dd &t0 = exp_table[ki[0] & 127];
        const dd &t1 = exp_table[ki[1] & 127];
        const dd &t2 = exp_table[ki[2] & 127];
        const dd &t3 = exp_table[ki[3] & 127];
        const __m256d th = _mm256_set_pd(t3.hi, t2.hi, t1.hi, t0.hi);
        const __m256d tl = _mm256_set_pd(t3.lo, t2.lo, t1.lo, t0.lo);
        const __m256d y_lo = _mm256_add_pd(tl, _mm256_mul_pd(th, _mm256_add_pd(r[j], q[j])));
        const __m256d y = _mm256_add_pd(th, y_lo);
        // m << 52 (m = k >> 7) modulo 2^64 is bits 7 .. 18 of k moved to 52 .. 63.
        const __m256i m52 = _mm256_slli_epi64(_mm256_srli_epi64(k[j], 7), 52);
        x[j] = _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(y), m52));
    }
}

// The reduction of log_reduce (maths_core.h) on one group: z, the exponent
// e as a double (plus one from log_upper_half on: adding (256 -
// log_upper_half) 2^44 to the bits carries into the exponent field exactly
// then; the double through the bits of 2^52 + e) and the table entries.
MPAENC_AVX2_INLINE void log_reduce(__m256d x, const maths_tables::log_entry *table, __m256d *z,
                                   __m256d *ed, const maths_tables::log_entry **e) {
    using namespace maths_tables;
    const __m256i bits = _mm256_castpd_si256(x);
    const __m256i frac = _mm256_and_si256(bits, splat_bits(0x000fffffffffffffu));
    int32_t idx[4];
    lanes32(_mm256_srli_epi64(frac, 44), idx);
    for (int l = 0; l < 4; ++l) e[l] = &table[idx[l]];
    const __m256i carry = splat_bits(uint64_t{256 - log_upper_half} << 44);
    const __m256i biased = _mm256_srli_epi64(_mm256_add_epi64(bits, carry), 52);
    *ed =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(biased, splat_bits(0x4330000000000000u))),
                      splat(0x1p52 + 1023.0));
    // z = (m_hi inv - 1) + m_lo inv.
    const __m256i one = splat_bits(0x3ff0000000000000u);
    const __m256d m = _mm256_castsi256_pd(_mm256_or_si256(frac, one));
    const __m256d m_hi =
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_andnot_si256(splat_bits(0x1ff), frac), one));
    const __m256d m_lo = _mm256_sub_pd(m, m_hi);
    const __m256d inv = _mm256_set_pd(e[3]->inv, e[2]->inv, e[1]->inv, e[0]->inv);
    *z = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(m_hi, inv), splat(1.0)),
                       _mm256_mul_pd(m_lo, inv));
}

// core::log10_core on n groups, positive normal arguments, in place.
template <int n>
MPAENC_AVX2_INLINE void log10_core(__m256d *x) {
    using namespace maths_tables;
    __m256d z[n], ed[n], p[n];
    const log_entry *e[n][4];
    for (int j = 0; j < n; ++j) log_reduce(x[j], log10_table, &z[j], &ed[j], e[j]);
    for (int j = 0; j < n; ++j) {
        __m256d poly = _mm256_mul_pd(z[j], splat(log10_coef[5]));
        poly = _mm256_mul_pd(z[j], _mm256_add_pd(splat(log10_coef[4]), poly));
        poly = _mm256_mul_pd(z[j], _mm256_add_pd(splat(log10_coef[3]), poly));
        poly = _mm256_mul_pd(z[j], _mm256_add_pd(splat(log10_coef[2]), poly));
        poly = _mm256_mul_pd(z[j], _mm256_add_pd(splat(log10_coef[1]), poly));
        p[j] = _mm256_mul_pd(_mm256_mul_pd(z[j], z[j]), _mm256_add_pd(splat(log10_coef[0]), poly));
    }
    for (int j = 0; j < n; ++j) {
        const __m256d hi =
            _mm256_set_pd(e[j][3]->log_hi, e[j][2]->log_hi, e[j][1]->log_hi, e[j][0]->log_hi);
        const __m256d lo =
            _mm256_set_pd(e[j][3]->log_lo, e[j][2]->log_lo, e[j][1]->log_lo, e[j][0]->log_lo);
        const __m256d a = _mm256_add_pd(_mm256_mul_pd(ed[j], splat(log10_2_hi)), hi);
        const __m256d z_h =
            _mm256_and_pd(z[j], _mm256_castsi256_pd(splat_bits(0xfffffffff8000000u)));
        const __m256d z_l = _mm256_sub_pd(z[j], z_h);
        const __m256d b = _mm256_mul_pd(z_h, splat(inv_ln10_27));
        const __m256d s = _mm256_add_pd(a, b);
        const __m256d err = _mm256_sub_pd(b, _mm256_sub_pd(s, a));
        const __m256d lead = _mm256_add_pd(_mm256_mul_pd(ed[j], splat(log10_2_lo)), lo);
        const __m256d rest = _mm256_add_pd(_mm256_mul_pd(z_l, splat(inv_ln10_27)),
                                           _mm256_mul_pd(z[j], splat(inv_ln10_rest)));
        const __m256d tail = _mm256_add_pd(_mm256_add_pd(lead, p[j]), rest);
        x[j] = _mm256_add_pd(s, _mm256_add_pd(err, tail));
    }
}

// core::log_core on n groups, positive normal arguments, hi + tail in place.
template <int n>
MPAENC_AVX2_INLINE void log_core(__m256d *x) {
    using namespace maths_tables;
    __m256d z[n], ed[n], p[n];
    const log_entry *e[n][4];
    for (int j = 0; j < n; ++j) log_reduce(x[j], log_table, &z[j], &ed[j], e[j]);
    for (int j = 0; j < n; ++j) {
        __m256d poly = _mm256_mul_pd(z[j], splat(log_coef[4]));
        poly = _mm256_mul_pd(z[j], _mm256_add_pd(splat(log_coef[3]), poly));
        poly = _mm256_mul_pd(z[j], _mm256_add_pd(splat(log_coef[2]), poly));
        poly = _mm256_mul_pd(z[j], _mm256_add_pd(splat(log_coef[1]), poly));
        poly = _mm256_mul_pd(z[j], _mm256_add_pd(splat(log_coef[0]), poly));
        p[j] = _mm256_mul_pd(_mm256_mul_pd(z[j], z[j]), _mm256_add_pd(splat(-0.5), poly));
    }
    for (int j = 0; j < n; ++j) {
        const __m256d hi =
            _mm256_set_pd(e[j][3]->log_hi, e[j][2]->log_hi, e[j][1]->log_hi, e[j][0]->log_hi);
        const __m256d lo =
            _mm256_set_pd(e[j][3]->log_lo, e[j][2]->log_lo, e[j][1]->log_lo, e[j][0]->log_lo);
        const __m256d s2 = _mm256_add_pd(_mm256_mul_pd(ed[j], splat(ln2_hi)), hi);
        // TwoSum(s2, z).
        const __m256d s3 = _mm256_add_pd(s2, z[j]);
        const __m256d b3 = _mm256_sub_pd(s3, s2);
        const __m256d e3 =
            _mm256_add_pd(_mm256_sub_pd(s2, _mm256_sub_pd(s3, b3)), _mm256_sub_pd(z[j], b3));
        const __m256d lead = _mm256_add_pd(_mm256_mul_pd(ed[j], splat(ln2_lo)), lo);
        x[j] = _mm256_add_pd(s3, _mm256_add_pd(_mm256_add_pd(lead, e3), p[j]));
    }
}

// Lane by lane through the scalar function: for a group with a lane
// outside the plain range (rare: out of line, so that it takes no
// registers from the plain path).
template <int n, double (*f)(double)>
__attribute__((target("avx2"), noinline, cold)) inline void each_lane(__m256d *x) {
    for (int j = 0; j < n; ++j) {
        alignas(32) double v[4];
        _mm256_store_pd(v, x[j]);
        for (double &d : v) d = f(d);
        x[j] = _mm256_load_pd(v);
    }
}

// Lanes outside the positive normal doubles (NaN included) in any group.
template <int n>
MPAENC_AVX2_INLINE bool log_special(const __m256d *x) {
    __m256d bad = _mm256_setzero_pd();
    for (int j = 0; j < n; ++j)
        bad = _mm256_or_pd(bad,
                           _mm256_or_pd(_mm256_cmp_pd(x[j], splat(0x1p-1022), _CMP_NGE_UQ),
                                        _mm256_cmp_pd(x[j], splat(core::max_double), _CMP_NLE_UQ)));
    return _mm256_movemask_pd(bad) != 0;
}

}  // namespace lanes4

// exp on n groups of four: |x| <= -exp_fast_min lies in the plain range;
// NaN fails the test too.
template <int n>
MPAENC_AVX2_INLINE void exp_x4(__m256d *x) {
    const __m256d abs_mask = _mm256_castsi256_pd(lanes4::splat_bits(0x7fffffffffffffffu));
    __m256d bad = _mm256_setzero_pd();
    for (int j = 0; j < n; ++j)
        bad = _mm256_or_pd(bad, _mm256_cmp_pd(_mm256_and_pd(x[j], abs_mask),
                                              lanes4::splat(-core::exp_fast_min), _CMP_NLE_UQ));
    if (_mm256_movemask_pd(bad) != 0)
        lanes4::each_lane<n, maths::exp>(x);
    else
        lanes4::exp_fast<n>(x);
}

// log10 and log on n groups of four: the cores take the positive normal
// doubles.
template <int n>
MPAENC_AVX2_INLINE void log10_x4(__m256d *x) {
    if (lanes4::log_special<n>(x))
        lanes4::each_lane<n, maths::log10>(x);
    else
        lanes4::log10_core<n>(x);
}

template <int n>
MPAENC_AVX2_INLINE void log_x4(__m256d *x) {
    if (lanes4::log_special<n>(x))
        lanes4::each_lane<n, maths::log>(x);
    else
        lanes4::log_core<n>(x);
}

// The four-lane vector type of the lane kernels (maths_x2.h's vec2 at four
// lanes). Masks are full lanes of set or clear bits.
struct vec4 {
    using type = __m256d;
    using mask = __m256d;
    static constexpr int width = 4;
    static MPAENC_AVX2_INLINE type splat(double v) { return _mm256_set1_pd(v); }
    static MPAENC_AVX2_INLINE type zero() { return _mm256_setzero_pd(); }
    static MPAENC_AVX2_INLINE type load(const double *p) { return _mm256_loadu_pd(p); }
    static MPAENC_AVX2_INLINE void store(double *p, type v) { _mm256_storeu_pd(p, v); }
    // The lanes below `lanes` (0 .. 4) as 64-bit masks.
    static MPAENC_AVX2_INLINE __m256i first_lanes(int32_t lanes) {
        return _mm256_cmpgt_epi64(_mm256_set1_epi64x(lanes), _mm256_set_epi64x(3, 2, 1, 0));
    }
    // Lanes 0 .. lanes - 1 from p (the others not read), the others fill.
    static MPAENC_AVX2_INLINE type load_first(const double *p, int32_t lanes, double fill) {
        if (lanes >= 4) return _mm256_loadu_pd(p);
        const __m256i m = first_lanes(lanes);
        return _mm256_blendv_pd(_mm256_set1_pd(fill), _mm256_maskload_pd(p, m),
                                _mm256_castsi256_pd(m));
    }
    static MPAENC_AVX2_INLINE void store_first(double *p, int32_t lanes, type v) {
        if (lanes >= 4)
            _mm256_storeu_pd(p, v);
        else
            _mm256_maskstore_pd(p, first_lanes(lanes), v);
    }
    static MPAENC_AVX2_INLINE type add(type a, type b) { return _mm256_add_pd(a, b); }
    static MPAENC_AVX2_INLINE type sub(type a, type b) { return _mm256_sub_pd(a, b); }
    static MPAENC_AVX2_INLINE type mul(type a, type b) { return _mm256_mul_pd(a, b); }
    static MPAENC_AVX2_INLINE type max(type a, type b) { return _mm256_max_pd(a, b); }
    static MPAENC_AVX2_INLINE type neg(type a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
    static MPAENC_AVX2_INLINE mask lt(type a, type b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static MPAENC_AVX2_INLINE mask as_mask(type a) { return a; }
    static MPAENC_AVX2_INLINE type select(mask m, type if_set, type if_clear) {
        return _mm256_blendv_pd(if_clear, if_set, m);
    }
    template <int n>
    static MPAENC_AVX2_INLINE void exp(type *x) {
        exp_x4<n>(x);
    }
    template <int n>
    static MPAENC_AVX2_INLINE void log10(type *x) {
        log10_x4<n>(x);
    }
};

}  // namespace mpaenc::maths

#endif
