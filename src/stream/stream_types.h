// SPDX-License-Identifier: BSD-2-Clause
// The stream's shared types: the frame header and report records, the
// Layer II allocation tables' stored form, the derived stream parameters
// every coding stage reads, the slot state, and the array shapes the
// stages pass each other. The bottom layer: it includes only the public
// header, and every stage's header may include it.
#pragma once
#include <cstdint>

#include "mpaenc.h"

namespace mpaenc {

// The twelve header fields of the current frame; the same words are the
// 48-byte information record sent to the host before each header.
using frame_header = mpeg_a_frame_header;
// Length and start time of a frame: the 16-byte record after each frame.
using frame_report = mpeg_a_frame_report;

// One allocation value of a Layer II allocation table row.
struct alloc_entry {
    int32_t steps;  // quantization levels
    int32_t bits;   // bits per codeword (entry 0: nbal, the field width)
    int32_t group;  // 1: three samples share a codeword; 3: one each
    int32_t quant;  // quantization class 0..16
};

// ISO/IEC 11172-3 Tables B.2a..B.2d in stored form.
struct alloc_table {
    alloc_entry rows[32][16];
};

// The stream parameters read by every coding stage. configured_mode is
// the settings' mode, fixed for the stream; the frame's own mode is the
// header's, which bit allocation rewrites per frame in joint stereo.
struct frame_info {
    frame_header *header;
    int32_t configured_mode;
    const alloc_table *alloc;  // none in Layer I
    int32_t table_index;       // 0..3, -1 before the first choice
    int32_t channels;
    int32_t bound;
    int32_t sblimit;
};

// Frame length in slots and the padding that spreads its fraction.
struct slot_state {
    int32_t whole_slots;
    double avg_slots;
    double frac_slots;
    double slot_lag;
    int32_t extra_slot;
    int32_t bits_per_slot;
    int32_t samples_per_frame;
};

// What the layers' frames differ in where they share a stage: Layer I
// codes one part of 12 samples per subband (384 samples), Layer II three
// (1152 samples).
struct layer_form {
    int32_t layer;
    int32_t parts;
};

inline constexpr layer_form layer_form_l1 = {1, 1};
inline constexpr layer_form layer_form_l2 = {2, 3};

using subband_block = double[3][12][32];  // one channel: part, time, subband
using scale_block = int32_t[3][32];       // one channel: part, subband
using code_block = int32_t[3][12][32];    // one channel: part, time, subband

}  // namespace mpaenc
