// SPDX-License-Identifier: BSD-2-Clause
// The frame encoding loop: init, per-frame pipeline, end of stream.
#pragma once
#include <cstdint>

struct mpeg_a_encoder;

namespace mpaenc {

int32_t init_stream(mpeg_a_encoder *enc);
// Encodes every frame the chunk completes; 2 (after A002) when the output
// has failed before a frame, which is then not encoded.
int32_t encode_frames(mpeg_a_encoder *enc, const uint8_t *pcm, uint32_t nbytes, int32_t final);
// Flushes (abort 0), reports the averages and closes the output. Returns 2
// (after A002) when an output failure has not been reported by a result of
// encode_frames yet, also one in the frame flushed here; else 0.
int32_t finish_stream(mpeg_a_encoder *enc, int32_t abort);

}  // namespace mpaenc
