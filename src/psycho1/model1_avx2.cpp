// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 1 in AVX2 lanes, four doubles per register, for
// processors that have AVX2 (the library is built for plain x86-64;
// model1_set_kernels picks these at run time): the kernels of
// model1_lanes.h at four lanes. The transform's last stages keep their
// SSE2 form.
//
// AVX2's double arithmetic is IEEE like SSE2's, and no fused multiply-add
// is formed (AVX2 alone does not include FMA, and the library builds with
// -ffp-contract=off), so each lane gives the scalar bits. Only the
// functions below carry the AVX2 target (the lane forms are always
// inlined into them), and only model 1's table holds them, where the
// processor has AVX2, so no AVX2 instruction reaches code that other
// processors run.
#include "maths/simd.h"

#include "psycho1/model1_kernels.h"

#if MPAENC_USE_AVX2

#include "maths/maths_avx2.h"

#define MODEL1_LANES_TARGET __attribute__((target("avx2")))
#define MODEL1_LANES_INLINE MPAENC_AVX2_INLINE
#include "psycho1/model1_lanes.h"

namespace mpaenc {

// A masker's terms two vectors at a time.
void model1_add_avx2_kernels(model1_kernels *k) { lanes::kernels<maths::vec4, 2>::fill(k); }

}  // namespace mpaenc

#else

namespace mpaenc {

void model1_add_avx2_kernels(model1_kernels *) {}

}  // namespace mpaenc

#endif
