// SPDX-License-Identifier: BSD-2-Clause
// Whole streams through the reference decoders: every frame must decode
// without a complaint (CRCs checked where the stream carries them) and the
// decoded length must be the frames' worth of samples. The input is
// silence, so the stream is valid whatever the coding stages choose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_host.h"
#include "decoders.h"
#include "mpaenc.h"

namespace {

struct stream_case {
    const char *name;
    mpeg_a_settings
        settings;  // mode, layer, model, bitrate_code, emphasis, private, crc, copyright, original
    int32_t rate;
    bool ffmpeg_checks_crc;  // false where ffmpeg's CRC check is known to be wrong
};

const stream_case cases[] = {
    {"layer2_stereo_256_48k", {0, 2, 1, 12, 0, 0, 0, 0, 0}, 48000, true},
    {"layer2_joint_224_44k1_crc", {1, 2, 1, 11, 0, 0, 1, 0, 1}, 44100, true},
    {"layer2_mono_192_32k_crc_model2", {3, 2, 2, 10, 0, 0, 1, 0, 0}, 32000, true},
    {"layer2_dual_384_48k_crc", {2, 2, 1, 14, 0, 1, 1, 1, 0}, 48000, true},
    {"layer2_stereo_192_44k1_crc_model2", {0, 2, 2, 10, 1, 0, 1, 0, 0}, 44100, true},
    {"layer1_stereo_384_48k_crc", {0, 1, 1, 12, 0, 0, 1, 0, 0}, 48000, true},
    // ffmpeg's Layer I CRC check ignores the joint stereo bound.
    {"layer1_joint_448_32k_crc", {1, 1, 1, 14, 0, 0, 1, 0, 0}, 32000, false},
    {"layer1_mono_192_44k1_model2", {3, 1, 2, 6, 3, 0, 0, 0, 0}, 44100, true},
};

class DecodedStream : public ::testing::TestWithParam<stream_case> {};

TEST_P(DecodedStream, DecodesCleanlyToTheRightLength) {
    const stream_case &c = GetParam();
    const int channels = c.settings.mode == 3 ? 1 : 2;
    const size_t per_frame = c.settings.layer == 1 ? 384 : 1152;
    // About three seconds, ending with a partial frame that Done completes.
    const size_t frames_in = static_cast<size_t>(3 * c.rate) / per_frame;
    const size_t samples = frames_in * per_frame + per_frame / 2;
    const size_t frames = frames_in + 1;
    const std::vector<int16_t> pcm(samples * static_cast<size_t>(channels), 0);
    const std::vector<uint8_t> stream = testhost::encode(c.settings, c.rate, pcm, 4000);
    ASSERT_FALSE(stream.empty());

    bool decoded_any = false;
    for (const std::string decoder : {"ffmpeg", "mpg123", "madplay"}) {
        if (!e2e::have_decoder(decoder)) continue;
        decoded_any = true;
        const bool strict = decoder == "ffmpeg" && c.settings.crc == 1 && c.ffmpeg_checks_crc;
        const e2e::decode_result r = e2e::decode_bytes(decoder, stream, strict);
        EXPECT_TRUE(r.ok) << decoder << ":\n" << r.stderr_text;
        EXPECT_EQ(r.channels, channels) << decoder;
        EXPECT_EQ(r.sample_rate, c.rate) << decoder;
        // ffmpeg's demuxer may drop leading frames whose mode differs from
        // the following ones; the other two decode every frame.
        if (decoder == "ffmpeg")
            EXPECT_LE(r.frames(), frames * per_frame) << decoder;
        else
            EXPECT_EQ(r.frames(), frames * per_frame) << decoder;
    }
    if (!decoded_any) GTEST_SKIP() << "no decoder installed (ffmpeg, mpg123, madplay)";
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodedStream, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The checks above mean something only if the decoders do reject a bad CRC.
TEST(DecodedStreamHarness, CorruptedCrcIsRejected) {
    const mpeg_a_settings st{0, 2, 1, 12, 0, 0, 1, 0, 0};  // 768-byte frames with CRC
    std::vector<uint8_t> stream =
        testhost::encode(st, 48000, std::vector<int16_t>(2 * 1152 * 20, 0));
    ASSERT_EQ(stream.size(), 20u * 768u);
    stream[10 * 768 + 4] ^= 0x10;  // frame 10's CRC word
    for (const std::string decoder : {"ffmpeg", "madplay"}) {
        if (!e2e::have_decoder(decoder)) continue;
        const e2e::decode_result r = e2e::decode_bytes(decoder, stream, true);
        EXPECT_FALSE(r.ok) << decoder << " accepted a corrupted CRC";
    }
}

}  // namespace
