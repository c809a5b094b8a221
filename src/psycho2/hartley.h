// SPDX-License-Identifier: BSD-2-Clause
// Fast discrete Hartley transform (real input, in place, unscaled), used by
// psychoacoustic model 2 for its 1024-point spectra.
#pragma once
#include <cstdint>

#include "maths/simd.h"
#include "psycho2/hartley_state.h"

namespace mpaenc {

// Fills the plan for size n (a power of two, at most 1024).
void hartley_setup(hartley_plan *plan, int32_t n);

// Puts the pair transform's form of a lane level (model2_state.h; one the
// processor runs) in the plan; hartley_setup puts the widest.
void hartley_use_lanes(hartley_plan *plan, int32_t level);

// Replaces x[0..n-1] by H[k] = sum_m x[m] * (cos(2*pi*m*k/n) + sin(2*pi*m*k/n)).
// n must be the size given to hartley_setup.
void hartley_transform(const hartley_plan *plan, double *x, int32_t n);

// Two 1024-point transforms at once (plan set up for n = 1024): x holds the
// inputs interleaved, x[2m] of the first and x[2m + 1] of the second, and is
// used as work space; out0 and out1 receive the two results, each with
// exactly the values hartley_transform gives for that input.
void hartley_transform_pair(const hartley_plan *plan, double *x, double *out0, double *out1);

// The forms of hartley_transform_pair, which give the same bits: the
// scalar one (two transforms in turn), two lanes in SSE2, four lanes in
// AVX2 (only where avx2_usable(), maths/simd.h) and eight lanes in AVX-512
// (only where avx512_usable()). hartley_setup puts the widest the processor
// runs in the plan's transform_pair.
void hartley_transform_pair_scalar(const hartley_plan *plan, double *x, double *out0,
                                   double *out1);
#if MPAENC_USE_SSE2
void hartley_transform_pair_sse2(const hartley_plan *plan, double *x, double *out0,
                                 double *out1);
#endif
#if MPAENC_USE_AVX2
void hartley_transform_pair_avx2(const hartley_plan *plan, double *x, double *out0,
                                 double *out1);
#endif
#if MPAENC_USE_AVX512
void hartley_transform_pair_avx512(const hartley_plan *plan, double *x, double *out0,
                                   double *out1);
#endif

}  // namespace mpaenc
