// SPDX-License-Identifier: BSD-2-Clause
// Golden streams: the SHA-256 of encoded streams for fixed, generated
// inputs across a matrix of configurations (golden_cases.h, shared with the
// plain C host in tests/cross/ that runs the same check on 32-bit builds).
// An optimisation must keep every byte; only a deliberate correctness fix
// may change a value there, and its commit says why.
//
// The values were made by running this test with MPAENC_GOLDEN_PRINT=1,
// which prints the table of actual digests instead of checking them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/encoder.h"
#include "golden/golden_cases.h"
#include "kernels/kernel_check.h"
#include "mpaenc.h"
#include "psycho1/model1.h"
#include "psycho1/model1_kernels.h"
#include "psycho2/hartley.h"
#include "psycho2/model2.h"
#include "support/sha256.h"
#include "support/test_host.h"

namespace {

std::vector<int16_t> test_piece(int32_t rate, int channels, double seconds) {
    std::vector<int16_t> pcm(golden_piece_frames(rate, seconds) * static_cast<size_t>(channels));
    golden_test_piece(rate, channels, seconds, pcm.data());
    return pcm;
}

std::string name_of(const golden_case &c) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "L%d m%d P%d crc%d %d br%d", c.layer, c.mode, c.model, c.crc,
                  c.rate, c.bitrate_code);
    return buf;
}

// `sizes`: the host's buffer_size answers in turn, the last one repeated;
// `after_init` (if any) runs on the instance right after Init.
std::vector<uint8_t> encode_case(const golden_case &c, size_t chunk,
                                 const std::vector<int32_t> &sizes,
                                 void (*after_init)(mpeg_a_encoder *) = nullptr) {
    mpeg_a_settings s{c.mode, c.layer, c.model, c.bitrate_code, 0, 0, c.crc, 0, 1};
    auto pcm = test_piece(c.rate, c.mode == 3 ? 1 : 2, GOLDEN_SECONDS);
    return testhost::encode(s, c.rate, pcm, chunk, sizes, after_init);
}

TEST(Golden, StreamsKeepTheirDigests) {
    bool print = std::getenv("MPAENC_GOLDEN_PRINT") != nullptr;
    for (const auto &c : golden_cases) {
        auto bytes = encode_case(c, 0, {1 << 20});
        std::string digest = testhost::sha256_hex(bytes);
        if (print) {
            std::printf("{%d, %d, %d, %d, %d, %2d, \"%s\"},\n", c.layer, c.mode, c.model, c.crc,
                        c.rate, c.bitrate_code, digest.c_str());
        } else {
            EXPECT_EQ(digest, c.sha256) << name_of(c);
        }
    }
}

// Model 1 takes its kernels for the widest level the processor runs
// (model1_kernels.h): the table of each level the machine runs, the scalar
// one included, gives every model 1 and model 3 digest.
int32_t forced_model1_level = mpaenc::simd_scalar;
void force_model1_level(mpeg_a_encoder *enc) {
    mpaenc::model1_set_kernels(&enc->model1, forced_model1_level);
}

TEST(Golden, EveryModel1KernelLevelKeepsTheDigests) {
    for (int32_t level = mpaenc::simd_scalar; level <= mpaenc::simd_avx512; ++level) {
        if (!mpaenc::simd_level_usable(level)) {
            std::printf("model 1 kernels at level %d not run here: not checked\n", level);
            continue;
        }
        SCOPED_TRACE(testing::Message() << "level " << level);
        forced_model1_level = level;
        for (const auto &c : golden_cases) {
            if (c.model == 2) continue;  // models 1 and 3 run model 1's kernels
            auto bytes = encode_case(c, 0, {1 << 20}, force_model1_level);
            EXPECT_EQ(testhost::sha256_hex(bytes), c.sha256) << name_of(c);
        }
    }
}

// Model 2 (and model 3, which runs it) and the Hartley transform take the
// kernels of the widest level the processor runs: the kernels of each
// level the build and processor run give every model 2 and model 3 digest.
int32_t forced_model2_level = mpaenc::simd_scalar;
void force_model2_kernels(mpeg_a_encoder *enc) {
    enc->model2.kernels = mpaenc::model2_kernels_for(forced_model2_level);
    enc->hartley.kernels = mpaenc::hartley_kernels_for(forced_model2_level);
}

TEST(Golden, EveryModel2LanePathKeepsTheDigests) {
    for (int32_t level = mpaenc::simd_scalar; level <= mpaenc::simd_avx512; ++level) {
        const char *name = kernel_check::level_name(level);
        if (!mpaenc::simd_level_usable(level)) {
            std::printf("no %s kernels in this build or on this processor: that path not checked\n",
                        name);
            continue;
        }
        SCOPED_TRACE(name);
        forced_model2_level = level;
        for (const auto &c : golden_cases) {
            if (c.model == 1) continue;  // models 2 and 3 run model 2's kernels
            auto bytes = encode_case(c, 0, {1 << 20}, force_model2_kernels);
            EXPECT_EQ(testhost::sha256_hex(bytes), c.sha256) << name_of(c);
        }
    }
}

// Buffer sizes that change from one exchange to the next, shrinking and
// growing: 4096 at Init, then from one byte to more than a frame.
std::vector<int32_t> changing_sizes() {
    std::vector<int32_t> sizes{4096};
    const int32_t steps[] = {100, 1, 1727, 3, 5000, 64, 2, 700, 1729, 5};
    for (int round = 0; round < 400; ++round)
        for (int32_t size : steps) sizes.push_back(size);
    return sizes;
}

// Chunks of any byte count (odd ones split samples) and small or changing
// host buffers give the same bytes.
TEST(Golden, ChunkingAndBufferSizeDoNotChangeTheStream) {
    struct variant {
        size_t chunk;
        std::vector<int32_t> sizes;
    };
    const variant variants[] = {
        {2, {1}},
        {1002, {3}},
        {4606, {1727}},
        {33334, {1 << 20}},
        {4095, {4096, 100}},  // shrinks after Init
        {1001, {100, 4096}},  // grows after Init
        {777, changing_sizes()},
    };
    for (size_t i = 0; i < GOLDEN_CASE_COUNT; i += 7) {
        const auto &c = golden_cases[i];
        auto reference = encode_case(c, 0, {1 << 20});
        for (const variant &v : variants) {
            auto bytes = encode_case(c, v.chunk, v.sizes);
            EXPECT_TRUE(bytes == reference) << name_of(c) << " chunk " << v.chunk;
        }
    }
}

}  // namespace
