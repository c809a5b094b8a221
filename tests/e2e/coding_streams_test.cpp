// SPDX-License-Identifier: BSD-2-Clause
// Whole streams through the reference decoders: every layer, mode, CRC
// setting and sample rate at the lowest, a middle and the highest valid
// bitrate. Each stream must decode without a single complaint, to the
// length its frames promise, and close to the input signal.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "decoders.h"
#include "mpaenc.h"
#include "support/frame_check.h"
#include "support/test_host.h"
#include "test_signals.h"

namespace {

struct stream_case {
    int layer, mode, crc, rate, code, model;
};

const char *const mode_names[4] = {"stereo", "joint", "dual", "mono"};
constexpr int kbps_of[2][15] = MPEG_A_BITRATE_KBPS;

std::string case_name(const stream_case &c) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a chain
    // of operator+ that starts with a string literal.
    std::string name = "L";
    name += std::to_string(c.layer) + "_" + mode_names[c.mode] + "_";
    name += std::to_string(kbps_of[c.layer - 1][c.code]) + "k_" + std::to_string(c.rate);
    name += (c.crc ? "_crc" : "");
    name += "_m" + std::to_string(c.model);
    return name;
}

// Lowest, a middle and highest bitrate code that the generic rules admit:
// Layer I needs 96 kbps for one channel and 128 kbps for two; Layer II two
// channels need 64 kbps and may not use 80 kbps.
std::vector<int> bitrate_codes(int layer, int mode) {
    if (layer == 1) return mode == 3 ? std::vector<int>{3, 8, 14} : std::vector<int>{4, 9, 14};
    return mode == 3 ? std::vector<int>{1, 8, 14} : std::vector<int>{4, 9, 14};
}

std::vector<stream_case> all_cases() {
    std::vector<stream_case> cases;
    for (int layer : {1, 2})
        for (int mode = 0; mode < 4; ++mode)
            for (int crc : {0, 1})
                for (int rate : {32000, 44100, 48000})
                    for (int code : bitrate_codes(layer, mode)) {
                        // Both psychoacoustic models take turns.
                        const int model = 1 + int(cases.size() % 2);
                        cases.push_back({layer, mode, crc, rate, code, model});
                    }
    // Model 3 (chosen with the setter) at every setting, CRC taking turns.
    for (int layer : {1, 2})
        for (int mode = 0; mode < 4; ++mode)
            for (int rate : {32000, 44100, 48000})
                for (int code : bitrate_codes(layer, mode))
                    cases.push_back({layer, mode, int(cases.size() % 2), rate, code, 3});
    return cases;
}

mpeg_a_settings settings_of(const stream_case &c) {
    return mpeg_a_settings{c.mode, c.layer, c.model, c.code, 0, 0, c.crc, 0, 0};
}

int channels_of(const stream_case &c) { return c.mode == 3 ? 1 : 2; }

// A floor that a broken filterbank, quantizer or scale factor misses by
// far, scaled with the bits each channel gets.
double snr_floor(const stream_case &c) {
    const int per_channel = kbps_of[c.layer - 1][c.code] / channels_of(c);
    if (per_channel >= 160) return 30.0;
    if (per_channel >= 100) return 20.0;
    return 10.0;
}

bool have_all_decoders() {
    return e2e::have_decoder("ffmpeg") && e2e::have_decoder("mpg123") &&
           e2e::have_decoder("madplay");
}

class CodingStream : public ::testing::TestWithParam<stream_case> {};

TEST_P(CodingStream, DecodesCleanlyToLengthAndSignal) {
    if (!have_all_decoders()) GTEST_SKIP() << "needs ffmpeg, mpg123 and madplay installed";
    const stream_case c = GetParam();
    const mpeg_a_settings s = settings_of(c);
    mpeg_a_settings checked_settings = s;  // model 3 is the setter's (testhost::encode)
    if (checked_settings.psych_model == 3) checked_settings.psych_model = 2;
    ASSERT_EQ(mpegOutAudioCheckSettings(&checked_settings, 0, c.rate), 0)
        << "not a valid configuration";
    const int channels = channels_of(c);
    const std::vector<int16_t> pcm = e2e::music_signal(channels, c.rate, 2.0);
    // Chunks of an odd number of samples (sample pairs split between calls) and
    // small host buffers: frames straddle chunks and buffer exchanges.
    const std::vector<uint8_t> stream = testhost::encode(s, c.rate, pcm, 10002, 3000);

    std::vector<framecheck::frame_summary> frames;
    ASSERT_EQ(framecheck::check_stream(stream, framecheck::expectation_of(s, c.rate), frames), "");
    const size_t spf = c.layer == 1 ? 384 : 1152;
    const size_t pcm_frames = pcm.size() / size_t(channels);
    ASSERT_EQ(frames.size(), (pcm_frames + spf - 1) / spf);
    const size_t decoded_frames = frames.size() * spf;

    // ffmpeg's Layer I CRC check ignores the joint stereo bound, so those
    // CRCs are left to madplay; madplay refuses Layer II single channel
    // above 192 kbps.
    const bool ffmpeg_strict = !(c.layer == 1 && c.mode == 1 && c.crc);
    const bool use_madplay = c.crc && !(c.layer == 2 && c.mode == 3 && kbps_of[1][c.code] > 192);
    auto ffmpeg = std::async(std::launch::async,
                             [&] { return e2e::decode_bytes("ffmpeg", stream, ffmpeg_strict); });
    auto madplay = std::async(std::launch::async, [&] {
        return use_madplay ? e2e::decode_bytes("madplay", stream) : e2e::decode_result{};
    });
    const e2e::decode_result by_mpg123 = e2e::decode_bytes("mpg123", stream);

    struct checked {
        const char *name;
        e2e::decode_result r;
    };
    std::vector<checked> results;
    results.push_back({"mpg123", by_mpg123});
    results.push_back({"ffmpeg", ffmpeg.get()});
    if (use_madplay) results.push_back({"madplay", madplay.get()});

    std::string line = case_name(c) + ": frames " + std::to_string(frames.size());
    if (c.mode == 1) {
        // Frames coded as stereo, and joint frames by mode_extension.
        size_t stereo = 0, joint[4] = {0, 0, 0, 0};
        for (const framecheck::frame_summary &f : frames)
            ++(f.mode == 0 ? stereo : joint[f.mode_extension]);
        line += " (stereo " + std::to_string(stereo) +
                ", bounds 4/8/12/16: " + std::to_string(joint[0]) + "/" + std::to_string(joint[1]) +
                "/" + std::to_string(joint[2]) + "/" + std::to_string(joint[3]) + ")";
    }
    for (const checked &d : results) {
        EXPECT_TRUE(d.r.ok) << d.name << " complained:\n" << d.r.stderr_text;
        if (!d.r.ok) continue;
        const std::string name = d.name;
        EXPECT_EQ(d.r.channels, channels) << d.name;
        EXPECT_EQ(d.r.sample_rate, c.rate) << d.name;
        if (d.r.channels != channels) continue;
        // ffmpeg's demuxer may drop leading frames of a joint stereo stream;
        // the rest must be there, and is compared with the input from the
        // first frame kept.
        size_t dropped = 0;
        if (name == "ffmpeg" && c.mode == 1 && d.r.frames() < decoded_frames) {
            dropped = decoded_frames - d.r.frames();
            EXPECT_EQ(dropped % spf, 0u) << d.name << " decoded " << d.r.frames();
            EXPECT_LE(dropped / spf, 2u) << d.name << " dropped too many frames";
        } else {
            EXPECT_EQ(d.r.frames(), decoded_frames) << d.name;
        }
        const std::vector<int16_t> reference(pcm.begin() + std::ptrdiff_t(dropped) * channels,
                                             pcm.end());
        const e2e::snr_result snr = e2e::snr_db(reference, d.r.samples, channels);
        char buf[96];
        std::snprintf(buf, sizeof buf, ", %s %.2f dB (lag %d", d.name, snr.db, snr.lag);
        line += buf;
        if (dropped) line += ", " + std::to_string(dropped / spf) + " frames dropped";
        line += ")";
        EXPECT_GE(snr.db, snr_floor(c)) << d.name;
        EXPECT_GT(snr.compared, reference.size() / size_t(channels) * 9 / 10) << d.name;
    }
    std::printf("%s\n", line.c_str());
}

INSTANTIATE_TEST_SUITE_P(Matrix, CodingStream, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<stream_case> &info) {
                             return case_name(info.param);
                         });

// A full-scale square wave drives subband samples up to their scale
// factors, where an unlimited quantizer would emit a code outside the code
// space (and spill into the neighbouring field of a grouped codeword).
TEST(CodingStreamEdges, FullScaleSquareWaveDecodesCleanly) {
    if (!have_all_decoders()) GTEST_SKIP() << "needs ffmpeg, mpg123 and madplay installed";
    const stream_case cases[] = {{1, 0, 1, 48000, 14, 1},
                                 {1, 3, 0, 44100, 3, 2},
                                 {2, 0, 1, 48000, 14, 2},
                                 {2, 1, 0, 32000, 9, 1},
                                 {2, 3, 1, 44100, 1, 1}};
    for (const stream_case &c : cases) {
        const mpeg_a_settings s = settings_of(c);
        const std::vector<int16_t> pcm = e2e::square_signal(channels_of(c), c.rate, 1.0, 1000.0);
        const std::vector<uint8_t> stream = testhost::encode(s, c.rate, pcm);
        std::vector<framecheck::frame_summary> frames;
        const framecheck::expectation e = framecheck::expectation_of(s, c.rate);
        EXPECT_EQ(framecheck::check_stream(stream, e, frames), "") << case_name(c);
        EXPECT_FALSE(frames.empty()) << case_name(c);
        for (const char *dec : {"ffmpeg", "mpg123", "madplay"}) {
            const e2e::decode_result r = e2e::decode_bytes(dec, stream, true);
            EXPECT_TRUE(r.ok) << case_name(c) << " " << dec << ":\n" << r.stderr_text;
            if (r.ok) {
                const double db = e2e::snr_db(pcm, r.samples, channels_of(c)).db;
                std::printf("square wave %s, %s: %.2f dB\n", case_name(c).c_str(), dec, db);
                EXPECT_GE(db, 8.0) << case_name(c) << " " << dec;
            }
        }
    }
}

// Host buffers smaller than a frame's sample bytes take the codes bit by
// bit; the stream is the same byte for byte.
TEST(CodingStreamEdges, SmallHostBuffersGiveTheSameStream) {
    const stream_case cases[] = {{1, 1, 1, 32000, 14, 1}, {2, 0, 0, 32000, 14, 2}};
    for (const stream_case &c : cases) {
        const mpeg_a_settings s = settings_of(c);
        const std::vector<int16_t> pcm = e2e::music_signal(channels_of(c), c.rate, 0.5);
        const std::vector<uint8_t> big = testhost::encode(s, c.rate, pcm, 0, 1 << 20);
        const std::vector<uint8_t> small = testhost::encode(s, c.rate, pcm, 0, 100);
        ASSERT_FALSE(big.empty());
        EXPECT_TRUE(big == small) << case_name(c);
    }
}

}  // namespace
