// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 2 (ISO/IEC 11172-3 Annex D): threshold calculation
// partitions, spreading function, unpredictability measure and tonality on
// a 1024-point Hartley-transform spectrum.
#pragma once
#include <cstdint>

#include "maths/simd.h"
#include "psycho2/model2_state.h"

struct mpeg_a_encoder;

namespace mpaenc {

// Builds the partitions, spreading matrix and window for the instance's
// sample rate and layer and clears the memory of past blocks.
void model2_setup(mpeg_a_encoder *enc);

// Whether the processor and the build run the forms of a lane level
// (model2_lanes_plain, _avx2, _avx512: model2_state.h), the widest such
// level, and the forms of a usable level put in the state (model2_setup
// puts the widest; tests force the others).
bool model2_lanes_usable(int32_t level);
int32_t model2_widest_lanes();
void model2_use_lanes(model2_state *m, int32_t level);

// Analyses one channel's frame (Layer I: samples 0..447 of the row, Layer II:
// 0..1151) and writes the 32 subband signal-to-mask ratios in dB to out.
// history is the channel's row of pcm_history. Channel 0 must come first in
// each frame (Layer I flips the block slots on channel 0 only).
void model2_analyse(mpeg_a_encoder *enc, const int16_t *samples, int16_t *history, int32_t ch,
                    int32_t layer, double *out);

// Past blocks of one channel's lines, as the unpredictability reads and
// writes them (the new slot is the oldest one: read before written).
struct model2_line_memory {
    double *mag_new, *hk_new, *hm_new;
    const double *mag_old, *hk_old, *hm_old;
    const double *mag_oldest, *hk_oldest, *hm_oldest;
};

// The spread sums ecb and ct of every partition (spread_sum[b][0] and
// [1]) from the partitions' energies and weighted unpredictabilities
// (sums[j][0] and [1]), each row's terms in column order over its non-zero
// run: the scalar form, four rows at a time in SSE2 and in AVX2 lanes (only
// where avx2_usable()), eight rows at a time in AVX-512 lanes (only where
// avx512_usable()), with the same bits; model2_setup puts the widest the
// processor runs in the state's spread_sums.
void spread_sums_scalar(const model2_state *m, const double (*sums)[2], double (*spread_sum)[2]);
#if MPAENC_USE_SSE2
void spread_sums_sse2(const model2_state *m, const double (*sums)[2], double (*spread_sum)[2]);
#endif
#if MPAENC_USE_AVX2
void spread_sums_avx2(const model2_state *m, const double (*sums)[2], double (*spread_sum)[2]);
#endif
#if MPAENC_USE_AVX512
void spread_sums_avx512(const model2_state *m, const double (*sums)[2], double (*spread_sum)[2]);
#endif

// Energy e[k] and unpredictability c[k] of lines 1..511 of a transformed
// block, storing the block's lines in the new slot: the scalar form, its
// two-lane SSE2 form, its four-lane AVX2 form (only where avx2_usable(),
// maths/simd.h) and its eight-lane AVX-512 form (only where
// avx512_usable()), which give the same bits. model2_setup puts the widest
// the processor runs in the state's unpred_lines.
void unpred_lines_scalar(const double *block, const model2_line_memory &lm, double *e, double *c);
#if MPAENC_USE_SSE2
void unpred_lines_sse2(const double *block, const model2_line_memory &lm, double *e, double *c);
#endif
#if MPAENC_USE_AVX2
void unpred_lines_avx2(const double *block, const model2_line_memory &lm, double *e, double *c);
#endif
#if MPAENC_USE_AVX512
void unpred_lines_avx512(const double *block, const model2_line_memory &lm, double *e, double *c);
#endif

// Step 2 of both blocks of a Layer II frame: shifts the history twice as
// the blocks' windows take it (block 1 after block 0's shift) and writes the
// two windowed blocks interleaved, block 0 at pair[2j] and block 1 at
// pair[2j + 1], as the pair transform takes them: the plain form and one
// pass in four lanes (only where avx2_usable()) or eight (only where
// avx512_usable()), with the same bits and the same history; model2_setup
// puts the widest the processor runs in the state.
void window_pair_scalar(const model2_state *m, const int16_t *samples, int16_t *history,
                        double *pair);
#if MPAENC_USE_AVX2
void window_pair_avx2(const model2_state *m, const int16_t *samples, int16_t *history,
                      double *pair);
#endif
#if MPAENC_USE_AVX512
void window_pair_avx512(const model2_state *m, const int16_t *samples, int16_t *history,
                        double *pair);
#endif

// Step 7's partition thresholds (the scratch's part_spread, part_unpred,
// part_ratio and part_threshold) from the spread sums, and step 9's
// subband ratios in dB from the line energies and thresholds: their
// logarithms and exponentials two lanes at a time (x2: SSE2, or the scalar
// functions lane by lane without it), four in AVX2 (only where
// avx2_usable()) and eight in AVX-512 (only where avx512_usable()), with the
// same bits; model2_setup puts the widest the processor runs in the state.
void partition_thresholds_x2(model2_state *m, const double (*spread_sum)[2]);
void subband_ratios_x2(const model2_state *m, double *smr);
#if MPAENC_USE_AVX2
void partition_thresholds_avx2(model2_state *m, const double (*spread_sum)[2]);
void subband_ratios_avx2(const model2_state *m, double *smr);
#endif
#if MPAENC_USE_AVX512
void partition_thresholds_avx512(model2_state *m, const double (*spread_sum)[2]);
void subband_ratios_avx512(const model2_state *m, double *smr);
#endif

// Step 8's line thresholds of channel ch (the scratch's line_threshold and
// the channel's last_threshold) from the partition thresholds: the scalar
// form, four lines at a time (only where avx2_usable()) and eight (only
// where avx512_usable()), with the same bits; model2_setup puts the widest
// the processor runs in the state.
void line_thresholds_scalar(model2_state *m, int32_t ch, int32_t layer);
#if MPAENC_USE_AVX2
void line_thresholds_avx2(model2_state *m, int32_t ch, int32_t layer);
#endif
#if MPAENC_USE_AVX512
void line_thresholds_avx512(model2_state *m, int32_t ch, int32_t layer);
#endif

// A frame of one channel that model 2 does not analyse (model 3 leaves
// most frames to model 1): the history takes the frame's samples and the
// slots flip as model2_analyse would do it, and the channel's memory of past
// blocks is cleared as at set-up, so that the next analysed frame sees only
// the audio of the frame before it.
void model2_skip(mpeg_a_encoder *enc, const int16_t *samples, int16_t *history, int32_t ch,
                 int32_t layer);

}  // namespace mpaenc
