// SPDX-License-Identifier: BSD-2-Clause
// Bad input, systematically: every settings field and the sample rate at
// INT32_MIN, -1, just past its range and INT32_MAX; missing settings,
// lookups and host functions; null, empty and negative PCM chunks; extreme
// PCM in every layer and mode; host buffers smaller than a frame; and calls
// out of order. Each case gets its documented result and message, writes
// nothing out of bounds and leaks nothing. Streams are read back by the
// independent frame reader (support/frame_check.h).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/frame_check.h"
#include "misuse/misuse_support.h"
#include "mpaenc.h"
#include "support/test_host.h"

namespace {

using misuse::encode_stream;
using misuse::settings_of;
using misuse::to_bytes;

const mpeg_a_settings k_valid = {0, 2, 2, 11, 0, 0, 0, 0, 0};

int32_t *field(mpeg_a_settings &s, int index) {
    int32_t *f[9] = {&s.mode,        &s.layer, &s.psych_model, &s.bitrate_code, &s.emphasis,
                     &s.private_bit, &s.crc,   &s.copyright,   &s.original};
    return f[index];
}

// The generic rule's message for field `index` holding `v`.
std::string generic_message(int index, int32_t v) {
    const std::string n = std::to_string(v);
    switch (index) {
    case 0: return "A022:Invalid audio mode (" + n + "), range is 0 .. 3";
    case 1: return "A023:Invalid audio layer (" + n + "), range is 1 .. 2";
    case 2: return "A024:Invalid audio psychoacoustic model (" + n + "), range is 1 .. 2";
    case 3: return "A025:Invalid audio bitrate code (" + n + "), range is 1 .. 14";
    case 4: return "A026:Invalid audio emphasis (" + n + "), should be 0, 1 or 3";
    case 5: return "A027:Invalid audio private bit (" + n + "), range is 0 .. 1";
    case 6: return "A028:Invalid audio CRC state (" + n + "), range is 0 .. 1";
    case 7: return "A029:Invalid audio copyright setting (" + n + "), range is 0 .. 1";
    case 8: return "A030:Invalid audio original setting (" + n + "), range is 0 .. 1";
    default: return "A021:Invalid audio sample rate (" + n + "), should be 32000, 44100 or 48000";
    }
}

struct bad_field {
    int index;  // position in mpeg_a_settings; 9 is the sample rate
    int32_t value;
};

std::vector<bad_field> bad_fields() {
    // Just below and just past each field's range, plus the extremes.
    const int32_t lo[9] = {0, 1, 1, 1, 0, 0, 0, 0, 0};
    const int32_t hi[9] = {3, 2, 2, 14, 3, 1, 1, 1, 1};
    std::vector<bad_field> out;
    for (int i = 0; i < 9; ++i) {
        std::vector<int32_t> values = {INT32_MIN, -1, hi[i] + 1, INT32_MAX};
        if (lo[i] - 1 != -1) values.push_back(lo[i] - 1);
        if (i == 4) values.push_back(2);  // emphasis 2 is reserved
        for (int32_t v : values) out.push_back({i, v});
    }
    for (int32_t rate : {INT32_MIN, -1, 0, 31999, 32001, 44099, 44101, 47999, 48001, INT32_MAX})
        out.push_back({9, rate});
    return out;
}

TEST(BadSettings, EveryFieldOutOfRangeGetsItsCodeAndMessageEverywhere) {
    for (const bad_field &b : bad_fields()) {
        SCOPED_TRACE("field " + std::to_string(b.index) + " = " + std::to_string(b.value));
        mpeg_a_settings s = k_valid;
        int32_t rate = 44100;
        if (b.index < 9)
            *field(s, b.index) = b.value;
        else
            rate = b.value;
        const int32_t code = 0x40000 + b.index;
        const std::vector<std::string> message = {generic_message(b.index, b.value)};

        EXPECT_EQ(mpegOutAudioCheckSettings(&s, 0, rate), code);
        testhost::reset();
        EXPECT_EQ(mpegOutAudioCheckFirst(testhost::lookup, &s, 1, rate), code);
        EXPECT_EQ(testhost::messages_of("err_printf"), message);
        testhost::reset();
        EXPECT_EQ(
            mpegOutAudioChkSettings(testhost::lookup, &s, 0, rate, MPEG_A_FLAG_GENERIC_ONLY, -1),
            code);
        EXPECT_EQ(testhost::messages_of("err_printf"), message);
        // Every rule reports with report-all, also the per-format ones of
        // every format (whose kbps lookup must stay inside the table).
        for (int32_t format : {1, 3, 4, 8, 9, 10, 14, 18}) {
            testhost::reset();
            EXPECT_EQ(mpegOutAudioChkSettings(testhost::lookup, &s, format, rate,
                                              MPEG_A_FLAG_REPORT_ALL, 0),
                      code);
            const auto heard = testhost::messages_of("err_printf");
            ASSERT_FALSE(heard.empty());
            EXPECT_EQ(heard.front(), message.front());
            for (const auto &m : heard) EXPECT_EQ(m.substr(0, 1), "A") << m;
        }

        testhost::reset();
        EXPECT_EQ(mpegOutAudioNew(testhost::lookup, &s, 0, 0, rate), nullptr);
        EXPECT_EQ(testhost::messages_of("err_printf"), message);
        EXPECT_EQ(testhost::state().asked, std::vector<std::string>{"err_printf"});
        EXPECT_EQ(testhost::state().allocations, 0);
    }
}

TEST(BadSettings, LayerAndBitrateOutsideTheTableUnderEveryFormat) {
    // Per-format messages print a kbps from the record's layer and
    // bitrate_code; with report-all they run after generic failures, so
    // both index the table far outside its bounds unless guarded.
    for (int32_t layer : {INT32_MIN, -1, 0, 3, 4, INT32_MAX})
        for (int32_t code : {INT32_MIN, -1, 0, 15, 16, INT32_MAX})
            for (int32_t format = -1; format <= 20; ++format) {
                mpeg_a_settings s = k_valid;
                s.layer = layer;
                s.bitrate_code = code;
                testhost::reset();
                const int32_t r = mpegOutAudioChkSettings(testhost::lookup, &s, format, 48000,
                                                          MPEG_A_FLAG_REPORT_ALL, 0);
                EXPECT_EQ(r, 0x40001) << "layer " << layer << " code " << code;
                EXPECT_EQ(testhost::messages_of("err_printf").front(), generic_message(1, layer));
            }
}

TEST(BadSettings, FlagsAndVideoFormatsAtTheExtremes) {
    mpeg_a_settings s = k_valid;
    s.mode = 7;
    s.crc = 5;
    // -1 sets both flags: generic rules only, every violation reported.
    testhost::reset();
    EXPECT_EQ(mpegOutAudioChkSettings(testhost::lookup, &s, 1, 44100, -1, 0), 0x40000);
    EXPECT_EQ(testhost::messages_of("err_printf"),
              (std::vector<std::string>{generic_message(0, 7), generic_message(6, 5)}));
    // INT32_MIN sets neither: stop at the first rule.
    testhost::reset();
    EXPECT_EQ(mpegOutAudioChkSettings(testhost::lookup, &s, 1, 44100, INT32_MIN, 0), 0x40000);
    EXPECT_EQ(testhost::messages_of("err_printf").size(), 1u);

    for (int32_t format : {INT32_MIN, -1, 5, 20, 0x0FFF, 0x1032, INT32_MAX}) {
        testhost::reset();
        EXPECT_EQ(mpegOutAudioChkSettings(testhost::lookup, &k_valid, format, 48000, 2, 0), 0)
            << format;
        EXPECT_TRUE(testhost::state().messages.empty());
        mpeg_a_settings d;
        std::memset(&d, 0x7F, sizeof d);
        EXPECT_EQ(mpegOutAudioDefaults(&d, format), nullptr) << format;
        EXPECT_EQ(std::memcmp(&d, &k_valid, sizeof d), 0) << "defaults still written";
    }
}

TEST(BadSettings, NullRecordNullLookupAndPartialLookups) {
    testhost::reset();
    EXPECT_EQ(mpegOutAudioCheckSettings(nullptr, 0, 44100), 2);
    EXPECT_EQ(mpegOutAudioChkSettings(testhost::lookup, nullptr, 3, 44100, 3, 0), 2);
    EXPECT_EQ(mpegOutAudioCheckFirst(testhost::lookup, nullptr, 1, 0), 2);
    EXPECT_EQ(mpegOutAudioNew(testhost::lookup, nullptr, 0, 0, 44100), nullptr);
    EXPECT_EQ(testhost::messages_of("err_printf"),
              std::vector<std::string>(3, "A031:Invalid mpeg_a_settings parameter"));
    EXPECT_EQ(testhost::state().allocations, 0);
    // A null lookup: silent validation, a working instance.
    EXPECT_EQ(mpegOutAudioChkSettings(nullptr, nullptr, 0, 44100, 0, 0), 2);
    mpeg_a_settings bad = k_valid;
    bad.layer = 9;
    EXPECT_EQ(mpegOutAudioCheckFirst(nullptr, &bad, 0, 44100), 0x40001);
    EXPECT_EQ(mpegOutAudioNew(nullptr, &bad, 0, 0, 44100), nullptr);

    // Lookups that answer only some names: the stream is the same, the
    // host's allocator serves only together with its "free", every block
    // goes back to the deallocator of its allocator.
    const std::vector<int16_t> tone(1152 * 2 * 3, 1234);
    const auto bytes = to_bytes(tone);
    const auto reference = encode_stream(k_valid, 44100, bytes, 0);
    ASSERT_EQ(reference.problem, "");
    const std::vector<std::set<std::string>> answers = {{},
                                                        {"malloc"},
                                                        {"free"},
                                                        {"malloc", "free"},
                                                        {"err_printf", "inf_printf"},
                                                        {"malloc", "prg_printf", "wrn_printf"},
                                                        {"free", "inf_printf"}};
    for (const auto &names : answers) {
        std::string label;
        for (const auto &n : names) label += n + " ";
        SCOPED_TRACE("lookup answers: " + label);
        testhost::reset();
        testhost::answer_only(names);
        testhost::recording_stream out;
        mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &k_valid, 0, 0, 44100);
        ASSERT_NE(enc, nullptr);
        const bool pair = names.count("malloc") && names.count("free");
        EXPECT_EQ(testhost::state().allocations, pair ? 1 : 0);
        ASSERT_EQ(mpegOutAudioInit(enc, out.host()), 0);
        EXPECT_EQ(mpegOutAudioPutBytes(enc, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
        EXPECT_EQ(mpegOutAudioDone(enc, 0), 0);
        mpegOutAudioFree(enc);
        EXPECT_EQ(testhost::state().frees, pair ? 1 : 0);
        EXPECT_EQ(testhost::state().live_blocks, 0);
        EXPECT_EQ(out.output, reference.bytes);
        for (const auto &m : testhost::state().messages) EXPECT_TRUE(names.count(m.sink)) << m.sink;
    }
}

TEST(BadSettings, FailingHostAllocator) {
    testhost::reset();
    testhost::state().fail_malloc = true;
    EXPECT_EQ(mpegOutAudioNew(testhost::lookup, &k_valid, 0, 0, 48000), nullptr);
    EXPECT_TRUE(testhost::state().messages.empty());
    EXPECT_EQ(testhost::state().frees, 0);
}

// PCM chunks: null, empty and negative counts change nothing; a null pcm
// flushes whatever its count says.
TEST(BadChunks, NullEmptyAndNegativeChunks) {
    const mpeg_a_settings s = settings_of(2, 0, 12);
    const std::vector<int16_t> tone = [] {
        std::vector<int16_t> v(1152 * 2 * 2 + 600);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
        return v;
    }();
    const auto bytes = to_bytes(tone);
    const auto reference = encode_stream(s, 48000, bytes, 0);
    ASSERT_EQ(reference.problem, "");
    ASSERT_EQ(reference.frames, 3);

    testhost::reset();
    testhost::recording_stream out;
    mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 0, 0, 48000);
    ASSERT_NE(enc, nullptr);
    ASSERT_EQ(mpegOutAudioInit(enc, out.host()), 0);
    // Nothing pending: a null pcm flushes nothing, whatever its count.
    for (int32_t n : {0, 1, 4608, INT32_MAX, -1, INT32_MIN})
        EXPECT_EQ(mpegOutAudioPutBytes(enc, nullptr, n), 0) << n;
    const size_t half = bytes.size() / 2;
    for (int32_t n : {0, -1, -4608, INT32_MIN})
        EXPECT_EQ(mpegOutAudioPutBytes(enc, bytes.data(), n), 0);
    EXPECT_EQ(mpegOutAudioPutBytes(enc, bytes.data(), static_cast<int32_t>(half)), 0);
    for (int32_t n : {0, -1, INT32_MIN})
        EXPECT_EQ(mpegOutAudioPutBytes(enc, bytes.data() + half, n), 0);
    EXPECT_EQ(
        mpegOutAudioPutBytes(enc, bytes.data() + half, static_cast<int32_t>(bytes.size() - half)),
        0);
    EXPECT_EQ(mpegOutAudioDone(enc, 0), 0);
    mpegOutAudioFree(enc);
    EXPECT_EQ(out.output, reference.bytes);
    EXPECT_TRUE(out.guards_intact());
    EXPECT_TRUE(testhost::messages_of("err_printf").empty());
}

// Extreme PCM in every layer and mode, at the lowest and highest bitrate
// the layer and mode admit, with both models: every frame sound (sync,
// length, CRC, side information, no forbidden code), no error.
struct extreme_signal {
    const char *name;
    int16_t (*sample)(size_t i);
};

const extreme_signal k_signals[] = {
    {"square_pos_max", [](size_t i) -> int16_t { return (i / 64) % 2 ? 32767 : -32768; }},
    {"square_fast", [](size_t i) -> int16_t { return (i / 2) % 2 ? 32767 : -32768; }},
    {"dc_max", [](size_t) -> int16_t { return 32767; }},
    {"dc_min", [](size_t) -> int16_t { return -32768; }},
    {"alternating", [](size_t i) -> int16_t { return i % 2 ? 32767 : -32768; }},
    {"alternating_pairs", [](size_t i) -> int16_t { return (i / 2) % 2 ? -32768 : 32767; }},
    {"clipping_noise",
     [](size_t i) -> int16_t {
         uint32_t x = static_cast<uint32_t>(i) * 2654435761u;
         x ^= x >> 13;
         x *= 0x5bd1e995u;
         x ^= x >> 15;
         const int32_t v = static_cast<int32_t>(x % 131072u) - 65536;  // twice full scale, clipped
         return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
     }},
    {"impulses", [](size_t i) -> int16_t { return i % 997 == 0 ? -32768 : 0; }},
};

TEST(ExtremePcm, EveryLayerModeAndBitrateGivesSoundFrames) {
    for (int32_t layer : {1, 2})
        for (int32_t mode = 0; mode <= 3; ++mode) {
            const int32_t lowest = layer == 1 ? (mode == 3 ? 3 : 4) : (mode == 3 ? 1 : 4);
            for (int32_t code : {lowest, 14})
                for (size_t k = 0; k < std::size(k_signals); ++k) {
                    const int32_t model = 1 + static_cast<int32_t>((k + code) % 2);
                    const int32_t rate = (k % 3 == 0) ? 44100 : (k % 3 == 1) ? 48000 : 32000;
                    const mpeg_a_settings s = settings_of(layer, mode, code, model, 1);
                    const size_t channels = mode == 3 ? 1 : 2;
                    const size_t samples = (layer == 1 ? 384 : 1152) * channels * 3 + 100;
                    std::vector<int16_t> pcm(samples);
                    for (size_t i = 0; i < samples; ++i) pcm[i] = k_signals[k].sample(i);
                    SCOPED_TRACE(std::string(k_signals[k].name) + " layer " +
                                 std::to_string(layer) + " mode " + std::to_string(mode) +
                                 " code " + std::to_string(code) + " model " +
                                 std::to_string(model) + " rate " + std::to_string(rate));
                    const auto r = encode_stream(s, rate, to_bytes(pcm), 1000);
                    EXPECT_EQ(r.problem, "");
                    EXPECT_EQ(r.frames, 4);
                    std::vector<framecheck::frame_summary> frames;
                    EXPECT_EQ(framecheck::check_stream(r.bytes, framecheck::expectation_of(s, rate),
                                                       frames),
                              "");
                    EXPECT_EQ(frames.size(), 4u);
                }
        }
}

// Buffers smaller than a frame, down to one byte, for the longest frames
// of each layer: same bytes as one large buffer, nothing written past a
// buffer's end.
TEST(SmallBuffers, EveryBufferSizeGivesTheSameStream) {
    struct config {
        int32_t layer, mode, code, rate;
    };
    for (const config c :
         {config{2, 0, 14, 32000}, config{1, 1, 14, 32000}, config{2, 3, 1, 44100}}) {
        const mpeg_a_settings s = settings_of(c.layer, c.mode, c.code, 1, 1);
        std::vector<int16_t> pcm(1152 * 2 * 2);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = k_signals[6].sample(i);
        const auto bytes = to_bytes(pcm);
        const auto reference = encode_stream(s, c.rate, bytes, 0);
        ASSERT_EQ(reference.problem, "");
        for (int32_t size : {1, 2, 3, 4, 5, 7, 8, 64, 191, 671, 672, 673, 1727, 1728, 1729}) {
            const auto r = encode_stream(s, c.rate, bytes, 778, size);
            EXPECT_EQ(r.problem, "") << "buffer " << size;
            EXPECT_EQ(r.bytes, reference.bytes) << "buffer " << size << " layer " << c.layer;
        }
    }
}

// Calls out of order: each answers 2 (Done: 0) and touches neither the
// instance nor the host stream.
TEST(OutOfOrder, CallsOutOfOrderAreRefusedAndTouchNothing) {
    const mpeg_a_settings s = settings_of(1, 0, 14, 1, 0);
    std::vector<uint8_t> bytes(384 * 4 * 3, 0x11);

    EXPECT_EQ(mpegOutAudioInit(nullptr, nullptr), 2);
    EXPECT_EQ(mpegOutAudioPutBytes(nullptr, bytes.data(), 100), 2);
    EXPECT_EQ(mpegOutAudioPutBytes(nullptr, nullptr, 0), 2);
    EXPECT_EQ(mpegOutAudioDone(nullptr, 0), 0);
    EXPECT_EQ(mpegOutAudioDone(nullptr, 1), 0);
    mpegOutAudioFree(nullptr);

    const auto reference = encode_stream(s, 48000, bytes, 0);
    ASSERT_EQ(reference.problem, "");

    testhost::reset();
    testhost::recording_stream out;
    mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 0, 0, 48000);
    ASSERT_NE(enc, nullptr);
    // Before Init.
    EXPECT_EQ(mpegOutAudioPutBytes(enc, bytes.data(), static_cast<int32_t>(bytes.size())), 2);
    EXPECT_EQ(mpegOutAudioPutBytes(enc, nullptr, 0), 2);
    EXPECT_EQ(mpegOutAudioDone(enc, 0), 0);
    EXPECT_EQ(mpegOutAudioDone(enc, 1), 0);
    EXPECT_EQ(mpegOutAudioInit(enc, nullptr), 2);
    EXPECT_TRUE(out.calls.empty());
    EXPECT_TRUE(testhost::state().messages.empty());
    // The instance is still fresh: a proper Init and stream work.
    ASSERT_EQ(mpegOutAudioInit(enc, out.host()), 0);
    testhost::recording_stream other;
    EXPECT_EQ(mpegOutAudioInit(enc, other.host()), 2);
    EXPECT_EQ(mpegOutAudioInit(enc, out.host()), 2);
    EXPECT_TRUE(other.calls.empty());
    EXPECT_EQ(mpegOutAudioPutBytes(enc, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
    EXPECT_EQ(mpegOutAudioDone(enc, 0), 0);
    const auto calls_at_done = out.calls.size();
    const auto messages_at_done = testhost::state().messages.size();
    // After Done.
    EXPECT_EQ(mpegOutAudioPutBytes(enc, bytes.data(), static_cast<int32_t>(bytes.size())), 2);
    EXPECT_EQ(mpegOutAudioPutBytes(enc, nullptr, 0), 2);
    EXPECT_EQ(mpegOutAudioDone(enc, 0), 0);
    EXPECT_EQ(mpegOutAudioDone(enc, 1), 0);
    EXPECT_EQ(mpegOutAudioInit(enc, out.host()), 2);
    EXPECT_EQ(out.calls.size(), calls_at_done);
    EXPECT_EQ(testhost::state().messages.size(), messages_at_done);
    mpegOutAudioFree(enc);
    EXPECT_EQ(testhost::state().live_blocks, 0);
    EXPECT_EQ(out.output, reference.bytes);
    EXPECT_TRUE(testhost::messages_of("err_printf").empty());
}

// Free without Done, in every state: the block goes back, the host stream
// hears nothing more.
TEST(OutOfOrder, FreeInEveryState) {
    const mpeg_a_settings s = settings_of(2, 1, 11, 2, 1);
    std::vector<uint8_t> bytes(1152 * 4 + 10, 0x42);
    for (int state = 0; state < 3; ++state) {
        testhost::reset();
        testhost::recording_stream out;
        mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 0, 0, 44100);
        ASSERT_NE(enc, nullptr);
        if (state >= 1) {
            ASSERT_EQ(mpegOutAudioInit(enc, out.host()), 0);
        }
        if (state >= 2) {
            EXPECT_EQ(mpegOutAudioPutBytes(enc, bytes.data(), static_cast<int32_t>(bytes.size())),
                      0);
        }
        const auto calls = out.calls.size();
        mpegOutAudioFree(enc);
        EXPECT_EQ(out.calls.size(), calls);
        EXPECT_EQ(testhost::state().live_blocks, 0) << state;
    }
}

}  // namespace
