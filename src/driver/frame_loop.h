// The frame encoding loop: init, per-frame pipeline, end of stream.
#pragma once
#include <cstdint>

struct mpeg_a_encoder;

namespace mpaenc {

int32_t init_stream(mpeg_a_encoder *enc);
int32_t encode_frames(mpeg_a_encoder *enc, const uint8_t *pcm, uint32_t nbytes, int32_t final);
void finish_stream(mpeg_a_encoder *enc, int32_t abort);

}  // namespace mpaenc
