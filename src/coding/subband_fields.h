// SPDX-License-Identifier: BSD-2-Clause
// What the coding stages ask of a frame's subband: how many channels code
// their own fields there, whether the two channels share one (intensity
// stereo above the bound), and the width of a Layer II allocation field.
#pragma once
#include <cstdint>

#include "stream/stream_types.h"

namespace mpaenc {

// Channels with a field of their own in subband sb (allocation, samples):
// above the joint stereo bound both channels share one.
inline int32_t coded_channels(const frame_info *info, int32_t sb) {
    return sb < info->bound ? info->channels : 1;
}

// Whether the two channels share subband sb's allocation and samples (each
// still sends its own scale factors).
inline bool shared_subband(const frame_info *info, int32_t sb) {
    return info->channels == 2 && sb >= info->bound;
}

// Bits of subband sb's Layer II allocation field (nbal), from entry 0 of
// its row of the stream's allocation table.
inline int32_t nbal(const frame_info *info, int32_t sb) { return info->alloc->rows[sb][0].bits; }

}  // namespace mpaenc
