// Stub: replaced by the model 2 work. Answers zero ratios.
#include "psycho2/model2.h"

#include "api/encoder.h"

namespace mpaenc {

void model2_setup(mpeg_a_encoder *) {}
void model2_analyse(mpeg_a_encoder *, const int16_t *, int16_t *, int32_t, int32_t, double *out) {
    for (int i = 0; i < 32; ++i) out[i] = 0.0;
}

}  // namespace mpaenc
