// SPDX-License-Identifier: BSD-2-Clause
// MPEG_A_PARAM_FIRST_FRAME and the parts scheme it serves: a stream cut at
// frame boundaries into parts, each part encoded by its own instance that
// starts the layer's warm-up frames early and drops their output, is the
// single instance's stream byte for byte, with the same frame reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mpaenc.h"
#include "support/test_host.h"

namespace {

struct encoded {
    std::vector<uint8_t> bytes;
    std::vector<mpeg_a_frame_report> reports;
    std::vector<mpeg_a_frame_header> headers;
};

// Encodes frames `from` .. `to` - 1 of `pcm` (to the end and Done's flush
// when `to` is past it) with an instance started at frame `from`.
encoded encode_range(const mpeg_a_settings &s, int32_t rate, const std::vector<int16_t> &pcm,
                     size_t frame_samples, int32_t from, int32_t to) {
    testhost::recording_stream out;
    out.size = 4096;  // above any frame here; the stream keeps every buffer lent
    encoded e;
    // psych_model 3 stands for model 3 through the setter.
    mpeg_a_settings settings = s;
    if (settings.psych_model == 3) settings.psych_model = 2;
    mpeg_a_encoder *enc = mpegOutAudioNew(nullptr, &settings, 0, 0, rate);
    EXPECT_NE(enc, nullptr);
    if (!enc) return e;
    if (s.psych_model == 3) {
        EXPECT_EQ(mpegOutAudioSetParam(enc, MPEG_A_PARAM_PSYCH_MODEL, 3), 0);
    }
    EXPECT_EQ(mpegOutAudioSetParam(enc, MPEG_A_PARAM_FIRST_FRAME, from), 0);
    EXPECT_EQ(mpegOutAudioInit(enc, out.host()), 0);
    const size_t begin = static_cast<size_t>(from) * frame_samples;
    const size_t end = static_cast<size_t>(
        std::min<uint64_t>(pcm.size(), static_cast<uint64_t>(to) * frame_samples));
    if (end > begin) {
        EXPECT_EQ(
            mpegOutAudioPutBytes(enc, pcm.data() + begin, static_cast<int32_t>(2 * (end - begin))),
            0);
    }
    EXPECT_EQ(mpegOutAudioDone(enc, 0), 0);
    mpegOutAudioFree(enc);
    e.bytes = out.output;
    e.reports = out.reports();
    e.headers = out.headers();
    return e;
}

// The stream of frames first .. first + count - 1, as the parts scheme
// encodes it: from `warmup` frames before, dropping those frames.
encoded encode_part(const mpeg_a_settings &s, int32_t rate, const std::vector<int16_t> &pcm,
                    size_t frame_samples, int32_t first, int32_t count, int32_t warmup) {
    const int32_t from = first > warmup ? first - warmup : 0;
    encoded e = encode_range(s, rate, pcm, frame_samples, from, first + count);
    const size_t drop = static_cast<size_t>(first - from);
    size_t skip_bytes = 0;
    for (size_t i = 0; i < drop && i < e.reports.size(); ++i)
        skip_bytes += static_cast<size_t>(e.reports[i].frame_bytes);
    encoded part;
    part.bytes.assign(
        e.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(skip_bytes, e.bytes.size())),
        e.bytes.end());
    if (drop < e.reports.size()) {
        part.reports.assign(e.reports.begin() + static_cast<std::ptrdiff_t>(drop), e.reports.end());
        part.headers.assign(e.headers.begin() + static_cast<std::ptrdiff_t>(drop), e.headers.end());
    }
    return part;
}

// Noise under two tones that glide, different per channel, so that every
// frame's allocation hangs on the models' memory of the blocks before.
std::vector<int16_t> test_signal(size_t samples_per_channel, int channels, int32_t rate) {
    std::vector<int16_t> pcm(samples_per_channel * static_cast<size_t>(channels));
    uint32_t seed = 12345;
    double phase[2] = {0.0, 0.0};
    for (size_t i = 0; i < samples_per_channel; ++i) {
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise =
                static_cast<double>(static_cast<int32_t>(seed >> 16) - 32768) / 32768.0;
            const double f = (c == 0 ? 300.0 : 2100.0) + 0.05 * static_cast<double>(i);
            phase[c] += 2.0 * 3.141592653589793 * f / rate;
            const double v = 9000.0 * std::sin(phase[c]) + 1500.0 * noise +
                             (i / 2000 % 3 == 0 ? 6000.0 * std::sin(phase[c] * 7.3) : 0.0);
            pcm[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(v);
        }
    }
    return pcm;
}

// Frame lengths equal the bytes: the reports alone can cut a part.
size_t report_bytes(const std::vector<mpeg_a_frame_report> &reports) {
    size_t n = 0;
    for (const auto &r : reports) n += static_cast<size_t>(r.frame_bytes);
    return n;
}

// Each report's length and time, for comparing and printing.
std::vector<std::pair<int32_t, int64_t>> report_values(
    const std::vector<mpeg_a_frame_report> &reports) {
    std::vector<std::pair<int32_t, int64_t>> v;
    for (const auto &r : reports) v.push_back({r.frame_bytes, r.time_27mhz});
    return v;
}

TEST(FirstFrame, PartsConcatenateIntoTheSingleStream) {
    struct layer_case {
        int32_t layer, warmup, two_channel_code, single_channel_code;
        bool both_pad_phases;  // the starts below meet both at 44.1 kHz
    };
    const layer_case layers[] = {
        {1, MPEG_A_WARMUP_FRAMES_L1, 12, 6, true},  // 384 and 192 kbit/s
        {2, MPEG_A_WARMUP_FRAMES_L2, 11, 6, true},  // 224 and 96 kbit/s
        {2, MPEG_A_WARMUP_FRAMES_L2, 8, 4, false},  // 128 and 64: model 3 takes both models' ratios
    };
    const int32_t rates[] = {32000, 44100, 48000};
    // Part starts in a stream of 23 frames and a partial one: parts of one
    // frame, parts shorter than the warm-up, and the last part ending in
    // Done's flush.
    const int32_t starts[] = {0, 1, 3, 4, 7, 8, 9, 12, 15, 16, 20};
    const int32_t total_frames = 23;
    for (const layer_case &lc : layers) {
        const size_t per_channel = lc.layer == 1 ? 384 : 1152;
        for (int32_t model = 1; model <= 3; ++model) {
            for (int32_t rate : rates) {
                bool pad_phase_seen[2] = {false, false};
                for (int32_t mode = 0; mode <= 3; ++mode) {
                    SCOPED_TRACE("layer " + std::to_string(lc.layer) + " model " +
                                 std::to_string(model) + " rate " + std::to_string(rate) +
                                 " mode " + std::to_string(mode));
                    mpeg_a_settings s;
                    mpegOutAudioDefaults(&s, MPEG_A_FORMAT_DEFAULT);
                    s.layer = lc.layer;
                    s.psych_model = model;
                    s.mode = mode;
                    s.crc = 1;
                    s.bitrate_code = mode == 3 ? lc.single_channel_code : lc.two_channel_code;
                    const int channels = mode == 3 ? 1 : 2;
                    const size_t frame_samples = per_channel * static_cast<size_t>(channels);
                    const std::vector<int16_t> pcm =
                        test_signal(per_channel * total_frames + per_channel / 3, channels, rate);

                    const encoded whole = encode_range(s, rate, pcm, frame_samples, 0, 1 << 30);
                    ASSERT_EQ(whole.reports.size(), static_cast<size_t>(total_frames + 1));
                    ASSERT_EQ(report_bytes(whole.reports), whole.bytes.size());

                    encoded joined;
                    for (size_t i = 0; i < std::size(starts); ++i) {
                        const int32_t first = starts[i];
                        const int32_t count =
                            i + 1 < std::size(starts) ? starts[i + 1] - first : 1 << 20;
                        const encoded part =
                            encode_part(s, rate, pcm, frame_samples, first, count, lc.warmup);
                        joined.bytes.insert(joined.bytes.end(), part.bytes.begin(),
                                            part.bytes.end());
                        joined.reports.insert(joined.reports.end(), part.reports.begin(),
                                              part.reports.end());
                        joined.headers.insert(joined.headers.end(), part.headers.begin(),
                                              part.headers.end());
                        pad_phase_seen[whole.headers[static_cast<size_t>(first)].padding_bit] =
                            true;
                    }
                    EXPECT_TRUE(joined.bytes == whole.bytes);
                    EXPECT_EQ(report_values(joined.reports), report_values(whole.reports));
                    ASSERT_EQ(joined.headers.size(), whole.headers.size());
                    EXPECT_EQ(std::memcmp(joined.headers.data(), whole.headers.data(),
                                          whole.headers.size() * sizeof(mpeg_a_frame_header)),
                              0);
                }
                // At 44.1 kHz parts start on both phases of the padding.
                if (rate == 44100 && lc.both_pad_phases) {
                    EXPECT_TRUE(pad_phase_seen[0] && pad_phase_seen[1]);
                }
            }
        }
    }
}

TEST(FirstFrame, ReportsTheStreamTimeOfFrameK) {
    // Far into a day-long stream: k x 1152 samples overflow 32 bits.
    const int32_t k = 3000000;
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, MPEG_A_FORMAT_DEFAULT);
    const std::vector<int16_t> pcm(1152 * 2 * 2);
    testhost::recording_stream out;
    mpeg_a_encoder *enc = mpegOutAudioNew(nullptr, &s, 0, 0, 44100);
    ASSERT_NE(enc, nullptr);
    ASSERT_EQ(mpegOutAudioSetParam(enc, MPEG_A_PARAM_FIRST_FRAME, k), 0);
    ASSERT_EQ(mpegOutAudioInit(enc, out.host()), 0);
    ASSERT_EQ(mpegOutAudioPutBytes(enc, pcm.data(), static_cast<int32_t>(pcm.size() * 2)), 0);
    ASSERT_EQ(mpegOutAudioDone(enc, 0), 0);
    mpegOutAudioFree(enc);
    const auto reports = out.reports();
    ASSERT_EQ(reports.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const double samples = 1152.0 * static_cast<double>(k + static_cast<int32_t>(i));
        EXPECT_EQ(reports[i].time_27mhz,
                  static_cast<int64_t>(samples * (1.0 / 44.1) * 90.0 * 300.0));
    }
    // 224 kbit/s at 44.1 kHz: 731 or 732 bytes, by the frame's place in the
    // padding pattern, not by the instance's count.
    EXPECT_GE(reports[0].frame_bytes, 731);
    EXPECT_LE(reports[0].frame_bytes, 732);
}

TEST(FirstFrame, RangeAndRefusal) {
    testhost::reset();
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, MPEG_A_FORMAT_DEFAULT);
    mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 0, 0, 48000);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(mpegOutAudioSetParam(enc, MPEG_A_PARAM_FIRST_FRAME, -1), 2);
    EXPECT_EQ(mpegOutAudioSetParam(enc, MPEG_A_PARAM_FIRST_FRAME, 0), 0);
    EXPECT_EQ(mpegOutAudioSetParam(enc, MPEG_A_PARAM_FIRST_FRAME, INT32_MAX), 0);
    EXPECT_EQ(testhost::messages_of("err_printf"),
              std::vector<std::string>{
                  "A050:Invalid value (-1) for encoder parameter 2, range is 0 .. 2147483647"});
    mpegOutAudioFree(enc);
}

}  // namespace
