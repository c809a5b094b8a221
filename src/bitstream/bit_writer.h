// SPDX-License-Identifier: BSD-2-Clause
// MSB-first bit packer writing into buffers lent by the host stream.
#pragma once
#include <cstdint>

#include "bitstream/bit_writer_state.h"

namespace mpaenc {

void put_bit(bit_writer *w, uint32_t bit);
// Appends the lowest n (1..32) bits of value, bit n-1 first.
void put_bits(bit_writer *w, uint32_t value, int32_t n);
void align(bit_writer *w);
// Makes room for nbytes at buf + fill by one exchange when they do not fit;
// returns the error flag (0 = go). The host may lend a smaller buffer than
// the last, so a caller stores directly only when room() then holds.
int32_t reserve(bit_writer *w, uint32_t nbytes);
// True when nbytes can be stored at buf + fill and leave room for at least
// one more byte (a full buffer is exchanged only by the next byte stored).
inline bool room(const bit_writer *w, int64_t nbytes) {
    return w->buf != nullptr && w->fill + nbytes < w->capacity;
}
void put_word32(bit_writer *w, uint32_t value);

}  // namespace mpaenc
