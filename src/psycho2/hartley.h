// SPDX-License-Identifier: BSD-2-Clause
// Fast discrete Hartley transform (real input, in place, unscaled), used by
// psychoacoustic model 2 for its 1024-point spectra.
#pragma once
#include <cstdint>

#include "maths/simd.h"
#include "psycho2/hartley_state.h"

namespace mpaenc {

// Fills the plan for size n (a power of two, at most 1024), with the
// kernels of simd_best_level().
void hartley_setup(hartley_plan *plan, int32_t n);

// The kernels of an instruction-set level that simd_level_usable() accepts;
// a level without a form of its own for a kernel takes the next narrower
// one. The kernels live in hartley.cpp beside their scalar forms:
//   transform_1024: scalar; SSE2 (two neighbouring butterflies a register,
//     the leaves of length 4 and 2 in registers);
//   transform_pair: scalar (two single transforms in turn); SSE2 (both
//     transforms' position in one register); AVX2 (two positions of both);
//     AVX-512 (four positions of both, the stage of length 16 in registers,
//     the last stages and the reordering by 8x8 transposes).
hartley_kernels hartley_kernels_for(int32_t level);

// Replaces x[0..n-1] by H[k] = sum_m x[m] * (cos(2*pi*m*k/n) + sin(2*pi*m*k/n)).
// n must be the size given to hartley_setup; n = 1024 runs the plan's
// transform_1024 kernel, smaller sizes (the tests') a scalar form.
void hartley_transform(const hartley_plan *plan, double *x, int32_t n);

// Two 1024-point transforms at once (plan set up for n = 1024): x holds the
// inputs interleaved, x[2m] of the first and x[2m + 1] of the second, and is
// used as work space; out0 and out1 receive the two results, each with
// exactly the values hartley_transform gives for that input.
void hartley_transform_pair(const hartley_plan *plan, double *x, double *out0, double *out1);

}  // namespace mpaenc
