// SPDX-License-Identifier: BSD-2-Clause
// Quantization and sample packing.
#pragma once
#include <cstdint>

#include "bitstream/bit_writer.h"
#include "maths/simd.h"
#include "stream/stream_types.h"

namespace mpaenc {

// The per-stream tables Layer I's quantizer reads: A and B by allocation
// and 1 / scale factor by scale index. Layer II's reads the reciprocals
// only.
struct quantizer_tables {
    const double *quant_a;
    const double *quant_b;
    const double *scale_reciprocal;
};

void quantize_l1_core(const quantizer_tables *q, const scale_block *scale_index,
                      const subband_block *subband_samples, const int32_t (*joint_scale_index)[32],
                      const subband_block *joint_samples, const int32_t (*allocation)[32],
                      code_block *sample_code, const frame_info *info);
// Layer II's quantizer: the scalar kernel of the coding stages'
// quantize_l2 (coding/coding_kernels.h), and its AVX-512 form, the same
// codes (only where avx512_usable()).
void quantize_l2_scalar(const double *scale_reciprocal, const scale_block *scale_index,
                        const subband_block *subband_samples,
                        const int32_t (*joint_scale_index)[32], const subband_block *joint_samples,
                        const int32_t (*allocation)[32], code_block *sample_code,
                        const frame_info *info);
#if MPAENC_USE_AVX512
void quantize_l2_avx512(const double *scale_reciprocal, const scale_block *scale_index,
                        const subband_block *subband_samples,
                        const int32_t (*joint_scale_index)[32], const subband_block *joint_samples,
                        const int32_t (*allocation)[32], code_block *sample_code,
                        const frame_info *info);
#endif
// unspent_bits: the zero bits that follow the samples to the frame's end,
// reserved with them.
void write_samples_l1_core(bit_writer *w, int32_t unspent_bits, const code_block *sample_code,
                           const int32_t (*allocation)[32], const frame_info *info);
void write_samples_l2_core(bit_writer *w, int32_t unspent_bits, const code_block *sample_code,
                           const int32_t (*allocation)[32], const frame_info *info);

}  // namespace mpaenc
