// SPDX-License-Identifier: BSD-2-Clause
// Split-radix decimation-in-frequency Hartley transform with a quarter-wave
// cosine table and a constant list of bit-reversal exchanges, and its
// kernels: the 1024-point transform in scalar and SSE2 forms, the pair
// transform (two at once) in scalar, SSE2, AVX2 and AVX-512 forms, each
// giving the scalar form's bits (hartley_kernels_for at the end).
//
// The scalar and SSE2 single transforms share one skeleton over the helpers
// a form picks (transform_1024<Form>). The pair transforms' rotating
// butterflies differ only in width and are written once
// (hartley_pair_lanes.inc); the rest of the pair forms differ in more than
// width and are kept apart: the SSE2 form ends with scattered stores, the
// AVX2 form with its stage of length 8, leaves and reordering in one pass
// of 4x4 transposes, the AVX-512 form with its stage of length 16 in
// registers and the last stages and reordering by 8x8 transposes.
#include "psycho2/hartley.h"

#include <array>
#include <cstddef>

#include "maths/bits.h"
#include "maths/simd.h"
#include "psycho2/lane_traits.h"
#include "psycho2/lanes512.h"
#include "tables/fft_tables.h"
#include "tables/hartley_tables.h"

namespace mpaenc {

namespace {

// The reordering of the 1024-point transform exchanges 496 pairs: of the
// 1024 indices the 32 whose ten bits read the same both ways stay, the
// other 992 swap in pairs. As a constant it lets the exchange loop of the
// model's size run four at a time with no remainder; it is the plan's
// swap_count for n = 1024.
constexpr int32_t swaps_1024 = 496;
static_assert(hartley_swaps.start[11] - hartley_swaps.start[10] == swaps_1024);

// reverse_bits of 0 .. 2^bits - 1, as a constant table.
template <int32_t bits>
constexpr std::array<int16_t, (std::size_t{1} << bits)> bit_reversal() {
    std::array<int16_t, (std::size_t{1} << bits)> t{};
    for (int32_t i = 0; i < (int32_t{1} << bits); ++i)
        t[static_cast<std::size_t>(i)] = static_cast<int16_t>(reverse_bits(i, bits));
    return t;
}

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

// Inlined wherever it is called, so that a caller with constant sizes gets
// constant indices.
#if defined(__GNUC__)
#define MPAENC_HARTLEY_INLINE inline __attribute__((always_inline))
#else
#define MPAENC_HARTLEY_INLINE inline
#endif

// The forms of the single transform's helpers, chosen by overload: one
// value at a time, or two neighbouring values in SSE2 lanes.
struct one_lane {};
struct two_lanes {};

// Positions 0, Q, 2Q, 3Q and E, Q + E, 2Q + E, 3Q + E of one block of a
// split-radix stage with quarter length Q and eighth length E.
MPAENC_HARTLEY_INLINE void split_corners(double *v, int32_t Q, int32_t E) {
    const double sqrt2 = 1.4142135623730951;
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
}

// Positions 0 and E and the rotating butterflies 1 .. E - 1 of one block of
// a split-radix stage with quarter length Q and eighth length E.
MPAENC_HARTLEY_INLINE void split_block(one_lane, double *v, int32_t Q, int32_t E, const double *c1,
                                       const double *s1, const double *c3, const double *s3) {
    split_corners(v, Q, E);
    for (int32_t j = 1; j < E; ++j) rotate_one(v, Q, j, c1[j], s1[j], c3[j], s3[j]);
}

// The length-4 block on v[0 .. 3] and the length-2 butterfly on v[0], v[1].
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

// The last steps of the transform for the values of one leaf of the
// split-radix tree, done while they are at hand: a leaf of length 4 takes the
// length-4 butterfly and then the length-2 butterflies on its two pairs; a
// leaf of length 2 takes the length-2 butterfly. The operations on every
// value are those of the separate passes of hartley_transform, in the same
// order (the passes work on disjoint leaves).
//
// The two length-4 leaves that are the quarters of a block of length 16.
inline void quarter_leaves_16(one_lane, double *v) {
    leaf4(v + 8);
    leaf4(v + 12);
}

// A block of length 8: its split-radix stage (split_block with Q = 2, E = 1)
// and then its leaves, the half 0..3 of length 4 and the quarters 4..5, 6..7.
inline void block_8(one_lane, double *v) {
    split_corners(v, 2, 1);
    leaf4(v);
    leaf2(v + 4);
    leaf2(v + 6);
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

// The length-8 block's stage (Q = 2, E = 1) in two lanes: lane 0 carries
// positions 0, 2, 4, 6 and lane 1 positions 1, 3, 5, 7, so both lanes share
// the sums; the differences of lane 0 are combined, those of lane 1 scaled
// by sqrt2. Returns the new positions 0 .. 7 in lo, hi, q4, q6.
inline void stage_8_x2(const double *v, __m128d &lo, __m128d &hi, __m128d &q4, __m128d &q6) {
    const __m128d P0 = _mm_loadu_pd(v), P1 = _mm_loadu_pd(v + 2);
    const __m128d P2 = _mm_loadu_pd(v + 4), P3 = _mm_loadu_pd(v + 6);
    const __m128d d02 = _mm_sub_pd(P0, P2), d13 = _mm_sub_pd(P1, P3);
    const __m128d root2 = _mm_set1_pd(1.4142135623730951);
    lo = _mm_add_pd(P0, P2);
    hi = _mm_add_pd(P1, P3);
    q4 = _mm_move_sd(_mm_mul_pd(root2, d02), _mm_add_pd(d02, d13));
    q6 = _mm_move_sd(_mm_mul_pd(root2, d13), _mm_sub_pd(d02, d13));
}

// split_block's two-lane form: butterflies j and j + 1 in one register
// (the blocks of length 8 take block_8 instead).
MPAENC_HARTLEY_INLINE void split_block(two_lanes, double *v, int32_t Q, int32_t E, const double *c1,
                                       const double *s1, const double *c3, const double *s3) {
    split_corners(v, Q, E);
    int32_t j = 1;
    for (; j + 1 < E; j += 2)
        rotate_two(v, Q, j, _mm_loadu_pd(c1 + j), _mm_loadu_pd(s1 + j), _mm_loadu_pd(c3 + j),
                   _mm_loadu_pd(s3 + j));
    for (; j < E; ++j) rotate_one(v, Q, j, c1[j], s1[j], c3[j], s3[j]);
}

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

inline void quarter_leaves_16(two_lanes, double *v) {
    for (int32_t q = 8; q < 16; q += 4) {
        __m128d lo = _mm_loadu_pd(v + q), hi = _mm_loadu_pd(v + q + 2);
        leaf4_x2(lo, hi);
        _mm_storeu_pd(v + q, lo);
        _mm_storeu_pd(v + q + 2, hi);
    }
}

inline void block_8(two_lanes, double *v) {
    __m128d lo, hi, q4, q6;
    stage_8_x2(v, lo, hi, q4, q6);
    leaf4_x2(lo, hi);
    pairs_x2(q4, q6);
    _mm_storeu_pd(v, lo);
    _mm_storeu_pd(v + 2, hi);
    _mm_storeu_pd(v + 4, q4);
    _mm_storeu_pd(v + 6, q6);
}
#endif

// One split-radix stage of block length a for size n, with every index a
// constant.
template <class Form, int32_t n, int32_t a>
inline void split_stage(double *x, const hartley_plan *plan) {
    constexpr int32_t E = a / 8;
    const double *c1 = plan->twiddle[0] + E;
    const double *s1 = plan->twiddle[1] + E;
    const double *c3 = plan->twiddle[2] + E;
    const double *s3 = plan->twiddle[3] + E;
    for (int32_t g = a; g <= n; g *= 4)
        for (int32_t i0 = g - a; i0 < n; i0 += 2 * g)
            split_block(Form{}, x + i0, a / 4, E, c1, s1, c3, s3);
}

// The 1024-point transform: the same operations as the general form of
// hartley_transform, with constant sizes, and the last two split-radix
// stages finishing their leaves. The scalar and SSE2 kernels differ only
// in the helpers that Form picks.
template <class Form>
inline void transform_1024(const hartley_plan *plan, double *x) {
    constexpr int32_t n = 1024;
    split_stage<Form, n, 1024>(x, plan);
    split_stage<Form, n, 512>(x, plan);
    split_stage<Form, n, 256>(x, plan);
    split_stage<Form, n, 128>(x, plan);
    split_stage<Form, n, 64>(x, plan);
    split_stage<Form, n, 32>(x, plan);
    {
        const double *c1 = plan->twiddle[0] + 2;
        const double *s1 = plan->twiddle[1] + 2;
        const double *c3 = plan->twiddle[2] + 2;
        const double *s3 = plan->twiddle[3] + 2;
        for (int32_t g = 16; g <= n; g *= 4) {
            for (int32_t i0 = g - 16; i0 < n; i0 += 2 * g) {
                split_block(Form{}, x + i0, 4, 2, c1, s1, c3, s3);
                quarter_leaves_16(Form{}, x + i0);
            }
        }
    }
    for (int32_t g = 8; g <= n; g *= 4)
        for (int32_t i0 = g - 8; i0 < n; i0 += 2 * g) block_8(Form{}, x + i0);

    // Bit-reversal reordering: the 496 exchanges, four at a time.
    for (int32_t s = 0; s < swaps_1024; s += 4) {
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

void transform_1024_scalar(const hartley_plan *plan, double *x) {
    transform_1024<one_lane>(plan, x);
}

#if MPAENC_USE_SSE2
void transform_1024_sse2(const hartley_plan *plan, double *x) {
    transform_1024<two_lanes>(plan, x);
}
#endif

#if MPAENC_USE_SSE2
// The two-lane form of hartley_transform_pair: position i of both
// interleaved transforms.
inline __m128d ld(const double *x, int32_t i) { return _mm_loadu_pd(x + 2 * i); }
inline void st(double *x, int32_t i, __m128d v) { _mm_storeu_pd(x + 2 * i, v); }

// Positions 0, Q, 2Q and 3Q of a block of the two-lane form.
MPAENC_HARTLEY_INLINE void pair_block_corners(double *v, int32_t Q) {
    const __m128d p0 = ld(v, 0), p1 = ld(v, Q), p2 = ld(v, 2 * Q), p3 = ld(v, 3 * Q);
    const __m128d d02 = _mm_sub_pd(p0, p2), d13 = _mm_sub_pd(p1, p3);
    st(v, 0, _mm_add_pd(p0, p2));
    st(v, Q, _mm_add_pd(p1, p3));
    st(v, 2 * Q, _mm_add_pd(d02, d13));
    st(v, 3 * Q, _mm_sub_pd(d02, d13));
}

// Positions 0 and E of a block of the two-lane form: its corners, then
// E, Q + E, 2Q + E and 3Q + E.
MPAENC_HARTLEY_INLINE void pair_block_head(double *v, int32_t Q, int32_t E) {
    const __m128d sqrt2 = _mm_set1_pd(1.4142135623730951);
    pair_block_corners(v, Q);
    {
        const __m128d q0 = ld(v, E), q1 = ld(v, Q + E), q2 = ld(v, 2 * Q + E),
                      q3 = ld(v, 3 * Q + E);
        st(v, E, _mm_add_pd(q0, q2));
        st(v, Q + E, _mm_add_pd(q1, q3));
        st(v, 2 * Q + E, _mm_mul_pd(sqrt2, _mm_sub_pd(q0, q2)));
        st(v, 3 * Q + E, _mm_mul_pd(sqrt2, _mm_sub_pd(q1, q3)));
    }
}

// The rotating butterflies of the pair transform in two, four and eight
// lanes: one generic form over the width's traits
// (psycho2/hartley_pair_lanes.inc), compiled for each.
#define MPAENC_LANES_FILE "psycho2/hartley_pair_lanes.inc"
#include "psycho2/lanes_each_width.inc"
#undef MPAENC_LANES_FILE

// Rotating butterfly j of a block of the two-lane form.
MPAENC_HARTLEY_INLINE void pair_rotate(double *v, int32_t Q, int32_t j, const double *c1,
                                       const double *s1, const double *c3, const double *s3) {
    by_two::pair_rotate_lanes<lane_traits::sse2>(v, Q, j, c1, s1, c3, s3);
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
constexpr std::array<int16_t, 1024> reversal_1024 = bit_reversal<10>();

// The length-2 butterflies, then each value to its bit-reversed place in
// its own output (the exchanges of the reordering, done out of place).
inline void pair_finish(const double *x, double *out0, double *out1) {
    for (int32_t i = 0; i < 1024; i += 2) {
        const __m128d x0 = ld(x, i), x1 = ld(x, i + 1);
        const __m128d sum = _mm_add_pd(x0, x1), diff = _mm_sub_pd(x0, x1);
        const int32_t r0 = reversal_1024[std::size_t(i)], r1 = reversal_1024[std::size_t(i + 1)];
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
            for (; j + 1 < E; j += 2)
                by_four::pair_rotate_lanes<lane_traits::avx2>(v, a / 4, j, c1, s1, c3, s3);
            for (; j < E; ++j) pair_rotate(v, a / 4, j, c1, s1, c3, s3);
        }
}

// Which rows of eight positions (8 r .. 8 r + 7) are blocks of length 8 of
// the last split-radix stage; the other rows are the two length-4 quarters
// of a block of length 16.
struct block8_table {
    bool row[128];
};

constexpr block8_table make_block8_rows() {
    block8_table t{};
    for (int32_t g = 8; g <= 1024; g *= 4)
        for (int32_t i0 = g - 8; i0 < 1024; i0 += 2 * g) t.row[i0 / 8] = true;
    return t;
}

constexpr block8_table block8_rows = make_block8_rows();

// Bit reversals of 2-bit and 6-bit indices.
constexpr std::array<int16_t, 4> rev2 = bit_reversal<2>();
constexpr std::array<int16_t, 64> rev6 = bit_reversal<6>();

// Rows r[0 .. 3] of four doubles as columns.
MPAENC_HARTLEY_AVX2 void transpose4(__m256d *r) {
    const __m256d t0 = _mm256_unpacklo_pd(r[0], r[1]), t1 = _mm256_unpackhi_pd(r[0], r[1]);
    const __m256d t2 = _mm256_unpacklo_pd(r[2], r[3]), t3 = _mm256_unpackhi_pd(r[2], r[3]);
    r[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    r[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    r[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    r[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The end of the transform in four lanes, row by row as
// pair_finish_avx512 does it (the rows' stage of length 8, their leaves and
// the length-2 butterflies), then the reordering by 4x4 transposes: with
// position P = 256 u + 4 c + s (u, s in 0 .. 3, c in 0 .. 63), the value of
// P goes to 256 rev2(s) + 4 rev6(c) + rev2(u); for one c the four rows u,
// put in the order t = rev2(u) and transposed, give for each s the four
// consecutive outputs from 256 rev2(s) + 4 rev6(c). A row of eight is the
// rows of c = 2m and 2m + 1.
MPAENC_HARTLEY_AVX2 void pair_finish_avx2(const double *x, double *out0, double *out1) {
    const __m256d sqrt2 = _mm256_set1_pd(1.4142135623730951);
    for (int32_t m = 0; m < 32; ++m) {
        __m256d r0[2][4], r1[2][4];  // [c - 2m][t], transforms 0 and 1
#pragma GCC unroll 4
        for (int32_t u = 0; u < 4; ++u) {
            const int32_t p = 256 * u + 8 * m;
            __m256d y[4] = {ld4(x, p), ld4(x, p + 2), ld4(x, p + 4), ld4(x, p + 6)};
            if (block8_rows.row[p / 8]) {
                // Q = 2, E = 1 (see pair_finish_avx512), then the length-4
                // block on the new positions 0 .. 3.
                const __m256d d0 = _mm256_sub_pd(y[0], y[2]), d1 = _mm256_sub_pd(y[1], y[3]);
                const __m256d s0 = _mm256_add_pd(y[0], y[2]), s1 = _mm256_add_pd(y[1], y[3]);
                y[0] = _mm256_add_pd(s0, s1);
                y[1] = _mm256_sub_pd(s0, s1);
                y[2] = _mm256_blend_pd(_mm256_add_pd(d0, d1), _mm256_mul_pd(sqrt2, d0), 0xc);
                y[3] = _mm256_blend_pd(_mm256_sub_pd(d0, d1), _mm256_mul_pd(sqrt2, d1), 0xc);
            } else {
                const __m256d a0 = _mm256_add_pd(y[0], y[1]), a1 = _mm256_sub_pd(y[0], y[1]);
                const __m256d b0 = _mm256_add_pd(y[2], y[3]), b1 = _mm256_sub_pd(y[2], y[3]);
                y[0] = a0;
                y[1] = a1;
                y[2] = b0;
                y[3] = b1;
            }
            for (int32_t h = 0; h < 2; ++h) {
                const __m256d even = _mm256_permute2f128_pd(y[2 * h], y[2 * h + 1], 0x20);
                const __m256d odd = _mm256_permute2f128_pd(y[2 * h], y[2 * h + 1], 0x31);
                const __m256d sum = _mm256_add_pd(even, odd), diff = _mm256_sub_pd(even, odd);
                r0[h][rev2[std::size_t(u)]] = _mm256_unpacklo_pd(sum, diff);
                r1[h][rev2[std::size_t(u)]] = _mm256_unpackhi_pd(sum, diff);
            }
        }
        for (int32_t h = 0; h < 2; ++h) {
            transpose4(r0[h]);
            transpose4(r1[h]);
            const int32_t c = 2 * m + h;
            for (int32_t s = 0; s < 4; ++s) {
                const int32_t k = 256 * rev2[std::size_t(s)] + 4 * rev6[std::size_t(c)];
                _mm256_storeu_pd(out0 + k, r0[h][s]);
                _mm256_storeu_pd(out1 + k, r1[h][s]);
            }
        }
    }
}
#endif

#if MPAENC_USE_AVX512
// GCC 12's AVX-512 intrinsics fill the lanes that a plain form leaves to the
// hardware with an undefined value, which -Wuninitialized reports where they
// are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define MPAENC_HARTLEY_AVX512 \
    __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"), always_inline)) inline

// Four neighbouring positions i .. i + 3 of both transforms: eight lanes.
MPAENC_HARTLEY_AVX512 __m512d ld8(const double *x, int32_t i) { return _mm512_loadu_pd(x + 2 * i); }
MPAENC_HARTLEY_AVX512 void st8(double *x, int32_t i, __m512d v) { _mm512_storeu_pd(x + 2 * i, v); }
// A stage with E >= 4: the corners of every block, then its butterflies
// 1 .. E - 1 four at a time (E - 1 is 2^m - 1: the last group takes three
// and the head's position E).
template <int32_t a>
MPAENC_HARTLEY_AVX512 void pair_stage_avx512(double *x, const hartley_plan *plan) {
    constexpr int32_t n = 1024;
    constexpr int32_t E = a / 8;
    static_assert(E >= 4);
    const double *c1 = plan->twiddle[0] + E, *s1 = plan->twiddle[1] + E;
    const double *c3 = plan->twiddle[2] + E, *s3 = plan->twiddle[3] + E;
    for (int32_t g = a; g <= n; g *= 4)
        for (int32_t i0 = g - a; i0 < n; i0 += 2 * g) {
            double *v = x + 2 * i0;
            pair_block_corners(v, a / 4);
            for (int32_t j = 1; j < E - 3; j += 4)
                by_eight::pair_rotate_lanes<lane_traits::avx512>(v, a / 4, j, c1, s1, c3, s3);
            by_eight::pair_rotate_lanes<lane_traits::avx512, true>(v, a / 4, E - 3, c1, s1, c3, s3);
        }
}

// The stage of block length 16 (Q = 4, E = 2), a block in four registers
// V0 .. V3 (positions 0 .. 3, ..., 12 .. 15): V0 + V2 and V1 + V3 are its
// new positions 0 .. 7 (the sums of pair_block_head and of the butterfly
// j = 1). With D02 = V0 - V2 (chunks p0 - p2, d0, q0 - q2, d1) and D13 = V1
// - V3 (p1 - p3, d3, q1 - q3, d2), positions 8 .. 15 are d02 + d13, u c1 +
// y s1, sqrt2 (q0 - q2), u s1 - y c1 and d02 - d13, w c3 + z s3,
// sqrt2 (q1 - q3), w s3 - z c3, with u, w, y, z of the butterfly taken in
// chunks 1 and 3 alike.
MPAENC_HARTLEY_AVX512 void pair_stage16_avx512(double *x, const hartley_plan *plan) {
    const double c1 = plan->twiddle[0][3], s1 = plan->twiddle[1][3];
    const double c3 = plan->twiddle[2][3], s3 = plan->twiddle[3][3];
    const __m512d fa = _mm512_set_pd(s1, s1, 0.0, 0.0, c1, c1, 0.0, 0.0);
    const __m512d fb = _mm512_set_pd(c1, c1, 0.0, 0.0, s1, s1, 0.0, 0.0);
    const __m512d fc = _mm512_set_pd(s3, s3, 0.0, 0.0, c3, c3, 0.0, 0.0);
    const __m512d fd = _mm512_set_pd(c3, c3, 0.0, 0.0, s3, s3, 0.0, 0.0);
    const __m512d sqrt2 = _mm512_set1_pd(1.4142135623730951);
    for (int32_t g = 16; g <= 1024; g *= 4)
        for (int32_t i0 = g - 16; i0 < 1024; i0 += 2 * g) {
            double *v = x + 2 * i0;
            const __m512d v0 = ld8(v, 0), v1 = ld8(v, 4), v2 = ld8(v, 8), v3 = ld8(v, 12);
            const __m512d d02 = _mm512_sub_pd(v0, v2), d13 = _mm512_sub_pd(v1, v3);
            // Chunks 1 and 3 of: d0, d1 (from d02) and d2, d3 (from d13).
            const __m512d d0 = _mm512_shuffle_f64x2(d02, d02, 0x44);
            const __m512d d1 = _mm512_shuffle_f64x2(d02, d02, 0xcc);
            const __m512d d2 = _mm512_shuffle_f64x2(d13, d13, 0xcc);
            const __m512d d3 = _mm512_shuffle_f64x2(d13, d13, 0x44);
            const __m512d u = _mm512_add_pd(d0, d1), w = _mm512_sub_pd(d0, d1);
            const __m512d y = _mm512_sub_pd(d2, d3), z = _mm512_add_pd(d2, d3);
            const __m512d t1 = _mm512_mul_pd(u, fa), t2 = _mm512_mul_pd(y, fb);
            const __m512d t3 = _mm512_mul_pd(w, fc), t4 = _mm512_mul_pd(z, fd);
            const __m512d r2 = _mm512_mask_sub_pd(_mm512_add_pd(t1, t2), 0xc0, t1, t2);
            const __m512d r3 = _mm512_mask_sub_pd(_mm512_add_pd(t3, t4), 0xc0, t3, t4);
            __m512d n2 =
                _mm512_mask_blend_pd(0x30, _mm512_add_pd(d02, d13), _mm512_mul_pd(sqrt2, d02));
            __m512d n3 =
                _mm512_mask_blend_pd(0x30, _mm512_sub_pd(d02, d13), _mm512_mul_pd(sqrt2, d13));
            st8(v, 0, _mm512_add_pd(v0, v2));
            st8(v, 4, _mm512_add_pd(v1, v3));
            st8(v, 8, _mm512_mask_blend_pd(0xcc, n2, r2));
            st8(v, 12, _mm512_mask_blend_pd(0xcc, n3, r3));
        }
}

// The length-4 block on the four positions (both transforms) of h: x0 + x2,
// x1 + x3, x0 - x2, x1 - x3.
MPAENC_HARTLEY_AVX512 __m512d leaf4_x8(__m512d h) {
    const __m512d swapped = _mm512_shuffle_f64x2(h, h, 0x4e);  // x2, x3, x0, x1
    return _mm512_mask_blend_pd(0xf0, _mm512_add_pd(h, swapped), _mm512_sub_pd(swapped, h));
}

// The end of the transform, row by row (positions 8 r .. 8 r + 7), from
// the stages down to length 16: a row that is a block of length 8 takes its
// split-radix stage (pair_block_head with Q = 2, E = 1) and then its leaves,
// the length-4 block on its first half and the length-2 butterflies; a row
// of two length-4 quarters takes the length-4 block on both halves and the
// length-2 butterflies. Every value takes the operations of the separate
// passes (they work on disjoint rows). Then the reordering: with position
// P = 128 u + 8 c + s (u, s in 0 .. 7, c in 0 .. 15), the value of P goes to
// the bit-reversed place 128 rev3(s) + 8 rev4(c) + rev3(u). For one c, the
// eight rows u, put in the order t = rev3(u) and transposed, give for each s
// the eight consecutive outputs from 128 rev3(s) + 8 rev4(c).
MPAENC_HARTLEY_AVX512 void pair_finish_avx512(const double *x, double *out0, double *out1) {
    constexpr std::array<int16_t, 8> rev3 = bit_reversal<3>();
    constexpr std::array<int16_t, 16> rev4 = bit_reversal<4>();
    const __m512d sqrt2 = _mm512_set1_pd(1.4142135623730951);
    for (int32_t c = 0; c < 16; ++c) {
        __m512d r0[8], r1[8];
#pragma GCC unroll 8
        for (int32_t u = 0; u < 8; ++u) {
            const int32_t p = 128 * u + 8 * c;
            __m512d lo = ld8(x, p), hi = ld8(x, p + 4);  // positions p .. p + 3, p + 4 .. p + 7
            if (block8_rows.row[16 * u + c]) {
                // Q = 2, E = 1: lo + hi are the new positions 0 .. 3; with
                // the differences d = lo - hi (chunks d02, q0 - q2, d13,
                // q1 - q3), positions 4 .. 7 are d02 + d13, sqrt2 (q0 - q2),
                // d02 - d13, sqrt2 (q1 - q3).
                const __m512d d = _mm512_sub_pd(lo, hi);
                const __m512d swapped = _mm512_shuffle_f64x2(d, d, 0x4e);
                const __m512d scaled = _mm512_mul_pd(sqrt2, d);
                lo = leaf4_x8(_mm512_add_pd(lo, hi));
                hi = _mm512_mask_blend_pd(0x30, _mm512_add_pd(d, swapped),
                                          _mm512_sub_pd(swapped, d));
                hi = _mm512_mask_blend_pd(0xcc, hi, scaled);
            } else {
                lo = leaf4_x8(lo);
                hi = leaf4_x8(hi);
            }
            const __m512d even = _mm512_shuffle_f64x2(lo, hi, 0x88);
            const __m512d odd = _mm512_shuffle_f64x2(lo, hi, 0xdd);
            const __m512d sum = _mm512_add_pd(even, odd), diff = _mm512_sub_pd(even, odd);
            r0[rev3[std::size_t(u)]] = _mm512_unpacklo_pd(sum, diff);
            r1[rev3[std::size_t(u)]] = _mm512_unpackhi_pd(sum, diff);
        }
        lanes512::transpose8(r0);
        lanes512::transpose8(r1);
#pragma GCC unroll 8
        for (int32_t s = 0; s < 8; ++s) {
            const int32_t k = 128 * rev3[std::size_t(s)] + 8 * rev4[std::size_t(c)];
            _mm512_storeu_pd(out0 + k, r0[s]);
            _mm512_storeu_pd(out1 + k, r1[s]);
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
#endif

// The pair transform's scalar form: the two transforms in turn.
void transform_pair_scalar(const hartley_plan *plan, double *x, double *out0, double *out1) {
    for (int32_t i = 0; i < 1024; ++i) {
        out0[i] = x[2 * i];
        out1[i] = x[2 * i + 1];
    }
    transform_1024_scalar(plan, out0);
    transform_1024_scalar(plan, out1);
}

#if MPAENC_USE_SSE2
// Two 1024-point transforms at once: x holds the two inputs interleaved
// (x[2m] of the first, x[2m + 1] of the second), and every operation of the
// general algorithm (split-radix stages, length-4 and length-2 blocks) acts
// on both lanes, so that each lane takes exactly the scalar operations.
void transform_pair_sse2(const hartley_plan *plan, double *x, double *out0, double *out1) {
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
// transform_pair_sse2 with two neighbouring butterflies of every stage in
// one register of four lanes, and the stage of length 8, the leaves and
// the reordering in one pass (pair_finish_avx2).
__attribute__((target("avx2"))) void transform_pair_avx2(const hartley_plan *plan, double *x,
                                                         double *out0, double *out1) {
    pair_stage_avx2<1024>(x, plan);
    pair_stage_avx2<512>(x, plan);
    pair_stage_avx2<256>(x, plan);
    pair_stage_avx2<128>(x, plan);
    pair_stage_avx2<64>(x, plan);
    pair_stage_avx2<32>(x, plan);
    pair_stage_avx2<16>(x, plan);
    pair_finish_avx2(x, out0, out1);
}
#endif

#if MPAENC_USE_AVX512
// transform_pair_avx2 with four neighbouring butterflies of every stage in
// one register of eight lanes (the last group of a block taking its head's
// position E), the stage of length 16 in registers, and the stage of length
// 8, the leaves and the reordering in one pass by 8x8 transposes
// (pair_finish_avx512).
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) void transform_pair_avx512(
    const hartley_plan *plan, double *x, double *out0, double *out1) {
    pair_stage_avx512<1024>(x, plan);
    pair_stage_avx512<512>(x, plan);
    pair_stage_avx512<256>(x, plan);
    pair_stage_avx512<128>(x, plan);
    pair_stage_avx512<64>(x, plan);
    pair_stage_avx512<32>(x, plan);
    pair_stage16_avx512(x, plan);
    pair_finish_avx512(x, out0, out1);
}
#endif

}  // namespace

hartley_kernels hartley_kernels_for(int32_t level) {
    hartley_kernels k = {transform_1024_scalar, transform_pair_scalar};
#if MPAENC_USE_SSE2
    if (level >= simd_sse2) k = {transform_1024_sse2, transform_pair_sse2};
#endif
#if MPAENC_USE_AVX2
    if (level >= simd_avx2) k.transform_pair = transform_pair_avx2;
#endif
#if MPAENC_USE_AVX512
    if (level >= simd_avx512) k.transform_pair = transform_pair_avx512;
#endif
    (void)level;
    return k;
}

void hartley_setup(hartley_plan *plan, int32_t n) {
    // cos(w * i), w = 8 * atan(1) / 1024 (scripts/gen_fft_tables.cpp).
    plan->cos_table = fft_tables::hartley_cos;

    // The exchanges of the bit-reversal reordering for n (a power of two up
    // to 1024): a constant table (tables/hartley_tables.h).
    int32_t m = 0;
    while (m < 10 && (int32_t{1} << m) < n) ++m;
    plan->swaps = &hartley_swaps.pair[hartley_swaps.start[m]];
    plan->swap_count = hartley_swaps.start[m + 1] - hartley_swaps.start[m];

    // Rotation factors of every split-radix stage, looked up once in the
    // 1024-point cos_table (scripts/gen_fft_tables.cpp); a stage's factors
    // are the same for every n.
    plan->twiddle = fft_tables::hartley_twiddle;

    plan->kernels = hartley_kernels_for(simd_best_level());
}

void hartley_transform_pair(const hartley_plan *plan, double *x, double *out0, double *out1) {
    plan->kernels.transform_pair(plan, x, out0, out1);
}

void hartley_transform(const hartley_plan *plan, double *x, int32_t n) {
    // The model's size has its kernels.
    if (n == 1024) {
        plan->kernels.transform_1024(plan, x);
        return;
    }

    // Split-radix stages on the L-shaped blocks of length a. Within a stage
    // every butterfly works on its own elements, so they run block by block.
    for (int32_t a = n; a > 4; a /= 2) {
        const int32_t E = a / 8;
        for (int32_t g = a; g <= n; g *= 4)
            for (int32_t i0 = g - a; i0 < n; i0 += 2 * g)
                split_block(one_lane{}, x + i0, a / 4, E, plan->twiddle[0] + E,
                            plan->twiddle[1] + E, plan->twiddle[2] + E, plan->twiddle[3] + E);
    }

    // Length-4 blocks left by the split-radix stages.
    for (int32_t a4 = 4; a4 <= n; a4 *= 4) {
        for (int32_t b = a4 - 4; b < n; b += 2 * a4) {
            const double x0 = x[b], x1 = x[b + 1], x2 = x[b + 2], x3 = x[b + 3];
            x[b] = x0 + x2;
            x[b + 2] = x0 - x2;
            x[b + 1] = x1 + x3;
            x[b + 3] = x1 - x3;
        }
    }

    // Length-2 butterflies on every pair.
    for (int32_t i = 0; i < n; i += 2) leaf2(x + i);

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
