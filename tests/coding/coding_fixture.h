// SPDX-License-Identifier: BSD-2-Clause
// Shared set-up of the coding stage tests: an encoder instance with the
// stream parameters of a configuration, and a bit writer over a test buffer
// whose exchanges collect the bytes.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "api/encoder.h"
#include "bitstream/bit_writer.h"
#include "support/prepared_encoder.h"

namespace codingtest {

struct config {
    int32_t layer, mode, bitrate_code, rate, crc;
};

// An instance prepared by init_stream for `c` (model 1). Every scale
// factor reciprocal is then set to 1.0, so a subband sample is its own
// normalised value.
inline std::unique_ptr<mpeg_a_encoder> make_encoder(const config &c) {
    auto enc = testsetup::prepared_encoder(
        mpeg_a_settings{c.mode, c.layer, 1, c.bitrate_code, 0, 0, c.crc, 0, 0}, c.rate);
    for (double &r : enc->filter.scale_reciprocal) r = 1.0;
    return enc;
}

// The whole bit budget of an unpadded frame.
inline int32_t frame_budget(const mpeg_a_encoder &enc) {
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

inline void attach_writer(mpeg_a_encoder &enc, test_output &o, int32_t capacity) {
    o.buffer.assign(size_t(capacity), 0);
    o.out.clear();
    current_output = &o;
    enc.writer = mpaenc::bit_writer{};
    enc.writer.capacity = capacity;
    enc.writer.bits_free = 8;
    enc.writer.next_buffer = collect_next_buffer;
}

// Everything stored so far, the bytes still in the buffer included.
inline std::vector<uint8_t> stored_bytes(const mpeg_a_encoder &enc, const test_output &o) {
    std::vector<uint8_t> all = o.out;
    if (enc.writer.buf) all.insert(all.end(), enc.writer.buf, enc.writer.buf + enc.writer.fill);
    return all;
}

// Everything stored plus the pending bits, completed with zero bits.
inline std::vector<uint8_t> written_bits(const mpeg_a_encoder &enc, const test_output &o) {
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
