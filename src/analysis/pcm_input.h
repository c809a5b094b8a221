// SPDX-License-Identifier: BSD-2-Clause
// PCM input buffering: cuts the host's byte stream into frames.
#pragma once
#include <cstdint>

#include "analysis/pcm_input_state.h"

namespace mpaenc {

uint32_t take_samples_core(pcm_input_state *in, uint32_t need, const uint8_t *chunk,
                           uint32_t nbytes, int32_t final);
// Forgets the rest of the current chunk: the next call starts a new one.
void abandon_chunk(pcm_input_state *in);
uint32_t fill_pcm_frame_core(pcm_input_state *in, int16_t (*pcm_frame)[1152], int32_t channels,
                             int32_t layer, const uint8_t *chunk, uint32_t nbytes, int32_t final);

}  // namespace mpaenc
