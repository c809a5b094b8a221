// SPDX-License-Identifier: BSD-2-Clause
// Greedy bit allocation with the per-frame joint stereo decision.
#pragma once
#include <cstdint>

#include "stream/stream_types.h"

namespace mpaenc {

// What every allocation of a stream reads besides its frame: the layer's
// SNR by quantizer (dB) and the header and CRC bits each frame spends,
// and the rule that psychoacoustic model 3 brings (both 0 for the greedy
// rule as it is): band_limit > 0 codes no subband from band_limit up;
// defer_bits > 0 lets a Layer II step of more than defer_bits sample bits
// wait while the subband's noise is at or below its mask (MNR >= 0), until
// no other step is left.
struct allocation_setup {
    const double *snr_table;
    int32_t header_bits;
    int32_t crc_bits;
    int32_t band_limit;
    int32_t defer_bits;
};

// Run the joint stereo decision (joint stereo streams only: sets the
// frame's mode, mode_extension and info->bound), then the greedy
// allocation. *frame_bits holds the frame's budget on entry and the bits
// left unspent on return.
void allocate_frame_l1_core(const allocation_setup *setup, const double (*smr)[32],
                            int32_t (*allocation)[32], int32_t *frame_bits, frame_info *info);
void allocate_frame_l2_core(const allocation_setup *setup, const double (*smr)[32],
                            const int32_t (*scfsi)[32], int32_t (*allocation)[32],
                            int32_t *frame_bits, frame_info *info);

// Bits a frame needs when every coded subband's SNR reaches its SMR, for
// the current info->bound. Layer I leaves out the CRC, Layer II counts it.
int32_t required_bits_l1_core(const allocation_setup *setup, const double (*smr)[32],
                              const frame_info *info);
int32_t required_bits_l2_core(const allocation_setup *setup, const double (*smr)[32],
                              const int32_t (*scfsi)[32], const frame_info *info);

// Greedy allocation for the current info->bound.
void greedy_allocate_l1_core(const allocation_setup *setup, const double (*smr)[32],
                             int32_t (*allocation)[32], int32_t *frame_bits,
                             const frame_info *info);
void greedy_allocate_l2_core(const allocation_setup *setup, const double (*smr)[32],
                             const int32_t (*scfsi)[32], int32_t (*allocation)[32],
                             int32_t *frame_bits, const frame_info *info);

}  // namespace mpaenc
