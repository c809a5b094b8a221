// SPDX-License-Identifier: BSD-2-Clause
/* Includes only the public header, links only the shared library, and uses
 * every declaration once. */
#include "mpaenc.h"

#include <stdio.h>
#include <string.h>

// Acts as a minimal C host: it checks settings, encodes one block of silence through four
// callbacks, and compares the version macros. The callbacks must be in place before the encoder is
// initialized with the stream. A failed check makes main return 1 at once, so the success line is
// printed only when all of them hold.
static int count_headers;

static int32_t put_info(mpeg_a_host_stream *self, int32_t offset, uint32_t id, const void *record,
                        int32_t size) {
    (void)self;
    (void)offset;
    (void)record;
    if (id == MPEG_A_INFO_FRAME_HEADER && size == (int32_t)sizeof(mpeg_a_frame_header))
        ++count_headers;
    return 0;
}
// The same storage is lent on every request, so earlier contents are overwritten; this works
// because commit reports all n bytes as taken and nothing here reads them later.
static uint8_t buffer[4096];
static uint8_t *get_buffer(mpeg_a_host_stream *self, int32_t size) {
    (void)self;
    (void)size;
    return buffer;
}
static int32_t commit(mpeg_a_host_stream *self, int32_t n) {
    (void)self;
    return n;
}
static int32_t buffer_size(mpeg_a_host_stream *self) {
    (void)self;
    return (int32_t)sizeof buffer;
}

int main(void) {
    mpeg_a_settings s;
    mpeg_a_host_stream stream;
    mpeg_a_encoder *enc;
    int16_t pcm[2304];
    mpeg_a_frame_report report;
    // The macro supplies the initializer. Rows start at 0, hence the layer - 1 below, and
    // bitrate_code must stay within 0 to 14.
    static const int kbps[2][15] = MPEG_A_BITRATE_KBPS;
    const char *d = mpegOutAudioDefaults(&s, MPEG_A_FORMAT_DVD);
    (void)d;
    if (s.mode != MPEG_A_MODE_STEREO || kbps[s.layer - 1][s.bitrate_code] != 224) return 1;
    (void)report;
    // The struct lives on the stack, so clearing it keeps any member not assigned below from
    // holding an indeterminate value.
    memset(&stream, 0, sizeof stream);
    stream.get_buffer = get_buffer;
    stream.commit = commit;
    stream.buffer_size = buffer_size;
    stream.put_info = put_info;
    if (mpegOutAudioCheckSettings(&s, MPEG_A_FORMAT_DVD, 48000) != MPEG_A_RESULT_OK) return 1;
    if (mpegOutAudioCheckSettings(&s, MPEG_A_FORMAT_DVD, 44100) != MPEG_A_RESULT_DVD + 6) return 1;
    if (mpegOutAudioChkSettings(NULL, &s, 0, 48000, MPEG_A_FLAG_REPORT_ALL, 0) != 0) return 1;
    if (mpegOutAudioCheckFirst(NULL, &s, 0, 48000) != 0) return 1;
    if (mpegOutAudioCheckNext() != 0) return 1;
    if (strcmp(mpegOutAudioGetLastErrString(), "") != 0) return 1;
    enc = mpegOutAudioNew(NULL, &s, 0, 0, 48000);
    if (!enc) return 1;
    if (mpegOutAudioInit(enc, &stream) != 0) return 1;
    memset(pcm, 0, sizeof pcm);
    // The length is in bytes, not samples: 2304 values of 2 bytes make 4608.
    if (mpegOutAudioPutBytes(enc, pcm, (int32_t)sizeof pcm) != 0) return 1;
    mpegOutAudioDone(enc, 0);
    mpegOutAudioFree(enc);
    {
        /* The string literal spells the three numbers. */
        static const char version[] = "v" MPAENC_VERSION_STRING;
        char numbers[32];
        snprintf(numbers, sizeof numbers, "v%d.%d.%d", MPAENC_VERSION_MAJOR, MPAENC_VERSION_MINOR,
                 MPAENC_VERSION_PATCH);
        if (strcmp(version, numbers) != 0) return 1;
    }
    printf("mpaenc %s: C99 host ok\n", MPAENC_VERSION_STRING);
    return 0;
}
