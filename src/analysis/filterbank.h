// Polyphase analysis filterbank (ISO/IEC 11172-3, 2.4.3.2 and Table C.1).
#pragma once
#include <cstdint>

struct mpeg_a_encoder;

namespace mpaenc {

struct filterbank_state {
    // Per channel the 512 most recent samples as doubles, kept twice (index k
    // and k + 512 hold the same sample) so that the window reads them in one
    // run from filter_head, the oldest, without moving them each step.
    double filter_fifo[2][1024];
    int32_t filter_head[2];
    double scale_reciprocal[64];
    double filter_window[512];
    double matrix_cos[32];
    int32_t matrix_swaps[12][2];
    int32_t matrix_swap_count;
    int32_t matrix_order[9];
    int32_t filter_tables_ready;
};

// Builds the tables once per instance; resets the per-stream fields
// (filter FIFO, PCM input, header_bits/crc_bits, layer tables) every time.
void analysis_setup(mpeg_a_encoder *enc);
// Consumes 32 samples at *read_pos (advancing it) for channel ch and writes
// 32 subband samples to out.
void analysis_step(mpeg_a_encoder *enc, const int16_t **read_pos, int32_t ch, double *out);
void fast_matrix(double *p, const mpeg_a_encoder *enc);

}  // namespace mpaenc
