// Psychoacoustic model 2 (ISO/IEC 11172-3 Annex D).
#pragma once
#include <cstdint>

struct mpeg_a_encoder;

namespace mpaenc {

// Filled in by the model 2 work.
struct model2_state {
    int32_t placeholder;
};

void model2_setup(mpeg_a_encoder *enc);
void model2_analyse(mpeg_a_encoder *enc, const int16_t *samples, int16_t *history, int32_t ch,
                    int32_t layer, double *out);

}  // namespace mpaenc
