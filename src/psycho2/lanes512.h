// SPDX-License-Identifier: BSD-2-Clause
// Register helpers of model 2's AVX-512 forms (hartley.cpp, model2.cpp).
// They carry the AVX-512 target and are always inlined: only functions that
// carry the target themselves (and are only called where avx512_usable())
// may call them.
#pragma once

#include "maths/simd.h"

#if MPAENC_USE_AVX512

namespace mpaenc::lanes512 {

// GCC 12's AVX-512 intrinsics fill the lanes that a plain form leaves to
// the hardware with an undefined value, which -Wuninitialized reports where
// they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Rows r[0 .. 7] of eight doubles as columns: lane t of r[s] becomes lane s
// of row t.
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"), always_inline)) inline void transpose8(
    __m512d *r) {
    const __m512d a0 = _mm512_unpacklo_pd(r[0], r[1]), a1 = _mm512_unpackhi_pd(r[0], r[1]);
    const __m512d a2 = _mm512_unpacklo_pd(r[2], r[3]), a3 = _mm512_unpackhi_pd(r[2], r[3]);
    const __m512d a4 = _mm512_unpacklo_pd(r[4], r[5]), a5 = _mm512_unpackhi_pd(r[4], r[5]);
    const __m512d a6 = _mm512_unpacklo_pd(r[6], r[7]), a7 = _mm512_unpackhi_pd(r[6], r[7]);
    const __m512d b0 = _mm512_shuffle_f64x2(a0, a2, 0x88), b1 = _mm512_shuffle_f64x2(a0, a2, 0xdd);
    const __m512d b2 = _mm512_shuffle_f64x2(a1, a3, 0x88), b3 = _mm512_shuffle_f64x2(a1, a3, 0xdd);
    const __m512d b4 = _mm512_shuffle_f64x2(a4, a6, 0x88), b5 = _mm512_shuffle_f64x2(a4, a6, 0xdd);
    const __m512d b6 = _mm512_shuffle_f64x2(a5, a7, 0x88), b7 = _mm512_shuffle_f64x2(a5, a7, 0xdd);
    r[0] = _mm512_shuffle_f64x2(b0, b4, 0x88);
    r[4] = _mm512_shuffle_f64x2(b0, b4, 0xdd);
    r[2] = _mm512_shuffle_f64x2(b1, b5, 0x88);
    r[6] = _mm512_shuffle_f64x2(b1, b5, 0xdd);
    r[1] = _mm512_shuffle_f64x2(b2, b6, 0x88);
    r[5] = _mm512_shuffle_f64x2(b2, b6, 0xdd);
    r[3] = _mm512_shuffle_f64x2(b3, b7, 0x88);
    r[7] = _mm512_shuffle_f64x2(b3, b7, 0xdd);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace mpaenc::lanes512

#endif
