// SPDX-License-Identifier: BSD-2-Clause
// PCM input: byte order, staging across chunks, the Layer I history, single
// channel rows and the final flush with silence.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "analysis/pcm_input.h"

namespace {

// The input state and the frame it fills, zero at the start as after Init.
struct input_parts {
    mpaenc::pcm_input_state input;
    int16_t pcm_frame[2][1152];
};

struct input_fixture : ::testing::Test {
    std::unique_ptr<input_parts> enc = std::make_unique<input_parts>();

    uint32_t fill(int32_t channels, int32_t layer, const std::vector<uint8_t> &chunk,
                  int32_t final = 0) {
        return mpaenc::fill_pcm_frame_core(&enc->input, enc->pcm_frame, channels, layer,
                                           chunk.empty() ? nullptr : chunk.data(),
                                           static_cast<uint32_t>(chunk.size()), final);
    }
};

// Little-endian bytes of values start, start+1, ...
std::vector<uint8_t> ramp(size_t values, int start) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i < values; ++i) {
        const auto v = static_cast<uint16_t>(start + static_cast<int>(i));
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    return b;
}

TEST_F(input_fixture, LittleEndianBytesBecomeSignedSamples) {
    std::vector<uint8_t> chunk{0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F};
    chunk.resize(2 * 1152, 0);
    ASSERT_EQ(fill(1, 2, chunk), 1152u);
    EXPECT_EQ(enc->pcm_frame[0][0], 0x1234);
    EXPECT_EQ(enc->pcm_frame[0][1], -1);
    EXPECT_EQ(enc->pcm_frame[0][2], -32768);
    EXPECT_EQ(enc->pcm_frame[0][3], 32767);
}

TEST_F(input_fixture, ChunkEndingAtFrameBoundary) {
    const std::vector<uint8_t> chunk = ramp(2304, 0);
    ASSERT_EQ(fill(2, 2, chunk), 2304u);
    EXPECT_EQ(enc->input.input_pos, 2304u);
    EXPECT_EQ(fill(2, 2, chunk), 0u);
    EXPECT_EQ(enc->input.input_pos, 0u);
    EXPECT_EQ(enc->input.staging_fill, 0u);
    // De-interleaved: even values to row 0, odd ones to row 1.
    for (int i = 0; i < 1152; ++i) {
        ASSERT_EQ(enc->pcm_frame[0][i], 2 * i);
        ASSERT_EQ(enc->pcm_frame[1][i], 2 * i + 1);
    }
}

TEST_F(input_fixture, TwoFramesInOneChunkThenRemainderStaged) {
    const std::vector<uint8_t> chunk = ramp(2 * 1152 + 100, 0);
    ASSERT_EQ(fill(1, 2, chunk), 1152u);
    EXPECT_EQ(enc->pcm_frame[0][0], 0);
    ASSERT_EQ(fill(1, 2, chunk), 1152u);
    EXPECT_EQ(enc->pcm_frame[0][0], 1152);
    EXPECT_EQ(fill(1, 2, chunk), 0u);
    EXPECT_EQ(enc->input.staging_fill, 100u);
    // The next chunk continues the staged frame.
    ASSERT_EQ(fill(1, 2, ramp(1052, 2404)), 1152u);
    for (int i = 0; i < 1152; ++i) ASSERT_EQ(enc->pcm_frame[0][i], 2304 + i);
}

TEST_F(input_fixture, FinalFlushCompletesWithSilence) {
    EXPECT_EQ(fill(2, 2, {}, 1), 0u);  // nothing pending: no frame
    ASSERT_EQ(fill(2, 2, ramp(10, 100)), 0u);
    ASSERT_EQ(fill(2, 2, {}, 1), 2304u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(enc->pcm_frame[0][i], 100 + 2 * i);
        EXPECT_EQ(enc->pcm_frame[1][i], 101 + 2 * i);
    }
    for (int i = 5; i < 1152; ++i) {
        ASSERT_EQ(enc->pcm_frame[0][i], 0);
        ASSERT_EQ(enc->pcm_frame[1][i], 0);
    }
    EXPECT_EQ(fill(2, 2, {}, 1), 0u);
}

TEST_F(input_fixture, LayerOneKeepsSixtyFourSamplesOfHistory) {
    // Stereo: frame 1 holds values 1..768, frame 2 values 769..1536.
    const std::vector<uint8_t> first = ramp(768, 1);
    ASSERT_EQ(fill(2, 1, first), 768u);
    ASSERT_EQ(fill(2, 1, first), 0u);  // chunk used up
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(enc->pcm_frame[0][i], 0);
        ASSERT_EQ(enc->pcm_frame[1][i], 0);
    }
    for (int i = 64; i < 448; ++i) {
        ASSERT_EQ(enc->pcm_frame[0][i], 1 + 2 * (i - 64));
        ASSERT_EQ(enc->pcm_frame[1][i], 2 + 2 * (i - 64));
    }
    std::vector<int16_t> last0(enc->pcm_frame[0] + 384, enc->pcm_frame[0] + 448);
    std::vector<int16_t> last1(enc->pcm_frame[1] + 384, enc->pcm_frame[1] + 448);
    ASSERT_EQ(fill(2, 1, ramp(768, 769)), 768u);
    EXPECT_EQ(std::vector<int16_t>(enc->pcm_frame[0], enc->pcm_frame[0] + 64), last0);
    EXPECT_EQ(std::vector<int16_t>(enc->pcm_frame[1], enc->pcm_frame[1] + 64), last1);
    EXPECT_EQ(enc->pcm_frame[0][64], 769);
    EXPECT_EQ(enc->pcm_frame[1][447], 1536);
    for (int i = 448; i < 1152; ++i) ASSERT_EQ(enc->pcm_frame[0][i], 0);  // never written
}

TEST_F(input_fixture, SingleChannelLeavesRowOneSilent) {
    for (const int32_t layer : {1, 2}) {
        std::fill(&enc->pcm_frame[1][0], &enc->pcm_frame[1][0] + 1152, int16_t{7});
        const size_t need = layer == 1 ? 384 : 1152;
        const std::vector<uint8_t> chunk = ramp(2 * need, 1);
        ASSERT_EQ(fill(1, layer, chunk), need);
        ASSERT_EQ(fill(1, layer, chunk), need);  // Layer I: history too
        ASSERT_EQ(fill(1, layer, chunk), 0u);
        const int written = layer == 1 ? 448 : 1152;
        for (int i = 0; i < written; ++i) ASSERT_EQ(enc->pcm_frame[1][i], 0) << layer;
        EXPECT_EQ(enc->pcm_frame[0][layer == 1 ? 64 : 0], static_cast<int16_t>(1 + need));
    }
}

}  // namespace
