// SPDX-License-Identifier: BSD-2-Clause
// Frame header, CRC and allocation fields of Layer I and Layer II frames
// (ISO/IEC 11172-3 2.4.1.2, 2.4.1.3, 2.4.1.5 and 2.4.1.6).
#include "coding/frame_format.h"

#include "coding/subband_fields.h"

namespace mpaenc {

namespace {

// The last 16 header bits, from bitrate_index to emphasis, into the CRC.
void feed_header_tail(const frame_header *h, uint32_t *crc) {
    // The widths add up to 16 and follow the order of the low half of the word in
    // write_header_core; the CRC depends on bit order, so a change to one must be made in the
    // other.
    crc16_feed(4, static_cast<uint32_t>(h->bitrate_index), crc);
    crc16_feed(2, static_cast<uint32_t>(h->sampling_frequency), crc);
    crc16_feed(1, static_cast<uint32_t>(h->padding_bit), crc);
    crc16_feed(1, static_cast<uint32_t>(h->private_bit), crc);
    crc16_feed(2, static_cast<uint32_t>(h->mode), crc);
    crc16_feed(2, static_cast<uint32_t>(h->mode_extension), crc);
    crc16_feed(1, static_cast<uint32_t>(h->copyright), crc);
    crc16_feed(1, static_cast<uint32_t>(h->original), crc);
    crc16_feed(2, static_cast<uint32_t>(h->emphasis), crc);
}

// Masks before shifting, so an out-of-range or negative value cannot spill into neighbouring
// fields: field(2, 2, 17) gives 0x40000. The width must stay below 32 for the shift to be defined.
inline uint32_t field(int32_t value, int32_t width, int32_t shift) {
    return (static_cast<uint32_t>(value) & ((1u << width) - 1u)) << shift;
}

}  // namespace

// The joint stereo decision changes mode and mode_extension, so it has to come before both this
// call and the CRC, which covers the same two fields.
void write_header_core(bit_writer *w, const frame_info *info) {
    const frame_header *h = info->header;
    const uint32_t word = 0xFFFu << 20 |                 // syncword
                          field(h->id, 1, 19) |          //
                          field(4 - h->layer, 2, 17) |   // 3: Layer I, 2: Layer II
                          field(h->crc_on ^ 1, 1, 16) |  // protection_bit 0: CRC follows
                          field(h->bitrate_index, 4, 12) | field(h->sampling_frequency, 2, 10) |
                          field(h->padding_bit, 1, 9) | field(h->private_bit, 1, 8) |
                          field(h->mode, 2, 6) | field(h->mode_extension, 2, 4) |
                          field(h->copyright, 1, 3) | field(h->original, 1, 2) |
                          field(h->emphasis, 2, 0);
    w->put_header(w, word, h);
}

// CRC-16 of ISO/IEC 11172-3 2.4.3.1: generator x^16 + x^15 + x^2 + 1,
// most significant bit first, no reflection, no final inversion.
void crc16_feed(int32_t n, uint32_t value, uint32_t *crc) {
    uint32_t c = *crc;
    // Bits above 15 pile up in c during the loop without harm, since only bit 15 is tested; the
    // final mask drops them.
    for (int32_t i = n - 1; i >= 0; --i) {
        const uint32_t top = (c >> 15) & 1u;
        c <<= 1;
        // From 0xFFFF, a 0 bit differs from the top bit, so 0x1FFFE ^ 0x8005 leaves 0x7FFB after
        // the mask; a 1 bit matches it and leaves 0xFFFE.
        if (((value >> i) & 1u) != top) c ^= 0x8005u;
    }
    *crc = c & 0xFFFFu;
}

// Must visit the same fields in the same order as write_allocation_l1_core, or the CRC will not
// match the bits sent. A shared subband counts once.
void frame_crc_l1(const frame_info *info, const int32_t (*allocation)[32], uint32_t *result) {
    uint32_t crc = 0xFFFFu;
    feed_header_tail(info->header, &crc);
    for (int32_t sb = 0; sb < 32; ++sb)
        for (int32_t ch = 0; ch < coded_channels(info, sb); ++ch)
            crc16_feed(4, static_cast<uint32_t>(allocation[ch][sb]), &crc);
    *result = crc;
}

void frame_crc_l2(const frame_info *info, const int32_t (*allocation)[32],
                  const int32_t (*scfsi)[32], uint32_t *result) {
    uint32_t crc = 0xFFFFu;
    feed_header_tail(info->header, &crc);
    // All allocation fields go in before the first scfsi, hence two passes instead of one merged
    // loop.
    for (int32_t sb = 0; sb < info->sblimit; ++sb)
        for (int32_t ch = 0; ch < coded_channels(info, sb); ++ch)
            crc16_feed(nbal(info, sb), static_cast<uint32_t>(allocation[ch][sb]), &crc);
    // Runs over info->channels, not coded_channels: a shared subband still feeds scfsi per
    // channel, so its allocation must be nonzero in both channels' rows.
    for (int32_t sb = 0; sb < info->sblimit; ++sb)
        for (int32_t ch = 0; ch < info->channels; ++ch)
            if (allocation[ch][sb] != 0) crc16_feed(2, static_cast<uint32_t>(scfsi[ch][sb]), &crc);
    *result = crc;
}

void write_allocation_l1_core(bit_writer *w, const int32_t (*allocation)[32],
                              const frame_info *info) {
    for (int32_t sb = 0; sb < 32; ++sb)
        for (int32_t ch = 0; ch < coded_channels(info, sb); ++ch)
            put_bits(w, static_cast<uint32_t>(allocation[ch][sb]), 4);
}

// The field width varies by subband through nbal, and subbands from sblimit up get no field;
// frame_crc_l2 relies on the same widths and order.
void write_allocation_l2_core(bit_writer *w, const int32_t (*allocation)[32],
                              const frame_info *info) {
    for (int32_t sb = 0; sb < info->sblimit; ++sb)
        for (int32_t ch = 0; ch < coded_channels(info, sb); ++ch)
            put_bits(w, static_cast<uint32_t>(allocation[ch][sb]), nbal(info, sb));
}

}  // namespace mpaenc
