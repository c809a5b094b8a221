// Psychoacoustic model 1 (ISO/IEC 11172-3 Annex D).
#pragma once
#include <cstdint>

#include "driver/stream_params.h"

struct mpeg_a_encoder;

namespace mpaenc {

// Filled in by the model 1 work.
struct model1_state {
    int32_t placeholder;
};

void model1_setup(mpeg_a_encoder *enc);
void model1_analyse_layer1(mpeg_a_encoder *enc, const int16_t (*pcm_frame)[1152],
                           const double (*max_sf)[32], double (*smr)[32], const frame_info *info);
void model1_analyse_layer2(mpeg_a_encoder *enc, const int16_t (*pcm_frame)[1152],
                           const double (*max_sf)[32], double (*smr)[32], const frame_info *info);

}  // namespace mpaenc
