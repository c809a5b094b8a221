// Stub: replaced by the quantization work.
#include "coding/quantize.h"

#include "api/encoder.h"

namespace mpaenc {

void quantize_l1(mpeg_a_encoder *, const scale_block *, const subband_block *,
                 const int32_t (*)[32], const subband_block *, const int32_t (*)[32],
                 code_block *, const frame_info *) {}
void quantize_l2(mpeg_a_encoder *, const scale_block *, const subband_block *,
                 const int32_t (*)[32], const subband_block *, const int32_t (*)[32],
                 code_block *, const frame_info *) {}
void write_samples_l1(mpeg_a_encoder *, const code_block *, const int32_t (*)[32],
                      const frame_info *) {}
void write_samples_l2(mpeg_a_encoder *, const code_block *, const int32_t (*)[32],
                      const frame_info *) {}

}  // namespace mpaenc
