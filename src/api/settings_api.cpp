// SPDX-License-Identifier: BSD-2-Clause
// The library's outside face apart from the stream calls: settings
// defaults per video format, instance creation and release, and the
// validation entry points.
#include <cstdlib>
#include <cstring>

#include "api/encoder.h"
#include "api/validation.h"
#include "mpaenc.h"
#include "tables/format_tables.h"

namespace {

// The C runtime pair, used unless the host supplies both of its own.
void *runtime_malloc(size_t size) { return std::malloc(size); }
void runtime_free(void *block) { std::free(block); }

// The lookup's answer for `name`, or null without a lookup.
mpeg_a_func ask(mpeg_a_lookup lookup, const char *name) { return lookup ? lookup(name) : nullptr; }

mpeg_a_message_sink as_sink(mpeg_a_func f) {
    return f ? reinterpret_cast<mpeg_a_message_sink>(f) : mpaenc::null_sink;
}

// The validation shared by the exported entry points.
int32_t validate(mpeg_a_message_sink sink, const mpeg_a_settings *s, int32_t video_format,
                 int32_t sample_rate, int32_t flags) {
    if (!s) {
        sink("A031:Invalid mpeg_a_settings parameter");
        return MPEG_A_RESULT_FAILED;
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
constexpr int32_t refusal_threshold = MPEG_A_RESULT_FORMAT_END;

}  // namespace

extern "C" {

MPAENC_API const char *MPAENC_CALL mpegOutAudioDefaults(mpeg_a_settings *s, int32_t video_format) {
    *s = mpaenc::default_settings;
    const mpaenc::video_format_entry *f = mpaenc::find_video_format(video_format);
    if (!f) return nullptr;
    s->crc = f->crc;
    s->bitrate_code = f->bitrate_code;
    return f->description;
}

MPAENC_API mpeg_a_encoder *MPAENC_CALL mpegOutAudioNew(mpeg_a_lookup lookup,
                                                       const mpeg_a_settings *s, int32_t, int32_t,
                                                       int32_t sample_rate) {
    // Generic rules only, stopping at the first failure, reported through
    // the host's "err_printf". A missing record reports A031 and is refused
    // without being read.
    const int32_t verdict = mpegOutAudioChkSettings(lookup, s, MPEG_A_FORMAT_DEFAULT, sample_rate,
                                                    MPEG_A_FLAG_GENERIC_ONLY, 0);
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
    enc->psych_model = s->psych_model;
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
                                                       int32_t video_format, int32_t sample_rate,
                                                       int32_t flags, int32_t) {
    return validate(as_sink(ask(lookup, "err_printf")), s, video_format, sample_rate, flags);
}

MPAENC_API int32_t MPAENC_CALL mpegOutAudioCheckFirst(mpeg_a_lookup lookup,
                                                      const mpeg_a_settings *s,
                                                      int32_t video_format, int32_t sample_rate) {
    return mpegOutAudioChkSettings(lookup, s, video_format, sample_rate, 0, 0);
}

MPAENC_API int32_t MPAENC_CALL mpegOutAudioCheckNext(void) { return 0; }

MPAENC_API const char *MPAENC_CALL mpegOutAudioGetLastErrString(void) { return ""; }

}  // extern "C"
