// Stub: replaced by the frame formatting work.
#include "coding/frame_format.h"

#include "api/encoder.h"

namespace mpaenc {

void write_header(mpeg_a_encoder *, const frame_info *) {}
void crc16_feed(int32_t, uint32_t, uint32_t *) {}
void frame_crc_l1(const frame_info *, const int32_t (*)[32], uint32_t *) {}
void frame_crc_l2(const frame_info *, const int32_t (*)[32], const int32_t (*)[32], uint32_t *) {}
void write_allocation_l1(mpeg_a_encoder *, const int32_t (*)[32], const frame_info *) {}
void write_allocation_l2(mpeg_a_encoder *, const int32_t (*)[32], const frame_info *) {}

}  // namespace mpaenc
