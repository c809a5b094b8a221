// SPDX-License-Identifier: BSD-2-Clause
// The frame loop through the C interface with a recording host stream: the
// call sequence, the information records, frame lengths with padding and
// time stamps, statistics, chunking, flushing and output failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_host.h"
#include "api/encoder.h"
#include "mpaenc.h"

namespace {

// mode, layer, psych_model, bitrate_code, emphasis, private_bit, crc, copyright, original
mpeg_a_settings settings_of(int32_t layer, int32_t mode, int32_t bitrate_code, int32_t crc = 0,
                            int32_t model = 1) {
    return mpeg_a_settings{mode, layer, model, bitrate_code, 0, 0, crc, 0, 0};
}

// Splits samples low byte first by shifting, so the result does not depend on the byte order of
// the machine: -2 is 0xFFFE and becomes FE, FF.
std::vector<uint8_t> le_bytes(const std::vector<int16_t> &pcm) {
    std::vector<uint8_t> b(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        const auto v = static_cast<uint16_t>(pcm[i]);
        b[2 * i] = static_cast<uint8_t>(v);
        b[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return b;
}

// A two-tone signal with a little deterministic noise, `values` int16s.
std::vector<int16_t> test_signal(size_t values, int channels) {
    // `values` counts both channels together, so a stereo Layer II frame takes 2304 of them.
    std::vector<int16_t> pcm(values);
    // The seed restarts at every call, so a short signal is the beginning of a longer one with the
    // same channel count, and two runs can be compared byte for byte.
    uint32_t seed = 12345;
    for (size_t i = 0; i < values; ++i) {
        // Both channels of a stereo pair share one time index: values 6 and 7 are both at t = 3,
        // and the channel number only shifts the first tone's frequency.
        const double t = static_cast<double>(i / static_cast<size_t>(channels));
        const int ch = static_cast<int>(i % static_cast<size_t>(channels));
        seed = seed * 1664525u + 1013904223u;
        // The top 16 bits of the seed give -32768 to 32767, which is at most 1024 in size after
        // the division. With the tones the peak stays below 6000 + 2500 + 1024 = 9524, so the cast
        // to int16 cannot overflow.
        const double noise = static_cast<double>(static_cast<int32_t>(seed >> 16) - 32768) / 32.0;
        const double v =
            6000.0 * std::sin(t * (0.031 + 0.01 * ch)) + 2500.0 * std::sin(t * 0.37) + noise;
        pcm[i] = static_cast<int16_t>(v);
    }
    return pcm;
}

// One instance bound to a recording stream, with the test host's sinks.
struct session {
    testhost::recording_stream out;
    mpeg_a_encoder *enc = nullptr;

    // The buffer size is set before init() hands the stream to the encoder. A constructor cannot
    // use the ASSERT macros, so a failed creation shows as a null enc that the test has to check
    // itself.
    explicit session(const mpeg_a_settings &s, int32_t rate, int32_t buffer = 1 << 20) {
        testhost::reset();
        out.size = buffer;
        enc = mpegOutAudioNew(&testhost::lookup, &s, 0, 0, rate);
    }
    // The destructor body runs before the members are destroyed, so the recording stream is still
    // alive while the encoder is freed.
    ~session() { mpegOutAudioFree(enc); }
    int32_t init() { return mpegOutAudioInit(enc, out.host()); }
    // An empty vector may have a null data pointer, which the encoder takes as a request to flush.
    // Pass at least one byte when a flush is not meant.
    int32_t put(const std::vector<uint8_t> &bytes) {
        return mpegOutAudioPutBytes(enc, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    // Like test_signal, this counts 16-bit values over both channels, not bytes or frames.
    int32_t put_silence(size_t values) { return put(std::vector<uint8_t>(2 * values, 0)); }
    int32_t done(int32_t abort = 0) { return mpegOutAudioDone(enc, abort); }
    // Keeps the commits in call order, zero-length ones included, so the empty commit before the
    // first frame is entry 0 and frame f is entry f + 1 when the buffer holds whole frames.
    std::vector<int32_t> commits() const {
        std::vector<int32_t> c;
        for (const auto &call : out.calls)
            if (call.kind == testhost::stream_call::commit) c.push_back(call.arg);
        return c;
    }
};

TEST(StreamProtocol, CallSequenceOfShortStream) {
    session s(settings_of(2, 0, 12), 48000);  // 768-byte frames
    ASSERT_NE(s.enc, nullptr);
    ASSERT_EQ(s.init(), 0);
    EXPECT_EQ(s.out.trace(), "B");
    ASSERT_EQ(s.put_silence(2 * 2304), 0);
    ASSERT_EQ(s.done(), 0);
    // A frame's header record comes before its bytes and its report after their commit. The empty
    // commit appears once, ahead of the first frame. Each commit is followed by a request for the
    // next buffer, so one is already fetched when the stream ends.
    EXPECT_EQ(s.out.trace(), "B H@0 C0 B G C768 B G R@0 H@0 C768 B G R@0");
    EXPECT_EQ(s.out.output.size(), 2u * 768u);
    EXPECT_TRUE(s.out.guards_intact());
}

TEST(StreamProtocol, FramesSplitOverSmallBuffers) {
    session s(settings_of(2, 0, 12), 48000, 500);
    ASSERT_EQ(s.init(), 0);
    ASSERT_EQ(s.put_silence(2 * 2304), 0);
    // A 768-byte frame fills the 500-byte buffer once and leaves 268 bytes. The report waits for
    // the second commit.
    ASSERT_EQ(s.done(), 0);
    // Each frame ends with its own commit, whatever the buffer size.
    EXPECT_EQ(s.out.trace(), "B H@0 C0 B G C500 B G C268 B G R@0 H@0 C500 B G C268 B G R@0");
    EXPECT_TRUE(s.out.guards_intact());
}

TEST(StreamProtocol, AbortRightAfterInitOnlyClosed) {
    session s(settings_of(2, 0, 12), 48000);
    ASSERT_EQ(s.init(), 0);
    // Aborting suppresses the closing statistics line as well, which a normal Done prints even for
    // an empty stream.
    EXPECT_EQ(s.done(1), 0);
    EXPECT_EQ(s.out.trace(), "B");
    EXPECT_EQ(testhost::all_messages(), "");
}

TEST(StreamProtocol, DoneRightAfterInitEncodesNothing) {
    session s(settings_of(2, 0, 12), 48000);
    ASSERT_EQ(s.init(), 0);
    EXPECT_EQ(s.done(0), 0);
    EXPECT_EQ(s.out.trace(), "B");
    // With no frame there is nothing to average, so the line carries a text in place of the
    // figures.
    EXPECT_EQ(testhost::all_messages(), "inf_printf: Avg slots/frame = no frame encoded\n");
}

TEST(StreamProtocol, HeaderRecordsMatchTheHeaderBytes) {
    mpeg_a_settings st{1, 2, 1, 11, 1, 1, 1, 1, 1};  // joint stereo, CRC, every flag set
    session s(st, 44100);
    ASSERT_EQ(s.init(), 0);
    // Four whole stereo frames of 2304 values, and 1000 values that stay pending until Done.
    ASSERT_EQ(s.put(le_bytes(test_signal(4 * 2304 + 1000, 2))), 0);
    ASSERT_EQ(s.done(), 0);
    const auto headers = s.out.headers();
    const auto reports = s.out.reports();
    ASSERT_EQ(headers.size(), 5u);  // the fifth frame is the flush at Done
    ASSERT_EQ(reports.size(), 5u);
    // Frames at 44.1 kHz differ in length by their padding, so the position of each header is
    // found by adding up the reported lengths.
    size_t pos = 0;
    for (size_t f = 0; f < headers.size(); ++f) {
        const mpeg_a_frame_header &h = headers[f];
        EXPECT_EQ(h.id, 1);
        EXPECT_EQ(h.layer, 2);
        EXPECT_EQ(h.crc_on, 1);
        EXPECT_EQ(h.bitrate_index, 11);
        EXPECT_EQ(h.sampling_frequency, 0);
        EXPECT_EQ(h.private_bit, 1);
        EXPECT_EQ(h.copyright, 1);
        EXPECT_EQ(h.original, 1);
        EXPECT_EQ(h.emphasis, 1);
        // Joint stereo is a request: a frame may still be sent as plain stereo. Mode, mode
        // extension and padding are therefore taken from the record and compared with the bytes,
        // not with fixed values.
        EXPECT_TRUE(h.mode == 0 || h.mode == 1) << "frame " << f;
        ASSERT_LE(pos + 4, s.out.output.size());
        const uint8_t *b = s.out.output.data() + pos;
        const uint32_t word =
            uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        // The MPEG-1 audio header from the top bit down: 12 sync bits, the ID bit, two layer bits
        // (Layer II is coded 2), then the protection bit, which is 0 when a CRC is present and so
        // is the inverse of crc_on. Rate index 11 and sampling code 0 follow, and the flags and
        // emphasis fill the rest.
        const uint32_t expected = 0xFFFu << 20 | 1u << 19 | 2u << 17 | 0u << 16 | 11u << 12 |
                                  0u << 10 | uint32_t(h.padding_bit) << 9 | 1u << 8 |
                                  uint32_t(h.mode) << 6 | uint32_t(h.mode_extension) << 4 |
                                  1u << 3 | 1u << 2 | 1u;
        EXPECT_EQ(word, expected) << "frame " << f;
        pos += static_cast<size_t>(reports[f].frame_bytes);
    }
    // The reported lengths must add up to the whole output, so no byte lies outside a frame.
    EXPECT_EQ(pos, s.out.output.size());
}

struct length_case {
    const char *name;
    int32_t layer, bitrate_code, rate;
    int frames;
    std::vector<int> padding;    // padding bit per frame (length `frames`)
    int32_t whole_bytes;         // frame length without padding
    std::vector<int64_t> times;  // first time stamps
    int64_t time_step;           // exact step, or 0
};

class FrameLengths : public ::testing::TestWithParam<length_case> {};

TEST_P(FrameLengths, PaddingLengthsAndTimeStamps) {
    const length_case &c = GetParam();
    session s(settings_of(c.layer, 0, c.bitrate_code), c.rate);
    ASSERT_EQ(s.init(), 0);
    const size_t per_frame = c.layer == 1 ? 768 : 2304;
    // The input ends on a frame boundary, so all frames come out during this call and can be
    // checked before Done.
    ASSERT_EQ(s.put(le_bytes(test_signal(per_frame * static_cast<size_t>(c.frames), 2))), 0);
    const auto reports = s.out.reports();
    const auto headers = s.out.headers();
    ASSERT_EQ(reports.size(), static_cast<size_t>(c.frames));
    ASSERT_EQ(headers.size(), static_cast<size_t>(c.frames));
    const auto commits = s.commits();  // C0 first, then one per frame
    ASSERT_EQ(commits.size(), static_cast<size_t>(c.frames) + 1);
    const int32_t slot_bytes = c.layer == 1 ? 4 : 1;
    for (int f = 0; f < c.frames; ++f) {
        const auto i = static_cast<size_t>(f);
        EXPECT_EQ(headers[i].padding_bit, c.padding[i]) << "frame " << f;
        const int32_t bytes = c.whole_bytes + slot_bytes * c.padding[i];
        EXPECT_EQ(reports[i].frame_bytes, bytes) << "frame " << f;
        EXPECT_EQ(commits[i + 1], bytes) << "frame " << f;
        if (i < c.times.size()) {
            EXPECT_EQ(reports[i].time_27mhz, c.times[i]) << "frame " << f;
        }
        if (c.time_step != 0) {
            EXPECT_EQ(reports[i].time_27mhz, c.time_step * f) << "frame " << f;
        }
    }
    // Aborting keeps the averages line out of the messages, so any inf_printf text left would be
    // the one about bits that do not fill whole slots.
    EXPECT_EQ(s.done(1), 0);
    EXPECT_EQ(testhost::messages_of("inf_printf").size(), 0u);  // every frame whole slots
}

const length_case length_cases[] = {
    {"layer2_224_at_44k1",
     2,
     11,
     44100,
     12,
     {0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0},
     731,
     {0, 705306, 1410612, 2115918},
     0},
    {"layer2_192_at_44k1",
     2,
     10,
     44100,
     16,
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
     626,
     {0, 705306},
     0},
    {"layer2_384_at_48k", 2, 14, 48000, 4, {0, 0, 0, 0}, 1152, {}, 648000},
    {"layer2_384_at_32k", 2, 14, 32000, 4, {0, 0, 0, 0}, 1728, {}, 972000},
    {"layer1_384_at_48k", 1, 12, 48000, 6, {0, 0, 0, 0, 0, 0}, 384, {}, 216000},
    {"layer1_448_at_32k", 1, 14, 32000, 6, {0, 0, 0, 0, 0, 0}, 672, {}, 324000},
};

// GoogleTest builds the test names from these strings, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FrameLengths, ::testing::ValuesIn(length_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Statistics, HundredFramesAt256kbps) {
    session s(settings_of(2, 0, 12), 48000);
    ASSERT_EQ(s.init(), 0);
    ASSERT_EQ(s.put(le_bytes(test_signal(100 * 2304, 2))), 0);
    ASSERT_EQ(s.done(), 0);
    EXPECT_EQ(s.out.reports().size(), 100u);
    // 768 slots are 6144 bits; over 1152 samples that is 5.33 bits per sample, and times 48 kHz it
    // is 256 kbit/s.
    EXPECT_EQ(testhost::all_messages(),
              "inf_printf: Avg slots/frame = 768.000; b/smp = 5.33; br = 256.000 kbps.\n");
}

TEST(Statistics, BitsNotFillingWholeSlotsAreReported) {
    session s(settings_of(2, 0, 12), 48000);
    ASSERT_EQ(s.init(), 0);
    s.enc->total_bits = 3.0;  // the first frame's 6144 bits now look like 6141
    ASSERT_EQ(s.put_silence(2304), 0);
    // The frame's size is taken as the difference from total_bits, so starting at 3 leaves 6141 =
    // 767 x 8 + 5.
    EXPECT_EQ(testhost::messages_of("inf_printf"),
              std::vector<std::string>{"Sent 6141 bits = 767 slots plus 5\n"});
    // The total has caught up with the bits really written, so the false start does not carry over
    // into the next frame.
    EXPECT_EQ(s.enc->total_bits, 6144.0);
}

TEST(FrameReport, TimeStampsOfDayLongStreamsDoNotWrap) {
    session s(settings_of(2, 0, 12), 48000);
    ASSERT_EQ(s.init(), 0);
    // The counter is set after Init and stands for frames already done, so the next frame is
    // number 4000000 and its stamp is that number times the step.
    s.enc->frames_encoded = 4000000;  // 1152 x 4000000 samples exceed 32 bits
    ASSERT_EQ(s.put_silence(2304), 0);
    ASSERT_EQ(s.out.reports().size(), 1u);
    EXPECT_EQ(s.out.reports()[0].time_27mhz, int64_t{4000000} * 648000);
}

TEST(Statistics, AveragesOfDayLongStreamsDoNotWrap) {
    session s(settings_of(2, 0, 12), 48000);
    ASSERT_EQ(s.init(), 0);
    // 4000000 frames of 768 slots: frames x 1152 samples exceed 32 bits.
    s.enc->frames_encoded = 4000000;
    // Both counters must describe the same stream, because the averages are formed from the two.
    // No PCM is fed, so Done prints exactly what they say.
    s.enc->total_bits = 4000000.0 * 6144.0;
    ASSERT_EQ(s.done(), 0);
    EXPECT_EQ(testhost::all_messages(),
              "inf_printf: Avg slots/frame = 768.000; b/smp = 5.33; br = 256.000 kbps.\n");
}

TEST(Statistics, LayerOnePaddedStreamAverages) {
    // 44.1 kHz, Layer I 384 kbit/s: 104.49 slots per frame on average.
    session s(settings_of(1, 0, 12), 44100);
    ASSERT_EQ(s.init(), 0);
    ASSERT_EQ(s.put(le_bytes(test_signal(768 * 1000, 2))), 0);
    ASSERT_EQ(s.done(), 0);
    size_t bytes = 0;
    for (const auto &r : s.out.reports()) bytes += static_cast<size_t>(r.frame_bytes);
    EXPECT_EQ(bytes, s.out.output.size());
    // 4 bytes to a slot and 1000 frames. The expected text is built from the reported lengths, so
    // it follows the actual padding.
    const double slots = static_cast<double>(bytes) / 4.0 / 1000.0;
    char expected[200];
    // 384000 is 384 samples x 1000 frames; bits per sample times 44.1 kHz gives kbit/s.
    std::snprintf(expected, sizeof expected,
                  "inf_printf: Avg slots/frame = %.3f; b/smp = %.2f; br = %.3f kbps.\n", slots,
                  bytes * 8.0 / 384000.0, bytes * 8.0 / 384000.0 * 44.1);
    EXPECT_EQ(testhost::all_messages(), expected);
}

// The same PCM in any chunking, and into any host buffer size, gives the
// same bytes.
struct chunk_case {
    const char *name;
    int32_t layer, mode, bitrate_code, rate, crc;
};

class Chunking : public ::testing::TestWithParam<chunk_case> {};

TEST_P(Chunking, OutputIndependentOfChunksAndBuffers) {
    const chunk_case &c = GetParam();
    const mpeg_a_settings st = settings_of(c.layer, c.mode, c.bitrate_code, c.crc);
    const int channels = c.mode == 3 ? 1 : 2;
    const size_t per_frame = (c.layer == 1 ? 384u : 1152u) * static_cast<size_t>(channels);
    // Seven whole frames and a third of one, so the flush at Done is covered by the comparison
    // too.
    const std::vector<int16_t> pcm = test_signal(per_frame * 7 + per_frame / 3, channels);
    const std::vector<uint8_t> whole = testhost::encode(st, c.rate, pcm);
    // Without this check, two failed encodes with empty output would count as equal.
    ASSERT_FALSE(whole.empty());
    // 7 and 333 samples divide none of the frame lengths used here, so frames end inside chunks.
    for (const size_t samples : {1u, 7u, 333u})
        EXPECT_EQ(testhost::encode(st, c.rate, pcm, 2 * samples), whole) << samples << " samples";
    // One byte makes every byte a commit of its own. 1727 is one less than the 1728-byte frame of
    // Layer II at 384 kbit/s and 32 kHz, which leaves a single byte for the second commit.
    for (const int32_t buffer : {1, 3, 100, 1727})
        EXPECT_EQ(testhost::encode(st, c.rate, pcm, 0, buffer), whole) << buffer << " bytes";
}

const chunk_case chunk_cases[] = {
    {"layer2_stereo_384_at_32k", 2, 0, 14, 32000, 1},
    {"layer2_joint_224_at_44k1", 2, 1, 11, 44100, 0},
    {"layer2_mono_192_at_48k", 2, 3, 10, 48000, 1},
    {"layer1_joint_448_at_32k", 1, 1, 14, 32000, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, Chunking, ::testing::ValuesIn(chunk_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Chunks, ThreeAndAHalfFramesGiveThreeAtOnceAndTheFourthAtDone) {
    session s(settings_of(2, 0, 12), 48000);
    ASSERT_EQ(s.init(), 0);
    const auto bytes = le_bytes(test_signal(2304 * 3 + 1152, 2));
    ASSERT_EQ(bytes.size(), 16128u);  // 3.5 x 4608
    ASSERT_EQ(s.put(bytes), 0);
    EXPECT_EQ(s.out.reports().size(), 3u);
    EXPECT_EQ(s.out.output.size(), 3u * 768u);
    // One more stereo sample pair, added to the pending half frame of 2304 bytes.
    const std::vector<uint8_t> four{1, 2, 3, 4};
    ASSERT_EQ(s.put(four), 0);  // a 4-byte chunk completes nothing
    EXPECT_EQ(s.out.reports().size(), 3u);
    ASSERT_EQ(s.done(), 0);
    EXPECT_EQ(s.out.reports().size(), 4u);
    EXPECT_EQ(s.out.output.size(), 4u * 768u);
    // A flushed frame is stamped with its start, three full frames in, just as a complete one
    // would be.
    EXPECT_EQ(s.out.reports()[3].time_27mhz, 3 * 648000);
}

// The partial frame at the end of a stream is the same input padded with
// zeros up to the frame boundary, from the first missing value on: the
// staging area still holds the previous frame's samples there.
TEST(Chunks, PartialLastFrameEncodesAsTheInputPaddedWithZeros) {
    struct partial_case {
        int32_t layer, mode, code;
        size_t frames, extra;  // whole frames, then int16 values of the last one
    };
    // Each case has at least one whole frame before the partial one, so old samples are there to
    // show up if they were not cleared. An extra of 1 in stereo even ends between the left and
    // right values of a pair.
    for (const partial_case c : {partial_case{2, 0, 12, 2, 1000}, partial_case{2, 3, 8, 1, 7},
                                 partial_case{1, 0, 12, 3, 1}, partial_case{1, 3, 6, 2, 100}}) {
        const mpeg_a_settings st = settings_of(c.layer, c.mode, c.code);
        const size_t need = (c.layer == 1 ? 384u : 1152u) * (c.mode == 3 ? 1u : 2u);
        const std::vector<int16_t> pcm =
            test_signal(need * c.frames + c.extra, c.mode == 3 ? 1 : 2);
        std::vector<int16_t> padded = pcm;
        // The padded input ends on a frame boundary, so its last frame takes the ordinary path
        // while the other one takes the flush.
        padded.resize(need * (c.frames + 1), 0);
        EXPECT_EQ(testhost::encode(st, 48000, pcm), testhost::encode(st, 48000, padded))
            << "layer " << c.layer << " mode " << c.mode << " extra " << c.extra;
    }
}

TEST(Chunks, OddByteCountsCarryTheLastByte) {
    const mpeg_a_settings st = settings_of(2, 0, 12);
    const std::vector<int16_t> pcm = test_signal(2304 * 3, 2);
    const std::vector<uint8_t> whole = testhost::encode(st, 48000, pcm);
    // The same bytes as chunks of 11 bytes: every other chunk starts with
    // the high byte of a sample begun in the one before.
    session s(st, 48000);
    ASSERT_EQ(s.init(), 0);
    const std::vector<uint8_t> bytes = le_bytes(pcm);
    for (size_t pos = 0; pos < bytes.size(); pos += 11) {
        // 13824 bytes make 1256 chunks of 11 and a last one of 8, so the length has to be cut at
        // the end.
        const size_t n = std::min<size_t>(11, bytes.size() - pos);
        std::vector<uint8_t> chunk(bytes.begin() + static_cast<long>(pos),
                                   bytes.begin() + static_cast<long>(pos + n));
        ASSERT_EQ(s.put(chunk), 0);
    }
    ASSERT_EQ(s.done(), 0);
    EXPECT_EQ(s.out.output, whole);
}

TEST(Chunks, NegativeCountIsAnEmptyChunk) {
    session s(settings_of(2, 0, 12), 48000);
    ASSERT_EQ(s.init(), 0);
    const std::vector<uint8_t> bytes(8, 0);
    EXPECT_EQ(mpegOutAudioPutBytes(s.enc, bytes.data(), -1), 0);
    // INT32_MIN has no positive counterpart, so this covers a count that cannot simply be negated.
    EXPECT_EQ(mpegOutAudioPutBytes(s.enc, bytes.data(), INT32_MIN), 0);
    // The pointer is not null, so this is no flush either: not even the first frame's header
    // record has gone out.
    EXPECT_EQ(s.out.trace(), "B");
    ASSERT_EQ(s.done(), 0);
    EXPECT_EQ(s.out.output.size(), 0u);
}

TEST(Chunks, NullPcmFlushesAndEncodingGoesOn) {
    const mpeg_a_settings st = settings_of(2, 0, 12);
    const std::vector<int16_t> half = test_signal(1152, 2);
    const std::vector<int16_t> next = test_signal(2304, 2);
    session s(st, 48000);
    ASSERT_EQ(s.init(), 0);
    ASSERT_EQ(s.put(le_bytes(half)), 0);
    // The flush encodes the pending half frame at once, without ending the stream.
    EXPECT_EQ(mpegOutAudioPutBytes(s.enc, nullptr, 0), 0);
    EXPECT_EQ(s.out.reports().size(), 1u);
    EXPECT_EQ(mpegOutAudioPutBytes(s.enc, nullptr, 0), 0);  // nothing pending
    EXPECT_EQ(s.out.reports().size(), 1u);
    ASSERT_EQ(s.put(le_bytes(next)), 0);
    ASSERT_EQ(s.done(), 0);
    // The same as the half frame completed with silence, then the next frame.
    std::vector<int16_t> padded = half;
    padded.resize(2304, 0);
    // The next PCM starts at a fresh frame boundary, not right behind the half frame.
    padded.insert(padded.end(), next.begin(), next.end());
    EXPECT_EQ(s.out.output, testhost::encode(st, 48000, padded));
}

TEST(OutputFailure, ShortCommitStopsAtTheNextFrame) {
    session s(settings_of(2, 0, 12), 48000);
    s.out.short_commit_at = 1;  // the first frame's commit (commit 0 is the empty one)
    ASSERT_EQ(s.init(), 0);
    // The short commit is noticed when the next frame is due. Both frames are in this one call, so
    // the call itself already returns the failure.
    EXPECT_EQ(s.put(le_bytes(test_signal(2 * 2304, 2))), 2);
    // No report for the first frame, whose bytes the host refused; the
    // second frame was not encoded.
    EXPECT_EQ(s.out.reports().size(), 0u);
    EXPECT_EQ(testhost::messages_of("err_printf"),
              std::vector<std::string>{"A002:Could not write to audio file"});
    // The failure is looked at only when a frame is complete, so a chunk that just adds to the
    // pending input still succeeds.
    EXPECT_EQ(s.put_silence(100), 0);   // completes no frame
    // With the 100 values already pending this reaches 2404, enough for a frame of 2304, and the
    // error is reported again.
    EXPECT_EQ(s.put_silence(2304), 2);  // completes one: fails again
    EXPECT_EQ(testhost::messages_of("err_printf").size(), 2u);
    EXPECT_EQ(s.done(), 0);
    EXPECT_EQ(s.out.reports().size(), 0u);
    EXPECT_TRUE(s.out.guards_intact());
}

TEST(OutputFailure, MissingBufferDropsTheFrameAndStopsAtTheNext) {
    session s(settings_of(1, 0, 12), 48000);
    // The very first request for a buffer is answered with null, so the first frame has nowhere to
    // go.
    s.out.null_buffer_at = 0;
    ASSERT_EQ(s.init(), 0);
    EXPECT_EQ(s.put(le_bytes(test_signal(768, 2))), 0);  // first frame: bytes dropped
    EXPECT_EQ(s.out.reports().size(), 0u);               // and no report of it
    EXPECT_EQ(testhost::messages_of("err_printf").size(), 0u);
    EXPECT_EQ(s.put(le_bytes(test_signal(768, 2))), 2);
    EXPECT_EQ(testhost::messages_of("err_printf"),
              std::vector<std::string>{"A002:Could not write to audio file"});
    EXPECT_EQ(s.done(), 0);
    // The exchange at the first frame's end committed nothing, as did close.
    EXPECT_EQ(s.out.trace(), "B H@0 C0 B G C0 B G");
    EXPECT_TRUE(s.out.output.empty());
}

TEST(Lifecycle, CallsOutOfOrderAreRefusedAndTouchNothing) {
    session s(settings_of(2, 0, 12), 48000);
    ASSERT_NE(s.enc, nullptr);
    const std::vector<uint8_t> pcm(4608, 0);
    EXPECT_EQ(s.put(pcm), 2);  // before Init
    // Done has nothing to close here and returns 0, while feeding PCM in the same state is an
    // error.
    EXPECT_EQ(s.done(), 0);    // before Init
    // A missing stream is refused without using up the instance's one Init, which the successful
    // call below relies on.
    EXPECT_EQ(mpegOutAudioInit(s.enc, nullptr), 2);
    EXPECT_EQ(s.out.trace(), "");
    EXPECT_EQ(s.init(), 0);  // still possible after the refusals
    testhost::recording_stream other;
    EXPECT_EQ(mpegOutAudioInit(s.enc, other.host()), 2);  // Init twice
    EXPECT_EQ(other.trace(), "");
    EXPECT_EQ(s.put(pcm), 0);
    EXPECT_EQ(s.done(), 0);
    // Snapshots taken after the first Done; the calls below must add neither a stream call nor a
    // message, so the averages are not printed twice.
    const std::string trace = s.out.trace();
    const std::string messages = testhost::all_messages();
    EXPECT_EQ(s.done(), 0);    // Done twice
    EXPECT_EQ(s.put(pcm), 2);  // after Done
    EXPECT_EQ(mpegOutAudioPutBytes(s.enc, nullptr, 0), 2);
    EXPECT_EQ(s.init(), 2);  // Init after Done
    EXPECT_EQ(s.out.trace(), trace);
    EXPECT_EQ(testhost::all_messages(), messages);
}

TEST(Lifecycle, NullInstanceAnywhere) {
    testhost::recording_stream out;
    EXPECT_EQ(mpegOutAudioInit(nullptr, out.host()), 2);
    EXPECT_EQ(mpegOutAudioPutBytes(nullptr, "abcd", 4), 2);
    // Done gives 0 for a null instance, as it does for one with no stream open; the other two
    // calls return 2.
    EXPECT_EQ(mpegOutAudioDone(nullptr, 0), 0);
    EXPECT_EQ(out.trace(), "");
}

TEST(Lifecycle, FailedInitClosesTheBinding) {
    session s(settings_of(2, 0, 12), 48000);
    ASSERT_NE(s.enc, nullptr);
    // The instance was created with a valid rate, so the field is changed afterwards to make Init
    // itself fail.
    s.enc->sample_rate = 22050;  // only the three MPEG-1 rates can be derived
    EXPECT_EQ(s.init(), 2);
    EXPECT_EQ(s.out.trace(), "B");
    // With the stream pointer cleared, the instance counts as unbound: PCM is refused and Done has
    // nothing to do.
    EXPECT_EQ(s.enc->writer.stream, nullptr);
    EXPECT_EQ(testhost::all_messages(), "err_printf: A001:Unknown audio sampling rate\n");
    EXPECT_EQ(s.put(std::vector<uint8_t>(4608, 0)), 2);
    EXPECT_EQ(s.done(), 0);
    // Unlike a refused null stream, a failed Init is final: the retry returns 2 without asking the
    // host again or repeating the message.
    EXPECT_EQ(s.init(), 2);
    EXPECT_EQ(s.out.trace(), "B");
    EXPECT_EQ(testhost::all_messages(), "err_printf: A001:Unknown audio sampling rate\n");
}

}  // namespace
