// SPDX-License-Identifier: BSD-2-Clause
// The coding stages' kernels: the scale indices of a frame and Layer II's
// quantizer, for one instruction-set level (maths/simd.h), chosen once at
// set-up. Every level gives the scalar kernels' results.
#pragma once
#include <cstdint>

#include "stream/stream_types.h"

namespace mpaenc {

struct coding_kernels {
    // Scale index of every part and subband below sblimit of `channels`
    // channels (scale_index_scalar, coding/scale_factors.h).
    void (*scale_index)(const layer_form &form, const subband_block *samples, scale_block *indices,
                        int32_t channels, int32_t sblimit);
    // Layer II's codes by the reciprocal scale factors (quantize_l2_scalar,
    // coding/quantize.h).
    void (*quantize_l2)(const double *scale_reciprocal, const scale_block *scale_index,
                        const subband_block *subband_samples,
                        const int32_t (*joint_scale_index)[32], const subband_block *joint_samples,
                        const int32_t (*allocation)[32], code_block *sample_code,
                        const frame_info *info);
};

// The kernels of `level` (the widest this build and processor run at or
// below it).
coding_kernels coding_kernels_for(int32_t level);

}  // namespace mpaenc
