// Psychoacoustic model 1: the sizes and limits in which the Layer I and
// Layer II forms of the per-channel steps differ, and the steps written
// once over them.
#pragma once
#include <cstdint>

#include "psycho1/model1.h"

namespace mpaenc {

struct model1_form {
    int32_t points;             // FFT length N
    int32_t multiply_stages;    // FFT stages with twiddle multiplication
    int32_t ring;               // history ring size R
    int32_t frame;              // samples per frame S
    int32_t lines_per_subband;  // N / 64
    int32_t candidate_end;      // candidate lines are 2 .. candidate_end - 1
    int32_t range6_last;        // last line with the tonal range 6
};

inline constexpr model1_form model1_form_l1 = {512, 8, 640, 384, 8, 250, 249};
inline constexpr model1_form model1_form_l2 = {1024, 9, 1408, 1152, 16, 500, 254};

void model1_take_block(model1_state *st, const model1_form &form, int32_t channel,
                       const int16_t *samples);
void model1_window(model1_state *st, const model1_form &form);
void model1_power_spectrum(model1_state *st, const model1_form &form);
void model1_subband_levels(model1_state *st, const model1_form &form, double *level);
int32_t model1_tonal(model1_state *st, const model1_form &form);
void model1_min_threshold(const model1_state *st, const model1_form &form, double *out,
                          int32_t subbands);

}  // namespace mpaenc
