// SPDX-License-Identifier: BSD-2-Clause
// State of the PCM input buffering, as the instance holds it.
#pragma once
#include <cstdint>

namespace mpaenc {

struct pcm_input_state {
    uint32_t input_pos;  // next whole sample of the chunk, counted after `lead`
    uint32_t staging_fill;
    int16_t pcm_staging[2304];
    uint8_t odd_byte;     // low byte of a sample whose high byte is in the next chunk
    uint8_t odd_pending;  // 1 while odd_byte waits for that chunk
    uint8_t lead;         // bytes at the start of the current chunk that completed odd_byte
};

}  // namespace mpaenc
