// Scale factor fields (Layer I) and scfsi with scale factors (Layer II).
#pragma once
#include <cstdint>

#include "coding/types.h"
#include "driver/stream_params.h"

struct mpeg_a_encoder;

namespace mpaenc {

void write_scale_factors_l1(mpeg_a_encoder *enc, const scale_block *scale_index,
                            const int32_t (*allocation)[32], const frame_info *info);
void write_scale_info_l2(mpeg_a_encoder *enc, const int32_t (*allocation)[32],
                         const int32_t (*scfsi)[32], const scale_block *scale_index,
                         const frame_info *info);

}  // namespace mpaenc
