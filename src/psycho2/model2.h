// Psychoacoustic model 2 (ISO/IEC 11172-3 Annex D): threshold calculation
// partitions, spreading function, unpredictability measure and tonality on
// a 1024-point Hartley-transform spectrum.
#pragma once
#include <cstdint>

#include "psycho2/model2_state.h"

struct mpeg_a_encoder;

namespace mpaenc {

// Builds the partitions, spreading matrix and window for the instance's
// sample rate and layer and clears the memory of past blocks.
void model2_setup(mpeg_a_encoder *enc);

// Analyses one channel's frame (Layer I: samples 0..447 of the row, Layer II:
// 0..1151) and writes the 32 subband signal-to-mask ratios in dB to out.
// history is the channel's row of pcm_history. Channel 0 must come first in
// each frame (Layer I flips the block slots on channel 0 only).
void model2_analyse(mpeg_a_encoder *enc, const int16_t *samples, int16_t *history, int32_t ch,
                    int32_t layer, double *out);

// A frame of one channel that model 2 does not analyse (model 3 leaves
// most frames to model 1): the history takes the frame's samples and the
// slots flip as model2_analyse would do it, and the channel's memory of past
// blocks is cleared as at set-up, so that the next analysed frame sees only
// the audio of the frame before it.
void model2_skip(mpeg_a_encoder *enc, const int16_t *samples, int16_t *history, int32_t ch,
                 int32_t layer);

}  // namespace mpaenc
