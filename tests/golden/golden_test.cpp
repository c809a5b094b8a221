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

#include "golden/golden_cases.h"
#include "mpaenc.h"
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
    std::snprintf(buf, sizeof buf, "L%d m%d P%d crc%d %d br%d", c.layer, c.mode, c.model,
                  c.crc, c.rate, c.bitrate_code);
    return buf;
}

std::vector<uint8_t> encode_case(const golden_case &c, size_t chunk, int32_t buffer_size) {
    mpeg_a_settings s{c.mode, c.layer, c.model, c.bitrate_code, 0, 0, c.crc, 0, 1};
    auto pcm = test_piece(c.rate, c.mode == 3 ? 1 : 2, GOLDEN_SECONDS);
    return testhost::encode(s, c.rate, pcm, chunk, buffer_size);
}

TEST(Golden, StreamsKeepTheirDigests) {
    bool print = std::getenv("MPAENC_GOLDEN_PRINT") != nullptr;
    for (const auto &c : golden_cases) {
        auto bytes = encode_case(c, 0, 1 << 20);
        std::string digest = testhost::sha256_hex(bytes);
        if (print) {
            std::printf("{%d, %d, %d, %d, %d, %2d, \"%s\"},\n", c.layer, c.mode, c.model, c.crc,
                        c.rate, c.bitrate_code, digest.c_str());
        } else {
            EXPECT_EQ(digest, c.sha256) << name_of(c);
        }
    }
}

// Chunks of odd sample counts and small host buffers give the same bytes.
TEST(Golden, ChunkingAndBufferSizeDoNotChangeTheStream) {
    const size_t chunks[] = {2, 1002, 4606, 33334};  // whole samples: an odd last byte is dropped
    const int32_t buffers[] = {1, 3, 1727, 1 << 20};
    for (size_t i = 0; i < GOLDEN_CASE_COUNT; i += 7) {
        const auto &c = golden_cases[i];
        auto reference = encode_case(c, 0, 1 << 20);
        for (size_t k = 0; k < 4; ++k) {
            auto bytes = encode_case(c, chunks[k], buffers[k]);
            EXPECT_TRUE(bytes == reference) << name_of(c) << " chunk " << chunks[k];
        }
    }
}

}  // namespace
