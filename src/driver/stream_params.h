// Stream parameters: frame header, frame info, Layer II allocation table
// choice, joint stereo bound and the slot arithmetic with padding.
#pragma once
#include <cstdint>

#include "mpaenc.h"

struct mpeg_a_encoder;

namespace mpaenc {

// The twelve header fields of the current frame; the same words are the
// 48-byte information record sent to the host before each header.
using frame_header = mpeg_a_frame_header;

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

struct frame_info {
    frame_header *header;
    int32_t mode;               // configured mode, fixed for the stream
    const alloc_table *alloc;   // none in Layer I
    int32_t table_index;        // 0..3, -1 before the first choice
    int32_t channels;
    int32_t bound;
    int32_t sblimit;
};

struct slot_state {
    int32_t whole_slots;
    double avg_slots;
    double frac_slots;
    double slot_lag;
    int32_t extra_slot;
    int32_t bits_per_slot;
    int32_t samples_per_frame;
};

// kbps of a layer (1..3) and bitrate_index; 0 outside the table.
int32_t kbps_of(int32_t layer, int32_t bitrate_index);
// kHz of a sampling_frequency code; 0.0 outside the table.
double khz_of(int32_t sampling_frequency);
// Index into the per-layer tables: Layer I, or Layer II for anything else
// (validation admits layers 1 and 2 only).
int32_t layer_index(int32_t layer);

// Fills header, info and slots from the instance's settings and sample
// rate. Returns 0, or 2 after "A001:Unknown audio sampling rate".
int32_t derive_stream(mpeg_a_encoder *enc);
void derive_frame_info(frame_info *info);
int32_t pick_alloc_table(frame_info *info);
// First subband of intensity coding for a layer (1, 2) and mode_extension.
int32_t bound_lookup(int32_t layer, int32_t mode_extension);
// Per-frame padding decision; returns the frame's bit budget.
int32_t padding_decision(mpeg_a_encoder *enc);

}  // namespace mpaenc
