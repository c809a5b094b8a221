// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 1 in AVX2 lanes, four doubles per register, for
// processors that have AVX2 (the library is built for plain x86-64;
// model1_setup picks this path at run time): the global threshold's terms
// of four rows at a time, the transform's butterflies, the line levels and
// the line powers.
//
// Every lane does exactly the operations of the scalar code (masking_term,
// db_power and db_of_powers over the four-lane exp and log10 of
// maths/maths_avx2.h; the butterflies of model1_spectrum.cpp) in the same order,
// with every operation rounded to double:
// AVX2's double arithmetic is IEEE like SSE2's, no fused multiply-add is
// formed (AVX2 alone does not include FMA, and the library builds with
// -ffp-contract=off), so each lane gives the scalar bits.
//
// Only the functions below carry the AVX2 target (the lane forms of
// maths/maths_avx2.h are always inlined into them), and only model 1 calls
// them, where model1_avx2_usable(), so no AVX2 instruction reaches code
// that other processors run.
#include "psycho1/model1.h"

#if MPAENC_MODEL1_AVX2

#include <immintrin.h>

#include <cstdint>

#include "maths/maths_avx2.h"

#define MPAENC_AVX2 __attribute__((target("avx2"), always_inline)) inline

namespace mpaenc {

namespace {

using maths::lanes4::splat;
using maths::lanes4::splat_bits;

// db_power: exp(x * 0.230258509299).
template <int n>
MPAENC_AVX2 void db_power4(__m256d *x) {
    for (int j = 0; j < n; ++j) x[j] = _mm256_mul_pd(x[j], splat(0.230258509299));
    maths::exp_x4<n>(x);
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
    maths::log10_x4<n>(p);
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
        maths::log10_x4<2>(e);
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
        maths::log10_x4<1>(&acc);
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
