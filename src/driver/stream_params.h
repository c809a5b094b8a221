// Stream parameters: frame header, frame info, Layer II allocation table
// choice, joint stereo bound and the slot arithmetic with padding.
#pragma once
#include <cstdint>

#include "mpaenc.h"
#include "stream/stream_types.h"

struct mpeg_a_encoder;

namespace mpaenc {

// Fills header, info and slots from the instance's settings and sample
// rate. Returns 0, or 2 after "A001:Unknown audio sampling rate".
int32_t derive_stream(mpeg_a_encoder *enc);
void derive_frame_info(frame_info *info);
int32_t pick_alloc_table(frame_info *info);
// Per-frame padding decision; returns the frame's bit budget.
int32_t padding_decision(mpeg_a_encoder *enc);

}  // namespace mpaenc
