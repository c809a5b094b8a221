// SPDX-License-Identifier: BSD-2-Clause
// State of the bit writer, as the instance holds it.
#pragma once
#include <cstdint>

#include "mpaenc.h"
#include "stream/stream_types.h"

namespace mpaenc {

struct bit_writer {
    uint8_t *buf;
    int32_t capacity;  // size of the buffer lent last (before the first: the size asked at Init)
    mpeg_a_host_stream *stream;
    int32_t (*put_header)(bit_writer *w, uint32_t word, const frame_header *header);
    int32_t (*end_frame)(bit_writer *w, const frame_report *report);
    void (*close)(bit_writer *w);
    void (*next_buffer)(bit_writer *w);
    void (*release_stream)(mpeg_a_host_stream *stream);
    uint32_t byte_reg;
    int32_t fill;
    int32_t bits_free;
    uint64_t bit_count;
    int32_t error;
};

}  // namespace mpaenc
