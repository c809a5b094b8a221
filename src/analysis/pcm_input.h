// PCM input buffering: cuts the host's byte stream into frames.
#pragma once
#include <cstdint>

namespace mpaenc {

struct pcm_input_state {
    uint32_t input_pos;     // next whole sample of the chunk, counted after `lead`
    uint32_t staging_fill;
    int16_t pcm_staging[2304];
    uint8_t odd_byte;       // low byte of a sample whose high byte is in the next chunk
    uint8_t odd_pending;    // 1 while odd_byte waits for that chunk
    uint8_t lead;           // bytes at the start of the current chunk that completed odd_byte
};

uint32_t take_samples(pcm_input_state *in, uint32_t need, const uint8_t *chunk, uint32_t nbytes,
                      int32_t final);
// Forgets the rest of the current chunk: the next call starts a new one.
void abandon_chunk(pcm_input_state *in);
uint32_t fill_pcm_frame(pcm_input_state *in, int16_t (*pcm_frame)[1152], int32_t channels,
                        int32_t layer, const uint8_t *chunk, uint32_t nbytes, int32_t final);

}  // namespace mpaenc
