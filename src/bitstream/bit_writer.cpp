// SPDX-License-Identifier: BSD-2-Clause
// MSB-first bit packing into the buffers lent by the host stream. Bits are
// shifted into byte_reg one at a time; each completed byte is stored at
// buf + fill, and a full buffer goes back to the host at once through the
// next_buffer slot.
#include "bitstream/bit_writer.h"

#include <cstring>

namespace mpaenc {

namespace {

// Stores the completed byte (dropped while the writer is in error) and
// starts a new one. A host that lends buffers of no size at all gets
// nothing written into them: that is an output failure.
void flush_byte(bit_writer *w) {
    if (w->error == 0) {
        if (w->buf == nullptr) w->next_buffer(w);
        if (w->error == 0 && w->capacity <= 0) w->error = 1;
        if (w->error == 0) {
            w->buf[w->fill] = static_cast<uint8_t>(w->byte_reg & 0xFFu);
            ++w->fill;
            if (w->fill >= w->capacity) w->next_buffer(w);
        }
    }
    w->bits_free = 8;
}

inline void shift_in(bit_writer *w, uint32_t bit) {
    w->byte_reg = (w->byte_reg << 1) | (bit & 1u);
    if (--w->bits_free == 0) flush_byte(w);
}

}  // namespace

void put_bit(bit_writer *w, uint32_t bit) {
    ++w->bit_count;
    shift_in(w, bit);
}

void put_bits(bit_writer *w, uint32_t value, int32_t n) {
    if (n > 0 && w->error == 0 && w->buf != nullptr && w->fill + 8 < w->capacity) {
        // The buffer at hand takes the bits without filling up: the same
        // bytes as bit by bit, as one 8-byte big-endian store of the
        // pending bits and the value (the bytes past the completed ones are
        // scratch that later stores overwrite), and byte_reg as the
        // shifts leave it.
        const int32_t total = (8 - w->bits_free) + n;  // at most 7 + 32
        const uint64_t low = n >= 32 ? value : value & ((uint32_t{1} << n) - 1u);
        const uint64_t acc = (static_cast<uint64_t>(w->byte_reg) << n) | low;
        const uint64_t top = acc << (64 - total);
        uint8_t bytes[8];
        for (int32_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(top >> (56 - 8 * i));
        std::memcpy(w->buf + w->fill, bytes, 8);
        w->fill += total >> 3;
        w->bits_free = 8 - (total & 7);
        w->byte_reg = static_cast<uint32_t>(acc);
        w->bit_count += static_cast<uint64_t>(n);
        return;
    }
    for (int32_t i = n - 1; i >= 0; --i) shift_in(w, value >> i);
    if (n > 0) w->bit_count += static_cast<uint64_t>(n);
}

void align(bit_writer *w) {
    if (w->bits_free != 8) put_bits(w, 0, w->bits_free);
}

int32_t reserve(bit_writer *w, uint32_t nbytes) {
    if (w->error != 0) return w->error;
    if (static_cast<uint32_t>(w->fill) + nbytes >= static_cast<uint32_t>(w->capacity) ||
        w->buf == nullptr)
        w->next_buffer(w);
    return w->error;
}

void put_word32(bit_writer *w, uint32_t value) {
    if (reserve(w, 4) != 0) return;
    if (!room(w, 4)) {
        // A buffer too small to take the word at once: store it byte by
        // byte so that every full buffer is exchanged; same bytes, same
        // count. The writer is at a byte boundary, so nothing is pending;
        // byte_reg is left as it was.
        const uint32_t saved = w->byte_reg;
        for (int32_t shift = 24; shift >= 0; shift -= 8) {
            w->byte_reg = value >> shift;
            flush_byte(w);
        }
        w->byte_reg = saved;
        w->bit_count += 32;
        return;
    }
    uint8_t *p = w->buf + w->fill;
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
    w->fill += 4;
    w->bit_count += 32;
}

}  // namespace mpaenc
