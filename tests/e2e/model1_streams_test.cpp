// SPDX-License-Identifier: BSD-2-Clause
// Streams coded with psychoacoustic model 1 in both layers decode cleanly
// with ffmpeg and mpg123 and follow the input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decoders.h"
#include "support/frame_check.h"
#include "support/test_host.h"
#include "test_signals.h"

namespace {

struct stream_case {
    int layer, mode, rate, bitrate_code, crc;
    double min_snr_db;
};

TEST(Model1Streams, BothLayersDecodeCleanly) {
    const char *decoders[] = {"ffmpeg", "mpg123"};
    bool any = false;
    for (const char *d : decoders) any = any || e2e::have_decoder(d);
    if (!any) GTEST_SKIP() << "neither ffmpeg nor mpg123 is installed";

    // Layer I at 384 and 192 kbit/s, Layer II at 256, 192, 96 and 64 kbit/s
    // (the 12 dB lowering of the threshold in quiet on and off); every rate.
    const stream_case cases[] = {
        {1, 0, 44100, 12, 0, 15.0}, {1, 1, 48000, 12, 1, 15.0}, {1, 3, 32000, 6, 0, 15.0},
        {2, 0, 44100, 12, 1, 15.0}, {2, 1, 48000, 10, 0, 15.0}, {2, 2, 32000, 10, 1, 15.0},
        {2, 3, 44100, 6, 0, 15.0},  {2, 0, 48000, 8, 0, 8.0},
    };
    for (const stream_case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "Layer " << c.layer << ", mode " << c.mode << ", " << c.rate
                     << " Hz, bitrate code " << c.bitrate_code << ", CRC " << c.crc);
        mpeg_a_settings s{};
        s.mode = c.mode;
        s.layer = c.layer;
        s.psych_model = 1;
        s.bitrate_code = c.bitrate_code;
        s.crc = c.crc;
        const int channels = c.mode == 3 ? 1 : 2;
        const std::vector<int16_t> pcm = e2e::music_signal(channels, c.rate, 1.5);
        // Chunks of 3001 sample words, not aligned to frames.
        const std::vector<uint8_t> stream = testhost::encode(s, c.rate, pcm, 6002);
        ASSERT_FALSE(stream.empty());
        std::vector<framecheck::frame_summary> frames;
        const framecheck::expectation e = framecheck::expectation_of(s, c.rate);
        ASSERT_EQ(framecheck::check_stream(stream, e, frames), "");

        for (const char *d : decoders) {
            if (!e2e::have_decoder(d)) continue;
            SCOPED_TRACE(d);
            // ffmpeg's Layer I CRC check ignores the joint stereo bound.
            const bool strict = !(c.layer == 1 && c.mode == 1);
            const e2e::decode_result r = e2e::decode_bytes(d, stream, strict);
            ASSERT_TRUE(r.ok) << r.stderr_text;
            EXPECT_EQ(r.channels, channels);
            EXPECT_EQ(r.sample_rate, c.rate);
            // ffmpeg's demuxer may drop leading frames of a joint stereo
            // stream, which puts its output ahead of the input.
            if (c.mode == 1 && std::string(d) == "ffmpeg") continue;
            const size_t in_frames = pcm.size() / channels;
            EXPECT_GE(r.frames(), in_frames);
            EXPECT_LE(r.frames(), in_frames + 2 * 1152);
            const e2e::snr_result snr = e2e::snr_db(pcm, r.samples, channels);
            EXPECT_GT(snr.db, c.min_snr_db) << "lag " << snr.lag;
        }
    }
}

}  // namespace
