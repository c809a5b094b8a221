// SPDX-License-Identifier: BSD-2-Clause
// The extension setter: which parameters it knows, their ranges, when it
// may be called, and that a parameter set through it acts as the
// settings' own field would.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/test_host.h"
#include "mpaenc.h"

namespace {

// Encodes the same synthetic sound several times and compares whole output streams, so that a
// parameter's effect, or the lack of one after a refusal, shows in the encoded bytes. Each run
// follows the order the setter depends on: New, SetParam, Init, PutBytes, Done, Free. Records come
// from the Layer II defaults with a chosen model and bitrate code, and the stream object gathers
// the output of its run. Tests of refusals drive the instance by hand with the recording host,
// because they also read the error messages.
mpeg_a_settings layer2(int32_t model, int32_t bitrate_code = 11) {
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, 0);
    s.psych_model = model;
    s.bitrate_code = bitrate_code;
    return s;
}

// Encodes `pcm` with `s`, after setting each (param, value) pair, which
// must be accepted.
std::vector<uint8_t> encode_with(const mpeg_a_settings &s,
                                 const std::vector<std::pair<int32_t, int32_t>> &params,
                                 const std::vector<int16_t> &pcm) {
    testhost::recording_stream out;
    mpeg_a_encoder *enc = mpegOutAudioNew(nullptr, &s, 0, 0, 48000);
    EXPECT_NE(enc, nullptr);
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value,
    // so a failed creation returns here with an empty stream.
    if (!enc) return {};
    for (const auto &[param, value] : params) EXPECT_EQ(mpegOutAudioSetParam(enc, param, value), 0);
    EXPECT_EQ(mpegOutAudioInit(enc, out.host()), 0);
    // The length is in bytes, two per sample: 6 frames hold 6 * 1152 * 2 = 13824 samples, passed
    // as 27648 bytes.
    EXPECT_EQ(mpegOutAudioPutBytes(enc, pcm.data(), static_cast<int32_t>(pcm.size() * 2)), 0);
    EXPECT_EQ(mpegOutAudioDone(enc, 0), 0);
    mpegOutAudioFree(enc);
    return out.output;
}

// Builds interleaved stereo, 1152 samples per channel and frame, with different tones left and
// right. The left peaks add up to at most 12000 and the right to 7000, so the casts to 16 bits
// cannot overflow.
std::vector<int16_t> tones(size_t frames) {
    std::vector<int16_t> pcm(frames * 1152 * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        pcm[2 * i] = static_cast<int16_t>(9000.0 * std::sin(2 * M_PI * 440.0 * t) +
                                          3000.0 * std::sin(2 * M_PI * 6100.0 * t));
        pcm[2 * i + 1] = static_cast<int16_t>(7000.0 * std::sin(2 * M_PI * 1250.0 * t));
    }
    return pcm;
}

TEST(SetParam, ModelChosenByTheSetterEncodesAsTheSettingsField) {
    const std::vector<int16_t> pcm = tones(6);
    const auto model1 = encode_with(layer2(1), {}, pcm);
    const auto model2 = encode_with(layer2(2), {}, pcm);
    // If both models gave the same bytes here, the comparisons below would prove nothing, so the
    // test stops.
    ASSERT_NE(model1, model2);
    EXPECT_EQ(encode_with(layer2(2), {{MPEG_A_PARAM_PSYCH_MODEL, 1}}, pcm), model1);
    EXPECT_EQ(encode_with(layer2(1), {{MPEG_A_PARAM_PSYCH_MODEL, 2}}, pcm), model2);
    // Model 3 is the setter's alone, whatever the settings' model (at 128
    // kbit/s, where it differs from both).
    const auto model3 = encode_with(layer2(2, 8), {{MPEG_A_PARAM_PSYCH_MODEL, 3}}, pcm);
    // Validation refuses model 3 in a settings record, so there is no plain record to compare
    // with. The stream must differ from models 1 and 2, and must be the same from either starting
    // model.
    EXPECT_NE(model3, encode_with(layer2(1, 8), {}, pcm));
    EXPECT_NE(model3, encode_with(layer2(2, 8), {}, pcm));
    EXPECT_EQ(encode_with(layer2(1, 8), {{MPEG_A_PARAM_PSYCH_MODEL, 3}}, pcm), model3);
    // The last value set holds.
    EXPECT_EQ(
        encode_with(layer2(2), {{MPEG_A_PARAM_PSYCH_MODEL, 1}, {MPEG_A_PARAM_PSYCH_MODEL, 2}}, pcm),
        model2);
}

TEST(SetParam, RefusalsNameTheirCauseAndChangeNothing) {
    struct refusal {
        int32_t param;
        int32_t value;
        const char *message;
    };
    // The unknown parameters surround the one known number, 1, and come with harmless values, so
    // the number alone is refused. The values 0 and 4 lie just outside 1 .. 3.
    const refusal cases[] = {
        {0, 1, "A049:Unknown encoder parameter (0)"},
        {-7, 1, "A049:Unknown encoder parameter (-7)"},
        {1000, 0, "A049:Unknown encoder parameter (1000)"},
        {MPEG_A_PARAM_PSYCH_MODEL, 0,
         "A050:Invalid value (0) for encoder parameter 1, range is 1 .. 3"},
        {MPEG_A_PARAM_PSYCH_MODEL, 4,
         "A050:Invalid value (4) for encoder parameter 1, range is 1 .. 3"},
    };
    const std::vector<int16_t> pcm = tones(3);
    const auto model1 = encode_with(layer2(1), {}, pcm);
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.message);
        testhost::reset();
        const mpeg_a_settings s = layer2(1);
        mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 0, 0, 48000);
        ASSERT_NE(enc, nullptr);
        EXPECT_EQ(mpegOutAudioSetParam(enc, c.param, c.value), 2);
        EXPECT_EQ(testhost::messages_of("err_printf"), std::vector<std::string>{c.message});
        // The instance still encodes with the model it had.
        testhost::recording_stream out;
        // A refusal leaves the instance usable: Init must still succeed, and the stream must equal
        // that of an instance on which the setter was not called.
        ASSERT_EQ(mpegOutAudioInit(enc, out.host()), 0);
        EXPECT_EQ(mpegOutAudioPutBytes(enc, pcm.data(), static_cast<int32_t>(pcm.size() * 2)), 0);
        EXPECT_EQ(mpegOutAudioDone(enc, 0), 0);
        mpegOutAudioFree(enc);
        EXPECT_EQ(out.output, model1);
    }
}

TEST(SetParam, OnlyBetweenNewAndInit) {
    // Without an instance there is no sink to report to; the return value alone tells of the
    // refusal.
    EXPECT_EQ(mpegOutAudioSetParam(nullptr, MPEG_A_PARAM_PSYCH_MODEL, 1), 2);

    testhost::reset();
    const mpeg_a_settings s = layer2(2);
    mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 0, 0, 48000);
    ASSERT_NE(enc, nullptr);
    testhost::recording_stream out;
    ASSERT_EQ(mpegOutAudioInit(enc, out.host()), 0);
    EXPECT_EQ(mpegOutAudioSetParam(enc, MPEG_A_PARAM_PSYCH_MODEL, 1), 2);
    EXPECT_EQ(mpegOutAudioDone(enc, 0), 0);
    // Done does not reopen the setter. The value 1 is valid and differs from the model in use, so
    // both refusals come from the timing, with the same message.
    EXPECT_EQ(mpegOutAudioSetParam(enc, MPEG_A_PARAM_PSYCH_MODEL, 1), 2);
    EXPECT_EQ(testhost::messages_of("err_printf"),
              (std::vector<std::string>{"A051:Encoder parameter 1 set after mpegOutAudioInit",
                                        "A051:Encoder parameter 1 set after mpegOutAudioInit"}));
    mpegOutAudioFree(enc);
}

}  // namespace
