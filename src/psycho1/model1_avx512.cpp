// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 1 in AVX-512 lanes, eight doubles per register, for
// processors that have AVX-512F/DQ/BW/VL (model1_setup picks this path at
// run time): the global threshold's terms of eight rows at a time, the
// transform's butterflies, the line levels and the line powers.
//
// Every lane does exactly the operations of the scalar code (masking_term,
// db_power and db_of_powers over the eight-lane exp and log10 of
// maths/maths_avx512.h; the butterflies of model1_spectrum.cpp) in the same
// order, each operation rounded to double: no fused multiply-add (plain
// multiplication and addition intrinsics, -ffp-contract=off), so each lane
// gives the scalar bits. Lanes past the end of a run compute on a copy of
// the run's first lane and are never stored.
//
// Only the functions below carry the AVX-512 target, and only model 1
// calls them, where model1_avx512_usable().
#include "psycho1/model1.h"

#if MPAENC_MODEL1_AVX512

#include <immintrin.h>

#include <cstdint>

#include "maths/maths_avx512.h"

namespace mpaenc {

namespace {

using maths::lanes8::splat;

// db_power: exp(x * 0.230258509299).
template <int n>
MPAENC_AVX512_INLINE void db_power8(__m512d *x) {
    for (int j = 0; j < n; ++j) x[j] = _mm512_mul_pd(x[j], splat(0.230258509299));
    maths::exp_x8<n>(x);
}

// The term of one component at the rows of n groups of eight from rate[0]
// on, with their running powers at power[0] on: power =
// db_power(db_of_powers(power, t)) with t = db_power(masking_term), as
// add_term (model1_threshold.cpp). The last group takes the rows of `last`
// only.
template <int n>
MPAENC_AVX512_INLINE void add_terms8(const model1_masker &mk, const double *rate, double *power,
                                     __mmask8 last) {
    const __m512d z_m = splat(mk.rate[0]);
    const __m512d rise = splat(mk.rise[0]);
    const __m512d fall = splat(mk.fall[0]);
    const __m512d base = splat(mk.base[0]);
    const __m512d sign = splat(-0.0);
    const __m512d rate0 = splat(rate[0]);
    const __m512d power0 = splat(power[0]);
    __m512d t[n], p[n];
    for (int j = 0; j < n; ++j) {
        const __mmask8 use = j == n - 1 ? last : __mmask8{0xff};
        const __m512d dz = _mm512_sub_pd(_mm512_mask_loadu_pd(rate0, use, rate + 8 * j), z_m);
        // The four pieces of masking_term, each lane taking its own.
        const __m512d below = _mm512_sub_pd(_mm512_mul_pd(splat(17.0), _mm512_add_pd(dz, splat(1.0))), rise);
        const __m512d near_below = _mm512_mul_pd(rise, dz);
        const __m512d near_above = _mm512_mul_pd(splat(-17.0), dz);
        const __m512d neg_d1 = _mm512_xor_pd(_mm512_sub_pd(dz, splat(1.0)), sign);
        const __m512d above = _mm512_sub_pd(_mm512_mul_pd(neg_d1, fall), splat(17.0));
        const __mmask8 lt_m1 = _mm512_cmp_pd_mask(dz, splat(-1.0), _CMP_LT_OQ);
        const __mmask8 lt_0 = _mm512_cmp_pd_mask(dz, _mm512_setzero_pd(), _CMP_LT_OQ);
        const __mmask8 lt_1 = _mm512_cmp_pd_mask(dz, splat(1.0), _CMP_LT_OQ);
        __m512d vf = _mm512_mask_blend_pd(lt_1, above, near_above);
        vf = _mm512_mask_blend_pd(lt_0, vf, near_below);
        vf = _mm512_mask_blend_pd(lt_m1, vf, below);
        t[j] = _mm512_add_pd(base, vf);
        p[j] = _mm512_mask_loadu_pd(power0, use, power + 8 * j);
    }
    db_power8<n>(t);
    for (int j = 0; j < n; ++j) p[j] = _mm512_add_pd(p[j], t[j]);
    maths::log10_x8<n>(p);
    for (int j = 0; j < n; ++j) p[j] = _mm512_mul_pd(splat(10.0), p[j]);
    db_power8<n>(p);
    for (int j = 0; j < n - 1; ++j) _mm512_storeu_pd(power + 8 * j, p[j]);
    _mm512_mask_storeu_pd(power + 8 * (n - 1), last, p[n - 1]);
}

// The lanes below `count` (1 .. 8).
inline __mmask8 first_lanes(int32_t count) { return static_cast<__mmask8>((1u << count) - 1u); }

}  // namespace

// Three groups at a time: enough independent work to hide the latency of
// each group's chain of exp, log10 and exp (two were measurably slower,
// four no faster).
MPAENC_AVX512_TARGET int32_t model1_rows_avx512(const model1_masker &mk, const double *rate, double *power,
                                                int32_t count) {
    int32_t done = 0;
    for (; done + 24 <= count; done += 24) add_terms8<3>(mk, rate + done, power + done, 0xff);
    const int32_t left = count - done;
    if (left > 16)
        add_terms8<3>(mk, rate + done, power + done, first_lanes(left - 16));
    else if (left > 8)
        add_terms8<2>(mk, rate + done, power + done, first_lanes(left - 8));
    else if (left > 0)
        add_terms8<1>(mk, rate + done, power + done, first_lanes(left));
    return count;
}

MPAENC_AVX512_TARGET int32_t model1_global_db_avx512(model1_state *st, const double *quiet_power,
                                                     const double *power, int32_t n) {
    for (int32_t pos = 0; pos < n; pos += 16) {
        // Lanes past n sum 1 + 1.
        __m512d g[2];
        for (int j = 0; j < 2; ++j) {
            const int32_t rows = n - pos - 8 * j;
            const __mmask8 use = rows >= 8 ? __mmask8{0xff} : rows > 0 ? first_lanes(rows) : __mmask8{0};
            g[j] = _mm512_add_pd(_mm512_mask_loadu_pd(splat(1.0), use, quiet_power + pos + 8 * j),
                                 _mm512_mask_loadu_pd(splat(1.0), use, power + pos + 8 * j));
        }
        maths::log10_x8<2>(g);
        alignas(64) double out[16];
        for (int j = 0; j < 2; ++j) _mm512_store_pd(out + 8 * j, _mm512_mul_pd(splat(10.0), g[j]));
        for (int32_t l = 0; l < 16 && pos + l < n; ++l) st->global_db[st->ordered_row[pos + l]] = out[l];
    }
    return n;
}

namespace {

// Butterflies 0 .. h - 1 of a real block at x (real parts only; src the
// stage's input) of half-span h, h a multiple of four, as real_butterflies
// in model1_spectrum.cpp: eight at a time, four for h = 4.
MPAENC_AVX512_INLINE void real_butterflies8(double *x, double *xi, const double *src, int32_t h,
                                            const double *wr, const double *wi) {
    if (h == 4) {
        const __m256d a = _mm256_loadu_pd(src), b = _mm256_loadu_pd(src + 4);
        const __m256d d = _mm256_sub_pd(a, b);
        _mm256_storeu_pd(x, _mm256_add_pd(a, b));
        _mm256_storeu_pd(x + 4, _mm256_mul_pd(d, _mm256_loadu_pd(wr)));
        _mm256_storeu_pd(xi + 4, _mm256_mul_pd(d, _mm256_loadu_pd(wi)));
        return;
    }
    for (int32_t j = 0; j < h; j += 8) {
        const __m512d a = _mm512_loadu_pd(src + j);
        const __m512d b = _mm512_loadu_pd(src + h + j);
        const __m512d d = _mm512_sub_pd(a, b);
        _mm512_storeu_pd(x + j, _mm512_add_pd(a, b));
        _mm512_storeu_pd(x + h + j, _mm512_mul_pd(d, _mm512_loadu_pd(wr + j)));
        _mm512_storeu_pd(xi + h + j, _mm512_mul_pd(d, _mm512_loadu_pd(wi + j)));
    }
}

// Butterflies of the complex blocks of half-span h from re + 2 h, im + 2 h
// up to re + n, as complex_butterflies. For h = 4 two blocks go through one
// register: lanes 0 .. 3 the first block's pairs (j, j + 4), lanes 4 .. 7
// the second's.
MPAENC_AVX512_INLINE void complex_blocks8(double *re, double *im, int32_t n, int32_t h, const double *wr,
                                          const double *wi) {
    if (h == 4) {
        const __m512d ur = _mm512_maskz_broadcast_f64x4(0xff, _mm256_loadu_pd(wr));
        const __m512d ui = _mm512_maskz_broadcast_f64x4(0xff, _mm256_loadu_pd(wi));
        const __m512i lo = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0);
        const __m512i hi = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
        int32_t b = 8;
        for (; b + 16 <= n; b += 16) {
            const __m512d r0 = _mm512_loadu_pd(re + b), r1 = _mm512_loadu_pd(re + b + 8);
            const __m512d i0 = _mm512_loadu_pd(im + b), i1 = _mm512_loadu_pd(im + b + 8);
            const __m512d ar = _mm512_permutex2var_pd(r0, lo, r1), br = _mm512_permutex2var_pd(r0, hi, r1);
            const __m512d ai = _mm512_permutex2var_pd(i0, lo, i1), bi = _mm512_permutex2var_pd(i0, hi, i1);
            const __m512d dr = _mm512_sub_pd(ar, br), di = _mm512_sub_pd(ai, bi);
            const __m512d sr = _mm512_add_pd(ar, br), si = _mm512_add_pd(ai, bi);
            const __m512d qr = _mm512_sub_pd(_mm512_mul_pd(dr, ur), _mm512_mul_pd(di, ui));
            const __m512d qi = _mm512_add_pd(_mm512_mul_pd(dr, ui), _mm512_mul_pd(di, ur));
            _mm512_storeu_pd(re + b, _mm512_permutex2var_pd(sr, lo, qr));
            _mm512_storeu_pd(re + b + 8, _mm512_permutex2var_pd(sr, hi, qr));
            _mm512_storeu_pd(im + b, _mm512_permutex2var_pd(si, lo, qi));
            _mm512_storeu_pd(im + b + 8, _mm512_permutex2var_pd(si, hi, qi));
        }
        for (; b < n; b += 8) {
            const __m256d ar = _mm256_loadu_pd(re + b), br = _mm256_loadu_pd(re + b + 4);
            const __m256d ai = _mm256_loadu_pd(im + b), bi = _mm256_loadu_pd(im + b + 4);
            const __m256d ur4 = _mm256_loadu_pd(wr), ui4 = _mm256_loadu_pd(wi);
            const __m256d dr = _mm256_sub_pd(ar, br), di = _mm256_sub_pd(ai, bi);
            _mm256_storeu_pd(re + b, _mm256_add_pd(ar, br));
            _mm256_storeu_pd(im + b, _mm256_add_pd(ai, bi));
            _mm256_storeu_pd(re + b + 4, _mm256_sub_pd(_mm256_mul_pd(dr, ur4), _mm256_mul_pd(di, ui4)));
            _mm256_storeu_pd(im + b + 4, _mm256_add_pd(_mm256_mul_pd(dr, ui4), _mm256_mul_pd(di, ur4)));
        }
        return;
    }
    for (int32_t b = 2 * h; b < n; b += 2 * h) {
        double *r = re + b;
        double *i = im + b;
        for (int32_t j = 0; j < h; j += 8) {
            const __m512d ar = _mm512_loadu_pd(r + j), br = _mm512_loadu_pd(r + h + j);
            const __m512d ai = _mm512_loadu_pd(i + j), bi = _mm512_loadu_pd(i + h + j);
            const __m512d ur = _mm512_loadu_pd(wr + j), ui = _mm512_loadu_pd(wi + j);
            const __m512d dr = _mm512_sub_pd(ar, br), di = _mm512_sub_pd(ai, bi);
            _mm512_storeu_pd(r + j, _mm512_add_pd(ar, br));
            _mm512_storeu_pd(i + j, _mm512_add_pd(ai, bi));
            _mm512_storeu_pd(r + h + j, _mm512_sub_pd(_mm512_mul_pd(dr, ur), _mm512_mul_pd(di, ui)));
            _mm512_storeu_pd(i + h + j, _mm512_add_pd(_mm512_mul_pd(dr, ui), _mm512_mul_pd(di, ur)));
        }
    }
}

}  // namespace

MPAENC_AVX512_TARGET void model1_fft_stages_avx512(model1_state *st, const model1_form &form) {
    const int32_t n = form.points;
    double *re = st->work->fft_re;
    double *im = st->work->fft_im;
    int32_t h = n / 2;
    real_butterflies8(re, im, st->work->block, h, st->twiddle_re + h, st->twiddle_im + h);
    for (int32_t s = 1; s < form.multiply_stages - 1; ++s) {
        h = h / 2;
        const double *wr = st->twiddle_re + h;
        const double *wi = st->twiddle_im + h;
        real_butterflies8(re, im, re, h, wr, wi);
        complex_blocks8(re, im, n, h, wr, wi);
    }
}

MPAENC_AVX512_TARGET void model1_line_levels_avx512(model1_state *st, int32_t lines) {
    model1_line *ln = st->lines;
    for (int32_t k = 0; k < lines; k += 16) {
        __m512d e[2];
        for (int j = 0; j < 2; ++j)
            e[j] = _mm512_maskz_max_pd(0xff, _mm512_loadu_pd(st->work->fft_energy + k + 8 * j), splat(1e-20));
        maths::log10_x8<2>(e);
        // Into the records one by one (a scatter is slower here).
        alignas(64) double level[16];
        for (int j = 0; j < 2; ++j)
            _mm512_store_pd(level + 8 * j, _mm512_add_pd(_mm512_mul_pd(splat(10.0), e[j]), splat(90.309)));
        for (int32_t l = 0; l < 16; ++l) ln[k + l].level_db = level[l];
    }
}

MPAENC_AVX512_TARGET void model1_line_powers_avx512(model1_state *st, int32_t lines) {
    const model1_line *ln = st->lines;
    for (int32_t k = 0; k < lines; k += 16) {
        for (int32_t l = 0; l < 16; ++l) st->line_power_of[k + l] = ln[k + l].level_db;
        __m512d x[2];
        for (int j = 0; j < 2; ++j) x[j] = _mm512_loadu_pd(st->line_power_of + k + 8 * j);
        db_power8<2>(x);
        for (int j = 0; j < 2; ++j) _mm512_storeu_pd(st->line_power + k + 8 * j, x[j]);
    }
}

bool model1_avx512_usable() { return avx512_usable(); }

}  // namespace mpaenc

#else

namespace mpaenc {

bool model1_avx512_usable() { return false; }

}  // namespace mpaenc

#endif
