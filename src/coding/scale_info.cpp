// Stub: replaced by the scale factor formatting work.
#include "coding/scale_info.h"

#include "api/encoder.h"

namespace mpaenc {

void write_scale_factors_l1(mpeg_a_encoder *, const scale_block *, const int32_t (*)[32],
                            const frame_info *) {}
void write_scale_info_l2(mpeg_a_encoder *, const int32_t (*)[32], const int32_t (*)[32],
                         const scale_block *, const frame_info *) {}

}  // namespace mpaenc
