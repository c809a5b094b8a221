// SPDX-License-Identifier: BSD-2-Clause
// Split-radix decimation-in-frequency Hartley transform with a quarter-wave
// cosine table and a constant list of bit-reversal exchanges.
#include "psycho2/hartley.h"

#include "maths/simd.h"

#include "maths/maths.h"
#include "tables/fft_tables.h"
#include "tables/hartley_tables.h"

namespace mpaenc {

void hartley_setup(hartley_plan *plan, int32_t n) {
    // cos(w * i), w = 8 * atan(1) / 1024 (scripts/gen_fft_tables.cpp).
    plan->cos_table = fft_tables::hartley_cos;

    // The exchanges of the bit-reversal reordering for n (a power of two up
    // to 1024): a constant table (tables/hartley_tables.h).
    int32_t m = 0;
    while (m < 10 && (int32_t{1} << m) < n) ++m;
    plan->swaps = &hartley_swaps.pair[hartley_swaps.start[m]];
    plan->swap_count = hartley_swaps.start[m + 1] - hartley_swaps.start[m];

    plan->transform_pair = hartley_transform_pair_scalar;
#if MPAENC_USE_SSE2
    plan->transform_pair = hartley_transform_pair_sse2;
#endif
#if MPAENC_USE_AVX2
    if (avx2_usable()) plan->transform_pair = hartley_transform_pair_avx2;
#endif

    // Rotation factors of every split-radix stage, looked up once in the
    // 1024-point cos_table (scripts/gen_fft_tables.cpp); a stage's factors
    // are the same for every n.
    plan->twiddle = fft_tables::hartley_twiddle;
}

namespace {

// Rotating butterfly j of a split-radix block v of quarter length Q, with
// cos and sin of theta (c1, s1) and of 3*theta (c3, s3).
inline void rotate_one(double *v, int32_t Q, int32_t j, double c1, double s1, double c3,
                       double s3) {
    const double f0 = v[j], f2 = v[2 * Q + j], f1 = v[Q + j], f3 = v[3 * Q + j];
    const double g1 = v[Q - j], g3 = v[3 * Q - j], g2 = v[2 * Q - j], g4 = v[4 * Q - j];
    v[j] = f0 + f2;
    v[Q - j] = g1 + g3;
    v[2 * Q - j] = g2 + g4;
    v[Q + j] = f1 + f3;
    const double d0 = f0 - f2, d1 = g1 - g3, d2 = g2 - g4, d3 = f1 - f3;
    const double u = d0 + d1, w = d0 - d1, y = d2 - d3, z = d2 + d3;
    v[2 * Q + j] = u * c1 + y * s1;
    v[3 * Q - j] = u * s1 - y * c1;
    v[3 * Q + j] = w * c3 + z * s3;
    v[4 * Q - j] = w * s3 - z * c3;
}

#if MPAENC_USE_SSE2
inline __m128d load_rev(const double *p) {
    const __m128d x = _mm_loadu_pd(p);
    return _mm_shuffle_pd(x, x, 1);
}
inline void store_rev(double *p, __m128d x) { _mm_storeu_pd(p, _mm_shuffle_pd(x, x, 1)); }

// Butterflies j and j + 1 at once: the operations of rotate_one, lane by lane.
inline void rotate_two(double *v, int32_t Q, int32_t j, __m128d c1, __m128d s1, __m128d c3,
                       __m128d s3) {
    const __m128d f0 = _mm_loadu_pd(v + j), f2 = _mm_loadu_pd(v + 2 * Q + j);
    const __m128d f1 = _mm_loadu_pd(v + Q + j), f3 = _mm_loadu_pd(v + 3 * Q + j);
    const __m128d g1 = load_rev(v + Q - j - 1), g3 = load_rev(v + 3 * Q - j - 1);
    const __m128d g2 = load_rev(v + 2 * Q - j - 1), g4 = load_rev(v + 4 * Q - j - 1);
    _mm_storeu_pd(v + j, _mm_add_pd(f0, f2));
    store_rev(v + Q - j - 1, _mm_add_pd(g1, g3));
    store_rev(v + 2 * Q - j - 1, _mm_add_pd(g2, g4));
    _mm_storeu_pd(v + Q + j, _mm_add_pd(f1, f3));
    const __m128d d0 = _mm_sub_pd(f0, f2), d1 = _mm_sub_pd(g1, g3);
    const __m128d d2 = _mm_sub_pd(g2, g4), d3 = _mm_sub_pd(f1, f3);
    const __m128d u = _mm_add_pd(d0, d1), w = _mm_sub_pd(d0, d1);
    const __m128d y = _mm_sub_pd(d2, d3), z = _mm_add_pd(d2, d3);
    _mm_storeu_pd(v + 2 * Q + j, _mm_add_pd(_mm_mul_pd(u, c1), _mm_mul_pd(y, s1)));
    store_rev(v + 3 * Q - j - 1, _mm_sub_pd(_mm_mul_pd(u, s1), _mm_mul_pd(y, c1)));
    _mm_storeu_pd(v + 3 * Q + j, _mm_add_pd(_mm_mul_pd(w, c3), _mm_mul_pd(z, s3)));
    store_rev(v + 4 * Q - j - 1, _mm_sub_pd(_mm_mul_pd(w, s3), _mm_mul_pd(z, c3)));
}
#endif

// Inlined wherever it is called, so that a caller with constant sizes gets
// constant indices.
#if defined(__GNUC__)
#define MPAENC_HARTLEY_INLINE inline __attribute__((always_inline))
#else
#define MPAENC_HARTLEY_INLINE inline
#endif

// Positions 0 and E and the rotating butterflies 1 .. E - 1 of one block of
// a split-radix stage with quarter length Q and eighth length E.
MPAENC_HARTLEY_INLINE void split_block(double *v, int32_t Q, int32_t E, const double *c1,
                                       const double *s1, const double *c3, const double *s3) {
    const double sqrt2 = 1.4142135623730951;
#if MPAENC_USE_SSE2
    if (E == 1) {
        // Q = 2: lane 0 carries positions 0, 2, 4, 6 and lane 1 positions 1,
        // 3, 5, 7, so both lanes share the sums; the differences of lane 0
        // are combined, those of lane 1 scaled by sqrt2.
        const __m128d P0 = _mm_loadu_pd(v), P1 = _mm_loadu_pd(v + 2);
        const __m128d P2 = _mm_loadu_pd(v + 4), P3 = _mm_loadu_pd(v + 6);
        const __m128d d02 = _mm_sub_pd(P0, P2), d13 = _mm_sub_pd(P1, P3);
        const __m128d root2 = _mm_set1_pd(sqrt2);
        _mm_storeu_pd(v, _mm_add_pd(P0, P2));
        _mm_storeu_pd(v + 2, _mm_add_pd(P1, P3));
        _mm_storeu_pd(v + 4, _mm_move_sd(_mm_mul_pd(root2, d02), _mm_add_pd(d02, d13)));
        _mm_storeu_pd(v + 6, _mm_move_sd(_mm_mul_pd(root2, d13), _mm_sub_pd(d02, d13)));
        return;
    }
#endif
    const double p0 = v[0], p1 = v[Q], p2 = v[2 * Q], p3 = v[3 * Q];
    v[0] = p0 + p2;
    v[Q] = p1 + p3;
    v[2 * Q] = (p0 - p2) + (p1 - p3);
    v[3 * Q] = (p0 - p2) - (p1 - p3);
    const double q0 = v[E], q1 = v[Q + E], q2 = v[2 * Q + E], q3 = v[3 * Q + E];
    v[E] = q0 + q2;
    v[Q + E] = q1 + q3;
    v[2 * Q + E] = sqrt2 * (q0 - q2);
    v[3 * Q + E] = sqrt2 * (q1 - q3);

    int32_t j = 1;
#if MPAENC_USE_SSE2
    for (; j + 1 < E; j += 2)
        rotate_two(v, Q, j, _mm_loadu_pd(c1 + j), _mm_loadu_pd(s1 + j), _mm_loadu_pd(c3 + j),
                   _mm_loadu_pd(s3 + j));
#endif
    for (; j < E; ++j) rotate_one(v, Q, j, c1[j], s1[j], c3[j], s3[j]);
}

// One split-radix stage of block length a for size n, with every index a
// constant.
template <int32_t n, int32_t a>
inline void split_stage(double *x, const hartley_plan *plan) {
    constexpr int32_t E = a / 8;
    const double *c1 = plan->twiddle[0] + E;
    const double *s1 = plan->twiddle[1] + E;
    const double *c3 = plan->twiddle[2] + E;
    const double *s3 = plan->twiddle[3] + E;
    for (int32_t g = a; g <= n; g *= 4)
        for (int32_t i0 = g - a; i0 < n; i0 += 2 * g)
            split_block(x + i0, a / 4, E, c1, s1, c3, s3);
}

// The last steps of the transform for the values of one leaf of the
// split-radix tree, done while they are at hand: a leaf of length 4 takes the
// length-4 butterfly and then the length-2 butterflies on its two pairs; a
// leaf of length 2 takes the length-2 butterfly. The operations on every
// value are those of the separate passes of hartley_transform, in the same
// order (the passes work on disjoint leaves).
#if MPAENC_USE_SSE2
// Length-2 butterflies on the pairs (a0, a1) and (b0, b1).
inline void pairs_x2(__m128d &a, __m128d &b) {
    const __m128d even = _mm_unpacklo_pd(a, b), odd = _mm_unpackhi_pd(a, b);
    const __m128d sum = _mm_add_pd(even, odd), diff = _mm_sub_pd(even, odd);
    a = _mm_unpacklo_pd(sum, diff);
    b = _mm_unpackhi_pd(sum, diff);
}

// A leaf of length 4 held as (v0, v1) and (v2, v3).
inline void leaf4_x2(__m128d &lo, __m128d &hi) {
    __m128d s = _mm_add_pd(lo, hi), d = _mm_sub_pd(lo, hi);
    pairs_x2(s, d);
    lo = s;
    hi = d;
}
#else
inline void leaf4(double *v) {
    const double x0 = v[0], x1 = v[1], x2 = v[2], x3 = v[3];
    const double a = x0 + x2, c = x0 - x2, b = x1 + x3, d = x1 - x3;
    v[0] = a + b;
    v[1] = a - b;
    v[2] = c + d;
    v[3] = c - d;
}

inline void leaf2(double *v) {
    const double x0 = v[0], x1 = v[1];
    v[0] = x0 + x1;
    v[1] = x0 - x1;
}
#endif

// The two length-4 leaves that are the quarters of a block of length 16.
inline void quarter_leaves_16(double *v) {
#if MPAENC_USE_SSE2
    for (int32_t q = 8; q < 16; q += 4) {
        __m128d lo = _mm_loadu_pd(v + q), hi = _mm_loadu_pd(v + q + 2);
        leaf4_x2(lo, hi);
        _mm_storeu_pd(v + q, lo);
        _mm_storeu_pd(v + q + 2, hi);
    }
#else
    leaf4(v + 8);
    leaf4(v + 12);
#endif
}

// A block of length 8: its split-radix stage (split_block with Q = 2, E = 1)
// and then its leaves, the half 0..3 of length 4 and the quarters 4..5, 6..7.
inline void block_8(double *v) {
#if MPAENC_USE_SSE2
    const double sqrt2 = 1.4142135623730951;
    const __m128d P0 = _mm_loadu_pd(v), P1 = _mm_loadu_pd(v + 2);
    const __m128d P2 = _mm_loadu_pd(v + 4), P3 = _mm_loadu_pd(v + 6);
    const __m128d d02 = _mm_sub_pd(P0, P2), d13 = _mm_sub_pd(P1, P3);
    const __m128d root2 = _mm_set1_pd(sqrt2);
    __m128d lo = _mm_add_pd(P0, P2), hi = _mm_add_pd(P1, P3);
    __m128d q4 = _mm_move_sd(_mm_mul_pd(root2, d02), _mm_add_pd(d02, d13));
    __m128d q6 = _mm_move_sd(_mm_mul_pd(root2, d13), _mm_sub_pd(d02, d13));
    leaf4_x2(lo, hi);
    pairs_x2(q4, q6);
    _mm_storeu_pd(v, lo);
    _mm_storeu_pd(v + 2, hi);
    _mm_storeu_pd(v + 4, q4);
    _mm_storeu_pd(v + 6, q6);
#else
    split_block(v, 2, 1, nullptr, nullptr, nullptr, nullptr);
    leaf4(v);
    leaf2(v + 4);
    leaf2(v + 6);
#endif
}

// The 1024-point transform: the same operations as the general form of
// hartley_transform, with constant sizes, and the last two split-radix
// stages finishing their leaves.
void transform_1024(const hartley_plan *plan, double *x) {
    constexpr int32_t n = 1024;
    split_stage<n, 1024>(x, plan);
    split_stage<n, 512>(x, plan);
    split_stage<n, 256>(x, plan);
    split_stage<n, 128>(x, plan);
    split_stage<n, 64>(x, plan);
    split_stage<n, 32>(x, plan);
    {
        const double *c1 = plan->twiddle[0] + 2;
        const double *s1 = plan->twiddle[1] + 2;
        const double *c3 = plan->twiddle[2] + 2;
        const double *s3 = plan->twiddle[3] + 2;
        for (int32_t g = 16; g <= n; g *= 4) {
            for (int32_t i0 = g - 16; i0 < n; i0 += 2 * g) {
                split_block(x + i0, 4, 2, c1, s1, c3, s3);
                quarter_leaves_16(x + i0);
            }
        }
    }
    for (int32_t g = 8; g <= n; g *= 4)
        for (int32_t i0 = g - 8; i0 < n; i0 += 2 * g) block_8(x + i0);

    // Bit-reversal reordering: 496 exchanges, four at a time.
    for (int32_t s = 0; s < 496; s += 4) {
#pragma GCC unroll 4
        for (int32_t u = s; u < s + 4; ++u) {
            const int32_t r = plan->swaps[u][0];
            const int32_t i = plan->swaps[u][1];
            const double tmp = x[r];
            x[r] = x[i];
            x[i] = tmp;
        }
    }
}


#if MPAENC_USE_SSE2
// The two-lane form of hartley_transform_pair: position i of both
// interleaved transforms.
inline __m128d ld(const double *x, int32_t i) { return _mm_loadu_pd(x + 2 * i); }
inline void st(double *x, int32_t i, __m128d v) { _mm_storeu_pd(x + 2 * i, v); }

// Positions 0 and E of a block of the two-lane form.
MPAENC_HARTLEY_INLINE void pair_block_head(double *v, int32_t Q, int32_t E) {
    const __m128d sqrt2 = _mm_set1_pd(1.4142135623730951);
    {
        const __m128d p0 = ld(v, 0), p1 = ld(v, Q), p2 = ld(v, 2 * Q), p3 = ld(v, 3 * Q);
        const __m128d d02 = _mm_sub_pd(p0, p2), d13 = _mm_sub_pd(p1, p3);
        st(v, 0, _mm_add_pd(p0, p2));
        st(v, Q, _mm_add_pd(p1, p3));
        st(v, 2 * Q, _mm_add_pd(d02, d13));
        st(v, 3 * Q, _mm_sub_pd(d02, d13));
    }
    {
        const __m128d q0 = ld(v, E), q1 = ld(v, Q + E), q2 = ld(v, 2 * Q + E), q3 = ld(v, 3 * Q + E);
        st(v, E, _mm_add_pd(q0, q2));
        st(v, Q + E, _mm_add_pd(q1, q3));
        st(v, 2 * Q + E, _mm_mul_pd(sqrt2, _mm_sub_pd(q0, q2)));
        st(v, 3 * Q + E, _mm_mul_pd(sqrt2, _mm_sub_pd(q1, q3)));
    }
}

// Rotating butterfly j of a block of the two-lane form; c1, s1, c3 and s3
// point at the stage's factors in twiddle, each taken into both lanes.
MPAENC_HARTLEY_INLINE void pair_rotate(double *v, int32_t Q, int32_t j, const double *c1,
                                       const double *s1, const double *c3, const double *s3) {
    const __m128d c1j = _mm_load1_pd(c1 + j), s1j = _mm_load1_pd(s1 + j);
    const __m128d c3j = _mm_load1_pd(c3 + j), s3j = _mm_load1_pd(s3 + j);
    const __m128d f0 = ld(v, j), f2 = ld(v, 2 * Q + j), f1 = ld(v, Q + j), f3 = ld(v, 3 * Q + j);
    const __m128d g1 = ld(v, Q - j), g3 = ld(v, 3 * Q - j), g2 = ld(v, 2 * Q - j);
    const __m128d g4 = ld(v, 4 * Q - j);
    st(v, j, _mm_add_pd(f0, f2));
    st(v, Q - j, _mm_add_pd(g1, g3));
    st(v, 2 * Q - j, _mm_add_pd(g2, g4));
    st(v, Q + j, _mm_add_pd(f1, f3));
    const __m128d d0 = _mm_sub_pd(f0, f2), d1 = _mm_sub_pd(g1, g3);
    const __m128d d2 = _mm_sub_pd(g2, g4), d3 = _mm_sub_pd(f1, f3);
    const __m128d u = _mm_add_pd(d0, d1), w = _mm_sub_pd(d0, d1);
    const __m128d y = _mm_sub_pd(d2, d3), z = _mm_add_pd(d2, d3);
    st(v, 2 * Q + j, _mm_add_pd(_mm_mul_pd(u, c1j), _mm_mul_pd(y, s1j)));
    st(v, 3 * Q - j, _mm_sub_pd(_mm_mul_pd(u, s1j), _mm_mul_pd(y, c1j)));
    st(v, 3 * Q + j, _mm_add_pd(_mm_mul_pd(w, c3j), _mm_mul_pd(z, s3j)));
    st(v, 4 * Q - j, _mm_sub_pd(_mm_mul_pd(w, s3j), _mm_mul_pd(z, c3j)));
}

MPAENC_HARTLEY_INLINE void pair_block(double *v, int32_t Q, int32_t E, const double *c1,
                                      const double *s1, const double *c3, const double *s3) {
    pair_block_head(v, Q, E);
    for (int32_t j = 1; j < E; ++j) pair_rotate(v, Q, j, c1, s1, c3, s3);
}

template <int32_t a>
inline void pair_stage(double *x, const hartley_plan *plan) {
    constexpr int32_t n = 1024;
    constexpr int32_t E = a / 8;
    for (int32_t g = a; g <= n; g *= 4)
        for (int32_t i0 = g - a; i0 < n; i0 += 2 * g)
            pair_block(x + 2 * i0, a / 4, E, plan->twiddle[0] + E, plan->twiddle[1] + E,
                       plan->twiddle[2] + E, plan->twiddle[3] + E);
}

// Bit reversal of a 10-bit index.
struct reversal_table {
    int16_t index[1024];
};

constexpr reversal_table make_reversal() {
    reversal_table t{};
    for (int32_t i = 0; i < 1024; ++i) {
        int32_t r = 0;
        for (int32_t b = 0; b < 10; ++b) r |= ((i >> b) & 1) << (9 - b);
        t.index[i] = static_cast<int16_t>(r);
    }
    return t;
}

constexpr reversal_table reversal_1024 = make_reversal();

// The length-2 butterflies, then each value to its bit-reversed place in
// its own output (the exchanges of the reordering, done out of place).
inline void pair_finish(const double *x, double *out0, double *out1) {
    for (int32_t i = 0; i < 1024; i += 2) {
        const __m128d x0 = ld(x, i), x1 = ld(x, i + 1);
        const __m128d sum = _mm_add_pd(x0, x1), diff = _mm_sub_pd(x0, x1);
        const int32_t r0 = reversal_1024.index[i], r1 = reversal_1024.index[i + 1];
        _mm_storel_pd(out0 + r0, sum);
        _mm_storeh_pd(out1 + r0, sum);
        _mm_storel_pd(out0 + r1, diff);
        _mm_storeh_pd(out1 + r1, diff);
    }
}

#if MPAENC_USE_AVX2
#define MPAENC_HARTLEY_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Two neighbouring positions i, i + 1 of both transforms: four lanes.
MPAENC_HARTLEY_AVX2 __m256d ld4(const double *x, int32_t i) { return _mm256_loadu_pd(x + 2 * i); }
MPAENC_HARTLEY_AVX2 void st4(double *x, int32_t i, __m256d v) { _mm256_storeu_pd(x + 2 * i, v); }
// Positions i, i - 1 (in that order) of both transforms.
MPAENC_HARTLEY_AVX2 __m256d ld4_down(const double *x, int32_t i) {
    const __m256d v = _mm256_loadu_pd(x + 2 * (i - 1));
    return _mm256_permute2f128_pd(v, v, 1);
}
MPAENC_HARTLEY_AVX2 void st4_down(double *x, int32_t i, __m256d v) {
    _mm256_storeu_pd(x + 2 * (i - 1), _mm256_permute2f128_pd(v, v, 1));
}
// Factors j and j + 1, each in the two lanes of its position.
MPAENC_HARTLEY_AVX2 __m256d factor4(const double *f, int32_t j) {
    return _mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(f + j)), 0x50);
}

// Rotating butterflies j and j + 1 of a block: pair_rotate's operations on
// four lanes.
MPAENC_HARTLEY_AVX2 void pair_rotate2_avx2(double *v, int32_t Q, int32_t j, const double *c1,
                                           const double *s1, const double *c3,
                                           const double *s3) {
    const __m256d c1j = factor4(c1, j), s1j = factor4(s1, j);
    const __m256d c3j = factor4(c3, j), s3j = factor4(s3, j);
    const __m256d f0 = ld4(v, j), f2 = ld4(v, 2 * Q + j), f1 = ld4(v, Q + j);
    const __m256d f3 = ld4(v, 3 * Q + j);
    const __m256d g1 = ld4_down(v, Q - j), g3 = ld4_down(v, 3 * Q - j);
    const __m256d g2 = ld4_down(v, 2 * Q - j), g4 = ld4_down(v, 4 * Q - j);
    st4(v, j, _mm256_add_pd(f0, f2));
    st4_down(v, Q - j, _mm256_add_pd(g1, g3));
    st4_down(v, 2 * Q - j, _mm256_add_pd(g2, g4));
    st4(v, Q + j, _mm256_add_pd(f1, f3));
    const __m256d d0 = _mm256_sub_pd(f0, f2), d1 = _mm256_sub_pd(g1, g3);
    const __m256d d2 = _mm256_sub_pd(g2, g4), d3 = _mm256_sub_pd(f1, f3);
    const __m256d u = _mm256_add_pd(d0, d1), w = _mm256_sub_pd(d0, d1);
    const __m256d y = _mm256_sub_pd(d2, d3), z = _mm256_add_pd(d2, d3);
    st4(v, 2 * Q + j, _mm256_add_pd(_mm256_mul_pd(u, c1j), _mm256_mul_pd(y, s1j)));
    st4_down(v, 3 * Q - j, _mm256_sub_pd(_mm256_mul_pd(u, s1j), _mm256_mul_pd(y, c1j)));
    st4(v, 3 * Q + j, _mm256_add_pd(_mm256_mul_pd(w, c3j), _mm256_mul_pd(z, s3j)));
    st4_down(v, 4 * Q - j, _mm256_sub_pd(_mm256_mul_pd(w, s3j), _mm256_mul_pd(z, c3j)));
}

template <int32_t a>
MPAENC_HARTLEY_AVX2 void pair_stage_avx2(double *x, const hartley_plan *plan) {
    constexpr int32_t n = 1024;
    constexpr int32_t E = a / 8;
    const double *c1 = plan->twiddle[0] + E, *s1 = plan->twiddle[1] + E;
    const double *c3 = plan->twiddle[2] + E, *s3 = plan->twiddle[3] + E;
    for (int32_t g = a; g <= n; g *= 4)
        for (int32_t i0 = g - a; i0 < n; i0 += 2 * g) {
            double *v = x + 2 * i0;
            pair_block_head(v, a / 4, E);
            int32_t j = 1;
            for (; j + 1 < E; j += 2) pair_rotate2_avx2(v, a / 4, j, c1, s1, c3, s3);
            for (; j < E; ++j) pair_rotate(v, a / 4, j, c1, s1, c3, s3);
        }
}
#endif
#endif

}  // namespace

void hartley_transform_pair(const hartley_plan *plan, double *x, double *out0, double *out1) {
    plan->transform_pair(plan, x, out0, out1);
}

void hartley_transform_pair_scalar(const hartley_plan *plan, double *x, double *out0,
                                   double *out1) {
    for (int32_t i = 0; i < 1024; ++i) {
        out0[i] = x[2 * i];
        out1[i] = x[2 * i + 1];
    }
    hartley_transform(plan, out0, 1024);
    hartley_transform(plan, out1, 1024);
}

#if MPAENC_USE_SSE2
// Two 1024-point transforms at once: x holds the two inputs interleaved
// (x[2m] of the first, x[2m + 1] of the second), and every operation of the
// general algorithm (split-radix stages, length-4 and length-2 blocks) acts
// on both lanes, so that each lane takes exactly the scalar operations.
void hartley_transform_pair_sse2(const hartley_plan *plan, double *x, double *out0,
                                 double *out1) {
    pair_stage<1024>(x, plan);
    pair_stage<512>(x, plan);
    pair_stage<256>(x, plan);
    pair_stage<128>(x, plan);
    pair_stage<64>(x, plan);
    pair_stage<32>(x, plan);
    pair_stage<16>(x, plan);
    pair_stage<8>(x, plan);
    for (int32_t a4 = 4; a4 <= 1024; a4 *= 4) {
        for (int32_t b = a4 - 4; b < 1024; b += 2 * a4) {
            const __m128d x0 = ld(x, b), x1 = ld(x, b + 1), x2 = ld(x, b + 2), x3 = ld(x, b + 3);
            st(x, b, _mm_add_pd(x0, x2));
            st(x, b + 2, _mm_sub_pd(x0, x2));
            st(x, b + 1, _mm_add_pd(x1, x3));
            st(x, b + 3, _mm_sub_pd(x1, x3));
        }
    }
    pair_finish(x, out0, out1);
}
#endif

#if MPAENC_USE_AVX2
// hartley_transform_pair_sse2 with two neighbouring butterflies of every
// stage, and the length-4 blocks' two halves, in one register of four lanes.
__attribute__((target("avx2"))) void hartley_transform_pair_avx2(const hartley_plan *plan,
                                                                  double *x, double *out0,
                                                                  double *out1) {
    pair_stage_avx2<1024>(x, plan);
    pair_stage_avx2<512>(x, plan);
    pair_stage_avx2<256>(x, plan);
    pair_stage_avx2<128>(x, plan);
    pair_stage_avx2<64>(x, plan);
    pair_stage_avx2<32>(x, plan);
    pair_stage_avx2<16>(x, plan);
    pair_stage_avx2<8>(x, plan);
    for (int32_t a4 = 4; a4 <= 1024; a4 *= 4) {
        for (int32_t b = a4 - 4; b < 1024; b += 2 * a4) {
            const __m256d lo = ld4(x, b), hi = ld4(x, b + 2);  // positions b, b+1 and b+2, b+3
            st4(x, b, _mm256_add_pd(lo, hi));
            st4(x, b + 2, _mm256_sub_pd(lo, hi));
        }
    }
    pair_finish(x, out0, out1);
}
#endif

void hartley_transform(const hartley_plan *plan, double *x, int32_t n) {
    // The model's size has its own form.
    if (n == 1024) {
        transform_1024(plan, x);
        return;
    }

    // Split-radix stages on the L-shaped blocks of length a. Within a stage
    // every butterfly works on its own elements, so they run block by block.
    for (int32_t a = n; a > 4; a /= 2) {
        const int32_t E = a / 8;
        for (int32_t g = a; g <= n; g *= 4)
            for (int32_t i0 = g - a; i0 < n; i0 += 2 * g)
                split_block(x + i0, a / 4, E, plan->twiddle[0] + E, plan->twiddle[1] + E,
                            plan->twiddle[2] + E, plan->twiddle[3] + E);
    }

    // Length-4 blocks left by the split-radix stages.
    for (int32_t a4 = 4; a4 <= n; a4 *= 4) {
        for (int32_t b = a4 - 4; b < n; b += 2 * a4) {
#if MPAENC_USE_SSE2
            const __m128d lo = _mm_loadu_pd(x + b), hi = _mm_loadu_pd(x + b + 2);
            _mm_storeu_pd(x + b, _mm_add_pd(lo, hi));
            _mm_storeu_pd(x + b + 2, _mm_sub_pd(lo, hi));
#else
            const double x0 = x[b], x1 = x[b + 1], x2 = x[b + 2], x3 = x[b + 3];
            x[b] = x0 + x2;
            x[b + 2] = x0 - x2;
            x[b + 1] = x1 + x3;
            x[b + 3] = x1 - x3;
#endif
        }
    }

    // Length-2 butterflies on every pair.
    int32_t i = 0;
#if MPAENC_USE_SSE2
    for (; i + 4 <= n; i += 4) {
        const __m128d a01 = _mm_loadu_pd(x + i), a23 = _mm_loadu_pd(x + i + 2);
        const __m128d even = _mm_unpacklo_pd(a01, a23), odd = _mm_unpackhi_pd(a01, a23);
        const __m128d sum = _mm_add_pd(even, odd), diff = _mm_sub_pd(even, odd);
        _mm_storeu_pd(x + i, _mm_unpacklo_pd(sum, diff));
        _mm_storeu_pd(x + i + 2, _mm_unpackhi_pd(sum, diff));
    }
#endif
    for (; i < n; i += 2) {
        const double x0 = x[i], x1 = x[i + 1];
        x[i] = x0 + x1;
        x[i + 1] = x0 - x1;
    }

    // Bit-reversal reordering.
    for (int32_t s = 0; s < plan->swap_count; ++s) {
        const int32_t r = plan->swaps[s][0];
        const int32_t i = plan->swaps[s][1];
        const double tmp = x[r];
        x[r] = x[i];
        x[i] = tmp;
    }
}

}  // namespace mpaenc
