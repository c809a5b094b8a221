// Quantization and sample packing.
#pragma once
#include <cstdint>

#include "coding/types.h"
#include "driver/stream_params.h"

struct mpeg_a_encoder;

namespace mpaenc {

void quantize_l1(mpeg_a_encoder *enc, const scale_block *scale_index,
                 const subband_block *subband_samples, const int32_t (*joint_scale_index)[32],
                 const subband_block *joint_samples, const int32_t (*allocation)[32],
                 code_block *sample_code, const frame_info *info);
void quantize_l2(mpeg_a_encoder *enc, const scale_block *scale_index,
                 const subband_block *subband_samples, const int32_t (*joint_scale_index)[32],
                 const subband_block *joint_samples, const int32_t (*allocation)[32],
                 code_block *sample_code, const frame_info *info);
void write_samples_l1(mpeg_a_encoder *enc, const code_block *sample_code,
                      const int32_t (*allocation)[32], const frame_info *info);
void write_samples_l2(mpeg_a_encoder *enc, const code_block *sample_code,
                      const int32_t (*allocation)[32], const frame_info *info);

}  // namespace mpaenc
