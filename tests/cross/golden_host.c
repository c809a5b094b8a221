// SPDX-License-Identifier: BSD-2-Clause
/*
 * golden_host: the golden stream check as a plain C host of the built
 * library, for platforms without GoogleTest: the 32-bit Linux build and the
 * Windows DLL run under Wine (scripts/ci-cross.sh).
 *
 * For every case of tests/golden/golden_cases.h it generates the test
 * piece, encodes it through the public interface only (its own allocator,
 * message sinks and output stream, PCM in chunks of 33334 bytes, host
 * buffers of 1727 bytes) and compares the stream's SHA-256 with the pinned
 * one. Beside the bytes it checks what crosses the library boundary: the
 * information records' ids and sizes, the frame reports against the bytes
 * committed, one allocation freed once per instance, and the validation
 * exports.
 *
 *   golden_host [--dump DIR] [--x87 64|53|24]
 *     --dump   DIR/case-NN.mpa receives each stream, DIR/case-NN.frames
 *              its frame lengths
 *     --x87    32-bit x86 only: first set the x87 unit's precision control,
 *              as a host may have it (the library must not depend on it)
 *
 * Prints one line per case and closes with "N passed, N failed"; exits 0
 * only when every case passed.
 */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32) && defined(__i386__)
#include <float.h>
#define HOST_X87 1
#elif defined(__linux__) && defined(__i386__)
#include <fpu_control.h>
#define HOST_X87 1
#endif

#include "mpaenc.h"
#include "../golden/golden_cases.h"
#include "../support/sha256.h"

/* ---- The host's allocator, message sinks and lookup -------------------- */

static long g_allocs, g_frees, g_err_messages, g_inf_messages;
static char g_last_error[512];

static void *host_malloc(size_t size) {
    void *p = malloc(size);
    if (p) ++g_allocs;
    return p;
}

static void host_free(void *block) {
    if (block) ++g_frees;
    free(block);
}

/* Format every message as a host would, and count them. */
static int err_sink(const char *format, ...) {
    va_list ap;
    int n;
    va_start(ap, format);
    n = vsnprintf(g_last_error, sizeof g_last_error, format, ap);
    va_end(ap);
    ++g_err_messages;
    return n;
}

static int inf_sink(const char *format, ...) {
    char text[512];
    va_list ap;
    int n;
    va_start(ap, format);
    n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    ++g_inf_messages;
    return n;
}

static mpeg_a_func lookup(const char *name) {
    if (strcmp(name, "malloc") == 0) return (mpeg_a_func)host_malloc;
    if (strcmp(name, "free") == 0) return (mpeg_a_func)host_free;
    if (strcmp(name, "err_printf") == 0) return (mpeg_a_func)err_sink;
    if (strcmp(name, "inf_printf") == 0) return (mpeg_a_func)inf_sink;
    return NULL;
}

/* ---- A growing in-memory output stream --------------------------------- */

#define HOST_BUFFER 1727
#define MAX_FRAMES  4096

typedef struct memory_stream {
    mpeg_a_host_stream base; /* must come first */
    uint8_t buffer[HOST_BUFFER];
    uint8_t *bytes; /* everything committed, in order */
    size_t size, capacity;
    int failed; /* allocation failure or a protocol fault */
    long headers, reports;
    int64_t report_bytes; /* sum of the reports' frame_bytes */
    int64_t last_time;
    int32_t frame_bytes[MAX_FRAMES]; /* from the frame reports, for --dump */
} memory_stream;

static void fault(memory_stream *ms, const char *what) {
    if (!ms->failed) printf("    stream fault: %s\n", what);
    ms->failed = 1;
}

static uint8_t *ms_get_buffer(mpeg_a_host_stream *self, int32_t size) {
    memory_stream *ms = (memory_stream *)self;
    if (size < 0 || size > HOST_BUFFER) {
        fault(ms, "get_buffer asked for more than buffer_size");
        return NULL;
    }
    return ms->buffer;
}

static int32_t ms_commit(mpeg_a_host_stream *self, int32_t nbytes) {
    memory_stream *ms = (memory_stream *)self;
    if (nbytes < 0 || nbytes > HOST_BUFFER) {
        fault(ms, "commit beyond the buffer");
        return 0;
    }
    if (ms->size + (size_t)nbytes > ms->capacity) {
        size_t cap = ms->capacity ? ms->capacity * 2 : 65536;
        uint8_t *grown;
        while (cap < ms->size + (size_t)nbytes) cap *= 2;
        grown = (uint8_t *)realloc(ms->bytes, cap);
        if (!grown) {
            fault(ms, "out of memory");
            return 0;
        }
        ms->bytes = grown;
        ms->capacity = cap;
    }
    memcpy(ms->bytes + ms->size, ms->buffer, (size_t)nbytes);
    ms->size += (size_t)nbytes;
    return nbytes;
}

static int32_t ms_buffer_size(mpeg_a_host_stream *self) {
    (void)self;
    return HOST_BUFFER;
}

static int32_t ms_put_info(mpeg_a_host_stream *self, int32_t offset, uint32_t id,
                           const void *record, int32_t size) {
    memory_stream *ms = (memory_stream *)self;
    (void)offset;
    if (id == MPEG_A_INFO_FRAME_HEADER) {
        mpeg_a_frame_header h;
        if (size != (int32_t)sizeof h) {
            fault(ms, "header record of the wrong size");
            return 0;
        }
        memcpy(&h, record, sizeof h);
        if (h.id != 1) fault(ms, "header record with id != 1");
        ++ms->headers;
    } else if (id == MPEG_A_INFO_FRAME_REPORT) {
        mpeg_a_frame_report r;
        if (size != (int32_t)sizeof r) {
            fault(ms, "frame report of the wrong size");
            return 0;
        }
        memcpy(&r, record, sizeof r);
        if (r.frame_bytes <= 0 || (ms->reports > 0 && r.time_27mhz <= ms->last_time))
            fault(ms, "frame report out of order");
        if (ms->reports < MAX_FRAMES) ms->frame_bytes[ms->reports] = r.frame_bytes;
        ms->report_bytes += r.frame_bytes;
        ms->last_time = r.time_27mhz;
        ++ms->reports;
        if (ms->report_bytes != (int64_t)ms->size) fault(ms, "report does not match the commits");
    } else {
        fault(ms, "unknown information record");
    }
    return 0;
}

static void ms_reserved(mpeg_a_host_stream *self) {
    fault((memory_stream *)self, "reserved slot called");
}

/* ---- The check ---------------------------------------------------------- */

#define CHUNK_BYTES 33334 /* 16667 samples: frames end inside chunks */

/* Encodes one case into `ms`; returns 0 when every call succeeded. */
static int encode_case(const golden_case *c, memory_stream *ms) {
    int channels = c->mode == 3 ? 1 : 2;
    size_t samples = golden_piece_frames(c->rate, GOLDEN_SECONDS) * (size_t)channels;
    int16_t *pcm = (int16_t *)malloc(samples * sizeof *pcm);
    uint8_t *le = (uint8_t *)malloc(samples * 2);
    mpeg_a_settings s;
    mpeg_a_encoder *enc;
    size_t i, pos;
    int bad = 0;

    if (!pcm || !le) {
        free(pcm);
        free(le);
        printf("    out of memory\n");
        return 1;
    }
    golden_test_piece(c->rate, channels, GOLDEN_SECONDS, pcm);
    for (i = 0; i < samples; ++i) {
        uint16_t v = (uint16_t)pcm[i];
        le[2 * i] = (uint8_t)(v & 0xFF);
        le[2 * i + 1] = (uint8_t)(v >> 8);
    }

    s.mode = c->mode;
    s.layer = c->layer;
    /* Model 3 is chosen with the setter; the settings keep model 2. */
    s.psych_model = c->model == 3 ? 2 : c->model;
    s.bitrate_code = c->bitrate_code;
    s.emphasis = 0;
    s.private_bit = 0;
    s.crc = c->crc;
    s.copyright = 0;
    s.original = 1;

    if (mpegOutAudioChkSettings(lookup, &s, MPEG_A_FORMAT_DEFAULT, c->rate, MPEG_A_FLAG_REPORT_ALL,
                                0) != 0 ||
        mpegOutAudioCheckSettings(&s, MPEG_A_FORMAT_DEFAULT, c->rate) != 0) {
        printf("    settings refused\n");
        bad = 1;
    }
    g_allocs = g_frees = g_err_messages = g_inf_messages = 0;
    enc = mpegOutAudioNew(lookup, &s, 0, 0, c->rate);
    if (!enc) {
        printf("    mpegOutAudioNew failed\n");
        free(pcm);
        free(le);
        return 1;
    }
    if (c->model == 3 && mpegOutAudioSetParam(enc, MPEG_A_PARAM_PSYCH_MODEL, 3) != 0) {
        printf("    mpegOutAudioSetParam failed\n");
        bad = 1;
    }
    if (mpegOutAudioInit(enc, &ms->base) != 0) {
        printf("    mpegOutAudioInit failed\n");
        bad = 1;
    }
    for (pos = 0; !bad && pos < samples * 2; pos += CHUNK_BYTES) {
        size_t n = samples * 2 - pos < CHUNK_BYTES ? samples * 2 - pos : CHUNK_BYTES;
        if (mpegOutAudioPutBytes(enc, le + pos, (int32_t)n) != 0) {
            printf("    mpegOutAudioPutBytes failed at byte %lu\n", (unsigned long)pos);
            bad = 1;
        }
    }
    if (mpegOutAudioDone(enc, 0) != 0) bad = 1;
    mpegOutAudioFree(enc);
    if (g_allocs != 1 || g_frees != 1) {
        printf("    %ld allocations, %ld frees through the host (want 1 and 1)\n", g_allocs,
               g_frees);
        bad = 1;
    }
    if (g_err_messages != 0) {
        printf("    %ld error messages, the last: %s\n", g_err_messages, g_last_error);
        bad = 1;
    }
    if (g_inf_messages == 0) {
        printf("    no information message at the end of the stream\n");
        bad = 1;
    }
    if (ms->headers != ms->reports || ms->reports == 0) {
        printf("    %ld header records, %ld frame reports\n", ms->headers, ms->reports);
        bad = 1;
    }
    free(pcm);
    free(le);
    return bad || ms->failed;
}

/* Writes DIR/case-NN.mpa (the stream) and DIR/case-NN.frames (each frame's
 * length in bytes, one a line, from the frame reports). */
static void dump(const char *dir, size_t index, const memory_stream *ms) {
    char path[1024];
    FILE *f;
    long i;
    snprintf(path, sizeof path, "%s/case-%02lu.mpa", dir, (unsigned long)index);
    f = fopen(path, "wb");
    if (!f || fwrite(ms->bytes, 1, ms->size, f) != ms->size) printf("    cannot write %s\n", path);
    if (f) fclose(f);
    snprintf(path, sizeof path, "%s/case-%02lu.frames", dir, (unsigned long)index);
    f = fopen(path, "w");
    if (!f) {
        printf("    cannot write %s\n", path);
        return;
    }
    for (i = 0; i < ms->reports && i < MAX_FRAMES; ++i)
        fprintf(f, "%ld\n", (long)ms->frame_bytes[i]);
    fclose(f);
}

/* The validation and defaults exports answer as documented. */
static int check_interface(void) {
    mpeg_a_settings s;
    const char *text;
    int bad = 0;
    text = mpegOutAudioDefaults(&s, MPEG_A_FORMAT_DVD);
    if (!text || s.layer != 2 || s.crc != 1) bad = 1;
    if (mpegOutAudioCheckFirst(lookup, &s, MPEG_A_FORMAT_DVD, 48000) != 0) bad = 1;
    if (mpegOutAudioCheckNext() != 0) bad = 1;
    text = mpegOutAudioGetLastErrString();
    if (!text || text[0] != '\0') bad = 1;
    g_err_messages = 0;
    s.layer = 3; /* field 1 of the record */
    if (mpegOutAudioChkSettings(lookup, &s, MPEG_A_FORMAT_DVD, 48000, 0, 0) != 0x40000 + 1 ||
        g_err_messages != 1)
        bad = 1;
    if (mpegOutAudioNew(lookup, &s, 0, 0, 48000) != NULL) bad = 1;
    printf("%s interface: defaults, validation, refused settings\n", bad ? "FAIL" : "ok  ");
    return bad;
}

#ifdef HOST_X87
/* Sets the x87 unit's precision control (64, 53 or 24 bits), as hosts do:
 * programs built with MSVC run with 53 bits, MinGW and Linux ones with 64.
 * Returns 0, or 1 for a bad value. */
static int set_x87_precision(const char *bits) {
#ifdef _WIN32
    unsigned pc = strcmp(bits, "64") == 0   ? _PC_64
                  : strcmp(bits, "53") == 0 ? _PC_53
                  : strcmp(bits, "24") == 0 ? _PC_24
                                            : 1u;
    if (pc == 1u) return 1;
    _controlfp(pc, _MCW_PC);
#else
    fpu_control_t cw, pc = strcmp(bits, "64") == 0   ? _FPU_EXTENDED
                           : strcmp(bits, "53") == 0 ? _FPU_DOUBLE
                           : strcmp(bits, "24") == 0 ? _FPU_SINGLE
                                                     : 1u;
    if (pc == 1u) return 1;
    _FPU_GETCW(cw);
    cw = (fpu_control_t)((cw & ~(fpu_control_t)0x300) | pc);
    _FPU_SETCW(cw);
#endif
    printf("x87 precision control: %s bits\n", bits);
    return 0;
}
#endif

int main(int argc, char **argv) {
    const char *dump_dir = NULL;
    size_t i;
    int a, passed = 0, failed = 0;

    setvbuf(stdout, NULL, _IONBF, 0);
    for (a = 1; a < argc; a += 2) {
        if (a + 1 < argc && strcmp(argv[a], "--dump") == 0) {
            dump_dir = argv[a + 1];
#ifdef HOST_X87
        } else if (a + 1 < argc && strcmp(argv[a], "--x87") == 0) {
            if (set_x87_precision(argv[a + 1])) break;
#endif
        } else {
            break;
        }
    }
    if (a < argc) {
        fprintf(stderr, "usage: golden_host [--dump DIR] [--x87 64|53|24]\n");
        return 2;
    }
    if (check_interface())
        ++failed;
    else
        ++passed;

    for (i = 0; i < GOLDEN_CASE_COUNT; ++i) {
        const golden_case *c = &golden_cases[i];
        memory_stream ms;
        char digest[65];
        int bad;

        memset(&ms, 0, sizeof ms);
        ms.base.reserved0 = ms_reserved;
        ms.base.get_buffer = ms_get_buffer;
        ms.base.commit = ms_commit;
        ms.base.reserved3 = ms_reserved;
        ms.base.buffer_size = ms_buffer_size;
        ms.base.put_info = ms_put_info;

        bad = encode_case(c, &ms);
        test_sha256_hex(ms.bytes, ms.size, digest);
        if (strcmp(digest, c->sha256) != 0) {
            printf("    sha256 %s\n    wanted %s\n", digest, c->sha256);
            bad = 1;
        }
        printf("%s case %2lu: L%d m%d P%d crc%d %5d br%2d, %lu bytes\n", bad ? "FAIL" : "ok  ",
               (unsigned long)i, (int)c->layer, (int)c->mode, (int)c->model, (int)c->crc,
               (int)c->rate, (int)c->bitrate_code, (unsigned long)ms.size);
        if (dump_dir) dump(dump_dir, i, &ms);
        free(ms.bytes);
        if (bad)
            ++failed;
        else
            ++passed;
    }
    printf("golden_host: %d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
