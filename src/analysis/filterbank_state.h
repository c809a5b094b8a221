// SPDX-License-Identifier: BSD-2-Clause
// State of the polyphase analysis filterbank, as the instance holds it.
#pragma once
#include <cstdint>

namespace mpaenc {

struct filterbank_state;

// The filterbank's kernels for one instruction-set level (maths/simd.h),
// filled by filterbank_kernels_for at set-up; every level gives the scalar
// kernels' bits. window_sums: the window's 64 partial sums of one
// channel; window_sums_pair: those of two channels, interleaved;
// steps_pair: `count` steps of channels 0 and 1 (analysis/filterbank.h).
struct filterbank_kernels {
    void (*window_sums)(const double *fifo, const double *window, double *p);
    void (*window_sums_pair)(const double *fifo0, const double *fifo1, const double *window,
                             double *pp);
    void (*steps_pair)(filterbank_state *f, const int16_t **read_pos, double (*out0)[32],
                       double (*out1)[32], int32_t count);
};

struct filterbank_state {
    // Per channel the 512 most recent samples as doubles, kept twice (index k
    // and k + 512 hold the same sample) so that the window reads them in one
    // run from filter_head, the oldest, without moving them each step.
    double filter_fifo[2][1024];
    int32_t filter_head[2];
    double scale_reciprocal[64];
    double matrix_cos[32];
    int32_t matrix_swaps[12][2];
    int32_t matrix_swap_count;
    int32_t matrix_order[9];
    int32_t filter_tables_ready;
    filterbank_kernels kernels;
};

}  // namespace mpaenc
