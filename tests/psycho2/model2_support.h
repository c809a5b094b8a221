// SPDX-License-Identifier: BSD-2-Clause
// Shared helpers of the model 2 tests: a set-up model 2 stage and test
// signals.
#pragma once
#include <cmath>
#include <cstdint>
#include <memory>

#include "psycho2/hartley.h"
#include "psycho2/model2.h"

namespace model2_test {

// What the model 2 stage reads and writes, outside an instance: its state,
// its scratch, the transform plan, and a frame row and history row per
// channel (as large as the instance's).
struct stage {
    mpaenc::model2_state m;
    mpaenc::model2_scratch work;
    mpaenc::hartley_plan plan;
    int16_t frame[2][1152];
    int16_t history[2][1344];
};

// A stage set up for a sample rate and layer, rows silent.
inline std::unique_ptr<stage> make_stage(int32_t rate, int32_t layer) {
    auto s = std::make_unique<stage>();
    mpaenc::hartley_setup(&s->plan, 1024);
    mpaenc::model2_setup_core(&s->m, &s->work, rate, layer);
    return s;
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

// Runs one frame of model 2 on channel ch of the stage.
inline void analyse(stage *s, int32_t ch, int32_t layer, double *out) {
    mpaenc::model2_analyse_core(&s->m, &s->plan, s->frame[ch], s->history[ch], ch, layer, out);
}

inline auto tone(double freq, double rate, double amplitude) {
    return [=](int32_t t) {
        return static_cast<int16_t>(
            std::lround(amplitude * std::sin(2.0 * 3.14159265358979323846 * freq * t / rate)));
    };
}

}  // namespace model2_test
