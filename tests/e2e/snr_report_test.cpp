// SPDX-License-Identifier: BSD-2-Clause
// SNR report: one reference configuration (Layer II, stereo, 192 kbit/s,
// 48 kHz) encoded with each psychoacoustic model, decoded by ffmpeg and
// mpg123 and compared with the input. The figures go to stdout and into
// the test's XML properties (--gtest_output=xml) so later changes can be
// compared; the only assertions are clean decoding and a loose floor.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_host.h"
#include "decoders.h"
#include "mpaenc.h"
#include "test_signals.h"

namespace {

TEST(SnrReport, LayerIIStereo192k48kHz) {
    if (!e2e::have_decoder("ffmpeg") || !e2e::have_decoder("mpg123"))
        GTEST_SKIP() << "needs ffmpeg and mpg123 installed";
    const int rate = 48000;
    const std::vector<int16_t> pcm = e2e::music_signal(2, rate, 5.0);
    for (int model : {1, 2}) {
        const mpeg_a_settings s{0, 2, model, 10, 0, 0, 0, 0, 0};
        const std::vector<uint8_t> stream = testhost::encode(s, rate, pcm);
        for (const char *dec : {"ffmpeg", "mpg123"}) {
            const e2e::decode_result r = e2e::decode_bytes(dec, stream, true);
            ASSERT_TRUE(r.ok) << dec << ":\n" << r.stderr_text;
            const e2e::snr_result snr = e2e::snr_db(pcm, r.samples, 2);
            const std::string key = std::string("snr_db_model") + std::to_string(model) + "_" + dec;
            char value[32];
            std::snprintf(value, sizeof value, "%.2f", snr.db);
            RecordProperty(key, value);
            std::printf("Layer II stereo 192 kbps 48 kHz, model %d, %s: SNR %.2f dB (lag %d, %zu "
                        "sample frames)\n",
                        model, dec, snr.db, snr.lag, snr.compared);
            EXPECT_GE(snr.db, 20.0) << dec << " model " << model;
        }
    }
}

}  // namespace
