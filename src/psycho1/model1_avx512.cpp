// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 1 in AVX-512 lanes, eight doubles per register, for
// processors that have AVX-512F/DQ/BW/VL (model1_set_kernels picks these
// at run time): the kernels of model1_lanes.h at eight lanes, with the
// transform's stage of half-span 4 putting two blocks in each register.
// The noise components' four chains keep their AVX2 form, the
// transform's last stages their SSE2 form.
//
// Every lane does exactly the scalar operations, each rounded to double:
// no fused multiply-add (plain multiplication and addition intrinsics,
// -ffp-contract=off), so each lane gives the scalar bits. Only the
// functions below carry the AVX-512 target, and only model 1's table holds
// them, where the processor has AVX-512.
#include "maths/simd.h"

#include "psycho1/model1_kernels.h"

#if MPAENC_USE_AVX512

#include "maths/maths_avx2.h"
#include "maths/maths_avx512.h"

#define MODEL1_LANES_TARGET MPAENC_AVX512_TARGET
#define MODEL1_LANES_INLINE MPAENC_AVX512_INLINE
#include "psycho1/model1_lanes.h"

namespace mpaenc {

namespace {

using V = maths::vec8;

// The complex blocks of half-span h (lanes::complex_blocks). For h = 4 two
// blocks go through one register: lanes 0 .. 3 the first block's pairs
// (j, j + 4), lanes 4 .. 7 the second's.
MPAENC_AVX512_INLINE void complex_blocks8(double *re, double *im, int32_t n, int32_t h,
                                          const double *wr, const double *wi) {
    if (h != 4) {
        lanes::complex_blocks<V>(re, im, n, h, wr, wi);
        return;
    }
    const __m512d ur = _mm512_maskz_broadcast_f64x4(0xff, _mm256_loadu_pd(wr));
    const __m512d ui = _mm512_maskz_broadcast_f64x4(0xff, _mm256_loadu_pd(wi));
    const __m512i lo = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0);
    const __m512i hi = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
    int32_t b = 8;
    for (; b + 16 <= n; b += 16) {
        const __m512d r0 = _mm512_loadu_pd(re + b), r1 = _mm512_loadu_pd(re + b + 8);
        const __m512d i0 = _mm512_loadu_pd(im + b), i1 = _mm512_loadu_pd(im + b + 8);
        const __m512d ar = _mm512_permutex2var_pd(r0, lo, r1),
                      br = _mm512_permutex2var_pd(r0, hi, r1);
        const __m512d ai = _mm512_permutex2var_pd(i0, lo, i1),
                      bi = _mm512_permutex2var_pd(i0, hi, i1);
        const __m512d dr = _mm512_sub_pd(ar, br), di = _mm512_sub_pd(ai, bi);
        const __m512d sr = _mm512_add_pd(ar, br), si = _mm512_add_pd(ai, bi);
        const __m512d qr = _mm512_sub_pd(_mm512_mul_pd(dr, ur), _mm512_mul_pd(di, ui));
        const __m512d qi = _mm512_add_pd(_mm512_mul_pd(dr, ui), _mm512_mul_pd(di, ur));
        _mm512_storeu_pd(re + b, _mm512_permutex2var_pd(sr, lo, qr));
        _mm512_storeu_pd(re + b + 8, _mm512_permutex2var_pd(sr, hi, qr));
        _mm512_storeu_pd(im + b, _mm512_permutex2var_pd(si, lo, qi));
        _mm512_storeu_pd(im + b + 8, _mm512_permutex2var_pd(si, hi, qi));
    }
    for (; b < n; b += 8) lanes::complex_butterflies<maths::vec4>(re + b, im + b, 4, wr, wi);
}

}  // namespace

// A masker's terms three vectors at a time (two were measurably slower,
// four no faster).
void model1_add_avx512_kernels(model1_kernels *k) {
    lanes::kernels<V, 3, complex_blocks8>::fill(k);
}

}  // namespace mpaenc

#else

namespace mpaenc {

void model1_add_avx512_kernels(model1_kernels *) {}

}  // namespace mpaenc

#endif
