// Stub: replaced by the stream parameters work.
#include "driver/stream_params.h"

#include "api/encoder.h"

namespace mpaenc {

int32_t derive_stream(mpeg_a_encoder *) { return 0; }
void derive_frame_info(frame_info *) {}
int32_t pick_alloc_table(frame_info *) { return 0; }
int32_t bound_lookup(int32_t, int32_t mode_extension) { return 4 + 4 * mode_extension; }
int32_t padding_decision(mpeg_a_encoder *) { return 0; }

}  // namespace mpaenc
