// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 1 in SSE2 lanes, two doubles per register (every
// x86-64 processor has them): the kernels of model1_lanes.h at two lanes,
// and the last two stages of the transform fused with the energies, whose
// two lanes hold the two pairs of a block of four.
#include "maths/simd.h"

#include "psycho1/model1_kernels.h"

#if MPAENC_USE_SSE2

#include "maths/maths_x2.h"

#define MODEL1_LANES_TARGET
#define MODEL1_LANES_INLINE [[gnu::always_inline]] inline
#include "psycho1/model1_lanes.h"

namespace mpaenc {

namespace {

using V = maths::vec2;

// model1_fft_energies_scalar with the pairs (b, b + 1) and (b + 2, b + 3)
// of each block in the two lanes.
void fft_energies(model1_state *st, const model1_form &form) {
    const int32_t n = form.points;
    const double *re = st->work->fft_re;
    const double *im = st->work->fft_im;
    double *energy = st->work->fft_energy;
    const int32_t *rev = st->bit_reverse;
    const __m128d ur = _mm_set_pd(st->twiddle_re[3], st->twiddle_re[2]);
    const __m128d ui = _mm_set_pd(st->twiddle_im[3], st->twiddle_im[2]);
    for (int32_t b = 4; b < n; b += 4) {
        const __m128d ar = _mm_loadu_pd(re + b), br = _mm_loadu_pd(re + b + 2);
        const __m128d ai = _mm_loadu_pd(im + b), bi = _mm_loadu_pd(im + b + 2);
        const __m128d tr = _mm_add_pd(ar, br), ti = _mm_add_pd(ai, bi);
        const __m128d dr = _mm_sub_pd(ar, br), di = _mm_sub_pd(ai, bi);
        const __m128d qr = _mm_sub_pd(_mm_mul_pd(dr, ur), _mm_mul_pd(di, ui));
        const __m128d qi = _mm_add_pd(_mm_mul_pd(dr, ui), _mm_mul_pd(di, ur));
        // Lane 0: pair (b, b + 1); lane 1: pair (b + 2, b + 3).
        const __m128d sr = _mm_add_pd(_mm_unpacklo_pd(tr, qr), _mm_unpackhi_pd(tr, qr));
        const __m128d si = _mm_add_pd(_mm_unpacklo_pd(ti, qi), _mm_unpackhi_pd(ti, qi));
        const __m128d e = _mm_add_pd(_mm_mul_pd(sr, sr), _mm_mul_pd(si, si));
        _mm_storel_pd(energy + rev[b], e);
        _mm_storeh_pd(energy + rev[b + 2], e);
    }
}

}  // namespace

void model1_add_sse2_kernels(model1_kernels *k) {
    lanes::kernels<V, 4>::fill(k);
    k->fft_energies = fft_energies;
}

}  // namespace mpaenc

#else

namespace mpaenc {

void model1_add_sse2_kernels(model1_kernels *) {}

}  // namespace mpaenc

#endif
