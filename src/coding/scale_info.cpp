// SPDX-License-Identifier: BSD-2-Clause
// Scale factor fields: Layer I one 6-bit index per allocated subband and
// channel; Layer II the 2-bit scfsi fields of all allocated subbands first,
// then the scale factors that each scfsi says are transmitted
// (ISO/IEC 11172-3 2.4.1.5, 2.4.1.6).
#include "coding/scale_info.h"

#include "bitstream/bit_writer.h"

namespace mpaenc {

void write_scale_factors_l1_core(bit_writer *w, const scale_block *scale_index,
                                 const int32_t (*allocation)[32], const frame_info *info) {
    for (int32_t sb = 0; sb < 32; ++sb)
        for (int32_t ch = 0; ch < info->channels; ++ch)
            if (allocation[ch][sb] != 0)
                put_bits(w, static_cast<uint32_t>(scale_index[ch][0][sb]), 6);
}

void write_scale_info_l2_core(bit_writer *w, const int32_t (*allocation)[32],
                              const int32_t (*scfsi)[32], const scale_block *scale_index,
                              const frame_info *info) {
    for (int32_t sb = 0; sb < info->sblimit; ++sb)
        for (int32_t ch = 0; ch < info->channels; ++ch)
            if (allocation[ch][sb] != 0) put_bits(w, static_cast<uint32_t>(scfsi[ch][sb]), 2);

    for (int32_t sb = 0; sb < info->sblimit; ++sb)
        for (int32_t ch = 0; ch < info->channels; ++ch) {
            if (allocation[ch][sb] == 0) continue;
            const uint32_t s0 = static_cast<uint32_t>(scale_index[ch][0][sb]);
            const uint32_t s1 = static_cast<uint32_t>(scale_index[ch][1][sb]);
            const uint32_t s2 = static_cast<uint32_t>(scale_index[ch][2][sb]);
            switch (scfsi[ch][sb]) {
            case 0:  // three scale factors
                put_bits(w, s0, 6);
                put_bits(w, s1, 6);
                put_bits(w, s2, 6);
                break;
            case 2:  // one for the whole frame
                put_bits(w, s0, 6);
                break;
            default:  // 1: parts 0/1 share, 3: parts 1/2 share
                put_bits(w, s0, 6);
                put_bits(w, s2, 6);
                break;
            }
        }
}

}  // namespace mpaenc
