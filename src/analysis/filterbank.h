// SPDX-License-Identifier: BSD-2-Clause
// Polyphase analysis filterbank (ISO/IEC 11172-3, 2.4.3.2 and Table C.1).
//
// The instance forms (analysis_setup, analysis_step, fast_matrix) hand the
// cores (the _core functions) the parts of the instance they work on.
#pragma once
#include <cstdint>

#include "analysis/filterbank_state.h"
#include "maths/simd.h"

struct mpeg_a_encoder;

namespace mpaenc {

// Builds the tables once per instance; resets the per-stream fields
// (filter FIFO, PCM input, header_bits/crc_bits, layer tables) every time
// and sets the filterbank's and the coding stages' kernels.
void analysis_setup(mpeg_a_encoder *enc);
// Consumes 32 samples at *read_pos (advancing it) for channel ch and writes
// 32 subband samples to out.
void analysis_step(mpeg_a_encoder *enc, const int16_t **read_pos, int32_t ch, double *out);
void fast_matrix(double *p, const mpeg_a_encoder *enc);

// The cores: the filterbank's set-up (tables once, FIFOs emptied, the
// kernels of `level`), one step of one channel, and the in-place transform
// p[k] = sum over n of p[n] cos((2k + 1) n pi / 64) with the state's
// matrix_cos.
void analysis_setup_core(filterbank_state *f, int32_t level);
void analysis_step_core(filterbank_state *f, const int16_t **read_pos, int32_t ch, double *out);
void fast_matrix_core(double *p, const double *matrix_cos);

// `count` steps of channels 0 and 1 (count a multiple of 4; read_pos[0]
// and read_pos[1] advance): out0[t] and out1[t] are step t's subband
// samples, the same as from analysis_step_core on each channel. Runs the
// state's steps_pair kernel.
void analysis_steps_pair(filterbank_state *f, const int16_t **read_pos, double (*out0)[32],
                         double (*out1)[32], int32_t count);

// The kernels of `level` (the widest this build and processor run at or
// below it).
filterbank_kernels filterbank_kernels_for(int32_t level);

// The kernels, each form beside the scalar one (the wider forms only where
// simd_level_usable of their level; all give the scalar bits).
//
// The window's 64 partial sums of one channel's 512 samples (oldest first).
void window_sums_scalar(const double *fifo, const double *window, double *p);
#if MPAENC_USE_AVX2
void window_sums_avx2(const double *fifo, const double *window, double *p);
#endif
#if MPAENC_USE_AVX512
void window_sums_avx512(const double *fifo, const double *window, double *p);
#endif
// The sums of two channels at once, interleaved (pp[2 n + ch]).
void window_sums_pair_scalar(const double *fifo0, const double *fifo1, const double *window,
                             double *pp);
#if MPAENC_USE_AVX2
void window_sums_pair_avx2(const double *fifo0, const double *fifo1, const double *window,
                           double *pp);
#endif
// Steps of both channels: one pair at a time with the fold and transform
// in scalar code or with the two channels as SSE2 lanes, or four steps of
// both channels at a time in eight AVX-512 lanes. The first two take the
// window sums from the state's window_sums_pair.
void steps_pair_scalar(filterbank_state *f, const int16_t **read_pos, double (*out0)[32],
                       double (*out1)[32], int32_t count);
#if MPAENC_USE_SSE2
void steps_pair_sse2(filterbank_state *f, const int16_t **read_pos, double (*out0)[32],
                     double (*out1)[32], int32_t count);
#endif
#if MPAENC_USE_AVX512
void steps_pair_avx512(filterbank_state *f, const int16_t **read_pos, double (*out0)[32],
                       double (*out1)[32], int32_t count);
#endif

}  // namespace mpaenc
