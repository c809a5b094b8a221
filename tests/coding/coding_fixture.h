// SPDX-License-Identifier: BSD-2-Clause
// Shared set-up of the coding stage tests: the state the coding stages of
// one stream work on, without an encoder instance (the stream's parameters
// as Init derives them, the tables its set-up picks, the frame's arrays),
// and a bit writer over a test buffer whose exchanges collect the bytes.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bitstream/bit_writer.h"
#include "coding/bit_allocation.h"
#include "coding/quantize.h"
#include "driver/stream_params.h"
#include "api/validation.h"
#include "mpaenc.h"
#include "stream/stream_types.h"
#include "tables/coding_tables.h"

namespace codingtest {

struct config {
    int32_t layer, mode, bitrate_code, rate, crc;
};

// The parts of a stream the coding stages read and write, under the
// instance's names, so that a test reads as the frame loop's calls do.
struct coding_stream {
    mpeg_a_settings settings;
    mpaenc::frame_header header;
    mpaenc::frame_info info;
    mpaenc::slot_state slots;
    // What the allocation and Layer I's quantizer read, as the instance's
    // stage entries hand it to them (quantizer points into this stream).
    mpaenc::allocation_setup setup;
    mpaenc::quantizer_tables quantizer;
    double scale_reciprocal[64];
    int32_t frame_bits;
    mpaenc::subband_block subband_samples[2];
    mpaenc::subband_block joint_samples;
    int32_t scfsi[2][32];
    mpaenc::scale_block scale_index[2];
    int32_t joint_scale_index[3][32];
    double max_sf[2][32];
    int32_t allocation[2][32];
    mpaenc::code_block sample_code[2];
    double smr[2][32];
    mpaenc::bit_writer writer;
};

// A zero-filled stream with the frame_info fields a test gives.
inline std::unique_ptr<coding_stream> bare_stream(int32_t channels, int32_t sblimit,
                                                  int32_t bound) {
    auto s = std::make_unique<coding_stream>();
    s->info.header = &s->header;
    s->info.channels = channels;
    s->info.sblimit = sblimit;
    s->info.bound = bound;
    return s;
}

// The stream of `c` (model 1) with the parameters Init derives and the
// tables of its layer. Every scale factor reciprocal is 1.0, so a subband
// sample is its own normalised value.
inline std::unique_ptr<coding_stream> make_encoder(const config &c) {
    auto s = std::make_unique<coding_stream>();
    s->settings = mpeg_a_settings{c.mode, c.layer, 1, c.bitrate_code, 0, 0, c.crc, 0, 0};
    EXPECT_EQ(mpaenc::derive_stream(&s->settings, c.rate, mpaenc::null_sink, &s->header, &s->info,
                                    &s->slots),
              0)
        << "sample rate " << c.rate;
    s->setup = {c.layer == 1 ? mpaenc::snr_table_l1 : mpaenc::snr_table_l2, 32, c.crc ? 16 : 0, 0,
                0};
    s->quantizer = {mpaenc::quant_a_l1, mpaenc::quant_b_l1, s->scale_reciprocal};
    for (double &r : s->scale_reciprocal) r = 1.0;
    return s;
}

// The whole bit budget of an unpadded frame.
inline int32_t frame_budget(const coding_stream &enc) {
    return enc.slots.whole_slots * enc.slots.bits_per_slot;
}

// A buffer of `capacity` bytes lent to enc->writer; every exchange appends
// the filled bytes to `out` and starts the buffer over.
struct test_output {
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> out;
    int exchanges = 0;
};

inline thread_local test_output *current_output = nullptr;

inline void collect_next_buffer(mpaenc::bit_writer *w) {
    test_output &o = *current_output;
    if (w->buf) o.out.insert(o.out.end(), w->buf, w->buf + w->fill);
    ++o.exchanges;
    w->buf = o.buffer.data();
    w->fill = 0;
}

inline void attach_writer(coding_stream &enc, test_output &o, int32_t capacity) {
    o.buffer.assign(size_t(capacity), 0);
    o.out.clear();
    current_output = &o;
    enc.writer = mpaenc::bit_writer{};
    enc.writer.capacity = capacity;
    enc.writer.bits_free = 8;
    enc.writer.next_buffer = collect_next_buffer;
}

// Everything stored so far, the bytes still in the buffer included.
inline std::vector<uint8_t> stored_bytes(const coding_stream &enc, const test_output &o) {
    std::vector<uint8_t> all = o.out;
    if (enc.writer.buf) all.insert(all.end(), enc.writer.buf, enc.writer.buf + enc.writer.fill);
    return all;
}

// Everything stored plus the pending bits, completed with zero bits.
inline std::vector<uint8_t> written_bits(const coding_stream &enc, const test_output &o) {
    std::vector<uint8_t> all = stored_bytes(enc, o);
    const int pending = 8 - enc.writer.bits_free;
    if (pending > 0)
        all.push_back(uint8_t((enc.writer.byte_reg & ((1u << pending) - 1)) << (8 - pending)));
    return all;
}

// Reference packing: fields of (value, width), most significant bit first,
// the last byte completed with zero bits.
inline std::vector<uint8_t> pack_reference(const std::vector<std::pair<uint32_t, int>> &fields) {
    std::vector<uint8_t> bytes;
    int used = 8;
    for (auto [value, width] : fields)
        for (int i = width - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() = uint8_t(bytes.back() | (((value >> i) & 1u) << (7 - used)));
            ++used;
        }
    return bytes;
}

}  // namespace codingtest
