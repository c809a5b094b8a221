// Polyphase analysis filterbank (ISO/IEC 11172-3, 2.4.3.2 and Table C.1).
#pragma once
#include <cstdint>

#include "analysis/filterbank_state.h"

struct mpeg_a_encoder;

namespace mpaenc {

// Builds the tables once per instance; resets the per-stream fields
// (filter FIFO, PCM input, header_bits/crc_bits, layer tables) every time.
void analysis_setup(mpeg_a_encoder *enc);
// Consumes 32 samples at *read_pos (advancing it) for channel ch and writes
// 32 subband samples to out.
void analysis_step(mpeg_a_encoder *enc, const int16_t **read_pos, int32_t ch, double *out);
void fast_matrix(double *p, const mpeg_a_encoder *enc);

}  // namespace mpaenc
