// SPDX-License-Identifier: BSD-2-Clause
// The stage calls on the instance: each passes the stage its parts.
#include "driver/stage_entries.h"

#include "analysis/pcm_input.h"
#include "api/encoder.h"
#include "coding/bit_allocation.h"
#include "coding/frame_format.h"
#include "coding/quantize.h"
#include "coding/scale_info.h"

namespace mpaenc {

namespace {

// Model 3 brings its own allocation rule; the standard models use the
// greedy rule as it is.
allocation_setup allocation_setup_of(const mpeg_a_encoder *enc) {
    // The setup is built anew on every call, so an allocation sees the instance's values as they
    // stand at that moment. Models 1 and 2 keep the two trailing zeros.
    allocation_setup setup = {enc->snr_table, enc->header_bits, enc->crc_bits, 0, 0};
    // init_stream runs model3_setup only for this model, so the model3 fields are read only under
    // the same condition.
    if (enc->psych_model == 3) {
        setup.band_limit = enc->model3.band_limit;
        setup.defer_bits = enc->model3.defer_bits;
    }
    return setup;
}

}  // namespace

uint32_t take_samples(mpeg_a_encoder *enc, uint32_t need, const uint8_t *chunk, uint32_t nbytes,
                      int32_t final) {
    return take_samples_core(&enc->input, need, chunk, nbytes, final);
}

uint32_t fill_pcm_frame(mpeg_a_encoder *enc, int16_t (*pcm_frame)[1152], int32_t channels,
                        int32_t layer, const uint8_t *chunk, uint32_t nbytes, int32_t final) {
    // encode_frames passes the same chunk again until this returns 0, so the progress through the
    // chunk has to live in enc->input between calls.
    return fill_pcm_frame_core(&enc->input, pcm_frame, channels, layer, chunk, nbytes, final);
}

// frame_bits goes in as the budget from padding_decision and comes back as the bits left over,
// which fill_frame later writes as zeros. info is not const here, unlike in the required_bits and
// greedy calls, so the header is written only after this stage.
void allocate_frame_l1(mpeg_a_encoder *enc, const double (*smr)[32], int32_t (*allocation)[32],
                       int32_t *frame_bits, frame_info *info) {
    const allocation_setup setup = allocation_setup_of(enc);
    allocate_frame_l1_core(&setup, smr, allocation, frame_bits, info);
}

// select_scfsi has to run first, because scfsi sets the cost of the scale factors: an allocated
// subband of one channel takes 2 + 18 bits for scfsi 0, 2 + 12 for 1 or 3, and 2 + 6 for 2.
void allocate_frame_l2(mpeg_a_encoder *enc, const double (*smr)[32], const int32_t (*scfsi)[32],
                       int32_t (*allocation)[32], int32_t *frame_bits, frame_info *info) {
    const allocation_setup setup = allocation_setup_of(enc);
    allocate_frame_l2_core(&setup, smr, scfsi, allocation, frame_bits, info);
}

int32_t required_bits_l1(const mpeg_a_encoder *enc, const double (*smr)[32],
                         const frame_info *info) {
    const allocation_setup setup = allocation_setup_of(enc);
    return required_bits_l1_core(&setup, smr, info);
}

int32_t required_bits_l2(const mpeg_a_encoder *enc, const double (*smr)[32],
                         const int32_t (*scfsi)[32], const frame_info *info) {
    const allocation_setup setup = allocation_setup_of(enc);
    return required_bits_l2_core(&setup, smr, scfsi, info);
}

// Under model 3 its band limit and deferred bits reach this call too, since the setup comes from
// the same helper.
void greedy_allocate_l1(const mpeg_a_encoder *enc, const double (*smr)[32],
                        int32_t (*allocation)[32], int32_t *frame_bits, const frame_info *info) {
    const allocation_setup setup = allocation_setup_of(enc);
    greedy_allocate_l1_core(&setup, smr, allocation, frame_bits, info);
}

void greedy_allocate_l2(const mpeg_a_encoder *enc, const double (*smr)[32],
                        const int32_t (*scfsi)[32], int32_t (*allocation)[32], int32_t *frame_bits,
                        const frame_info *info) {
    const allocation_setup setup = allocation_setup_of(enc);
    greedy_allocate_l2_core(&setup, smr, scfsi, allocation, frame_bits, info);
}

void write_header(mpeg_a_encoder *enc, const frame_info *info) {
    write_header_core(&enc->writer, info);
}

void write_allocation_l1(mpeg_a_encoder *enc, const int32_t (*allocation)[32],
                         const frame_info *info) {
    write_allocation_l1_core(&enc->writer, allocation, info);
}

void write_allocation_l2(mpeg_a_encoder *enc, const int32_t (*allocation)[32],
                         const frame_info *info) {
    write_allocation_l2_core(&enc->writer, allocation, info);
}

// Needs both channels' allocation rows filled even where they share a subband, as each row decides
// whether its channel's index is sent. With all 32 subbands of two channels allocated this takes 2
// * 32 * 6 = 384 bits.
void write_scale_factors_l1(mpeg_a_encoder *enc, const scale_block *scale_index,
                            const int32_t (*allocation)[32], const frame_info *info) {
    write_scale_factors_l1_core(&enc->writer, scale_index, allocation, info);
}

// scfsi and scale_index must be the pair select_scfsi left behind: for scfsi 1 the middle index is
// not sent, which works only because it was made equal to the first.
void write_scale_info_l2(mpeg_a_encoder *enc, const int32_t (*allocation)[32],
                         const int32_t (*scfsi)[32], const scale_block *scale_index,
                         const frame_info *info) {
    write_scale_info_l2_core(&enc->writer, allocation, scfsi, scale_index, info);
}

// encode_frame refreshes the joint samples and indices only when configured_mode is 1.
void quantize_l1(mpeg_a_encoder *enc, const scale_block *scale_index,
                 const subband_block *subband_samples, const int32_t (*joint_scale_index)[32],
                 const subband_block *joint_samples, const int32_t (*allocation)[32],
                 code_block *sample_code, const frame_info *info) {
    const quantizer_tables q = {enc->quant_a, enc->quant_b, enc->filter.scale_reciprocal};
    quantize_l1_core(&q, scale_index, subband_samples, joint_scale_index, joint_samples, allocation,
                     sample_code, info);
}

void quantize_l2(mpeg_a_encoder *enc, const scale_block *scale_index,
                 const subband_block *subband_samples, const int32_t (*joint_scale_index)[32],
                 const subband_block *joint_samples, const int32_t (*allocation)[32],
                 code_block *sample_code, const frame_info *info) {
    // Called through the kernel table, so the scalar and AVX-512 forms must take the same
    // arguments and give the same codes.
    enc->coding_kernels.quantize_l2(enc->filter.scale_reciprocal, scale_index, subband_samples,
                                    joint_scale_index, joint_samples, allocation, sample_code,
                                    info);
}

void write_samples_l1(mpeg_a_encoder *enc, const code_block *sample_code,
                      const int32_t (*allocation)[32], const frame_info *info) {
    // By now enc->frame_bits holds the remainder after allocation, not the whole budget. With 5
    // bits left, room for the samples plus 5 is reserved, and fill_frame then puts those 5 zeros.
    write_samples_l1_core(&enc->writer, enc->frame_bits, sample_code, allocation, info);
}

void write_samples_l2(mpeg_a_encoder *enc, const code_block *sample_code,
                      const int32_t (*allocation)[32], const frame_info *info) {
    write_samples_l2_core(&enc->writer, enc->frame_bits, sample_code, allocation, info);
}

}  // namespace mpaenc
