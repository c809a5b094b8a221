// SPDX-License-Identifier: BSD-2-Clause
// Streams coded with psychoacoustic model 2 in both layers and every mode
// decode cleanly with ffmpeg and mpg123 and follow the input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "decoders.h"
#include "support/test_host.h"

namespace {

// Tones, a transient and some noise; the channels differ so that stereo,
// joint stereo and dual channel have something to code.
std::vector<int16_t> material(int rate, int channels, double seconds) {
    const int n = static_cast<int>(rate * seconds);
    std::vector<int16_t> pcm(static_cast<size_t>(n) * channels);
    const double tau = 2.0 * 3.14159265358979323846;
    uint32_t noise = 1;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(static_cast<int32_t>(noise)) / 2147483648.0;
        const double click = (std::fmod(t, 0.4) < 0.003) ? 0.3 * std::sin(tau * 2500.0 * t) : 0.0;
        const double left = 0.25 * std::sin(tau * 440.0 * t) + 0.1 * std::sin(tau * 3100.0 * t) +
                            0.02 * white + click;
        const double right = 0.2 * std::sin(tau * 330.0 * t + 0.5) +
                             0.08 * std::sin(tau * 1700.0 * t) * (0.5 + 0.5 * std::sin(tau * t)) +
                             0.015 * white;
        if (channels == 1) {
            pcm[i] = static_cast<int16_t>(std::lround(0.5 * (left + right) * 32767.0));
        } else {
            pcm[2 * i] = static_cast<int16_t>(std::lround(left * 32767.0));
            pcm[2 * i + 1] = static_cast<int16_t>(std::lround(right * 32767.0));
        }
    }
    return pcm;
}

struct stream_case {
    int layer, mode, rate, bitrate_code, crc;
    double min_snr_db;
};

const char *mode_name(int mode) {
    static const char *names[] = {"stereo", "joint stereo", "dual channel", "single channel"};
    return names[mode];
}

TEST(Model2Streams, EveryLayerAndModeDecodesCleanly) {
    const char *decoders[] = {"ffmpeg", "mpg123"};
    bool any = false;
    for (const char *d : decoders) any = any || e2e::have_decoder(d);
    if (!any) GTEST_SKIP() << "neither ffmpeg nor mpg123 is installed";

    // Layer I at 384 (stereo modes) and 192 kbit/s (mono); Layer II at 192
    // and 96 kbit/s.
    const stream_case cases[] = {
        {1, 0, 44100, 12, 0, 15.0}, {1, 1, 48000, 12, 1, 15.0}, {1, 2, 32000, 12, 0, 15.0},
        {1, 3, 44100, 6, 1, 15.0},  {2, 0, 48000, 10, 1, 15.0}, {2, 1, 44100, 10, 0, 15.0},
        {2, 2, 32000, 10, 1, 15.0}, {2, 3, 48000, 6, 0, 15.0},
    };
    for (const stream_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "Layer " << c.layer << ", " << mode_name(c.mode) << ", "
                                        << c.rate << " Hz, CRC " << c.crc);
        mpeg_a_settings s{};
        s.mode = c.mode;
        s.layer = c.layer;
        s.psych_model = 2;
        s.bitrate_code = c.bitrate_code;
        s.crc = c.crc;
        const int channels = c.mode == 3 ? 1 : 2;
        const std::vector<int16_t> pcm = material(c.rate, channels, 1.5);
        // Chunks of 2049 samples, not aligned to frames.
        const std::vector<uint8_t> stream = testhost::encode(s, c.rate, pcm, 4098);
        ASSERT_FALSE(stream.empty());

        for (const char *d : decoders) {
            if (!e2e::have_decoder(d)) continue;
            SCOPED_TRACE(d);
            const e2e::decode_result r = e2e::decode_bytes(d, stream);
            ASSERT_TRUE(r.ok) << r.stderr_text;
            EXPECT_EQ(r.channels, channels);
            EXPECT_EQ(r.sample_rate, c.rate);
            // Whole frames: at most one frame more than the input.
            const size_t frame_samples = c.layer == 1 ? 384 : 1152;
            const size_t in_frames = pcm.size() / channels;
            EXPECT_GE(r.frames(), in_frames);
            EXPECT_LE(r.frames(), in_frames + frame_samples + 1152);
            const e2e::snr_result snr = e2e::snr_db(pcm, r.samples, channels);
            EXPECT_GT(snr.db, c.min_snr_db) << "lag " << snr.lag;
        }
    }
}

}  // namespace
