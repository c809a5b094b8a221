// SPDX-License-Identifier: BSD-2-Clause
// The stage calls of the frame loop on the instance. Each stage works on
// the parts it is given (its state, the frame's arrays, the bit writer,
// the stream's tables); these entries hand it those parts of the instance,
// so that no stage needs to know the instance's layout. The stage itself
// is the entry's name with _core (write_header_core(bit_writer *, ...) for
// write_header(mpeg_a_encoder *, ...)); Layer II's quantizer is a kernel of
// the coding stages' table (quantize_l2_scalar or a wider form).
#pragma once
#include <cstdint>

#include "stream/stream_types.h"

struct mpeg_a_encoder;

namespace mpaenc {

// PCM input (the instance's input state).
uint32_t take_samples(mpeg_a_encoder *enc, uint32_t need, const uint8_t *chunk, uint32_t nbytes,
                      int32_t final);
uint32_t fill_pcm_frame(mpeg_a_encoder *enc, int16_t (*pcm_frame)[1152], int32_t channels,
                        int32_t layer, const uint8_t *chunk, uint32_t nbytes, int32_t final);

// Bit allocation (the layer's SNR table, header and CRC bits).
void allocate_frame_l1(mpeg_a_encoder *enc, const double (*smr)[32], int32_t (*allocation)[32],
                       int32_t *frame_bits, frame_info *info);
void allocate_frame_l2(mpeg_a_encoder *enc, const double (*smr)[32], const int32_t (*scfsi)[32],
                       int32_t (*allocation)[32], int32_t *frame_bits, frame_info *info);
void greedy_allocate_l1(const mpeg_a_encoder *enc, const double (*smr)[32],
                        int32_t (*allocation)[32], int32_t *frame_bits, const frame_info *info);
void greedy_allocate_l2(const mpeg_a_encoder *enc, const double (*smr)[32],
                        const int32_t (*scfsi)[32], int32_t (*allocation)[32], int32_t *frame_bits,
                        const frame_info *info);
int32_t required_bits_l1(const mpeg_a_encoder *enc, const double (*smr)[32],
                         const frame_info *info);
int32_t required_bits_l2(const mpeg_a_encoder *enc, const double (*smr)[32],
                         const int32_t (*scfsi)[32], const frame_info *info);

// Frame formatting (the bit writer).
void write_header(mpeg_a_encoder *enc, const frame_info *info);
void write_allocation_l1(mpeg_a_encoder *enc, const int32_t (*allocation)[32],
                         const frame_info *info);
void write_allocation_l2(mpeg_a_encoder *enc, const int32_t (*allocation)[32],
                         const frame_info *info);
void write_scale_factors_l1(mpeg_a_encoder *enc, const scale_block *scale_index,
                            const int32_t (*allocation)[32], const frame_info *info);
void write_scale_info_l2(mpeg_a_encoder *enc, const int32_t (*allocation)[32],
                         const int32_t (*scfsi)[32], const scale_block *scale_index,
                         const frame_info *info);

// Quantization (the quantizer tables) and sample packing (the bit writer
// and the frame's unspent bits).
void quantize_l1(mpeg_a_encoder *enc, const scale_block *scale_index,
                 const subband_block *subband_samples, const int32_t (*joint_scale_index)[32],
                 const subband_block *joint_samples, const int32_t (*allocation)[32],
                 code_block *sample_code, const frame_info *info);
void quantize_l2(mpeg_a_encoder *enc, const scale_block *scale_index,
                 const subband_block *subband_samples, const int32_t (*joint_scale_index)[32],
                 const subband_block *joint_samples, const int32_t (*allocation)[32],
                 code_block *sample_code, const frame_info *info);
void write_samples_l1(mpeg_a_encoder *enc, const code_block *sample_code,
                      const int32_t (*allocation)[32], const frame_info *info);
void write_samples_l2(mpeg_a_encoder *enc, const code_block *sample_code,
                      const int32_t (*allocation)[32], const frame_info *info);

}  // namespace mpaenc
