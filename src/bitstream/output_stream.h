// Binds the bit writer to the host's output stream and implements the
// operation slots that talk to it.
#pragma once
#include "bitstream/bit_writer.h"

namespace mpaenc {

void writer_bind(bit_writer *w, mpeg_a_host_stream *stream);

}  // namespace mpaenc
