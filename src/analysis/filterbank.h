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

// The window's 64 partial sums of one channel's 512 samples (oldest
// first), and its AVX2 form (only where avx2_usable(), maths/simd.h); the
// filterbank state's window_sums is one of them, chosen at set-up.
void window_sums(const double *fifo, const double *window, double *p);
#if MPAENC_USE_AVX2
void window_sums_avx2(const double *fifo, const double *window, double *p);
#endif
// The sums of two channels at once, interleaved (pp[2 n + ch]), and its
// AVX2 form; the state's window_sums_pair is one of them.
void window_sums_pair(const double *fifo0, const double *fifo1, const double *window, double *pp);
#if MPAENC_USE_AVX2
void window_sums_pair_avx2(const double *fifo0, const double *fifo1, const double *window,
                           double *pp);
#endif

}  // namespace mpaenc
