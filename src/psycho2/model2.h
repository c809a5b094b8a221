// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 2 (ISO/IEC 11172-3 Annex D): threshold calculation
// partitions, spreading function, unpredictability measure and tonality on
// a 1024-point Hartley-transform spectrum.
#pragma once
#include <cstdint>

#include "maths/simd.h"
#include "psycho2/hartley_state.h"
#include "psycho2/model2_state.h"

struct mpeg_a_encoder;

namespace mpaenc {

// Builds the partitions, spreading matrix and window for the instance's
// sample rate and layer and clears the memory of past blocks:
// model2_setup_core on the instance's model 2 state and its share of the
// scratch.
void model2_setup(mpeg_a_encoder *enc);

// The set-up of one model 2 state for a sample rate (32000, 44100 or 48000)
// and layer (1 or 2); work is the scratch it computes in (the spreading
// matrix lives there until the first analysis). The kernels are those of
// simd_best_level().
void model2_setup_core(model2_state *m, model2_scratch *work, int32_t sample_rate, int32_t layer);

// The kernels of an instruction-set level that simd_level_usable() accepts
// (model2_state.h says what each does); a level without a form of its own
// for a kernel takes the next narrower one. They live in model2.cpp beside
// their scalar forms:
//   unpred_lines: scalar, SSE2 (two lines), AVX2 (four), AVX-512 (eight);
//   spread_sums: scalar, SSE2 (four rows in two registers), AVX2 (four
//     rows), AVX-512 (eight rows);
//   window_pair: scalar, AVX2 and AVX-512 (both blocks in one pass);
//   partition_thresholds: scalar, SSE2 (two partitions), AVX2 (four),
//     AVX-512 (eight), with the lane forms of log and exp (maths/);
//   line_thresholds: scalar, AVX2 (four lines), AVX-512 (eight);
//   subband_ratios: scalar, SSE2 (the logarithms two at a time), AVX2
//     (four), AVX-512 (eight subbands a register throughout).
model2_kernels model2_kernels_for(int32_t level);

// Analyses one channel's frame (Layer I: samples 0..447 of the row, Layer II:
// 0..1151) and writes the 32 subband signal-to-mask ratios in dB to out.
// history is the channel's row of pcm_history. Channel 0 must come first in
// each frame (Layer I flips the block slots on channel 0 only):
// model2_analyse_core on the instance's model 2 state and transform plan.
void model2_analyse(mpeg_a_encoder *enc, const int16_t *samples, int16_t *history, int32_t ch,
                    int32_t layer, double *out);
void model2_analyse_core(model2_state *m, const hartley_plan *plan, const int16_t *samples,
                         int16_t *history, int32_t ch, int32_t layer, double *out);

// Past blocks of one channel's lines, as the unpredictability reads and
// writes them (the new slot is the oldest one: read before written).
struct model2_line_memory {
    double *mag_new, *hk_new, *hm_new;
    const double *mag_old, *hk_old, *hm_old;
    const double *mag_oldest, *hk_oldest, *hm_oldest;
};

// A frame of one channel that model 2 does not analyse (model 3 leaves
// most frames to model 1): the history takes the frame's samples and the
// slots flip as model2_analyse would do it, and the channel's memory of past
// blocks is cleared as at set-up, so that the next analysed frame sees only
// the audio of the frame before it. model2_skip_core on the instance's
// model 2 state.
void model2_skip(mpeg_a_encoder *enc, const int16_t *samples, int16_t *history, int32_t ch,
                 int32_t layer);
void model2_skip_core(model2_state *m, const int16_t *samples, int16_t *history, int32_t ch,
                      int32_t layer);

}  // namespace mpaenc
