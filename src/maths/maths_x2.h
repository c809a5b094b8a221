// SPDX-License-Identifier: BSD-2-Clause
// Two-lane forms of the per-frame functions: exp_x2, log_x2 and log10_x2
// give in each lane exactly the bits of exp, log and log10 (maths.h) for
// that lane's argument, because they run the same operations of
// maths_core.h in the same order on both lanes at once (SSE2, which rounds
// every lane to double like the scalar code). Table lookups, the exponent
// and the index are taken lane by lane. A pair with an argument outside the
// plain range (exp: NaN, |x| > 707.5, where a result may need the subnormal
// rounding or overflow; log: NaN, zero, negative, subnormal or
// infinite x)
// is handed to the scalar functions lane by lane, which is rare in the
// encoder and keeps the bits.
//
// db_power_x2 is model 1's db_power (psycho1/model1.cpp) for two
// independent arguments, operation for operation:
//   db_power(x)  = exp(x * db_power_scale)   (maths.h)
//
// Without SSE2 the type is a plain pair and every function calls the
// scalar one per lane.
//
// vec2 (SSE2 builds only) is the two-lane vector type of the lane kernels
// written once over their vector type (psycho1/model1_lanes.h), beside
// vec4 (maths_avx2.h) and vec8 (maths_avx512.h): the same operations under
// the same names at each width.
#pragma once

#include <cstdint>

#include "maths/maths.h"

#include "maths/simd.h"

namespace mpaenc::maths {

#if MPAENC_USE_SSE2

using double2 = __m128d;

// {a, b}: lane 0 is a, lane 1 is b.
inline double2 make2(double a, double b) { return _mm_set_pd(b, a); }
inline double2 splat2(double a) { return _mm_set1_pd(a); }
inline double2 load2(const double *p) { return _mm_loadu_pd(p); }
inline void store2(double *p, double2 v) { _mm_storeu_pd(p, v); }
inline double lane0(double2 v) { return _mm_cvtsd_f64(v); }
inline double lane1(double2 v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
inline double2 add2(double2 a, double2 b) { return _mm_add_pd(a, b); }
inline double2 sub2(double2 a, double2 b) { return _mm_sub_pd(a, b); }
inline double2 mul2(double2 a, double2 b) { return _mm_mul_pd(a, b); }

// The constants of the two-lane forms as 16-byte pairs defined in
// maths_x2.cpp: out of the compiler's sight, so that they stay memory
// operands of the arithmetic instead of being rebuilt from a scalar (a load
// and a shuffle) inside every loop that runs these forms.
struct alignas(16) pair_constant {
    double v[2];
};
struct alignas(16) int_constant {
    int64_t v[2];
};
// Hidden on ELF: in the shared library the pairs are then addressed
// directly, not through the global offset table.
#if defined(__ELF__)
#define MPAENC_X2_CONSTANT extern __attribute__((visibility("hidden"))) const
#else
#define MPAENC_X2_CONSTANT extern const
#endif
namespace k {
MPAENC_X2_CONSTANT pair_constant db_power_scale;  // maths::db_power_scale (model 1)
MPAENC_X2_CONSTANT pair_constant exp_c3;
MPAENC_X2_CONSTANT pair_constant exp_c4;
MPAENC_X2_CONSTANT pair_constant exp_c5;
MPAENC_X2_CONSTANT pair_constant abs_mask;
MPAENC_X2_CONSTANT pair_constant exp_fast_bound;
MPAENC_X2_CONSTANT pair_constant exp_inv_step;
MPAENC_X2_CONSTANT pair_constant exp_shifter;
MPAENC_X2_CONSTANT pair_constant exp_step_hi;
MPAENC_X2_CONSTANT pair_constant exp_step_lo;
MPAENC_X2_CONSTANT int_constant exponent_one;
MPAENC_X2_CONSTANT int_constant fraction_mask;
MPAENC_X2_CONSTANT pair_constant half;
MPAENC_X2_CONSTANT int_constant head26_mask;
MPAENC_X2_CONSTANT pair_constant inv_ln10_27;
MPAENC_X2_CONSTANT pair_constant inv_ln10_rest;
MPAENC_X2_CONSTANT pair_constant log10_2_hi;
MPAENC_X2_CONSTANT pair_constant log10_2_lo;
MPAENC_X2_CONSTANT pair_constant log10_coef0;
MPAENC_X2_CONSTANT pair_constant log10_coef1;
MPAENC_X2_CONSTANT pair_constant log10_coef2;
MPAENC_X2_CONSTANT pair_constant log10_coef3;
MPAENC_X2_CONSTANT pair_constant log10_coef4;
MPAENC_X2_CONSTANT pair_constant log10_coef5;
MPAENC_X2_CONSTANT pair_constant ln2_hi;
MPAENC_X2_CONSTANT pair_constant ln2_lo;
MPAENC_X2_CONSTANT pair_constant log_coef0;
MPAENC_X2_CONSTANT pair_constant log_coef1;
MPAENC_X2_CONSTANT pair_constant log_coef2;
MPAENC_X2_CONSTANT pair_constant log_coef3;
MPAENC_X2_CONSTANT pair_constant log_coef4;
MPAENC_X2_CONSTANT int_constant low_nine_bits;
MPAENC_X2_CONSTANT pair_constant max_double;
MPAENC_X2_CONSTANT pair_constant min_normal;
MPAENC_X2_CONSTANT pair_constant minus_half;
MPAENC_X2_CONSTANT pair_constant one;
MPAENC_X2_CONSTANT pair_constant two52_bias;
MPAENC_X2_CONSTANT int_constant two52_bits;
MPAENC_X2_CONSTANT int_constant upper_half_carry;
}  // namespace k
inline __m128d k2(const pair_constant &c) { return _mm_load_pd(c.v); }
inline __m128i ki2(const int_constant &c) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(c.v));
}

namespace core2 {

// exp_fast (maths_core.h) on both lanes of each of n pairs x[0 .. n-1],
// all in its plain range, in place. The pairs are independent and their
// instructions alternate step by step, so that the processor's window
// holds several dependent chains at once.
template <int n>
[[gnu::always_inline]] inline void exp_fast_n(__m128d *x) {
    using namespace maths_tables;
    __m128i k[n];
    __m128d r[n], q[n];
    for (int j = 0; j < n; ++j) {
        const __m128d t = _mm_mul_pd(x[j], k2(k::exp_inv_step));
        const __m128d sh = _mm_add_pd(t, k2(k::exp_shifter));
        const __m128d kd = _mm_sub_pd(sh, k2(k::exp_shifter));
        k[j] = _mm_castpd_si128(sh);
        r[j] = _mm_sub_pd(_mm_sub_pd(x[j], _mm_mul_pd(kd, k2(k::exp_step_hi))),
                          _mm_mul_pd(kd, k2(k::exp_step_lo)));
    }
    for (int j = 0; j < n; ++j) {
        const __m128d poly = _mm_add_pd(
            k2(k::half),
            _mm_mul_pd(r[j],
                       _mm_add_pd(k2(k::exp_c3),
                                  _mm_mul_pd(r[j], _mm_add_pd(k2(k::exp_c4),
                                                              _mm_mul_pd(r[j], k2(k::exp_c5)))))));
        q[j] = _mm_mul_pd(_mm_mul_pd(r[j], r[j]), poly);
    }
    for (int j = 0; j < n; ++j) {
        const dd &t0 = exp_table[_mm_cvtsi128_si32(k[j]) & 127];
        const dd &t1 = exp_table[_mm_cvtsi128_si32(_mm_unpackhi_epi64(k[j], k[j])) & 127];
        const __m128d th = _mm_set_pd(t1.hi, t0.hi);
        const __m128d tl = _mm_set_pd(t1.lo, t0.lo);
        const __m128d y_lo = _mm_add_pd(tl, _mm_mul_pd(th, _mm_add_pd(r[j], q[j])));
        const __m128d y = _mm_add_pd(th, y_lo);
        // m << 52 (m = k >> 7) modulo 2^64 is bits 7 .. 18 of k moved to 52 .. 63.
        const __m128i m52 = _mm_slli_epi64(_mm_srli_epi64(k[j], 7), 52);
        x[j] = _mm_castsi128_pd(_mm_add_epi64(_mm_castpd_si128(y), m52));
    }
}

inline __m128d exp_fast(__m128d x) {
    exp_fast_n<1>(&x);
    return x;
}

// TwoSum per lane.
inline void two_sum(__m128d a, __m128d b, __m128d *s, __m128d *e) {
    *s = _mm_add_pd(a, b);
    const __m128d bb = _mm_sub_pd(*s, a);
    *e = _mm_add_pd(_mm_sub_pd(a, _mm_sub_pd(*s, bb)), _mm_sub_pd(b, bb));
}

// z = m inv - 1 of log_reduce (maths_core.h) on both lanes, from the
// fraction bits of x and the table entries of lane 0 (a) and lane 1 (b).
inline __m128d reduced_z(__m128i frac, const maths_tables::log_entry &a,
                         const maths_tables::log_entry &b) {
    const __m128i one = ki2(k::exponent_one);
    const __m128d m = _mm_castsi128_pd(_mm_or_si128(frac, one));
    const __m128d m_hi =
        _mm_castsi128_pd(_mm_or_si128(_mm_andnot_si128(ki2(k::low_nine_bits), frac), one));
    const __m128d m_lo = _mm_sub_pd(m, m_hi);
    const __m128d inv = _mm_set_pd(b.inv, a.inv);
    return _mm_add_pd(_mm_sub_pd(_mm_mul_pd(m_hi, inv), k2(k::one)), _mm_mul_pd(m_lo, inv));
}

// log_core (maths_core.h) on both lanes, positive normal arguments.
inline void log_core(__m128d x, __m128d *hi, __m128d *tail) {
    using namespace maths_tables;
    const __m128i bits = _mm_castpd_si128(x);
    const __m128i frac = _mm_and_si128(bits, ki2(k::fraction_mask));
    const __m128i idx = _mm_srli_epi64(frac, 44);
    const __m128i expo = _mm_srli_epi64(bits, 52);
    const int32_t i0 = _mm_cvtsi128_si32(idx);
    const int32_t i1 = _mm_cvtsi128_si32(_mm_unpackhi_epi64(idx, idx));
    const int32_t e0 = _mm_cvtsi128_si32(expo) - 1023 + (i0 >= log_upper_half ? 1 : 0);
    const int32_t e1 =
        _mm_cvtsi128_si32(_mm_unpackhi_epi64(expo, expo)) - 1023 + (i1 >= log_upper_half ? 1 : 0);
    const log_entry &a = log_table[i0];
    const log_entry &b = log_table[i1];
    const __m128d z = reduced_z(frac, a, b);
    __m128d poly = _mm_mul_pd(z, k2(k::log_coef4));
    poly = _mm_mul_pd(z, _mm_add_pd(k2(k::log_coef3), poly));
    poly = _mm_mul_pd(z, _mm_add_pd(k2(k::log_coef2), poly));
    poly = _mm_mul_pd(z, _mm_add_pd(k2(k::log_coef1), poly));
    poly = _mm_mul_pd(z, _mm_add_pd(k2(k::log_coef0), poly));
    const __m128d p = _mm_mul_pd(_mm_mul_pd(z, z), _mm_add_pd(k2(k::minus_half), poly));
    const __m128d ed = _mm_set_pd(static_cast<double>(e1), static_cast<double>(e0));
    const __m128d s2 = _mm_add_pd(_mm_mul_pd(ed, k2(k::ln2_hi)), _mm_set_pd(b.log_hi, a.log_hi));
    __m128d s3, e3;
    two_sum(s2, z, &s3, &e3);
    const __m128d lead = _mm_add_pd(_mm_mul_pd(ed, k2(k::ln2_lo)), _mm_set_pd(b.log_lo, a.log_lo));
    *hi = s3;
    *tail = _mm_add_pd(_mm_add_pd(lead, e3), p);
}

// log10_core (maths_core.h) on both lanes of each of n pairs, positive
// normal arguments, in place, the pairs alternating as in exp_fast_n. The
// exponent (plus one from log_upper_half on: adding (256 - log_upper_half)
// 2^44 to the bits carries into the exponent field exactly then) becomes a
// double through the bits of 2^52 + e.
template <int n>
[[gnu::always_inline]] inline void log10_core_n(__m128d *x) {
    using namespace maths_tables;
    __m128d z[n], ed[n], p[n];
    const log_entry *ea[n];
    const log_entry *eb[n];
    for (int j = 0; j < n; ++j) {
        const __m128i bits = _mm_castpd_si128(x[j]);
        const __m128i frac = _mm_and_si128(bits, ki2(k::fraction_mask));
        const __m128i idx = _mm_srli_epi64(frac, 44);
        ea[j] = &log10_table[_mm_cvtsi128_si32(idx)];
        eb[j] = &log10_table[_mm_cvtsi128_si32(_mm_unpackhi_epi64(idx, idx))];
        const __m128i biased = _mm_srli_epi64(_mm_add_epi64(bits, ki2(k::upper_half_carry)), 52);
        ed[j] = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(biased, ki2(k::two52_bits))),
                           k2(k::two52_bias));
        z[j] = reduced_z(frac, *ea[j], *eb[j]);
    }
    for (int j = 0; j < n; ++j) {
        __m128d poly = _mm_mul_pd(z[j], k2(k::log10_coef5));
        poly = _mm_mul_pd(z[j], _mm_add_pd(k2(k::log10_coef4), poly));
        poly = _mm_mul_pd(z[j], _mm_add_pd(k2(k::log10_coef3), poly));
        poly = _mm_mul_pd(z[j], _mm_add_pd(k2(k::log10_coef2), poly));
        poly = _mm_mul_pd(z[j], _mm_add_pd(k2(k::log10_coef1), poly));
        p[j] = _mm_mul_pd(_mm_mul_pd(z[j], z[j]), _mm_add_pd(k2(k::log10_coef0), poly));
    }
    for (int j = 0; j < n; ++j) {
        const __m128d a = _mm_add_pd(_mm_mul_pd(ed[j], k2(k::log10_2_hi)),
                                     _mm_set_pd(eb[j]->log_hi, ea[j]->log_hi));
        const __m128d z_h = _mm_and_pd(z[j], _mm_castsi128_pd(ki2(k::head26_mask)));
        const __m128d z_l = _mm_sub_pd(z[j], z_h);
        const __m128d b = _mm_mul_pd(z_h, k2(k::inv_ln10_27));
        const __m128d s = _mm_add_pd(a, b);
        const __m128d err = _mm_sub_pd(b, _mm_sub_pd(s, a));
        const __m128d lead = _mm_add_pd(_mm_mul_pd(ed[j], k2(k::log10_2_lo)),
                                        _mm_set_pd(eb[j]->log_lo, ea[j]->log_lo));
        const __m128d rest =
            _mm_add_pd(_mm_mul_pd(z_l, k2(k::inv_ln10_27)), _mm_mul_pd(z[j], k2(k::inv_ln10_rest)));
        const __m128d tail = _mm_add_pd(_mm_add_pd(lead, p[j]), rest);
        x[j] = _mm_add_pd(s, _mm_add_pd(err, tail));
    }
}

inline __m128d log10_core(__m128d x) {
    log10_core_n<1>(&x);
    return x;
}

// Lanes outside the positive normal doubles (NaN included).
inline bool log_special(__m128d x) {
    const __m128d bad =
        _mm_or_pd(_mm_cmpnge_pd(x, k2(k::min_normal)), _mm_cmpnle_pd(x, k2(k::max_double)));
    return _mm_movemask_pd(bad) != 0;
}

}  // namespace core2

inline double2 exp_x2(double2 x) {
    // |x| <= -exp_fast_min lies in the plain range; NaN fails the test too.
    const __m128d bad = _mm_cmpnle_pd(_mm_and_pd(x, k2(k::abs_mask)), k2(k::exp_fast_bound));
    if (_mm_movemask_pd(bad) != 0) return make2(exp(lane0(x)), exp(lane1(x)));
    return core2::exp_fast(x);
}

inline double2 log_x2(double2 x) {
    if (core2::log_special(x)) return make2(log(lane0(x)), log(lane1(x)));
    __m128d hi, tail;
    core2::log_core(x, &hi, &tail);
    return _mm_add_pd(hi, tail);
}

inline double2 log10_x2(double2 x) {
    if (core2::log_special(x)) return make2(log10(lane0(x)), log10(lane1(x)));
    return core2::log10_core(x);
}

// exp_x2 and log10_x2 on n independent pairs in place, the pairs'
// instructions alternating (see exp_fast_n). A group with any lane outside
// the plain ranges goes pair by pair through exp_x2 and log10_x2.
template <int n>
[[gnu::always_inline]] inline void exp_n(double2 *x) {
    __m128d bad = _mm_setzero_pd();
    for (int j = 0; j < n; ++j)
        bad =
            _mm_or_pd(bad, _mm_cmpnle_pd(_mm_and_pd(x[j], k2(k::abs_mask)), k2(k::exp_fast_bound)));
    if (_mm_movemask_pd(bad) != 0) {
        for (int j = 0; j < n; ++j) x[j] = exp_x2(x[j]);
        return;
    }
    core2::exp_fast_n<n>(x);
}

template <int n>
[[gnu::always_inline]] inline void log10_n(double2 *x) {
    __m128d bad = _mm_setzero_pd();
    for (int j = 0; j < n; ++j)
        bad = _mm_or_pd(bad, _mm_or_pd(_mm_cmpnge_pd(x[j], k2(k::min_normal)),
                                       _mm_cmpnle_pd(x[j], k2(k::max_double))));
    if (_mm_movemask_pd(bad) != 0) {
        for (int j = 0; j < n; ++j) x[j] = log10_x2(x[j]);
        return;
    }
    core2::log10_core_n<n>(x);
}

// The two-lane vector type of the lane kernels (see the top of this file).
// Masks are full lanes of set or clear bits.
struct vec2 {
    using type = __m128d;
    using mask = __m128d;
    static constexpr int width = 2;
    [[gnu::always_inline]] static type splat(double v) { return _mm_set1_pd(v); }
    [[gnu::always_inline]] static type zero() { return _mm_setzero_pd(); }
    [[gnu::always_inline]] static type load(const double *p) { return _mm_loadu_pd(p); }
    [[gnu::always_inline]] static void store(double *p, type v) { _mm_storeu_pd(p, v); }
    // Lanes 0 .. lanes - 1 (1 or 2) from p, the others fill.
    [[gnu::always_inline]] static type load_first(const double *p, int32_t lanes, double fill) {
        return lanes >= 2 ? _mm_loadu_pd(p) : _mm_set_pd(fill, p[0]);
    }
    [[gnu::always_inline]] static void store_first(double *p, int32_t lanes, type v) {
        if (lanes >= 2)
            _mm_storeu_pd(p, v);
        else
            _mm_storel_pd(p, v);
    }
    [[gnu::always_inline]] static type add(type a, type b) { return _mm_add_pd(a, b); }
    [[gnu::always_inline]] static type sub(type a, type b) { return _mm_sub_pd(a, b); }
    [[gnu::always_inline]] static type mul(type a, type b) { return _mm_mul_pd(a, b); }
    // The larger of a and b; b where a is NaN.
    [[gnu::always_inline]] static type max(type a, type b) { return _mm_max_pd(a, b); }
    // -a, by the sign bit.
    [[gnu::always_inline]] static type neg(type a) { return _mm_xor_pd(a, _mm_set1_pd(-0.0)); }
    [[gnu::always_inline]] static mask lt(type a, type b) { return _mm_cmplt_pd(a, b); }
    // A vector of all set or all clear lanes as a mask.
    [[gnu::always_inline]] static mask as_mask(type a) { return a; }
    // Per lane: if_set where m is set, else if_clear.
    [[gnu::always_inline]] static type select(mask m, type if_set, type if_clear) {
        return _mm_or_pd(_mm_and_pd(m, if_set), _mm_andnot_pd(m, if_clear));
    }
    template <int n>
    [[gnu::always_inline]] static void exp(type *x) {
        exp_n<n>(x);
    }
    template <int n>
    [[gnu::always_inline]] static void log10(type *x) {
        log10_n<n>(x);
    }
};

#else  // no SSE2: a plain pair, computed lane by lane

struct double2 {
    double lane[2];
};

inline double2 make2(double a, double b) { return {{a, b}}; }
inline double2 splat2(double a) { return {{a, a}}; }
inline double2 load2(const double *p) { return {{p[0], p[1]}}; }
inline void store2(double *p, double2 v) {
    p[0] = v.lane[0];
    p[1] = v.lane[1];
}
inline double lane0(double2 v) { return v.lane[0]; }
inline double lane1(double2 v) { return v.lane[1]; }
inline double2 add2(double2 a, double2 b) {
    return {{a.lane[0] + b.lane[0], a.lane[1] + b.lane[1]}};
}
inline double2 sub2(double2 a, double2 b) {
    return {{a.lane[0] - b.lane[0], a.lane[1] - b.lane[1]}};
}
inline double2 mul2(double2 a, double2 b) {
    return {{a.lane[0] * b.lane[0], a.lane[1] * b.lane[1]}};
}
inline double2 exp_x2(double2 x) { return {{exp(x.lane[0]), exp(x.lane[1])}}; }
inline double2 log_x2(double2 x) { return {{log(x.lane[0]), log(x.lane[1])}}; }
inline double2 log10_x2(double2 x) { return {{log10(x.lane[0]), log10(x.lane[1])}}; }

#endif

// Model 1's db_power on two lanes (see the top of this file).
#if MPAENC_USE_SSE2
inline double2 db_power_x2(double2 x) { return exp_x2(mul2(x, k2(k::db_power_scale))); }
#else
inline double2 db_power_x2(double2 x) { return exp_x2(mul2(x, splat2(db_power_scale))); }
#endif

}  // namespace mpaenc::maths
