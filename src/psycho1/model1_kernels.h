// SPDX-License-Identifier: BSD-2-Clause
// Model 1's kernel table (model1_kernels, model1_state.h): the scalar forms
// (model1_spectrum.cpp, model1_threshold.cpp), and the lane forms of each
// instruction-set level (maths/simd.h): SSE2 (model1_sse2.cpp), AVX2
// (model1_avx2.cpp) and AVX-512 (model1_avx512.cpp), the kernels that
// differ only in vector width written once over the vector type
// (model1_lanes.h).
#pragma once

#include <cstdint>

#include "maths/simd.h"
#include "psycho1/model1_state.h"

namespace mpaenc {

// The table for `level`: each entry the form of the widest level up to
// `level` that has one and that this build and processor run (an unusable
// level gives the table of the widest usable one below it).
model1_kernels model1_kernels_for(int32_t level);
// Sets st->kernels to model1_kernels_for(level).
void model1_set_kernels(model1_state *st, int32_t level);

// The transform's butterflies j0 .. h - 1 of a real block at x (real parts
// only; src the stage's input) of half-span h, writing the differences'
// imaginary parts to xi; and those of a complex block at (re, im). The
// scalar stages run them from 0, the lane kernels on what their lanes
// leave.
inline void model1_real_butterflies(double *x, double *xi, const double *src, int32_t h,
                                    const double *wr, const double *wi, int32_t j0) {
    for (int32_t j = j0; j < h; ++j) {
        const double a = src[j];
        const double b = src[h + j];
        const double d = a - b;
        x[j] = a + b;
        x[h + j] = d * wr[j];
        xi[h + j] = d * wi[j];
    }
}
inline void model1_complex_butterflies(double *re, double *im, int32_t h, const double *wr,
                                       const double *wi, int32_t j0) {
    for (int32_t j = j0; j < h; ++j) {
        const double dr = re[j] - re[h + j];
        const double di = im[j] - im[h + j];
        re[j] = re[j] + re[h + j];
        im[j] = im[j] + im[h + j];
        re[h + j] = dr * wr[j] - di * wi[j];
        im[h + j] = dr * wi[j] + di * wr[j];
    }
}

// The scalar forms.
void model1_fft_stages_scalar(model1_state *st, const model1_form &form);
void model1_fft_energies_scalar(model1_state *st, const model1_form &form);
void model1_line_levels_scalar(model1_state *st, int32_t lines);
void model1_line_powers_scalar(model1_state *st, int32_t lines);
void model1_noise_chains_scalar(model1_scratch *work, double absent_power, int32_t steps);
void model1_row_terms_scalar(const model1_masker &mk, const double *rate, double *power,
                             int32_t count);
void model1_global_db_scalar(model1_state *st, const double *quiet_power, const double *power,
                             int32_t n);

// Each level's lane forms into a table that holds the next narrower
// level's (the entries a level has no form of stay). Only where the level
// is built (MPAENC_USE_SSE2, _AVX2, _AVX512) and, for AVX2 and AVX-512,
// only where the processor runs it.
void model1_add_sse2_kernels(model1_kernels *k);
void model1_add_avx2_kernels(model1_kernels *k);
void model1_add_avx512_kernels(model1_kernels *k);

}  // namespace mpaenc
