// Stub: replaced by the frame loop work.
#include "api/encoder.h"
#include "bitstream/output_stream.h"
#include "driver/frame_loop.h"
#include "mpaenc.h"

extern "C" {

MPAENC_API int32_t MPAENC_CALL mpegOutAudioInit(mpeg_a_encoder *enc, mpeg_a_host_stream *stream) {
    if (!enc || !stream) return 2;
    mpaenc::writer_bind(&enc->writer, stream);
    return mpaenc::init_stream(enc);
}

MPAENC_API int32_t MPAENC_CALL mpegOutAudioPutBytes(mpeg_a_encoder *enc, const void *pcm,
                                                    int32_t nbytes) {
    if (!enc) return 2;
    return mpaenc::encode_frames(enc, static_cast<const uint8_t *>(pcm),
                                 nbytes < 0 ? 0u : static_cast<uint32_t>(nbytes), 0);
}

MPAENC_API int32_t MPAENC_CALL mpegOutAudioDone(mpeg_a_encoder *enc, int32_t abort) {
    if (enc) mpaenc::finish_stream(enc, abort);
    return 0;
}

}  // extern "C"
