// The stream functions of the C interface: Init binds the host's output
// stream and prepares every stage, PutBytes feeds the frame loop, Done
// flushes and closes. The instance's lifecycle keeps calls out of order
// harmless: they answer 2 (Done: 0) and touch neither the instance nor the
// host stream.
#include "api/encoder.h"
#include "bitstream/output_stream.h"
#include "driver/frame_loop.h"
#include "mpaenc.h"

extern "C" {

MPAENC_API int32_t MPAENC_CALL mpegOutAudioInit(mpeg_a_encoder *enc, mpeg_a_host_stream *stream) {
    if (enc == nullptr || stream == nullptr || enc->lifecycle != lifecycle_new) return 2;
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
    if (enc == nullptr || enc->lifecycle != lifecycle_open) return 2;
    // A negative count is an empty chunk.
    const uint32_t count = nbytes < 0 ? 0u : static_cast<uint32_t>(nbytes);
    return mpaenc::encode_frames(enc, static_cast<const uint8_t *>(pcm), count, 0);
}

MPAENC_API int32_t MPAENC_CALL mpegOutAudioDone(mpeg_a_encoder *enc, int32_t abort) {
    if (enc == nullptr || enc->lifecycle != lifecycle_open) return 0;
    mpaenc::finish_stream(enc, abort);
    enc->lifecycle = lifecycle_closed;
    return 0;
}

}  // extern "C"
