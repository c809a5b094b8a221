// Stub: replaced by the PCM input work.
#include "analysis/pcm_input.h"

#include "api/encoder.h"

namespace mpaenc {

uint32_t take_samples(mpeg_a_encoder *, uint32_t, const uint8_t *, uint32_t, int32_t) { return 0; }
uint32_t fill_pcm_frame(mpeg_a_encoder *, int16_t (*)[1152], int32_t, int32_t, const uint8_t *,
                        uint32_t, int32_t) {
    return 0;
}

}  // namespace mpaenc
