// SPDX-License-Identifier: BSD-2-Clause
// Polyphase analysis filterbank (ISO/IEC 11172-3, 2.4.3.2 and Table C.1).
#pragma once
#include <cstdint>

#include "analysis/filterbank_state.h"
#include "maths/simd.h"

struct mpeg_a_encoder;

namespace mpaenc {

// Builds the tables once per instance; resets the per-stream fields
// (filter FIFO, PCM input, header_bits/crc_bits, layer tables) every time.
void analysis_setup(mpeg_a_encoder *enc);
// Consumes 32 samples at *read_pos (advancing it) for channel ch and writes
// 32 subband samples to out.
void analysis_step(mpeg_a_encoder *enc, const int16_t **read_pos, int32_t ch, double *out);
void fast_matrix(double *p, const mpeg_a_encoder *enc);

// analysis_step for channels 0 and 1 at once (read_pos[0] and read_pos[1]),
// with the same results; the two channels' windows, folds and transforms
// run side by side.
void analysis_step_pair(mpeg_a_encoder *enc, const int16_t **read_pos, double *out0,
                        double *out1);

// `count` steps of channels 0 and 1 (count a multiple of 4): out0[t] and
// out1[t] are step t's subband samples, the same as from count calls of
// analysis_step_pair. Runs the state's steps_pair, chosen at set-up: the
// forms below, the widest the processor has.
void analysis_steps_pair(mpeg_a_encoder *enc, const int16_t **read_pos, double (*out0)[32],
                         double (*out1)[32], int32_t count);
void analysis_steps_pair_each(mpeg_a_encoder *enc, const int16_t **read_pos, double (*out0)[32],
                              double (*out1)[32], int32_t count);
#if MPAENC_USE_AVX512
// Four steps of both channels at a time in eight AVX-512 lanes (only where
// avx512_usable()).
void analysis_steps_pair_avx512(mpeg_a_encoder *enc, const int16_t **read_pos,
                                double (*out0)[32], double (*out1)[32], int32_t count);
#endif

// The window's 64 partial sums of one channel's 512 samples (oldest
// first), and its AVX2 and AVX-512 forms (only where avx2_usable() or
// avx512_usable(), maths/simd.h); the filterbank state's window_sums is one
// of them, chosen at set-up.
void window_sums(const double *fifo, const double *window, double *p);
#if MPAENC_USE_AVX2
void window_sums_avx2(const double *fifo, const double *window, double *p);
#endif
#if MPAENC_USE_AVX512
void window_sums_avx512(const double *fifo, const double *window, double *p);
#endif
// The sums of two channels at once, interleaved (pp[2 n + ch]), and its
// AVX2 form; the state's window_sums_pair is one of them.
void window_sums_pair(const double *fifo0, const double *fifo1, const double *window, double *pp);
#if MPAENC_USE_AVX2
void window_sums_pair_avx2(const double *fifo0, const double *fifo1, const double *window,
                           double *pp);
#endif

}  // namespace mpaenc
