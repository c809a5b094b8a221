// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 1 in AVX2 lanes, four doubles per register, for
// processors that have AVX2 (the library is built for plain x86-64;
// model1_setup picks this path at run time): the global threshold's terms
// of four rows at a time, the transform's butterflies, the line levels and
// the line powers.
//
// Every lane does exactly the operations of the scalar code (masking_term,
// db_power and db_of_powers over maths::exp and maths::log10, the cores of
// maths_core.h; the butterflies of model1_spectrum.cpp) in the same order,
// with every operation rounded to double:
// AVX2's double arithmetic is IEEE like SSE2's, no fused multiply-add is
// formed (AVX2 alone does not include FMA, and the library builds with
// -ffp-contract=off), so each lane gives the scalar bits.
//
// Only the functions below carry the AVX2 target, and all of them have
// internal linkage, so no AVX2 instruction reaches code that other files
// share.
#include "psycho1/model1.h"

#if MPAENC_MODEL1_AVX2

#include <immintrin.h>

#include <cstdint>

#include "maths/maths.h"
#include "maths/maths_core.h"
#include "tables/maths_tables.h"

#define MPAENC_AVX2 __attribute__((target("avx2"), always_inline)) inline

namespace mpaenc {

namespace {

MPAENC_AVX2 __m256d splat(double v) { return _mm256_set1_pd(v); }
MPAENC_AVX2 __m256i splat_bits(uint64_t v) { return _mm256_set1_epi64x(static_cast<int64_t>(v)); }

// The low 32 bits of each 64-bit lane of v.
MPAENC_AVX2 void lanes32(__m256i v, int32_t *out) {
    alignas(32) int64_t w[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(w), v);
    for (int l = 0; l < 4; ++l) out[l] = static_cast<int32_t>(w[l]);
}

// core::exp_fast on n groups of four lanes, all in its plain range, in place.
template <int n>
MPAENC_AVX2 void exp_fast4(__m256d *x) {
    using namespace maths_tables;
    __m256i k[n];
    __m256d r[n], q[n];
    for (int j = 0; j < n; ++j) {
        const __m256d t = _mm256_mul_pd(x[j], splat(exp_inv_step));
        const __m256d sh = _mm256_add_pd(t, splat(maths::core::exp_shifter));
        const __m256d kd = _mm256_sub_pd(sh, splat(maths::core::exp_shifter));
        k[j] = _mm256_castpd_si256(sh);
        r[j] = _mm256_sub_pd(_mm256_sub_pd(x[j], _mm256_mul_pd(kd, splat(exp_step_hi))),
                             _mm256_mul_pd(kd, splat(exp_step_lo)));
    }
    for (int j = 0; j < n; ++j) {
        const __m256d poly = _mm256_add_pd(
            splat(0.5),
            _mm256_mul_pd(r[j], _mm256_add_pd(splat(maths::core::exp_c3),
                                              _mm256_mul_pd(r[j], _mm256_add_pd(splat(maths::core::exp_c4),
                                                                                _mm256_mul_pd(r[j], splat(maths::core::exp_c5)))))));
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

// core::log10_core on n groups of four lanes, positive normal arguments, in
// place (the exponent through the bits of 2^52 + e as in maths_x2.h).
template <int n>
MPAENC_AVX2 void log10_core4(__m256d *x) {
    using namespace maths_tables;
    __m256d z[n], ed[n], p[n];
    const log_entry *e[n][4];
    for (int j = 0; j < n; ++j) {
        const __m256i bits = _mm256_castpd_si256(x[j]);
        const __m256i frac = _mm256_and_si256(bits, splat_bits(0x000fffffffffffffu));
        int32_t idx[4];
        lanes32(_mm256_srli_epi64(frac, 44), idx);
        for (int l = 0; l < 4; ++l) e[j][l] = &log10_table[idx[l]];
        const __m256i carry = splat_bits(uint64_t{256 - log_upper_half} << 44);
        const __m256i biased = _mm256_srli_epi64(_mm256_add_epi64(bits, carry), 52);
        ed[j] = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(biased, splat_bits(0x4330000000000000u))),
                              splat(0x1p52 + 1023.0));
        // z = m inv - 1 as reduced_z (maths_x2.h) and log_reduce form it.
        const __m256i one = splat_bits(0x3ff0000000000000u);
        const __m256d m = _mm256_castsi256_pd(_mm256_or_si256(frac, one));
        const __m256d m_hi = _mm256_castsi256_pd(
            _mm256_or_si256(_mm256_andnot_si256(splat_bits(0x1ff), frac), one));
        const __m256d m_lo = _mm256_sub_pd(m, m_hi);
        const __m256d inv = _mm256_set_pd(e[j][3]->inv, e[j][2]->inv, e[j][1]->inv, e[j][0]->inv);
        z[j] = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(m_hi, inv), splat(1.0)), _mm256_mul_pd(m_lo, inv));
    }
    for (int j = 0; j < n; ++j) {
        __m256d poly = _mm256_mul_pd(z[j], splat(log10_coef[5]));
        poly = _mm256_mul_pd(z[j], _mm256_add_pd(splat(log10_coef[4]), poly));
        poly = _mm256_mul_pd(z[j], _mm256_add_pd(splat(log10_coef[3]), poly));
        poly = _mm256_mul_pd(z[j], _mm256_add_pd(splat(log10_coef[2]), poly));
        poly = _mm256_mul_pd(z[j], _mm256_add_pd(splat(log10_coef[1]), poly));
        p[j] = _mm256_mul_pd(_mm256_mul_pd(z[j], z[j]), _mm256_add_pd(splat(log10_coef[0]), poly));
    }
    for (int j = 0; j < n; ++j) {
        const __m256d hi = _mm256_set_pd(e[j][3]->log_hi, e[j][2]->log_hi, e[j][1]->log_hi, e[j][0]->log_hi);
        const __m256d lo = _mm256_set_pd(e[j][3]->log_lo, e[j][2]->log_lo, e[j][1]->log_lo, e[j][0]->log_lo);
        const __m256d a = _mm256_add_pd(_mm256_mul_pd(ed[j], splat(log10_2_hi)), hi);
        const __m256d z_h = _mm256_and_pd(z[j], _mm256_castsi256_pd(splat_bits(0xfffffffff8000000u)));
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

// Lane by lane through the scalar function: for a group with a lane
// outside the plain range.
template <int n, double (*f)(double)>
MPAENC_AVX2 void each_lane(__m256d *x) {
    for (int j = 0; j < n; ++j) {
        alignas(32) double v[4];
        _mm256_store_pd(v, x[j]);
        for (double &d : v) d = f(d);
        x[j] = _mm256_load_pd(v);
    }
}

// maths::exp on n groups: |x| <= -exp_fast_min lies in the plain range;
// NaN fails the test too.
template <int n>
MPAENC_AVX2 void exp4(__m256d *x) {
    const __m256d abs_mask = _mm256_castsi256_pd(splat_bits(0x7fffffffffffffffu));
    __m256d bad = _mm256_setzero_pd();
    for (int j = 0; j < n; ++j)
        bad = _mm256_or_pd(bad, _mm256_cmp_pd(_mm256_and_pd(x[j], abs_mask),
                                              splat(-maths::core::exp_fast_min), _CMP_NLE_UQ));
    if (_mm256_movemask_pd(bad) != 0)
        each_lane<n, maths::exp>(x);
    else
        exp_fast4<n>(x);
}

// maths::log10 on n groups: the cores take the positive normal doubles.
template <int n>
MPAENC_AVX2 void log10_4(__m256d *x) {
    __m256d bad = _mm256_setzero_pd();
    for (int j = 0; j < n; ++j)
        bad = _mm256_or_pd(bad, _mm256_or_pd(_mm256_cmp_pd(x[j], splat(0x1p-1022), _CMP_NGE_UQ),
                                             _mm256_cmp_pd(x[j], splat(maths::core::max_double),
                                                           _CMP_NLE_UQ)));
    if (_mm256_movemask_pd(bad) != 0)
        each_lane<n, maths::log10>(x);
    else
        log10_core4<n>(x);
}

// db_power: exp(x * 0.230258509299).
template <int n>
MPAENC_AVX2 void db_power4(__m256d *x) {
    for (int j = 0; j < n; ++j) x[j] = _mm256_mul_pd(x[j], splat(0.230258509299));
    exp4<n>(x);
}

// The term of one component at 4 n rows from rate[0] on, with their
// running powers at power[0] on: power = db_power(db_of_powers(power, t))
// with t = db_power(masking_term), as add_term (model1_threshold.cpp).
template <int n>
MPAENC_AVX2 void add_terms4(const model1_masker &mk, const double *rate, double *power) {
    const __m256d z_m = splat(mk.rate[0]);
    const __m256d rise = splat(mk.rise[0]);
    const __m256d fall = splat(mk.fall[0]);
    const __m256d base = splat(mk.base[0]);
    const __m256d sign = splat(-0.0);
    __m256d t[n], p[n];
    for (int j = 0; j < n; ++j) {
        const __m256d dz = _mm256_sub_pd(_mm256_loadu_pd(rate + 4 * j), z_m);
        // The four pieces of masking_term, each lane taking its own.
        const __m256d below = _mm256_sub_pd(_mm256_mul_pd(splat(17.0), _mm256_add_pd(dz, splat(1.0))), rise);
        const __m256d near_below = _mm256_mul_pd(rise, dz);
        const __m256d near_above = _mm256_mul_pd(splat(-17.0), dz);
        const __m256d neg_d1 = _mm256_xor_pd(_mm256_sub_pd(dz, splat(1.0)), sign);
        const __m256d above = _mm256_sub_pd(_mm256_mul_pd(neg_d1, fall), splat(17.0));
        const __m256d lt_m1 = _mm256_cmp_pd(dz, splat(-1.0), _CMP_LT_OQ);
        const __m256d lt_0 = _mm256_cmp_pd(dz, _mm256_setzero_pd(), _CMP_LT_OQ);
        const __m256d lt_1 = _mm256_cmp_pd(dz, splat(1.0), _CMP_LT_OQ);
        __m256d vf = _mm256_blendv_pd(above, near_above, lt_1);
        vf = _mm256_blendv_pd(vf, near_below, lt_0);
        vf = _mm256_blendv_pd(vf, below, lt_m1);
        t[j] = _mm256_add_pd(base, vf);
        p[j] = _mm256_loadu_pd(power + 4 * j);
    }
    db_power4<n>(t);
    for (int j = 0; j < n; ++j) p[j] = _mm256_add_pd(p[j], t[j]);
    log10_4<n>(p);
    for (int j = 0; j < n; ++j) p[j] = _mm256_mul_pd(splat(10.0), p[j]);
    db_power4<n>(p);
    for (int j = 0; j < n; ++j) _mm256_storeu_pd(power + 4 * j, p[j]);
}

}  // namespace

__attribute__((target("avx2"))) int32_t model1_rows_avx2(const model1_masker &mk, const double *rate,
                                                          double *power, int32_t count) {
    int32_t done = 0;
    for (; done + 7 < count; done += 8) add_terms4<2>(mk, rate + done, power + done);
    for (; done + 3 < count; done += 4) add_terms4<1>(mk, rate + done, power + done);
    return done;
}

namespace {

// Butterflies 0 .. h - 1 of a real block at x (real parts only; src the
// stage's input) of half-span h, h a multiple of four, as real_butterflies
// in model1_spectrum.cpp.
MPAENC_AVX2 void real_butterflies4(double *x, double *xi, const double *src, int32_t h,
                                   const double *wr, const double *wi) {
    for (int32_t j = 0; j < h; j += 4) {
        const __m256d a = _mm256_loadu_pd(src + j);
        const __m256d b = _mm256_loadu_pd(src + h + j);
        const __m256d d = _mm256_sub_pd(a, b);
        _mm256_storeu_pd(x + j, _mm256_add_pd(a, b));
        _mm256_storeu_pd(x + h + j, _mm256_mul_pd(d, _mm256_loadu_pd(wr + j)));
        _mm256_storeu_pd(xi + h + j, _mm256_mul_pd(d, _mm256_loadu_pd(wi + j)));
    }
}

// Butterflies of a complex block at (re, im) of half-span h, as
// complex_butterflies.
MPAENC_AVX2 void complex_butterflies4(double *re, double *im, int32_t h, const double *wr,
                                      const double *wi) {
    for (int32_t j = 0; j < h; j += 4) {
        const __m256d ar = _mm256_loadu_pd(re + j), br = _mm256_loadu_pd(re + h + j);
        const __m256d ai = _mm256_loadu_pd(im + j), bi = _mm256_loadu_pd(im + h + j);
        const __m256d ur = _mm256_loadu_pd(wr + j), ui = _mm256_loadu_pd(wi + j);
        const __m256d dr = _mm256_sub_pd(ar, br), di = _mm256_sub_pd(ai, bi);
        _mm256_storeu_pd(re + j, _mm256_add_pd(ar, br));
        _mm256_storeu_pd(im + j, _mm256_add_pd(ai, bi));
        _mm256_storeu_pd(re + h + j, _mm256_sub_pd(_mm256_mul_pd(dr, ur), _mm256_mul_pd(di, ui)));
        _mm256_storeu_pd(im + h + j, _mm256_add_pd(_mm256_mul_pd(dr, ui), _mm256_mul_pd(di, ur)));
    }
}

}  // namespace

__attribute__((target("avx2"))) void model1_fft_stages_avx2(model1_state *st, const model1_form &form) {
    const int32_t n = form.points;
    double *re = st->work->fft_re;
    double *im = st->work->fft_im;
    int32_t h = n / 2;
    real_butterflies4(re, im, st->work->block, h, st->twiddle_re + h, st->twiddle_im + h);
    for (int32_t s = 1; s < form.multiply_stages - 1; ++s) {
        h = h / 2;
        const double *wr = st->twiddle_re + h;
        const double *wi = st->twiddle_im + h;
        real_butterflies4(re, im, re, h, wr, wi);
        for (int32_t b = 2 * h; b < n; b += 2 * h) complex_butterflies4(re + b, im + b, h, wr, wi);
    }
}

__attribute__((target("avx2"))) void model1_line_levels_avx2(model1_state *st, int32_t lines) {
    model1_line *ln = st->lines;
    for (int32_t k = 0; k < lines; k += 8) {
        __m256d e[2];
        for (int j = 0; j < 2; ++j)
            e[j] = _mm256_max_pd(_mm256_loadu_pd(st->work->fft_energy + k + 4 * j), splat(1e-20));
        log10_4<2>(e);
        for (int j = 0; j < 2; ++j) {
            alignas(32) double level[4];
            _mm256_store_pd(level, _mm256_add_pd(_mm256_mul_pd(splat(10.0), e[j]), splat(90.309)));
            for (int l = 0; l < 4; ++l) ln[k + 4 * j + l].level_db = level[l];
        }
    }
}

__attribute__((target("avx2"))) void model1_line_powers_avx2(model1_state *st, int32_t lines) {
    const model1_line *ln = st->lines;
    for (int32_t k = 0; k < lines; k += 8) {
        __m256d x[2];
        for (int j = 0; j < 2; ++j) {
            const model1_line *l = ln + k + 4 * j;
            x[j] = _mm256_set_pd(l[3].level_db, l[2].level_db, l[1].level_db, l[0].level_db);
            _mm256_storeu_pd(st->line_power_of + k + 4 * j, x[j]);
        }
        db_power4<2>(x);
        for (int j = 0; j < 2; ++j) _mm256_storeu_pd(st->line_power + k + 4 * j, x[j]);
    }
}

__attribute__((target("avx2"))) void model1_noise_chains_avx2(model1_state *st, int32_t steps) {
    static_assert(model1_noise_chains == 4, "one register holds the four chains");
    const __m256d absent_power = splat(st->absent_power);
    __m256d acc_power = absent_power;
    __m256d weight = _mm256_setzero_pd();
    for (int32_t t = 0; t < steps; ++t) {
        const int32_t at = t * model1_noise_chains;
        const __m256d start = _mm256_loadu_pd(st->work->noise_start + at);
        const __m256d p = _mm256_loadu_pd(st->work->noise_power + at);
        const __m256d sum_power = _mm256_blendv_pd(acc_power, absent_power, start);
        weight = _mm256_andnot_pd(start, weight);
        // db_of_powers(p, sum_power), then db_power of the new level.
        __m256d acc = _mm256_add_pd(p, sum_power);
        log10_4<1>(&acc);
        acc = _mm256_mul_pd(splat(10.0), acc);
        acc_power = acc;
        db_power4<1>(&acc_power);
        weight = _mm256_add_pd(weight,
                               _mm256_mul_pd(p, _mm256_loadu_pd(st->work->noise_rate + at)));
        _mm256_storeu_pd(st->work->noise_acc + at, acc);
        _mm256_storeu_pd(st->work->noise_acc_power + at, acc_power);
        _mm256_storeu_pd(st->work->noise_weight + at, weight);
    }
}

bool model1_avx2_usable() { return avx2_usable(); }

}  // namespace mpaenc

#else

namespace mpaenc {

bool model1_avx2_usable() { return false; }

}  // namespace mpaenc

#endif
