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

#define MODEL1_LANES_INLINE MPAENC_AVX2_INLINE
#include "psycho1/model1_lanes.h"

#define MODEL1_AVX2 __attribute__((target("avx2")))

namespace mpaenc {

namespace {

using V = maths::vec4;

MODEL1_AVX2 void fft_stages(model1_state *st, const model1_form &form) {
    lanes::fft_stages<V, lanes::complex_blocks<V>>(st, form);
}
MODEL1_AVX2 void line_levels(model1_state *st, int32_t lines) { lanes::line_levels<V>(st, lines); }
MODEL1_AVX2 void line_powers(model1_state *st, int32_t lines) { lanes::line_powers<V>(st, lines); }
MODEL1_AVX2 void noise_chains(model1_scratch *work, double absent_power, int32_t steps) {
    lanes::noise_chains<V>(work, absent_power, steps);
}
MODEL1_AVX2 void row_terms(const model1_masker &mk, const double *rate, double *power, int32_t count) {
    lanes::row_terms<V, 2>(mk, rate, power, count);
}
MODEL1_AVX2 void global_db(model1_state *st, const double *quiet_power, const double *power, int32_t n) {
    lanes::global_db<V>(st, quiet_power, power, n);
}

}  // namespace

void model1_add_avx2_kernels(model1_kernels *k) {
    k->fft_stages = fft_stages;
    k->line_levels = line_levels;
    k->line_powers = line_powers;
    k->noise_chains = noise_chains;
    k->row_terms = row_terms;
    k->global_db = global_db;
}

}  // namespace mpaenc

#else

namespace mpaenc {

void model1_add_avx2_kernels(model1_kernels *) {}

}  // namespace mpaenc

#endif
