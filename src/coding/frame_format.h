// Frame header, CRC and allocation fields.
#pragma once
#include <cstdint>

#include "driver/stream_params.h"

struct mpeg_a_encoder;

namespace mpaenc {

void write_header(mpeg_a_encoder *enc, const frame_info *info);
// Feeds the low n bits of value into *crc (CRC-16, polynomial 0x8005).
void crc16_feed(int32_t n, uint32_t value, uint32_t *crc);
void frame_crc_l1(const frame_info *info, const int32_t (*allocation)[32], uint32_t *result);
void frame_crc_l2(const frame_info *info, const int32_t (*allocation)[32],
                  const int32_t (*scfsi)[32], uint32_t *result);
void write_allocation_l1(mpeg_a_encoder *enc, const int32_t (*allocation)[32],
                         const frame_info *info);
void write_allocation_l2(mpeg_a_encoder *enc, const int32_t (*allocation)[32],
                         const frame_info *info);

}  // namespace mpaenc
