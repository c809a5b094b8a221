// Stub: replaced by the model 1 work. Leaves smr as it is.
#include "psycho1/model1.h"

#include "api/encoder.h"

namespace mpaenc {

void model1_setup(mpeg_a_encoder *) {}
void model1_analyse_layer1(mpeg_a_encoder *, const int16_t (*)[1152], const double (*)[32],
                           double (*)[32], const frame_info *) {}
void model1_analyse_layer2(mpeg_a_encoder *, const int16_t (*)[1152], const double (*)[32],
                           double (*)[32], const frame_info *) {}

}  // namespace mpaenc
