// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 1's lane kernels, written once over the vector type
// V (maths::vec2, vec4 or vec8: V::width lanes, the same operations under
// the same names). Each lane does exactly the operations of the scalar
// form (model1_spectrum.cpp, model1_threshold.cpp) in the same order, each
// rounded to double (no fused multiply-add: plain multiplication and
// addition, -ffp-contract=off), over the lane forms of exp and log10 of
// src/maths, so every lane gives the scalar bits. Lanes past the end of a
// run compute on a copy of the run's first value (or on 1) and are never
// stored.
//
// Included by the file of each level (model1_sse2.cpp, model1_avx2.cpp,
// model1_avx512.cpp) after it defines MODEL1_LANES_TARGET, that level's
// target, and MODEL1_LANES_INLINE, the same always inlined. Everything
// here has internal linkage, so each file's instances carry its own target
// and only its table holds them.
#pragma once

#if !defined(MODEL1_LANES_INLINE) || !defined(MODEL1_LANES_TARGET)
#error "define MODEL1_LANES_INLINE and MODEL1_LANES_TARGET (the level's target) first"
#endif

#include <cstddef>
#include <cstdint>

#include "psycho1/model1.h"
#include "psycho1/model1_db.h"
#include "psycho1/model1_kernels.h"

namespace mpaenc {
namespace {
namespace lanes {

template <class V>
using vec = typename V::type;

// The alignment of a buffer of V's lanes on the stack, where lanes are
// stored into it for scalar use: a vector's own from four lanes on (the
// AVX2 and AVX-512 forms, not built for Windows), none asked beyond a
// double's for SSE2, whose stores need none (32-bit Windows aligns its
// stack to 4 bytes only).
template <class V>
inline constexpr size_t lanes_alignment = V::width >= 4 ? sizeof(vec<V>) : alignof(double);

// db_power on n vectors in place.
template <class V, int n>
MODEL1_LANES_INLINE void db_power(vec<V> *x) {
    for (int j = 0; j < n; ++j) x[j] = V::mul(x[j], V::splat(maths::db_power_scale));
    V::template exp<n>(x);
}

// db_of_powers(pa, pb) on n vectors, into pa.
template <class V, int n>
MODEL1_LANES_INLINE void db_of_powers(vec<V> *pa, const vec<V> *pb) {
    for (int j = 0; j < n; ++j) pa[j] = V::add(pa[j], pb[j]);
    V::template log10<n>(pa);
    for (int j = 0; j < n; ++j) pa[j] = V::mul(V::splat(10.0), pa[j]);
}

// The butterflies of a real block (model1_real_butterflies), V::width at
// a time, the rest one by one.
template <class V>
MODEL1_LANES_INLINE void real_butterflies(double *x, double *xi, const double *src, int32_t h,
                                          const double *wr, const double *wi) {
    int32_t j = 0;
    for (; j + V::width <= h; j += V::width) {
        const vec<V> a = V::load(src + j);
        const vec<V> b = V::load(src + h + j);
        const vec<V> d = V::sub(a, b);
        V::store(x + j, V::add(a, b));
        V::store(x + h + j, V::mul(d, V::load(wr + j)));
        V::store(xi + h + j, V::mul(d, V::load(wi + j)));
    }
    model1_real_butterflies(x, xi, src, h, wr, wi, j);
}

// The butterflies of a complex block (model1_complex_butterflies).
template <class V>
MODEL1_LANES_INLINE void complex_butterflies(double *re, double *im, int32_t h, const double *wr,
                                             const double *wi) {
    int32_t j = 0;
    for (; j + V::width <= h; j += V::width) {
        const vec<V> ar = V::load(re + j), br = V::load(re + h + j);
        const vec<V> ai = V::load(im + j), bi = V::load(im + h + j);
        const vec<V> ur = V::load(wr + j), ui = V::load(wi + j);
        const vec<V> dr = V::sub(ar, br), di = V::sub(ai, bi);
        V::store(re + j, V::add(ar, br));
        V::store(im + j, V::add(ai, bi));
        V::store(re + h + j, V::sub(V::mul(dr, ur), V::mul(di, ui)));
        V::store(im + h + j, V::add(V::mul(dr, ui), V::mul(di, ur)));
    }
    model1_complex_butterflies(re, im, h, wr, wi, j);
}

// The complex blocks of half-span h from re + 2 h, im + 2 h up to re + n.
template <class V>
MODEL1_LANES_INLINE void complex_blocks(double *re, double *im, int32_t n, int32_t h,
                                        const double *wr, const double *wi) {
    for (int32_t b = 2 * h; b < n; b += 2 * h) complex_butterflies<V>(re + b, im + b, h, wr, wi);
}

// model1_fft_stages_scalar; Blocks does a stage's complex blocks
// (complex_blocks, or a form that puts several blocks in one register).
template <class V,
          void (*Blocks)(double *, double *, int32_t, int32_t, const double *, const double *)>
MODEL1_LANES_INLINE void fft_stages(model1_state *st, const model1_form &form) {
    const int32_t n = form.points;
    double *re = st->work->fft_re;
    double *im = st->work->fft_im;
    int32_t h = n / 2;
    real_butterflies<V>(re, im, st->work->block, h, st->twiddle_re + h, st->twiddle_im + h);
    for (int32_t s = 1; s < form.multiply_stages - 1; ++s) {
        h = h / 2;
        const double *wr = st->twiddle_re + h;
        const double *wi = st->twiddle_im + h;
        real_butterflies<V>(re, im, re, h, wr, wi);
        Blocks(re, im, n, h, wr, wi);
    }
}

// model1_line_levels_scalar, two vectors at a time.
template <class V>
MODEL1_LANES_INLINE void line_levels(model1_state *st, int32_t lines) {
    constexpr int w = V::width;
    model1_line *ln = st->lines;
    const double *energy = st->work->fft_energy;
    for (int32_t k = 0; k < lines; k += 2 * w) {
        vec<V> e[2];
        for (int j = 0; j < 2; ++j)
            e[j] = V::max(V::load(energy + k + w * j), V::splat(model1_energy_floor));
        V::template log10<2>(e);
        // Into the records one by one (a scatter is slower).
        alignas(lanes_alignment<V>) double level[2 * w];
        for (int j = 0; j < 2; ++j)
            V::store(level + w * j,
                     V::add(V::mul(V::splat(10.0), e[j]), V::splat(model1_full_scale_db)));
        for (int32_t l = 0; l < 2 * w; ++l) ln[k + l].level_db = level[l];
    }
}

// model1_line_powers_scalar, two vectors at a time.
template <class V>
MODEL1_LANES_INLINE void line_powers(model1_state *st, int32_t lines) {
    constexpr int w = V::width;
    const model1_line *ln = st->lines;
    for (int32_t k = 0; k < lines; k += 2 * w) {
        for (int32_t l = 0; l < 2 * w; ++l) st->line_power_of[k + l] = ln[k + l].level_db;
        vec<V> x[2];
        for (int j = 0; j < 2; ++j) x[j] = V::load(st->line_power_of + k + w * j);
        db_power<V, 2>(x);
        for (int j = 0; j < 2; ++j) V::store(st->line_power + k + w * j, x[j]);
    }
}

// model1_noise_chains_scalar: the chains side by side, model1_noise_chains
// / V::width vectors.
template <class V>
MODEL1_LANES_INLINE void noise_chains(model1_scratch *work, double absent, int32_t steps) {
    constexpr int w = V::width;
    constexpr int g = model1_noise_chains / w;
    static_assert(g >= 1 && g * w == model1_noise_chains, "whole vectors of chains");
    const vec<V> absent_power = V::splat(absent);
    vec<V> acc_power[g], weight[g];
    for (int j = 0; j < g; ++j) {
        acc_power[j] = absent_power;
        weight[j] = V::zero();
    }
    for (int32_t t = 0; t < steps; ++t) {
        const int32_t at = t * model1_noise_chains;
        vec<V> acc[g], p[g], sum_power[g];
        for (int j = 0; j < g; ++j) {
            const auto start = V::as_mask(V::load(work->noise_start + at + w * j));
            p[j] = V::load(work->noise_power + at + w * j);
            sum_power[j] = V::select(start, absent_power, acc_power[j]);
            weight[j] = V::select(start, V::zero(), weight[j]);
            acc[j] = p[j];
        }
        db_of_powers<V, g>(acc, sum_power);
        for (int j = 0; j < g; ++j) acc_power[j] = acc[j];
        db_power<V, g>(acc_power);
        for (int j = 0; j < g; ++j) {
            weight[j] = V::add(weight[j], V::mul(p[j], V::load(work->noise_rate + at + w * j)));
            V::store(work->noise_sum_db + at + w * j, acc[j]);
            V::store(work->noise_sum_power + at + w * j, acc_power[j]);
            V::store(work->noise_weight + at + w * j, weight[j]);
        }
    }
}

// add_term (model1_threshold.cpp) of one masker at n vectors of positions
// from rate[0] on, with their running powers at power[0] on; the last
// vector takes its first `last` lanes only.
template <class V, int n>
MODEL1_LANES_INLINE void add_terms(const model1_masker &mk, const double *rate, double *power,
                                   int32_t last) {
    constexpr int w = V::width;
    const vec<V> z_m = V::splat(mk.rate);
    const vec<V> rise = V::splat(mk.rise);
    const vec<V> fall = V::splat(mk.fall);
    const vec<V> base = V::splat(mk.base);
    const vec<V> one = V::splat(1.0);
    const vec<V> seventeen = V::splat(17.0);
    vec<V> t[n], p[n];
    for (int j = 0; j < n; ++j) {
        const int32_t lanes = j == n - 1 ? last : w;
        const vec<V> dz = V::sub(V::load_first(rate + w * j, lanes, rate[0]), z_m);
        // The four pieces of masking_term, each lane taking its own.
        const vec<V> below = V::sub(V::mul(seventeen, V::add(dz, one)), rise);
        const vec<V> near_below = V::mul(rise, dz);
        const vec<V> near_above = V::mul(V::splat(-17.0), dz);
        const vec<V> above = V::sub(V::mul(V::neg(V::sub(dz, one)), fall), seventeen);
        vec<V> vf = V::select(V::lt(dz, one), near_above, above);
        vf = V::select(V::lt(dz, V::zero()), near_below, vf);
        vf = V::select(V::lt(dz, V::splat(-1.0)), below, vf);
        t[j] = V::add(base, vf);
        p[j] = V::load_first(power + w * j, lanes, power[0]);
    }
    db_power<V, n>(t);
    db_of_powers<V, n>(p, t);
    db_power<V, n>(p);
    for (int j = 0; j < n - 1; ++j) V::store(power + w * j, p[j]);
    V::store_first(power + w * (n - 1), last, p[n - 1]);
}

// The last 1 .. n vectors of a run: `vectors` of them, the last with
// `last` lanes.
template <class V, int n>
MODEL1_LANES_INLINE void tail_terms(const model1_masker &mk, const double *rate, double *power,
                                    int32_t vectors, int32_t last) {
    if constexpr (n > 1) {
        if (vectors < n) {
            tail_terms<V, n - 1>(mk, rate, power, vectors, last);
            return;
        }
    }
    add_terms<V, n>(mk, rate, power, last);
}

// model1_row_terms_scalar, `groups` vectors at a time: enough independent
// work to hide the latency of each vector's chain of exp, log10 and exp.
template <class V, int groups>
MODEL1_LANES_INLINE void row_terms(const model1_masker &mk, const double *rate, double *power,
                                   int32_t count) {
    constexpr int w = V::width;
    int32_t done = 0;
    for (; done + groups * w <= count; done += groups * w)
        add_terms<V, groups>(mk, rate + done, power + done, w);
    const int32_t left = count - done;
    if (left <= 0) return;
    const int32_t vectors = (left + w - 1) / w;
    tail_terms<V, groups>(mk, rate + done, power + done, vectors, left - (vectors - 1) * w);
}

// Positions pos .. of the global threshold: n vectors, the last with
// `last` lanes (the others sum 1 + 1).
template <class V, int n>
MODEL1_LANES_INLINE void global_db_vectors(model1_state *st, const double *quiet_power,
                                           const double *power, int32_t pos, int32_t last) {
    constexpr int w = V::width;
    vec<V> g[n];
    for (int j = 0; j < n; ++j) {
        const int32_t lanes = j == n - 1 ? last : w;
        g[j] = V::add(V::load_first(quiet_power + pos + w * j, lanes, 1.0),
                      V::load_first(power + pos + w * j, lanes, 1.0));
    }
    V::template log10<n>(g);
    alignas(lanes_alignment<V>) double out[n * w];
    for (int j = 0; j < n; ++j) V::store(out + w * j, V::mul(V::splat(10.0), g[j]));
    for (int32_t l = 0; l < (n - 1) * w + last; ++l)
        st->global_db[st->ordered_row[pos + l]] = out[l];
}

// model1_global_db_scalar, two vectors at a time.
template <class V>
MODEL1_LANES_INLINE void global_db(model1_state *st, const double *quiet_power, const double *power,
                                   int32_t n) {
    constexpr int w = V::width;
    int32_t pos = 0;
    for (; pos + 2 * w <= n; pos += 2 * w) global_db_vectors<V, 2>(st, quiet_power, power, pos, w);
    const int32_t left = n - pos;
    if (left > w)
        global_db_vectors<V, 2>(st, quiet_power, power, pos, left - w);
    else if (left > 0)
        global_db_vectors<V, 1>(st, quiet_power, power, pos, left);
}

// The kernels at V's width, out of line with the level's target: the
// transform's complex blocks by Blocks, a masker's terms `row_groups`
// vectors at a time.
template <class V, int row_groups,
          void (*Blocks)(double *, double *, int32_t, int32_t, const double *, const double *) =
              complex_blocks<V>>
struct kernels {
    MODEL1_LANES_TARGET static void fft_stages_k(model1_state *st, const model1_form &form) {
        lanes::fft_stages<V, Blocks>(st, form);
    }
    MODEL1_LANES_TARGET static void line_levels_k(model1_state *st, int32_t lines) {
        lanes::line_levels<V>(st, lines);
    }
    MODEL1_LANES_TARGET static void line_powers_k(model1_state *st, int32_t lines) {
        lanes::line_powers<V>(st, lines);
    }
    MODEL1_LANES_TARGET static void noise_chains_k(model1_scratch *work, double absent_power,
                                                   int32_t steps) {
        lanes::noise_chains<V>(work, absent_power, steps);
    }
    MODEL1_LANES_TARGET static void row_terms_k(const model1_masker &mk, const double *rate,
                                                double *power, int32_t count) {
        lanes::row_terms<V, row_groups>(mk, rate, power, count);
    }
    MODEL1_LANES_TARGET static void global_db_k(model1_state *st, const double *quiet_power,
                                                const double *power, int32_t n) {
        lanes::global_db<V>(st, quiet_power, power, n);
    }
    // Into k: every kernel but the transform's last stages (the lanes of
    // those are SSE2's), the noise chains only where the chains fill
    // whole vectors.
    static void fill(model1_kernels *k) {
        k->fft_stages = fft_stages_k;
        k->line_levels = line_levels_k;
        k->line_powers = line_powers_k;
        if constexpr (V::width <= model1_noise_chains) k->noise_chains = noise_chains_k;
        k->row_terms = row_terms_k;
        k->global_db = global_db_k;
    }
};

}  // namespace lanes
}  // namespace
}  // namespace mpaenc
