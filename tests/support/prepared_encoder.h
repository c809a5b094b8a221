// SPDX-License-Identifier: BSD-2-Clause
// An encoder instance prepared by the library's own set-up: a zero-filled
// block with silent sinks, as mpegOutAudioNew leaves it for a host without
// a lookup (but owned by the test, and without the settings validation, so
// that stage tests may pick any configuration), then init_stream, the whole
// preparation of mpegOutAudioInit apart from binding an output stream.
// Tests that drive single stages start from it, so what they see is what a
// stream sees after Init.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "api/encoder.h"
#include "api/validation.h"
#include "driver/frame_loop.h"
#include "mpaenc.h"

namespace testsetup {

inline std::unique_ptr<mpeg_a_encoder> prepared_encoder(const mpeg_a_settings &settings,
                                                        int32_t sample_rate) {
    auto enc = std::make_unique<mpeg_a_encoder>();
    enc->err_printf = enc->prg_printf = enc->wrn_printf = enc->inf_printf = mpaenc::null_sink;
    enc->settings = settings;
    enc->sample_rate = sample_rate;
    EXPECT_EQ(mpaenc::init_stream(enc.get()), 0) << "sample rate " << sample_rate;
    return enc;
}

// The library's default settings with the given layer and model.
inline mpeg_a_settings default_settings(int32_t layer, int32_t psych_model) {
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, 0);
    s.layer = layer;
    s.psych_model = psych_model;
    return s;
}

}  // namespace testsetup
