// SPDX-License-Identifier: BSD-2-Clause
// Shared helpers of the model 2 tests: a set-up instance and test signals.
#pragma once
#include <cmath>
#include <cstdint>
#include <memory>

#include "api/encoder.h"
#include "psycho2/model2.h"
#include "support/prepared_encoder.h"

namespace model2_test {

// An instance prepared by init_stream for model 2, the default settings
// with the given layer and sample rate.
inline std::unique_ptr<mpeg_a_encoder> make_encoder(int32_t rate, int32_t layer) {
    return testsetup::prepared_encoder(testsetup::default_settings(layer, 2), rate);
}

// Fills the frame row the way the PCM input does for frame number f:
// Layer II rows hold samples 1152 f .. 1152 f + 1151; Layer I rows hold
// 64 samples of the previous frame, then the frame's 384 samples, so row
// position j is sample 384 f - 64 + j. Samples before time 0 are silence.
template <class Signal>
void fill_row(int16_t *row, int32_t layer, int32_t f, Signal signal) {
    if (layer == 2) {
        for (int32_t j = 0; j < 1152; ++j) row[j] = signal(1152 * f + j);
    } else {
        for (int32_t j = 0; j < 448; ++j) {
            const int32_t t = 384 * f - 64 + j;
            row[j] = t < 0 ? 0 : signal(t);
        }
    }
}

// Runs one frame of model 2 on channel ch of the instance.
inline void analyse(mpeg_a_encoder *enc, int32_t ch, int32_t layer, double *out) {
    mpaenc::model2_analyse(enc, enc->pcm_frame[ch], enc->pcm_history[ch], ch, layer, out);
}

inline auto tone(double freq, double rate, double amplitude) {
    return [=](int32_t t) {
        return static_cast<int16_t>(
            std::lround(amplitude * std::sin(2.0 * 3.14159265358979323846 * freq * t / rate)));
    };
}

}  // namespace model2_test
