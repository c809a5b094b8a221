// PCM input buffering: cuts the host's byte stream into frames.
#pragma once
#include <cstdint>

struct mpeg_a_encoder;

namespace mpaenc {

struct pcm_input_state {
    uint32_t input_pos;
    uint32_t staging_fill;
    int16_t pcm_staging[2304];
};

uint32_t take_samples(mpeg_a_encoder *enc, uint32_t need, const uint8_t *chunk,
                      uint32_t nbytes, int32_t final);
uint32_t fill_pcm_frame(mpeg_a_encoder *enc, int16_t (*pcm_frame)[1152], int32_t channels,
                        int32_t layer, const uint8_t *chunk, uint32_t nbytes, int32_t final);

}  // namespace mpaenc
