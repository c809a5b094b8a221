// Greedy bit allocation with the per-frame joint stereo decision.
#pragma once
#include <cstdint>

#include "driver/stream_params.h"

struct mpeg_a_encoder;

namespace mpaenc {

void allocate_frame_l1(mpeg_a_encoder *enc, const double (*smr)[32], int32_t (*allocation)[32],
                       int32_t *frame_bits, frame_info *info);
void allocate_frame_l2(mpeg_a_encoder *enc, const double (*smr)[32], const int32_t (*scfsi)[32],
                       int32_t (*allocation)[32], int32_t *frame_bits, frame_info *info);

}  // namespace mpaenc
