// Stub: replaced by the output stream work.
#include "bitstream/output_stream.h"

namespace mpaenc {

void writer_bind(bit_writer *, mpeg_a_host_stream *) {}

}  // namespace mpaenc
