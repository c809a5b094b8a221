// SPDX-License-Identifier: BSD-2-Clause
// Eight-lane AVX-512 forms of exp, log and log10 (maths.h): exp_x8, log_x8
// and log10_x8 give in each lane exactly the bits of the scalar function
// for that lane's argument, as the four-lane forms of maths_avx2.h do. Each
// lane runs the operations of maths_core.h in the same order, every one
// rounded to double: no fused multiply-add (the intrinsics below are plain
// multiplications and additions, and the library builds with
// -ffp-contract=off), no approximation instruction. The table entries come
// by gathers, the exponent and index by integer lanes. A group with a lane
// outside the plain range goes through the scalar function lane by lane.
//
// The functions work on n independent groups x[0 .. n-1] in place, the
// groups' instructions alternating. They carry the AVX-512 target and are
// always inlined: only functions that carry the target themselves (and are
// only called where avx512_usable()) may call them.
#pragma once

#include "maths/simd.h"

#if MPAENC_USE_AVX512

#include <immintrin.h>

#include <cstdint>

#include "maths/maths.h"
#include "maths/maths_core.h"
#include "tables/maths_tables.h"

#define MPAENC_AVX512_TARGET __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))
#define MPAENC_AVX512_INLINE \
    __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"), always_inline)) inline

namespace mpaenc::maths {

namespace lanes8 {

MPAENC_AVX512_INLINE __m512d splat(double v) { return _mm512_set1_pd(v); }
MPAENC_AVX512_INLINE __m512i splat_bits(uint64_t v) {
    return _mm512_set1_epi64(static_cast<int64_t>(v));
}

// Shifts and gathers through their masked forms with every lane selected:
// the same instructions, but GCC 12's plain forms start from an
// "undefined" register that -Wmaybe-uninitialized reports.
template <unsigned s>
MPAENC_AVX512_INLINE __m512i shl(__m512i v) {
    return _mm512_maskz_slli_epi64(0xff, v, s);
}
template <unsigned s>
MPAENC_AVX512_INLINE __m512i shr(__m512i v) {
    return _mm512_maskz_srli_epi64(0xff, v, s);
}
MPAENC_AVX512_INLINE __m512d gather(__m512i at, const double *base) {
    return _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xff, at, base, 8);
}

// core::exp_fast on n groups, all in its plain range, in place. The table
// index k & 127 is the low bits of the shifted sum; entry j's hi and lo
// are doubles 2 j and 2 j + 1 of the table.
template <int n>
MPAENC_AVX512_INLINE void exp_fast(__m512d *x) {
    using namespace maths_tables;
    __m512i k[n];
    __m512d r[n], q[n];
    for (int j = 0; j < n; ++j) {
        const __m512d t = _mm512_mul_pd(x[j], splat(exp_inv_step));
        const __m512d sh = _mm512_add_pd(t, splat(core::exp_shifter));
        const __m512d kd = _mm512_sub_pd(sh, splat(core::exp_shifter));
        k[j] = _mm512_castpd_si512(sh);
        r[j] = _mm512_sub_pd(_mm512_sub_pd(x[j], _mm512_mul_pd(kd, splat(exp_step_hi))),
                             _mm512_mul_pd(kd, splat(exp_step_lo)));
    }
    for (int j = 0; j < n; ++j) {
        const __m512d poly = _mm512_add_pd(
            splat(0.5),
            _mm512_mul_pd(
                r[j],
                _mm512_add_pd(
                    splat(core::exp_c3),
                    _mm512_mul_pd(r[j], _mm512_add_pd(splat(core::exp_c4),
                                                      _mm512_mul_pd(r[j], splat(core::exp_c5)))))));
        q[j] = _mm512_mul_pd(_mm512_mul_pd(r[j], r[j]), poly);
    }
    const double *table = &exp_table[0].hi;
    for (int j = 0; j < n; ++j) {
        const __m512i at = shl<1>(_mm512_and_si512(k[j], splat_bits(127)));
        const __m512d th = gather(at, table);
        const __m512d tl = gather(at, table + 1);
        const __m512d y_lo = _mm512_add_pd(tl, _mm512_mul_pd(th, _mm512_add_pd(r[j], q[j])));
        const __m512d y = _mm512_add_pd(th, y_lo);
        // m << 52 (m = k >> 7) modulo 2^64 is bits 7 .. 18 of k moved to 52 .. 63.
        const __m512i m52 = shl<52>(shr<7>(k[j]));
        x[j] = _mm512_castsi512_pd(_mm512_add_epi64(_mm512_castpd_si512(y), m52));
    }
}

// The reduction of log_reduce (maths_core.h) on one group: z, the exponent
// e as a double (as in maths_avx2.h) and the offset of each lane's table
// entry in doubles (three per entry: inv, log_hi, log_lo).
MPAENC_AVX512_INLINE void log_reduce(__m512d x, const maths_tables::log_entry *table, __m512d *z,
                                     __m512d *ed, __m512i *at) {
    using namespace maths_tables;
    const __m512i bits = _mm512_castpd_si512(x);
    const __m512i frac = _mm512_and_si512(bits, splat_bits(0x000fffffffffffffu));
    const __m512i idx = shr<44>(frac);
    *at = _mm512_add_epi64(idx, shl<1>(idx));
    const __m512i carry = splat_bits(uint64_t{256 - log_upper_half} << 44);
    const __m512i biased = shr<52>(_mm512_add_epi64(bits, carry));
    *ed =
        _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(biased, splat_bits(0x4330000000000000u))),
                      splat(0x1p52 + 1023.0));
    // z = (m_hi inv - 1) + m_lo inv.
    const __m512i one = splat_bits(0x3ff0000000000000u);
    const __m512d m = _mm512_castsi512_pd(_mm512_or_si512(frac, one));
    const __m512d m_hi = _mm512_castsi512_pd(
        _mm512_or_si512(_mm512_and_si512(frac, splat_bits(~uint64_t{0x1ff})), one));
    const __m512d m_lo = _mm512_sub_pd(m, m_hi);
    const __m512d inv = gather(*at, &table[0].inv);
    *z = _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(m_hi, inv), splat(1.0)),
                       _mm512_mul_pd(m_lo, inv));
}

// core::log10_core on n groups, positive normal arguments, in place.
template <int n>
MPAENC_AVX512_INLINE void log10_core(__m512d *x) {
    using namespace maths_tables;
    __m512d z[n], ed[n], p[n];
    __m512i at[n];
    for (int j = 0; j < n; ++j) log_reduce(x[j], log10_table, &z[j], &ed[j], &at[j]);
    for (int j = 0; j < n; ++j) {
        __m512d poly = _mm512_mul_pd(z[j], splat(log10_coef[5]));
        poly = _mm512_mul_pd(z[j], _mm512_add_pd(splat(log10_coef[4]), poly));
        poly = _mm512_mul_pd(z[j], _mm512_add_pd(splat(log10_coef[3]), poly));
        poly = _mm512_mul_pd(z[j], _mm512_add_pd(splat(log10_coef[2]), poly));
        poly = _mm512_mul_pd(z[j], _mm512_add_pd(splat(log10_coef[1]), poly));
        p[j] = _mm512_mul_pd(_mm512_mul_pd(z[j], z[j]), _mm512_add_pd(splat(log10_coef[0]), poly));
    }
    for (int j = 0; j < n; ++j) {
        const __m512d hi = gather(at[j], &log10_table[0].log_hi);
        const __m512d lo = gather(at[j], &log10_table[0].log_lo);
        const __m512d a = _mm512_add_pd(_mm512_mul_pd(ed[j], splat(log10_2_hi)), hi);
        const __m512d z_h = _mm512_castsi512_pd(
            _mm512_and_si512(_mm512_castpd_si512(z[j]), splat_bits(0xfffffffff8000000u)));
        const __m512d z_l = _mm512_sub_pd(z[j], z_h);
        const __m512d b = _mm512_mul_pd(z_h, splat(inv_ln10_27));
        const __m512d s = _mm512_add_pd(a, b);
        const __m512d err = _mm512_sub_pd(b, _mm512_sub_pd(s, a));
        const __m512d lead = _mm512_add_pd(_mm512_mul_pd(ed[j], splat(log10_2_lo)), lo);
        const __m512d rest = _mm512_add_pd(_mm512_mul_pd(z_l, splat(inv_ln10_27)),
                                           _mm512_mul_pd(z[j], splat(inv_ln10_rest)));
        const __m512d tail = _mm512_add_pd(_mm512_add_pd(lead, p[j]), rest);
        x[j] = _mm512_add_pd(s, _mm512_add_pd(err, tail));
    }
}

// core::log_core on n groups, positive normal arguments, hi + tail in place.
template <int n>
MPAENC_AVX512_INLINE void log_core(__m512d *x) {
    using namespace maths_tables;
    __m512d z[n], ed[n], p[n];
    __m512i at[n];
    for (int j = 0; j < n; ++j) log_reduce(x[j], log_table, &z[j], &ed[j], &at[j]);
    for (int j = 0; j < n; ++j) {
        __m512d poly = _mm512_mul_pd(z[j], splat(log_coef[4]));
        poly = _mm512_mul_pd(z[j], _mm512_add_pd(splat(log_coef[3]), poly));
        poly = _mm512_mul_pd(z[j], _mm512_add_pd(splat(log_coef[2]), poly));
        poly = _mm512_mul_pd(z[j], _mm512_add_pd(splat(log_coef[1]), poly));
        poly = _mm512_mul_pd(z[j], _mm512_add_pd(splat(log_coef[0]), poly));
        p[j] = _mm512_mul_pd(_mm512_mul_pd(z[j], z[j]), _mm512_add_pd(splat(-0.5), poly));
    }
    for (int j = 0; j < n; ++j) {
        const __m512d hi = gather(at[j], &log_table[0].log_hi);
        const __m512d lo = gather(at[j], &log_table[0].log_lo);
        const __m512d s2 = _mm512_add_pd(_mm512_mul_pd(ed[j], splat(ln2_hi)), hi);
        // TwoSum(s2, z).
        const __m512d s3 = _mm512_add_pd(s2, z[j]);
        const __m512d b3 = _mm512_sub_pd(s3, s2);
        const __m512d e3 =
            _mm512_add_pd(_mm512_sub_pd(s2, _mm512_sub_pd(s3, b3)), _mm512_sub_pd(z[j], b3));
        const __m512d lead = _mm512_add_pd(_mm512_mul_pd(ed[j], splat(ln2_lo)), lo);
        x[j] = _mm512_add_pd(s3, _mm512_add_pd(_mm512_add_pd(lead, e3), p[j]));
    }
}

// Lane by lane through the scalar function: for a group with a lane
// outside the plain range (rare: out of line, so that it takes no
// registers from the plain path).
template <int n, double (*f)(double)>
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"), noinline, cold)) inline void each_lane(
    __m512d *x) {
    for (int j = 0; j < n; ++j) {
        alignas(64) double v[8];
        _mm512_store_pd(v, x[j]);
        for (double &d : v) d = f(d);
        x[j] = _mm512_load_pd(v);
    }
}

// Lanes outside the positive normal doubles (NaN included) in any group.
template <int n>
MPAENC_AVX512_INLINE bool log_special(const __m512d *x) {
    __mmask8 bad = 0;
    for (int j = 0; j < n; ++j)
        bad = bad | _mm512_cmp_pd_mask(x[j], splat(0x1p-1022), _CMP_NGE_UQ) |
              _mm512_cmp_pd_mask(x[j], splat(core::max_double), _CMP_NLE_UQ);
    return bad != 0;
}

}  // namespace lanes8

// exp on n groups of eight: |x| <= -exp_fast_min lies in the plain range;
// NaN fails the test too.
template <int n>
MPAENC_AVX512_INLINE void exp_x8(__m512d *x) {
    __mmask8 bad = 0;
    for (int j = 0; j < n; ++j)
        bad = bad | _mm512_cmp_pd_mask(_mm512_abs_pd(x[j]), lanes8::splat(-core::exp_fast_min),
                                       _CMP_NLE_UQ);
    if (bad != 0)
        lanes8::each_lane<n, maths::exp>(x);
    else
        lanes8::exp_fast<n>(x);
}

// log10 and log on n groups of eight: the cores take the positive normal
// doubles.
template <int n>
MPAENC_AVX512_INLINE void log10_x8(__m512d *x) {
    if (lanes8::log_special<n>(x))
        lanes8::each_lane<n, maths::log10>(x);
    else
        lanes8::log10_core<n>(x);
}

template <int n>
MPAENC_AVX512_INLINE void log_x8(__m512d *x) {
    if (lanes8::log_special<n>(x))
        lanes8::each_lane<n, maths::log>(x);
    else
        lanes8::log_core<n>(x);
}

// The eight-lane vector type of the lane kernels (maths_x2.h's vec2 at
// eight lanes). Masks are AVX-512 mask registers, one bit per lane.
struct vec8 {
    using type = __m512d;
    using mask = __mmask8;
    static constexpr int width = 8;
    static MPAENC_AVX512_INLINE type splat(double v) { return _mm512_set1_pd(v); }
    static MPAENC_AVX512_INLINE type zero() { return _mm512_setzero_pd(); }
    static MPAENC_AVX512_INLINE type load(const double *p) { return _mm512_loadu_pd(p); }
    static MPAENC_AVX512_INLINE void store(double *p, type v) { _mm512_storeu_pd(p, v); }
    // The lanes below `lanes` (0 .. 8).
    static MPAENC_AVX512_INLINE mask first_lanes(int32_t lanes) {
        return lanes >= 8 ? mask{0xff} : static_cast<mask>((1u << lanes) - 1u);
    }
    // Lanes 0 .. lanes - 1 from p (the others not read), the others fill.
    static MPAENC_AVX512_INLINE type load_first(const double *p, int32_t lanes, double fill) {
        return _mm512_mask_loadu_pd(_mm512_set1_pd(fill), first_lanes(lanes), p);
    }
    static MPAENC_AVX512_INLINE void store_first(double *p, int32_t lanes, type v) {
        _mm512_mask_storeu_pd(p, first_lanes(lanes), v);
    }
    static MPAENC_AVX512_INLINE type add(type a, type b) { return _mm512_add_pd(a, b); }
    static MPAENC_AVX512_INLINE type sub(type a, type b) { return _mm512_sub_pd(a, b); }
    static MPAENC_AVX512_INLINE type mul(type a, type b) { return _mm512_mul_pd(a, b); }
    // The masked form with every lane: see shl.
    static MPAENC_AVX512_INLINE type max(type a, type b) { return _mm512_maskz_max_pd(0xff, a, b); }
    static MPAENC_AVX512_INLINE type neg(type a) { return _mm512_xor_pd(a, _mm512_set1_pd(-0.0)); }
    static MPAENC_AVX512_INLINE mask lt(type a, type b) {
        return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ);
    }
    static MPAENC_AVX512_INLINE type select(mask m, type if_set, type if_clear) {
        return _mm512_mask_blend_pd(m, if_clear, if_set);
    }
    template <int n>
    static MPAENC_AVX512_INLINE void exp(type *x) {
        exp_x8<n>(x);
    }
    template <int n>
    static MPAENC_AVX512_INLINE void log10(type *x) {
        log10_x8<n>(x);
    }
};

}  // namespace mpaenc::maths

#endif
