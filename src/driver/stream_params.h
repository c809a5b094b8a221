// SPDX-License-Identifier: BSD-2-Clause
// Stream parameters: frame header, frame info, Layer II allocation table
// choice, joint stereo bound and the slot arithmetic with padding.
#pragma once
#include <cstdint>

#include "mpaenc.h"
#include "stream/stream_types.h"

namespace mpaenc {

// Fills header, info and slots from the settings and the sample rate in Hz.
// Returns 0, or 2 after "A001:Unknown audio sampling rate" went to
// err_printf.
int32_t derive_stream(const mpeg_a_settings *settings, int32_t sample_rate,
                      mpeg_a_message_sink err_printf, frame_header *header, frame_info *info,
                      slot_state *slots);
void derive_frame_info(frame_info *info);
int32_t pick_alloc_table(frame_info *info);
// Per-frame padding decision (slots and the header's padding_bit); returns
// the frame's bit budget.
int32_t padding_decision(slot_state *slots, frame_header *header);

}  // namespace mpaenc
