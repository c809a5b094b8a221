// SPDX-License-Identifier: BSD-2-Clause
// Frame header, CRC and allocation fields.
#pragma once
#include <cstdint>

#include "bitstream/bit_writer.h"
#include "stream/stream_types.h"

namespace mpaenc {

// The header word through the writer's put_header slot.
void write_header_core(bit_writer *w, const frame_info *info);
// Feeds the low n bits of value into *crc (CRC-16, polynomial 0x8005).
void crc16_feed(int32_t n, uint32_t value, uint32_t *crc);
void frame_crc_l1(const frame_info *info, const int32_t (*allocation)[32], uint32_t *result);
void frame_crc_l2(const frame_info *info, const int32_t (*allocation)[32],
                  const int32_t (*scfsi)[32], uint32_t *result);
void write_allocation_l1_core(bit_writer *w, const int32_t (*allocation)[32],
                              const frame_info *info);
void write_allocation_l2_core(bit_writer *w, const int32_t (*allocation)[32],
                              const frame_info *info);

}  // namespace mpaenc
