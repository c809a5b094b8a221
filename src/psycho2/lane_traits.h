// SPDX-License-Identifier: BSD-2-Clause
// The vector widths of model 2's kernels as small traits structs, so that a
// kernel whose forms differ only in width is written once over them: two
// lanes (SSE2), four (AVX2) and eight (AVX-512), each with the operations
// such a kernel takes (arithmetic, lane masks, loads in reverse order,
// stores of the lanes kept, samples as doubles, interleaved stores, a
// table look-up by lane). A width has only the operations its kernels use.
//
// A target's traits and every generic function instantiated with them
// carry that target: the AVX2 and AVX-512 traits are defined between
// MPAENC_BEGIN_AVX2 / MPAENC_BEGIN_AVX512 and MPAENC_END_TARGET, and a file
// includes its generic code (a .inc file, no include guard) once between
// the same markers per width, each time in a namespace of its own
// (lanes_each_width.inc does it for the file named MPAENC_LANES_FILE). Those
// functions are only called from kernels that carry the target themselves
// (and are only chosen where the processor runs it, maths/simd.h).
#pragma once

#include <cstdint>

#include "maths/simd.h"

#if defined(__clang__)
#define MPAENC_BEGIN_AVX2 \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
// (_Pragma takes one string literal, so the line is long.)
// clang-format off
#define MPAENC_BEGIN_AVX512 _Pragma("clang attribute push(__attribute__((target(\"avx512f,avx512dq,avx512bw,avx512vl\"))), apply_to = function)")
// clang-format on
#define MPAENC_END_TARGET _Pragma("clang attribute pop")
#else
#define MPAENC_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define MPAENC_BEGIN_AVX512 \
    _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512dq,avx512bw,avx512vl\")")
#define MPAENC_END_TARGET _Pragma("GCC pop_options")
#endif

#if defined(__GNUC__)
#define MPAENC_LANES_INLINE inline __attribute__((always_inline))
#else
#define MPAENC_LANES_INLINE inline
#endif

namespace mpaenc::lane_traits {

#if MPAENC_USE_SSE2
struct sse2 {
    using V = __m128d;
    using mask = __m128d;  // all ones in the lanes set
    using keep = int;      // every lane is stored
    static constexpr int32_t lanes = 2;
    static constexpr keep all = 0;
    static MPAENC_LANES_INLINE V splat(double x) { return _mm_set1_pd(x); }
    static MPAENC_LANES_INLINE V load(const double *p) { return _mm_loadu_pd(p); }
    // Lane l holds p[-l].
    static MPAENC_LANES_INLINE V load_reversed(const double *p) {
        const V v = _mm_loadu_pd(p - 1);
        return _mm_shuffle_pd(v, v, 1);
    }
    static MPAENC_LANES_INLINE void store(double *p, V v, keep) { _mm_storeu_pd(p, v); }
    static MPAENC_LANES_INLINE V add(V a, V b) { return _mm_add_pd(a, b); }
    static MPAENC_LANES_INLINE V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static MPAENC_LANES_INLINE V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static MPAENC_LANES_INLINE V div(V a, V b) { return _mm_div_pd(a, b); }
    static MPAENC_LANES_INLINE V sqrt(V a) { return _mm_sqrt_pd(a); }
    static MPAENC_LANES_INLINE V abs(V a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
    static MPAENC_LANES_INLINE mask nonzero(V a) { return _mm_cmpneq_pd(a, _mm_setzero_pd()); }
    static MPAENC_LANES_INLINE bool all_set(mask a, mask b) {
        return _mm_movemask_pd(_mm_and_pd(a, b)) == 3;
    }
    // if_set in the lanes of m, if_clear in the others.
    static MPAENC_LANES_INLINE V select(mask m, V if_set, V if_clear) {
        return _mm_or_pd(_mm_and_pd(m, if_set), _mm_andnot_pd(m, if_clear));
    }
    // v in the lanes of m, +0 in the others.
    static MPAENC_LANES_INLINE V keep_if(mask m, V v) { return _mm_and_pd(m, v); }
    // Pairs of lanes (a position of the Hartley pair transform's two
    // interleaved inputs): the pairs at p, p - 2, ... in that order, and
    // factors f[0], f[1], ... each taken into the two lanes of its pair.
    static MPAENC_LANES_INLINE V load_pairs_down(const double *p) { return _mm_loadu_pd(p); }
    static MPAENC_LANES_INLINE void store_pairs_down(double *p, V v) { _mm_storeu_pd(p, v); }
    static MPAENC_LANES_INLINE V pair_factors(const double *f) { return _mm_load1_pd(f); }
};
#endif

#if MPAENC_USE_AVX2
MPAENC_BEGIN_AVX2
struct avx2 {
    using V = __m256d;
    using mask = __m256d;
    using keep = int;
    static constexpr int32_t lanes = 4;
    static constexpr keep all = 0;
    static MPAENC_LANES_INLINE V splat(double x) { return _mm256_set1_pd(x); }
    static MPAENC_LANES_INLINE V load(const double *p) { return _mm256_loadu_pd(p); }
    static MPAENC_LANES_INLINE V load_reversed(const double *p) {
        return _mm256_permute4x64_pd(_mm256_loadu_pd(p - 3), 0x1B);
    }
    static MPAENC_LANES_INLINE void store(double *p, V v, keep) { _mm256_storeu_pd(p, v); }
    static MPAENC_LANES_INLINE V add(V a, V b) { return _mm256_add_pd(a, b); }
    static MPAENC_LANES_INLINE V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static MPAENC_LANES_INLINE V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static MPAENC_LANES_INLINE V div(V a, V b) { return _mm256_div_pd(a, b); }
    static MPAENC_LANES_INLINE V sqrt(V a) { return _mm256_sqrt_pd(a); }
    static MPAENC_LANES_INLINE V abs(V a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static MPAENC_LANES_INLINE mask nonzero(V a) {
        return _mm256_cmp_pd(a, _mm256_setzero_pd(), _CMP_NEQ_UQ);
    }
    static MPAENC_LANES_INLINE bool all_set(mask a, mask b) {
        return _mm256_movemask_pd(_mm256_and_pd(a, b)) == 15;
    }
    static MPAENC_LANES_INLINE V select(mask m, V if_set, V if_clear) {
        return _mm256_or_pd(_mm256_and_pd(m, if_set), _mm256_andnot_pd(m, if_clear));
    }
    static MPAENC_LANES_INLINE V keep_if(mask m, V v) { return _mm256_and_pd(m, v); }
    static MPAENC_LANES_INLINE V load_pairs_down(const double *p) {
        const V v = _mm256_loadu_pd(p - 2);
        return _mm256_permute2f128_pd(v, v, 1);
    }
    static MPAENC_LANES_INLINE void store_pairs_down(double *p, V v) {
        _mm256_storeu_pd(p - 2, _mm256_permute2f128_pd(v, v, 1));
    }
    static MPAENC_LANES_INLINE V pair_factors(const double *f) {
        return _mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(f)), 0x50);
    }
    static MPAENC_LANES_INLINE V max(V a, V b) { return _mm256_max_pd(a, b); }
    static MPAENC_LANES_INLINE V min(V a, V b) { return _mm256_min_pd(a, b); }
    // Samples p[0 .. 3] as doubles (exact).
    static MPAENC_LANES_INLINE V samples(const int16_t *p) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(v));
    }
    // a[0], b[0], a[1], b[1], ... to p[0 .. 7].
    static MPAENC_LANES_INLINE void store_interleaved(double *p, V a, V b) {
        const V lo = _mm256_unpacklo_pd(a, b), hi = _mm256_unpackhi_pd(a, b);
        _mm256_storeu_pd(p, _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_storeu_pd(p + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
    // Lane l: table[at[l] - first], from the four values at table + first
    // (at[l] - first in 0 .. 3), by a permutation of their halves.
    static MPAENC_LANES_INLINE V gather(const double *table, int32_t first, const int32_t *at) {
        const __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const __m256i i = _mm256_cvtepi32_epi64(_mm_sub_epi32(part, _mm_set1_epi32(first)));
        const __m256i low = _mm256_slli_epi64(i, 1);  // halves 2 i and 2 i + 1
        const __m256i high = _mm256_add_epi64(low, _mm256_set1_epi64x(1));
        const __m256i halves = _mm256_or_si256(low, _mm256_slli_epi64(high, 32));
        return _mm256_castps_pd(
            _mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_loadu_pd(table + first)), halves));
    }
};
MPAENC_END_TARGET
#endif

#if MPAENC_USE_AVX512
MPAENC_BEGIN_AVX512
// Square root and lane permutation in their zero-masking forms with every
// lane kept: the same instructions, without the undefined pass-through
// value that GCC 12's plain forms warn about.
struct avx512 {
    using V = __m512d;
    using mask = __mmask8;
    using keep = __mmask8;  // the lanes stored
    static constexpr int32_t lanes = 8;
    static constexpr keep all = 0xff;
    static MPAENC_LANES_INLINE V splat(double x) { return _mm512_set1_pd(x); }
    static MPAENC_LANES_INLINE V load(const double *p) { return _mm512_loadu_pd(p); }
    static MPAENC_LANES_INLINE V load_reversed(const double *p) {
        return _mm512_maskz_permutexvar_pd(0xff, _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7),
                                           _mm512_loadu_pd(p - 7));
    }
    static MPAENC_LANES_INLINE void store(double *p, V v, keep k) {
        _mm512_mask_storeu_pd(p, k, v);
    }
    static MPAENC_LANES_INLINE V add(V a, V b) { return _mm512_add_pd(a, b); }
    static MPAENC_LANES_INLINE V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static MPAENC_LANES_INLINE V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static MPAENC_LANES_INLINE V div(V a, V b) { return _mm512_div_pd(a, b); }
    static MPAENC_LANES_INLINE V sqrt(V a) { return _mm512_maskz_sqrt_pd(0xff, a); }
    static MPAENC_LANES_INLINE V abs(V a) { return _mm512_abs_pd(a); }
    static MPAENC_LANES_INLINE mask nonzero(V a) {
        return _mm512_cmp_pd_mask(a, _mm512_setzero_pd(), _CMP_NEQ_UQ);
    }
    static MPAENC_LANES_INLINE bool all_set(mask a, mask b) {
        return static_cast<mask>(a & b) == 0xff;
    }
    static MPAENC_LANES_INLINE V select(mask m, V if_set, V if_clear) {
        return _mm512_mask_blend_pd(m, if_clear, if_set);
    }
    static MPAENC_LANES_INLINE V keep_if(mask m, V v) { return _mm512_maskz_mov_pd(m, v); }
    static MPAENC_LANES_INLINE V load_pairs_down(const double *p) {
        const V v = _mm512_loadu_pd(p - 6);
        return _mm512_shuffle_f64x2(v, v, 0x1B);
    }
    static MPAENC_LANES_INLINE void store_pairs_down(double *p, V v) {
        _mm512_storeu_pd(p - 6, _mm512_shuffle_f64x2(v, v, 0x1B));
    }
    // The first `count` factors (3 or 4), the others 0.
    static MPAENC_LANES_INLINE V pair_factors(const double *f, int32_t count = 4) {
        const V four = _mm512_zextpd256_pd512(
            _mm256_maskz_loadu_pd(static_cast<__mmask8>((1 << count) - 1), f));
        return _mm512_maskz_permutexvar_pd(0xff, _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0), four);
    }
    // a with the last pair of lanes from b.
    static MPAENC_LANES_INLINE V last_pair(V a, V b) { return _mm512_mask_blend_pd(0xc0, a, b); }
    static MPAENC_LANES_INLINE V max(V a, V b) { return _mm512_maskz_max_pd(0xff, a, b); }
    static MPAENC_LANES_INLINE V min(V a, V b) { return _mm512_maskz_min_pd(0xff, a, b); }
    static MPAENC_LANES_INLINE V samples(const int16_t *p) {
        const __m256i v =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        return _mm512_maskz_cvtepi32_pd(0xff, v);
    }
    static MPAENC_LANES_INLINE void store_interleaved(double *p, V a, V b) {
        const __m512i first = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
        const __m512i second = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
        _mm512_storeu_pd(p, _mm512_permutex2var_pd(a, first, b));
        _mm512_storeu_pd(p + 8, _mm512_permutex2var_pd(a, second, b));
    }
    // Lane l: table[at[l] - first], from the eight values at table + first
    // (at[l] - first in 0 .. 7), by a lane permutation.
    static MPAENC_LANES_INLINE V gather(const double *table, int32_t first, const int32_t *at) {
        const __m256i part = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
        const __m512i i =
            _mm512_sub_epi64(_mm512_maskz_cvtepi32_epi64(0xff, part), _mm512_set1_epi64(first));
        return _mm512_maskz_permutexvar_pd(0xff, i, _mm512_loadu_pd(table + first));
    }
};
MPAENC_END_TARGET
#endif

}  // namespace mpaenc::lane_traits
