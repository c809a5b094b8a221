// Stub: replaced by the public interface work.
#include <cstdlib>
#include <cstring>

#include "api/encoder.h"
#include "api/validation.h"
#include "mpaenc.h"

extern "C" {

MPAENC_API const char *MPAENC_CALL mpegOutAudioDefaults(mpeg_a_settings *s, int32_t) {
    *s = mpeg_a_settings{0, 2, 2, 11, 0, 0, 0, 0, 0};
    return nullptr;
}

MPAENC_API mpeg_a_encoder *MPAENC_CALL mpegOutAudioNew(mpeg_a_lookup, const mpeg_a_settings *s,
                                                       int32_t, int32_t, int32_t rate) {
    if (!s) return nullptr;
    auto *enc = static_cast<mpeg_a_encoder *>(std::malloc(sizeof(mpeg_a_encoder)));
    if (!enc) return nullptr;
    std::memset(enc, 0, sizeof *enc);
    enc->settings = *s;
    enc->sample_rate = rate;
    enc->alloc_fn = std::malloc;
    enc->free_fn = std::free;
    enc->err_printf = enc->prg_printf = enc->wrn_printf = enc->inf_printf = mpaenc::null_sink;
    return enc;
}

MPAENC_API void MPAENC_CALL mpegOutAudioFree(mpeg_a_encoder *enc) {
    if (enc) enc->free_fn(enc);
}

MPAENC_API int32_t MPAENC_CALL mpegOutAudioCheckSettings(const mpeg_a_settings *, int32_t,
                                                         int32_t) {
    return 0;
}

MPAENC_API int32_t MPAENC_CALL mpegOutAudioChkSettings(mpeg_a_lookup, const mpeg_a_settings *,
                                                       int32_t, int32_t, int32_t, int32_t) {
    return 0;
}

MPAENC_API int32_t MPAENC_CALL mpegOutAudioCheckFirst(mpeg_a_lookup, const mpeg_a_settings *,
                                                      int32_t, int32_t) {
    return 0;
}

MPAENC_API int32_t MPAENC_CALL mpegOutAudioCheckNext(void) { return 0; }

MPAENC_API const char *MPAENC_CALL mpegOutAudioGetLastErrString(void) { return ""; }

}  // extern "C"
