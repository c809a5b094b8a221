// Stub: replaced by the bit allocation work. Allocates nothing.
#include "coding/bit_allocation.h"

#include "api/encoder.h"

namespace mpaenc {

static int32_t fixed_bits(const mpeg_a_encoder *enc, const frame_info *info) {
    int32_t bits = enc->header_bits + enc->crc_bits;
    for (int sb = 0; sb < info->sblimit; ++sb) {
        int nch = sb < info->bound ? info->channels : 1;
        int nbal = info->alloc ? info->alloc->rows[sb][0].bits : 4;
        bits += nbal * nch;
    }
    return bits;
}

void allocate_frame_l1(mpeg_a_encoder *enc, const double (*)[32], int32_t (*allocation)[32],
                       int32_t *frame_bits, frame_info *info) {
    for (int ch = 0; ch < 2; ++ch)
        for (int sb = 0; sb < 32; ++sb) allocation[ch][sb] = 0;
    *frame_bits -= fixed_bits(enc, info);
}

void allocate_frame_l2(mpeg_a_encoder *enc, const double (*)[32], const int32_t (*)[32],
                       int32_t (*allocation)[32], int32_t *frame_bits, frame_info *info) {
    for (int ch = 0; ch < 2; ++ch)
        for (int sb = 0; sb < 32; ++sb) allocation[ch][sb] = 0;
    *frame_bits -= fixed_bits(enc, info);
}

}  // namespace mpaenc
