// SPDX-License-Identifier: BSD-2-Clause
// State of the polyphase analysis filterbank, as the instance holds it.
#pragma once
#include <cstdint>

#include "stream/stream_types.h"

struct mpeg_a_encoder;

namespace mpaenc {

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
    // The window's partial sums and the steps of both channels: the scalar
    // form or a wider one, chosen at set-up (all give the same bits).
    void (*window_sums)(const double *fifo, const double *window, double *p);
    void (*window_sums_pair)(const double *fifo0, const double *fifo1, const double *window,
                             double *pp);
    void (*steps_pair)(mpeg_a_encoder *enc, const int16_t **read_pos, double (*out0)[32],
                       double (*out1)[32], int32_t count);
    // The coding stages' forms, chosen at set-up as above: the scale
    // indices (scale_index or a wider form, coding/scale_factors.h) and
    // Layer II's quantizer, which reads scale_reciprocal (quantize_l2 or a
    // wider form, coding/quantize.h).
    void (*scale_index)(const layer_form &form, const subband_block *samples,
                        scale_block *indices, int32_t channels, int32_t sblimit);
    void (*quantize_l2)(const double *scale_reciprocal, const scale_block *scale_index,
                        const subband_block *subband_samples,
                        const int32_t (*joint_scale_index)[32], const subband_block *joint_samples,
                        const int32_t (*allocation)[32], code_block *sample_code,
                        const frame_info *info);
};

}  // namespace mpaenc
