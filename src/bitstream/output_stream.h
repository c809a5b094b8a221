// SPDX-License-Identifier: BSD-2-Clause
// Binds the bit writer to the host's output stream and implements the
// operation slots that talk to it.
#pragma once
#include "bitstream/bit_writer.h"

namespace mpaenc {

// Clears the writer, binds it to `stream`, asks the stream's buffer size
// (the writer's capacity until the first buffer) and installs the operation
// slots below.
void writer_bind(bit_writer *w, mpeg_a_host_stream *stream);

// The slot operations. Callers go through the writer's slots; they are
// named here for the tests.
//
// Commits the filled bytes (also none), then borrows a fresh buffer of the
// host's current buffer size, which becomes the writer's capacity. A short
// commit or a missing buffer sets the writer's sticky error flag.
void stream_next_buffer(bit_writer *w);
// Commits what is left (when not in error), releases and forgets the
// stream and the buffer. Pending bits are dropped.
void stream_close(bit_writer *w);
// Aligns, sends the 48-byte header record (id 0xFFF00000) at the current
// fill, then stores the header word.
int32_t stream_put_header(bit_writer *w, uint32_t word, const frame_header *header);
// Aligns, hands the frame's bytes over, then sends the 16-byte frame report
// (id 0x000F0002); answers what the host's put_info answered.
int32_t stream_end_frame(bit_writer *w, const frame_report *report);
// Called with the stream when the writer detaches; nothing to do here.
void stream_release(mpeg_a_host_stream *stream);

}  // namespace mpaenc
