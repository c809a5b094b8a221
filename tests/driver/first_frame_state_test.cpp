// SPDX-License-Identifier: BSD-2-Clause
// What MPEG_A_PARAM_FIRST_FRAME and the warm-up restore, piece by piece:
// an instance started at frame k and fed the layer's warm-up frames holds
// the same memory as one instance that encoded every frame before: the
// padding lag, the frame count, the filterbank's ring, Layer I's frame
// overlap, model 1's history ring and model 2's history and memory of past
// blocks, positions included. One frame less of warm-up leaves model 2's
// memory different.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api/encoder.h"
#include "mpaenc.h"
#include "support/test_host.h"

namespace {

struct instance {
    mpeg_a_encoder *enc = nullptr;
    testhost::recording_stream out;
    instance(const mpeg_a_settings &s, int32_t rate, int32_t first) {
        out.size = 4096;
        enc = mpegOutAudioNew(nullptr, &s, 0, 0, rate);
        EXPECT_NE(enc, nullptr);
        EXPECT_EQ(mpegOutAudioSetParam(enc, MPEG_A_PARAM_FIRST_FRAME, first), 0);
        EXPECT_EQ(mpegOutAudioInit(enc, out.host()), 0);
    }
    ~instance() { mpegOutAudioFree(enc); }
    instance(const instance &) = delete;
    instance &operator=(const instance &) = delete;
};

template <typename T>
bool same(const T &a, const T &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The pieces of memory that differ between two instances; the model 1
// line power cache is left out (it only saves recomputing a value from
// the line's level, whatever it holds).
std::vector<std::string> differences(const mpeg_a_encoder &a, const mpeg_a_encoder &b) {
    std::vector<std::string> d;
    auto check = [&](bool equal, const char *name) {
        if (!equal) d.push_back(name);
    };
    check(a.frames_encoded == b.frames_encoded, "frames_encoded");
    check(a.slots.slot_lag == b.slots.slot_lag && a.slots.extra_slot == b.slots.extra_slot,
          "slots");
    check(a.header.padding_bit == b.header.padding_bit, "padding_bit");
    check(same(a.filter.filter_fifo, b.filter.filter_fifo), "filter_fifo");
    check(same(a.filter.filter_head, b.filter.filter_head), "filter_head");
    check(same(a.pcm_frame, b.pcm_frame), "pcm_frame");
    check(same(a.pcm_history, b.pcm_history), "pcm_history");
    check(same(a.input, b.input), "input");
    check(same(a.model1.history, b.model1.history), "model1.history");
    check(same(a.model1.history_pos, b.model1.history_pos), "model1.history_pos");
    const mpaenc::model2_state &m = a.model2, &n = b.model2;
    check(same(m.last_threshold, n.last_threshold), "model2.last_threshold");
    check(same(m.magnitude, n.magnitude), "model2.magnitude");
    check(same(m.hartley_k, n.hartley_k) && same(m.hartley_mirror, n.hartley_mirror),
          "model2.hartley");
    check(m.slot_new == n.slot_new && m.slot_old == n.slot_old && m.slot_oldest == n.slot_oldest,
          "model2.slots");
    return d;
}

TEST(FirstFrameState, WarmUpRestoresEveryPieceOfMemory) {
    struct layer_case {
        int32_t layer, warmup, code;
    };
    const layer_case layers[] = {{1, MPEG_A_WARMUP_FRAMES_L1, 12},
                                 {2, MPEG_A_WARMUP_FRAMES_L2, 11}};
    for (const layer_case &lc : layers) {
        const size_t per_channel = lc.layer == 1 ? 384 : 1152;
        bool shorter_differs = false;
        for (int32_t model = 1; model <= 2; ++model) {
            for (int32_t mode : {0, 3}) {
                // Frame k = 7 and 8: both positions of model 2's Layer I
                // slots, and at 44.1 kHz two places in the padding pattern.
                for (int32_t k : {7, 8}) {
                    SCOPED_TRACE("layer " + std::to_string(lc.layer) + " model " +
                                 std::to_string(model) + " mode " + std::to_string(mode) + " k " +
                                 std::to_string(k));
                    mpeg_a_settings s;
                    mpegOutAudioDefaults(&s, MPEG_A_FORMAT_DEFAULT);
                    s.layer = lc.layer;
                    s.psych_model = model;
                    s.mode = mode;
                    s.bitrate_code = mode == 3 ? 6 : lc.code;
                    const size_t channels = mode == 3 ? 1 : 2;
                    const size_t frame = per_channel * channels;
                    std::vector<int16_t> pcm(frame * static_cast<size_t>(k + lc.warmup));
                    uint32_t seed = 99;
                    for (int16_t &v : pcm) {
                        seed = seed * 1664525u + 1013904223u;
                        v = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768);
                    }
                    const auto feed = [&](instance &i, size_t from_frame) {
                        const size_t at = from_frame * frame;
                        EXPECT_EQ(mpegOutAudioPutBytes(i.enc, pcm.data() + at,
                                                       static_cast<int32_t>(2 * (pcm.size() - at))),
                                  0);
                    };
                    instance whole(s, 44100, 0);
                    feed(whole, 0);
                    instance part(s, 44100, k);
                    feed(part, static_cast<size_t>(k));
                    EXPECT_EQ(differences(*whole.enc, *part.enc), std::vector<std::string>{});

                    // Model 2 reaches furthest back (in Layer I the last
                    // block's thresholds hang on the spectra of the two
                    // blocks before it, whose histories reach two frames
                    // further), so its memory comes out short after one
                    // frame less, in some of the cases.
                    if (model == 2) {
                        instance shorter(s, 44100, k + 1);
                        feed(shorter, static_cast<size_t>(k + 1));
                        if (!differences(*whole.enc, *shorter.enc).empty()) shorter_differs = true;
                    }
                }
            }
        }
        EXPECT_TRUE(shorter_differs) << "layer " << lc.layer;
    }
}

}  // namespace
