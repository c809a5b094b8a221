// SPDX-License-Identifier: BSD-2-Clause
/*
 * kit_host: a host of the Windows kit (make dist-windows), linked against
 * one of its import libraries and run under Wine by
 * scripts/dist-windows.sh --check:
 *   - mpaenc.dll.a with MinGW-w64's gcc (its C runtime start-up calls main);
 *   - mpaenc.lib with lld-link, compiled by clang for i686-pc-windows-msvc
 *     with KIT_NO_CRT: no Microsoft headers or libraries exist here, so
 *     this build uses no C runtime at all, enters at mainCRTStartup and
 *     imports only KERNEL32 (through an import library made from
 *     kernel32.def) beside mpaenc.dll.
 * Hence only mpaenc.h, three KERNEL32 functions, no floating point and no
 * 64-bit arithmetic beyond comparisons (an MSVC target would call its
 * runtime's helpers for it).
 *
 * It calls every one of the twelve exports, so each must resolve through
 * the import library, and encodes 10 frames of a stereo triangle wave as
 * Layer II at 48 kHz, 224 kbit/s, through an in-memory output stream:
 * every frame must begin with the Layer II sync word and be 672 bytes, the
 * frame reports must add up to the bytes committed and advance by 648000
 * ticks of the 27 MHz clock (1152 samples). Prints one line per check;
 * exits 0 only when all passed.
 */
#include "mpaenc.h"

#define KIT_WINAPI __stdcall
__declspec(dllimport) void *KIT_WINAPI GetStdHandle(unsigned long which);
__declspec(dllimport) int KIT_WINAPI WriteFile(void *file, const void *data, unsigned long size,
                                               unsigned long *written, void *overlapped);
__declspec(dllimport) void KIT_WINAPI ExitProcess(unsigned int code);

#define KIT_STD_OUTPUT  ((unsigned long)-11)
#define KIT_FRAMES      10
#define KIT_FRAME_BYTES 672    /* 144 * 224000 / 48000 */
#define KIT_TICKS       648000 /* 1152 * 27000000 / 48000 */

/* ---- Output ---------------------------------------------------------------- */

static void say(const char *text) {
    unsigned long n = 0, written;
    while (text[n]) ++n;
    WriteFile(GetStdHandle(KIT_STD_OUTPUT), text, n, &written, 0);
}

static void say_number(long value) {
    char digits[24];
    int i = (int)sizeof digits - 1;
    unsigned long v = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
    digits[i] = '\0';
    do {
        digits[--i] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0) digits[--i] = '-';
    say(digits + i);
}

static int failures;

static void check(int ok, const char *what, long value) {
    say(ok ? "ok    " : "FAIL  ");
    say(what);
    say(": ");
    say_number(value);
    say("\n");
    if (!ok) ++failures;
}

/* ---- An in-memory output stream ------------------------------------------- */

#define KIT_BUFFER 2000
#define KIT_STREAM (KIT_FRAMES + 2) * KIT_FRAME_BYTES

typedef struct kit_stream {
    mpeg_a_host_stream base; /* first, as the library requires */
    uint8_t buffer[KIT_BUFFER];
    uint8_t bytes[KIT_STREAM];
    int32_t committed, overflow;
    int32_t reports, report_bytes, bad_reports;
    int64_t last_time;
} kit_stream;

static kit_stream out;

static uint8_t *kit_get_buffer(mpeg_a_host_stream *self, int32_t size) {
    kit_stream *s = (kit_stream *)self;
    return size > 0 && size <= KIT_BUFFER ? s->buffer : 0;
}

static int32_t kit_commit(mpeg_a_host_stream *self, int32_t nbytes) {
    kit_stream *s = (kit_stream *)self;
    int32_t i;
    for (i = 0; i < nbytes; ++i) {
        if (s->committed < KIT_STREAM)
            s->bytes[s->committed++] = s->buffer[i];
        else
            s->overflow = 1;
    }
    return nbytes;
}

static int32_t kit_buffer_size(mpeg_a_host_stream *self) {
    (void)self;
    return KIT_BUFFER;
}

static int32_t kit_put_info(mpeg_a_host_stream *self, int32_t offset, uint32_t id,
                            const void *record, int32_t size) {
    kit_stream *s = (kit_stream *)self;
    (void)offset;
    if (id == MPEG_A_INFO_FRAME_REPORT) {
        const mpeg_a_frame_report *r = (const mpeg_a_frame_report *)record;
        int64_t want = s->reports == 0 ? 0 : s->last_time + KIT_TICKS;
        if (size != (int32_t)sizeof *r || r->frame_bytes != KIT_FRAME_BYTES ||
            r->time_27mhz != want)
            ++s->bad_reports;
        s->report_bytes += r->frame_bytes;
        s->last_time = r->time_27mhz;
        ++s->reports;
    } else if (id != MPEG_A_INFO_FRAME_HEADER || size != (int32_t)sizeof(mpeg_a_frame_header)) {
        ++s->bad_reports;
    }
    return 0;
}

/* ---- The run ---------------------------------------------------------------- */

/* KIT_FRAMES frames of 1152 stereo samples, 16-bit little-endian. */
static uint8_t pcm[KIT_FRAMES * 1152 * 4];

static int run(void) {
    mpeg_a_settings settings;
    mpeg_a_encoder *enc;
    const char *text;
    int32_t i, n = (int32_t)sizeof pcm, frames_ok = 0;

    say("mpaenc ");
    say(MPAENC_VERSION_STRING);
    say(" kit host\n");
    text = mpegOutAudioDefaults(&settings, MPEG_A_FORMAT_DVD);
    check(text != 0 && settings.layer == 2 && settings.bitrate_code == 11, "mpegOutAudioDefaults",
          settings.bitrate_code);
    settings.crc = 0;
    check(mpegOutAudioCheckSettings(&settings, MPEG_A_FORMAT_DEFAULT, 48000) == 0,
          "mpegOutAudioCheckSettings", 0);
    check(mpegOutAudioChkSettings(0, &settings, MPEG_A_FORMAT_DEFAULT, 48000, 0, 0) == 0,
          "mpegOutAudioChkSettings", 0);
    check(mpegOutAudioCheckFirst(0, &settings, MPEG_A_FORMAT_DEFAULT, 44000) ==
              MPEG_A_RESULT_GENERIC + 9,
          "mpegOutAudioCheckFirst refuses 44000 Hz", MPEG_A_RESULT_GENERIC + 9);
    check(mpegOutAudioCheckNext() == 0, "mpegOutAudioCheckNext", 0);
    text = mpegOutAudioGetLastErrString();
    check(text != 0 && text[0] == '\0', "mpegOutAudioGetLastErrString", 0);

    enc = mpegOutAudioNew(0, &settings, 0, 0, 48000);
    check(enc != 0, "mpegOutAudioNew", 48000);
    if (!enc) return 1;
    check(mpegOutAudioSetParam(enc, MPEG_A_PARAM_PSYCH_MODEL, 1) == 0, "mpegOutAudioSetParam", 1);
    out.base.get_buffer = kit_get_buffer;
    out.base.commit = kit_commit;
    out.base.buffer_size = kit_buffer_size;
    out.base.put_info = kit_put_info;
    check(mpegOutAudioInit(enc, &out.base) == 0, "mpegOutAudioInit", 0);

    /* A triangle wave, period 96 samples, the right channel inverted. */
    for (i = 0; i < n / 4; ++i) {
        int32_t phase = i % 96;
        int32_t v = (phase < 48 ? phase : 96 - phase) * 500 - 12000;
        uint16_t l = (uint16_t)(int16_t)v, r = (uint16_t)(int16_t)-v;
        pcm[4 * i] = (uint8_t)(l & 0xFF);
        pcm[4 * i + 1] = (uint8_t)(l >> 8);
        pcm[4 * i + 2] = (uint8_t)(r & 0xFF);
        pcm[4 * i + 3] = (uint8_t)(r >> 8);
    }
    /* Odd chunk sizes: the chunks form one byte stream. */
    for (i = 0; i < n; i += 3333) {
        int32_t chunk = n - i < 3333 ? n - i : 3333;
        if (mpegOutAudioPutBytes(enc, pcm + i, chunk) != 0) break;
    }
    check(i >= n, "mpegOutAudioPutBytes, bytes taken", i < n ? i : n);
    check(mpegOutAudioDone(enc, 0) == 0, "mpegOutAudioDone", 0);
    mpegOutAudioFree(enc);

    for (i = 0; i + 1 < out.committed; i += KIT_FRAME_BYTES)
        if (out.bytes[i] == 0xFF && out.bytes[i + 1] == 0xFD) ++frames_ok;
    check(out.reports >= KIT_FRAMES && !out.overflow, "frames", out.reports);
    check(out.committed == out.reports * KIT_FRAME_BYTES && out.report_bytes == out.committed,
          "bytes committed", out.committed);
    check(frames_ok == out.reports, "frames starting FF FD (Layer II, no CRC)", frames_ok);
    check(out.bad_reports == 0, "information records in order", out.bad_reports);
    say(failures == 0 ? "kit host: all passed\n" : "kit host: FAILED\n");
    return failures == 0 ? 0 : 1;
}

#ifdef KIT_NO_CRT
/* The entry point the linker's /entry names; there is no C runtime to call main. */
void __cdecl mainCRTStartup(void);
void __cdecl mainCRTStartup(void) { ExitProcess((unsigned int)run()); }
#else
int main(void) { return run(); }
#endif
