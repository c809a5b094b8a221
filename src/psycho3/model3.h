// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 3, this encoder's own (beyond the informative
// models of ISO/IEC 11172-3): the standard models' stages combined by bit
// rate (model 1's analysis at high Layer II rates, model 2's in frames with
// an attack, the smaller of both models' ratios at low rates, model 2's at
// high Layer I rates) with a
// threshold in quiet lowered by rate, and an allocation rule of its own (a
// bandwidth at starved rates, large Layer II quantizer steps only while the
// noise is above the mask). See model3.cpp.
#pragma once
#include <cstdint>

#include "psycho3/model3_state.h"
#include "stream/stream_types.h"

struct mpeg_a_encoder;

namespace mpaenc {

// Set-up for the stream's layer, rate and bit rate; after model1_setup,
// whose rows it takes.
void model3_setup(mpeg_a_encoder *enc);

// For a layer and a bit rate per channel in kbit/s: the threshold-in-quiet
// offset (dB, zero or negative), the number of subbands that may be coded
// (32: no limit) at a sampling frequency in Hz, and the analysis
// (model3_model1, model3_model2 or model3_lower).
double model3_quiet_offset(int32_t kbps_per_channel);
int32_t model3_band_limit(int32_t layer, int32_t kbps_per_channel, int32_t sample_rate);
int32_t model3_analysis_of(int32_t layer, int32_t kbps_per_channel);

// The whole model for every channel of one frame, from its PCM and scale
// factors: smr rows 0..channels-1, entries 0..31 (Layer I) or
// 0..sblimit-1 (Layer II).
void model3_analyse(mpeg_a_encoder *enc, const int16_t (*pcm_frame)[1152],
                    const scale_block *scale_index, const double (*max_sf)[32], double (*smr)[32],
                    const frame_info *info);

}  // namespace mpaenc
