// MSB-first bit packer writing into buffers lent by the host stream.
#pragma once
#include <cstdint>

#include "mpaenc.h"

namespace mpaenc {

using frame_report = mpeg_a_frame_report;
using frame_header = mpeg_a_frame_header;

struct bit_writer {
    uint8_t *buf;
    int32_t capacity;
    mpeg_a_host_stream *stream;
    int32_t (*put_header)(bit_writer *w, uint32_t word, const frame_header *header);
    int32_t (*end_frame)(bit_writer *w, const frame_report *report);
    void (*close)(bit_writer *w);
    void (*next_buffer)(bit_writer *w);
    void (*reserved)(bit_writer *w);
    void (*release_stream)(mpeg_a_host_stream *stream);
    uint32_t byte_reg;
    int32_t fill;
    int32_t bits_free;
    uint64_t bit_count;
    int32_t error;
};

void put_bit(bit_writer *w, uint32_t bit);
// Appends the lowest n (1..32) bits of value, bit n-1 first.
void put_bits(bit_writer *w, uint32_t value, int32_t n);
void align(bit_writer *w);
// Makes room for nbytes at buf + fill; returns the error flag (0 = go).
// The direct path is safe only when nbytes < capacity.
int32_t reserve(bit_writer *w, uint32_t nbytes);
void put_word32(bit_writer *w, uint32_t value);

}  // namespace mpaenc
