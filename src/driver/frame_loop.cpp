// Stub: replaced by the frame loop work.
#include "driver/frame_loop.h"

#include "api/encoder.h"

namespace mpaenc {

int32_t init_stream(mpeg_a_encoder *enc) { return derive_stream(enc); }
int32_t encode_frames(mpeg_a_encoder *, const uint8_t *, uint32_t, int32_t) { return 0; }
void finish_stream(mpeg_a_encoder *, int32_t) {}

}  // namespace mpaenc
