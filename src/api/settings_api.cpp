// The library's outside face apart from the stream calls: settings
// defaults per video format, instance creation and release, and the
// validation entry points.
#include <cstdlib>
#include <cstring>

#include "api/encoder.h"
#include "api/validation.h"
#include "mpaenc.h"

namespace {

// The C runtime pair, used unless the host supplies both of its own.
void *runtime_malloc(size_t size) { return std::malloc(size); }
void runtime_free(void *block) { std::free(block); }

// The lookup's answer for `name`, or null without a lookup.
mpeg_a_func ask(mpeg_a_lookup lookup, const char *name) {
    return lookup ? lookup(name) : nullptr;
}

mpeg_a_message_sink as_sink(mpeg_a_func f) {
    return f ? reinterpret_cast<mpeg_a_message_sink>(f) : mpaenc::null_sink;
}

// The validation shared by the exported entry points.
int32_t validate(mpeg_a_message_sink sink, const mpeg_a_settings *s, int32_t video_format,
                 int32_t sample_rate, int32_t flags) {
    if (!s) {
        sink("A031:Invalid mpeg_a_settings parameter");
        return 2;
    }
    const int32_t generic = mpaenc::check_generic(sink, s, sample_rate, flags);
    // The per-format rules follow a clean generic pass, or any generic
    // outcome when every violation is to be reported.
    int32_t per_format = 0;
    if ((flags & MPEG_A_FLAG_GENERIC_ONLY) == 0 &&
        (generic == 0 || (flags & MPEG_A_FLAG_REPORT_ALL) != 0))
        per_format = mpaenc::check_format(sink, s, video_format, sample_rate, flags);
    return generic != 0 ? generic : per_format;
}

// Every generic code is at least this; the per-format codes lie below.
constexpr int32_t refusal_threshold = 0x20000;

}  // namespace

extern "C" {

MPAENC_API const char *MPAENC_CALL mpegOutAudioDefaults(mpeg_a_settings *s,
                                                        int32_t video_format) {
    *s = mpeg_a_settings{0, 2, 2, 11, 0, 0, 0, 0, 0};
    const char *description = nullptr;
    int32_t bitrate_code = 0;  // 0: keep the default
    switch (video_format) {
        case 0:
        case 2: return "Default, MPEG-1 Audio";
        case 1:
        case 0x1000: description = "VCD, MPEG-1 Audio"; break;
        case 3:
        case 0x1001: description = "SVCD, MPEG-1 Audio"; break;
        case 4:
        case 13:
        case 14:
        case 15:
        case 0x1010:
        case 0x1011:
        case 0x1012:
        case 0x1013: description = "DVD, MPEG-1 Audio"; break;
        case 8:
        case 0x1020: description = "DVB, MPEG-1 Audio"; break;
        case 9:
        case 0x1021:
            description = "MMV, MPEG-1 Audio";
            bitrate_code = 12;
            break;
        case 10:
        case 0x1022: description = "DVHS, MPEG-1 Audio"; break;
        case 18:
        case 19:
        case 0x1030:
        case 0x1031:
            description = "HDV, MPEG-1 Audio";
            bitrate_code = 14;
            break;
        default: return nullptr;
    }
    // Every named video format carries the CRC.
    s->crc = 1;
    if (bitrate_code != 0) s->bitrate_code = bitrate_code;
    return description;
}

MPAENC_API mpeg_a_encoder *MPAENC_CALL mpegOutAudioNew(mpeg_a_lookup lookup,
                                                       const mpeg_a_settings *s, int32_t,
                                                       int32_t, int32_t sample_rate) {
    // Generic rules only, stopping at the first failure, reported through
    // the host's "err_printf". A missing record reports A031 and is refused
    // without being read.
    const int32_t verdict =
        mpegOutAudioChkSettings(lookup, s, 0, sample_rate, MPEG_A_FLAG_GENERIC_ONLY, 0);
    if (!s || verdict >= refusal_threshold) return nullptr;

    // The host's allocator and deallocator serve only as a pair, so that a
    // block always goes back to the deallocator that pairs with its
    // allocator; otherwise the C runtime's pair. Hence "free" is asked for
    // before the block is allocated.
    const mpeg_a_func host_malloc = ask(lookup, "malloc");
    const mpeg_a_func host_free = ask(lookup, "free");
    mpeg_a_malloc_fn alloc_fn = runtime_malloc;
    mpeg_a_free_fn free_fn = runtime_free;
    if (host_malloc && host_free) {
        alloc_fn = reinterpret_cast<mpeg_a_malloc_fn>(host_malloc);
        free_fn = reinterpret_cast<mpeg_a_free_fn>(host_free);
    }

    void *block = alloc_fn(sizeof(mpeg_a_encoder));
    if (!block) return nullptr;
    std::memset(block, 0, sizeof(mpeg_a_encoder));
    auto *enc = static_cast<mpeg_a_encoder *>(block);
    enc->alloc_fn = alloc_fn;
    enc->free_fn = free_fn;

    enc->err_printf = as_sink(ask(lookup, "err_printf"));
    enc->prg_printf = as_sink(ask(lookup, "prg_printf"));
    enc->wrn_printf = as_sink(ask(lookup, "wrn_printf"));
    enc->inf_printf = as_sink(ask(lookup, "inf_printf"));

    enc->settings = *s;
    enc->sample_rate = sample_rate;
    enc->lifecycle = lifecycle_new;
    return enc;
}

MPAENC_API void MPAENC_CALL mpegOutAudioFree(mpeg_a_encoder *enc) {
    if (enc) enc->free_fn(enc);
}

MPAENC_API int32_t MPAENC_CALL mpegOutAudioCheckSettings(const mpeg_a_settings *s,
                                                         int32_t video_format,
                                                         int32_t sample_rate) {
    return validate(mpaenc::null_sink, s, video_format, sample_rate, 0);
}

MPAENC_API int32_t MPAENC_CALL mpegOutAudioChkSettings(mpeg_a_lookup lookup,
                                                       const mpeg_a_settings *s,
                                                       int32_t video_format,
                                                       int32_t sample_rate, int32_t flags,
                                                       int32_t) {
    return validate(as_sink(ask(lookup, "err_printf")), s, video_format, sample_rate, flags);
}

MPAENC_API int32_t MPAENC_CALL mpegOutAudioCheckFirst(mpeg_a_lookup lookup,
                                                      const mpeg_a_settings *s,
                                                      int32_t video_format,
                                                      int32_t sample_rate) {
    return mpegOutAudioChkSettings(lookup, s, video_format, sample_rate, 0, 0);
}

MPAENC_API int32_t MPAENC_CALL mpegOutAudioCheckNext(void) { return 0; }

MPAENC_API const char *MPAENC_CALL mpegOutAudioGetLastErrString(void) { return ""; }

}  // extern "C"
