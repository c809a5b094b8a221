// SPDX-License-Identifier: BSD-2-Clause
// The stream functions of the C interface: Init binds the host's output
// stream and prepares every stage, PutBytes feeds the frame loop, Done
// flushes and closes. The instance's lifecycle keeps calls out of order
// harmless: they answer 2 (Done: 0) and touch neither the instance nor the
// host stream. Calls made from inside the host's callbacks into the
// instance that is calling back answer 2 the same way.
#include "api/encoder.h"
#include "bitstream/output_stream.h"
#include "driver/frame_loop.h"
#include "mpaenc.h"

namespace {

// Marks the instance as inside an exported call, so that a call on the same
// instance from one of the host's callbacks is refused before it touches
// anything.
struct call_scope {
    mpeg_a_encoder *enc;
    explicit call_scope(mpeg_a_encoder *e) : enc(e) { enc->in_call = 1; }
    ~call_scope() { enc->in_call = 0; }
    call_scope(const call_scope &) = delete;
    call_scope &operator=(const call_scope &) = delete;
};

}  // namespace

extern "C" {

MPAENC_API int32_t MPAENC_CALL mpegOutAudioInit(mpeg_a_encoder *enc, mpeg_a_host_stream *stream) {
    if (enc == nullptr || stream == nullptr || enc->in_call != 0 || enc->lifecycle != lifecycle_new)
        return 2;
    const call_scope scope(enc);
    mpaenc::writer_bind(&enc->writer, stream);
    if (mpaenc::init_stream(enc) != 0) {
        mpaenc::finish_stream(enc, 1);
        enc->lifecycle = lifecycle_closed;
        return 2;
    }
    enc->lifecycle = lifecycle_open;
    return 0;
}

MPAENC_API int32_t MPAENC_CALL mpegOutAudioPutBytes(mpeg_a_encoder *enc, const void *pcm,
                                                    int32_t nbytes) {
    if (enc == nullptr || enc->in_call != 0 || enc->lifecycle != lifecycle_open) return 2;
    const call_scope scope(enc);
    // A negative count is an empty chunk.
    const uint32_t count = nbytes < 0 ? 0u : static_cast<uint32_t>(nbytes);
    return mpaenc::encode_frames(enc, static_cast<const uint8_t *>(pcm), count, 0);
}

MPAENC_API int32_t MPAENC_CALL mpegOutAudioDone(mpeg_a_encoder *enc, int32_t abort) {
    if (enc == nullptr) return 0;
    if (enc->in_call != 0) return 2;
    if (enc->lifecycle != lifecycle_open) return 0;
    const call_scope scope(enc);
    const int32_t result = mpaenc::finish_stream(enc, abort);
    enc->lifecycle = lifecycle_closed;
    return result;
}

}  // extern "C"
