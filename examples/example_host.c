// SPDX-License-Identifier: BSD-2-Clause
/*
 * mpaenc_example: a minimal host of the mpaenc library.
 *
 * For a few video formats it fills the settings with the format's defaults,
 * validates them (reporting every violated rule), creates an encoder, binds
 * a small in-memory output stream, encodes one second of a 1 kHz tone and
 * prints what the host can see: the header fields of the first frame and
 * the frame reports (bytes per frame, start times on the 27 MHz clock).
 *
 * Uses nothing but the public header <mpaenc.h>.
 */
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "mpaenc.h"

/* ---- Message sinks and the resource lookup ---------------------------- */

static int err_sink(const char *format, ...) {
    va_list ap;
    int n;
    va_start(ap, format);
    fputs("    error: ", stdout);
    n = vprintf(format, ap);
    va_end(ap);
    fputc('\n', stdout);
    return n;
}

/* Information messages may or may not end with a newline; print each on
 * its own line. */
static int inf_sink(const char *format, ...) {
    char text[512];
    va_list ap;
    int n;
    size_t len;
    va_start(ap, format);
    n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    len = strlen(text);
    while (len > 0 && text[len - 1] == '\n') text[--len] = '\0';
    printf("    info: %s\n", text);
    return n;
}

/* Answers the two sinks; the library falls back to the C runtime's
 * allocator and to silence for everything else. */
static mpeg_a_func lookup(const char *name) {
    if (strcmp(name, "err_printf") == 0) return (mpeg_a_func)err_sink;
    if (strcmp(name, "inf_printf") == 0) return (mpeg_a_func)inf_sink;
    return NULL;
}

/* ---- An in-memory output stream --------------------------------------- */

#define BUFFER_SIZE 4096
#define MAX_REPORTS 64

typedef struct memory_stream {
    mpeg_a_host_stream base; /* must come first */
    uint8_t buffer[BUFFER_SIZE];
    long committed;         /* bytes taken so far */
    uint8_t first_bytes[4]; /* the stream's first header word */
    int have_header;
    mpeg_a_frame_header first_header;
    int reports;
    mpeg_a_frame_report report[MAX_REPORTS];
    mpeg_a_frame_report last_report;
} memory_stream;

static uint8_t *ms_get_buffer(mpeg_a_host_stream *self, int32_t size) {
    memory_stream *ms = (memory_stream *)self;
    return size >= 0 && size <= BUFFER_SIZE ? ms->buffer : NULL;
}

static int32_t ms_commit(mpeg_a_host_stream *self, int32_t nbytes) {
    memory_stream *ms = (memory_stream *)self;
    int32_t i;
    for (i = 0; i < nbytes && ms->committed + i < 4; ++i)
        ms->first_bytes[ms->committed + i] = ms->buffer[i];
    ms->committed += nbytes;
    return nbytes;
}

static int32_t ms_buffer_size(mpeg_a_host_stream *self) {
    (void)self;
    return BUFFER_SIZE;
}

static int32_t ms_put_info(mpeg_a_host_stream *self, int32_t offset, uint32_t id,
                           const void *record, int32_t size) {
    memory_stream *ms = (memory_stream *)self;
    (void)offset;
    if (id == MPEG_A_INFO_FRAME_HEADER && size >= (int32_t)sizeof(mpeg_a_frame_header)) {
        if (!ms->have_header) memcpy(&ms->first_header, record, sizeof ms->first_header);
        ms->have_header = 1;
    } else if (id == MPEG_A_INFO_FRAME_REPORT && size >= (int32_t)sizeof(mpeg_a_frame_report)) {
        memcpy(&ms->last_report, record, sizeof ms->last_report);
        if (ms->reports < MAX_REPORTS) ms->report[ms->reports] = ms->last_report;
        ++ms->reports;
    }
    return 0;
}

static void ms_init(memory_stream *ms) {
    memset(ms, 0, sizeof *ms);
    ms->base.get_buffer = ms_get_buffer;
    ms->base.commit = ms_commit;
    ms->base.buffer_size = ms_buffer_size;
    ms->base.put_info = ms_put_info;
}

/* ---- One second of a 1 kHz tone --------------------------------------- */

#define MAX_RATE 48000
static uint8_t pcm[MAX_RATE * 2 * 2];

/* Interleaved signed 16-bit little-endian samples; returns the byte count. */
static int32_t make_tone(int32_t rate, int channels) {
    const double pi = 3.14159265358979323846;
    int32_t i, n = 0;
    int c;
    for (i = 0; i < rate; ++i) {
        int v = (int)(12000.0 * sin(2.0 * pi * 1000.0 * (double)i / (double)rate));
        for (c = 0; c < channels; ++c) {
            uint16_t u = (uint16_t)(int16_t)v;
            pcm[n++] = (uint8_t)(u & 0xFF);
            pcm[n++] = (uint8_t)(u >> 8);
        }
    }
    return n;
}

/* ---- The walk-through per video format -------------------------------- */

static const char *mode_name(int32_t mode) {
    static const char *const names[4] = {"stereo", "joint stereo", "dual channel", "mono"};
    return mode >= 0 && mode < 4 ? names[mode] : "?";
}

static void print_stream(const memory_stream *ms) {
    const mpeg_a_frame_header *h = &ms->first_header;
    int i, shown;
    if (!ms->have_header) {
        printf("  no frames were produced\n");
        return;
    }
    printf("  first header word: %02X %02X %02X %02X\n", ms->first_bytes[0], ms->first_bytes[1],
           ms->first_bytes[2], ms->first_bytes[3]);
    printf("  header record: id %d, layer %d, crc %d, bitrate_index %d, sampling_frequency %d,\n"
           "    padding %d, private %d, mode %d (%s), mode_extension %d, copyright %d,\n"
           "    original %d, emphasis %d\n",
           (int)h->id, (int)h->layer, (int)h->crc_on, (int)h->bitrate_index,
           (int)h->sampling_frequency, (int)h->padding_bit, (int)h->private_bit, (int)h->mode,
           mode_name(h->mode), (int)h->mode_extension, (int)h->copyright, (int)h->original,
           (int)h->emphasis);
    if (ms->reports == 0) {
        printf("  no frame reports\n");
        return;
    }
    shown = ms->reports < 12 ? ms->reports : 12;
    printf("  %d frames, %ld bytes; first frame lengths:", ms->reports, ms->committed);
    for (i = 0; i < shown; ++i) printf(" %d", (int)ms->report[i].frame_bytes);
    printf("\n  start times (27 MHz):");
    for (i = 0; i < (shown < 4 ? shown : 4); ++i)
        printf(" %lld", (long long)ms->report[i].time_27mhz);
    printf(" ... last %lld\n", (long long)ms->last_report.time_27mhz);
}

static int run(int32_t video_format, int32_t rate) {
    mpeg_a_settings settings;
    const char *description = mpegOutAudioDefaults(&settings, video_format);
    int32_t result, nbytes, offset;
    mpeg_a_encoder *enc;
    static memory_stream ms;

    printf("video_format %d at %d Hz: %s\n", (int)video_format, (int)rate,
           description ? description : "(no defaults of its own)");
    printf("  settings: mode %d, layer %d, model %d, bitrate_code %d, crc %d\n", (int)settings.mode,
           (int)settings.layer, (int)settings.psych_model, (int)settings.bitrate_code,
           (int)settings.crc);

    result =
        mpegOutAudioChkSettings(lookup, &settings, video_format, rate, MPEG_A_FLAG_REPORT_ALL, 0);
    printf("  validation: 0x%X\n", (unsigned)result);

    /* The instance checks the generic rules only. */
    enc = mpegOutAudioNew(lookup, &settings, 0, 0, rate);
    if (!enc) {
        printf("  mpegOutAudioNew refused the settings\n\n");
        return 1;
    }
    ms_init(&ms);
    if (mpegOutAudioInit(enc, &ms.base) != 0) {
        printf("  mpegOutAudioInit failed\n\n");
        mpegOutAudioFree(enc);
        return 1;
    }
    nbytes = make_tone(rate, settings.mode == 3 ? 1 : 2);
    for (offset = 0; offset < nbytes; offset += 10000) {
        int32_t chunk = nbytes - offset < 10000 ? nbytes - offset : 10000;
        if (mpegOutAudioPutBytes(enc, pcm + offset, chunk) != 0) {
            printf("  mpegOutAudioPutBytes failed\n");
            break;
        }
    }
    /* Done reports a write failure in the last frames that no PutBytes could. */
    if (mpegOutAudioDone(enc, 0) != 0) printf("  mpegOutAudioDone: output failed\n");
    mpegOutAudioFree(enc);
    print_stream(&ms);
    printf("\n");
    return 0;
}

int main(void) {
    static const int32_t cases[][2] = {
        {MPEG_A_FORMAT_DEFAULT, 44100},
        {MPEG_A_FORMAT_VCD, 44100},
        {MPEG_A_FORMAT_VCD, 48000},
        {MPEG_A_FORMAT_DVD, 48000},
        {MPEG_A_FORMAT_MMV, 48000},
        {MPEG_A_FORMAT_HDV, 48000},
        {7, 32000},
    };
    size_t i;
    int failures = 0;
    printf("mpaenc %s example host\n\n", MPAENC_VERSION_STRING);
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) failures += run(cases[i][0], cases[i][1]);
    printf("last error string: \"%s\"\n", mpegOutAudioGetLastErrString());
    return failures == 0 ? 0 : 1;
}
