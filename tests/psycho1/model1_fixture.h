// SPDX-License-Identifier: BSD-2-Clause
// Shared set-up for the model 1 tests: model 1's state alone (for the
// stages), a prepared instance (for the per-frame entries), and helpers to
// craft line states and walk the component lists.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "api/encoder.h"
#include "psycho1/model1.h"
#include "support/prepared_encoder.h"

namespace model1_test {

using namespace mpaenc;

// Model 1's state and its scratch, set up by model1_setup_state for a layer
// (1 or 2) and sfreq 0 (44.1), 1 (48), 2 (32 kHz).
struct state {
    std::unique_ptr<model1_state> model1 = std::make_unique<model1_state>();
    std::unique_ptr<model1_scratch> work = std::make_unique<model1_scratch>();

    explicit state(int32_t layer, int32_t sfreq = 0) {
        model1_setup_state(model1.get(), work.get(), layer, sfreq);
    }
    model1_state &st() { return *model1; }
};

// An instance prepared by init_stream for model 1; info is the frame_info
// derived there.
struct stream {
    std::unique_ptr<mpeg_a_encoder> enc;
    frame_info &info;

    // layer 1 or 2, sfreq 0 (44.1), 1 (48), 2 (32 kHz), mode 3 is mono.
    explicit stream(int32_t layer, int32_t sfreq = 0, int32_t bitrate_index = 10, int32_t mode = 0)
        : enc(prepared(layer, sfreq, bitrate_index, mode)), info(enc->info) {}
    model1_state &st() { return enc->model1; }

private:
    static std::unique_ptr<mpeg_a_encoder> prepared(int32_t layer, int32_t sfreq,
                                                    int32_t bitrate_index, int32_t mode) {
        mpeg_a_settings s = testsetup::default_settings(layer, 1);
        s.bitrate_code = bitrate_index;
        s.mode = mode;
        const int32_t rates[3] = {44100, 48000, 32000};
        return testsetup::prepared_encoder(s, rates[sfreq]);
    }
};

// Every analysed line at `level` dB, in no list; the row map is kept.
inline void fill_lines(model1_state &st, int32_t lines, double level) {
    for (int32_t k = 0; k < lines; ++k) {
        st.lines[k].level_db = level;
        st.lines[k].kind = kind_none;
        st.lines[k].link = link_none;
    }
}

// The lines of a list from its head, stopping after 600 steps so that a
// cycle shows as an overlong list instead of a hang.
inline std::vector<int32_t> walk(const model1_state &st, int32_t head) {
    std::vector<int32_t> out;
    for (int32_t k = head; k != link_end && out.size() < 600; k = st.lines[k].link)
        out.push_back(k);
    return out;
}

// Links the given lines into a list of one kind; returns the head.
inline int32_t make_list(model1_state &st, const std::vector<int32_t> &lines, int32_t kind) {
    for (size_t i = 0; i < lines.size(); ++i) {
        st.lines[lines[i]].kind = kind;
        st.lines[lines[i]].link = i + 1 < lines.size() ? lines[i + 1] : link_end;
    }
    return lines.empty() ? link_end : lines[0];
}

}  // namespace model1_test
