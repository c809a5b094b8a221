// SPDX-License-Identifier: BSD-2-Clause
/*
 * mpaenc: MPEG-1 Audio Layer I and Layer II encoder (ISO/IEC 11172-3).
 *
 * This is the library's only public header. It is valid C99 and C++.
 *
 * Calling order for one stream:
 *   mpegOutAudioDefaults (optional, fills the host's settings record)
 *   mpegOutAudioNew      (validates the settings, allocates one instance)
 *   mpegOutAudioInit     (once: binds the host's output stream)
 *   mpegOutAudioPutBytes (any number of times, PCM chunks of any size)
 *   mpegOutAudioDone     (encodes the last partial frame, closes the output)
 *   mpegOutAudioFree     (releases the instance)
 * The validation functions need no instance and may be called at any time.
 *
 * Threading: the library starts no threads, takes no locks and keeps no
 * mutable global state. One instance must be used by one thread at a time;
 * different instances and the validation functions may run on different
 * threads at once, as far as the host's allocator and sinks allow.
 *
 * Callbacks: the host's functions (output stream slots, message sinks) are
 * called only from inside the exported calls, on the caller's thread. A
 * callback may call mpegOutAudioInit, mpegOutAudioPutBytes or
 * mpegOutAudioDone on the instance that is calling it: such a call returns 2
 * at once and changes nothing, and the outer call goes on unaffected.
 * A callback must not call mpegOutAudioFree on that instance.
 *
 * Encoder delay: the decoded signal runs behind the input by 481 samples per
 * channel in Layer II and 545 in Layer I (481 from the analysis and
 * synthesis filterbanks, plus 64 samples of Layer I frame overlap), as
 * decoded by ffmpeg, mpg123 and madplay. A multiplexer that keeps audio and video in step subtracts
 * this from the time stamps of the frame reports: samples x 27000000 / rate
 * ticks of the 27 MHz clock (at 48 kHz, 481 samples are 270562.5 ticks).
 *
 * Errors: results are integer codes (0 success, 2 failure, validation codes
 * as documented at mpegOutAudioChkSettings). Messages go to the host's
 * message sinks as a printf-style format plus its values; error messages
 * begin with a code such as "A002:". No function ever aborts, exits or lets
 * a C++ exception escape.
 *
 * Messages and newlines: the texts follow ISO/IEC 11172-3's encoder, whose
 * texts differ, so a host that prints them one to a line adds the newline
 * itself where none is there:
 *   err_printf  every coded message (A001 .. A051): no newline
 *   inf_printf  "Sent %ld bits = %ld slots plus %ld\n" (a frame that is not
 *               a whole number of slots): ends with a newline;
 *               "Avg slots/frame = %.3f; b/smp = %.2f; br = %.3f kbps."
 *               and "Avg slots/frame = no frame encoded" (once, at
 *               mpegOutAudioDone with abort 0): no newline
 *   prg_printf, wrn_printf  asked for at mpegOutAudioNew, never called
 *
 * Frames: a Layer I frame carries 384 samples per channel, a Layer II frame
 * 1152; at a sample rate of r Hz a frame lasts 384 / r or 1152 / r seconds
 * (the frame report's time_27mhz steps by 384 x 27000000 / r or
 * 1152 x 27000000 / r ticks). mpegOutAudioPutBytes encodes a frame each
 * time that many samples per channel have arrived.
 *
 * Information records (mpeg_a_host_stream.put_info; `id` says which record
 * `record` points to, `size` its length in bytes):
 *   MPEG_A_INFO_FRAME_HEADER  an mpeg_a_frame_header (48 bytes): the header
 *                             fields of the frame about to be written,
 *                             sent before its header's first byte
 *   MPEG_A_INFO_FRAME_REPORT  an mpeg_a_frame_report (16 bytes): the
 *                             frame's length and start time, sent after
 *                             the frame's last bytes were committed
 * A host ignores ids it does not know, reading nothing from `record`.
 */
#ifndef MPAENC_H
#define MPAENC_H

#include <stddef.h>
#include <stdint.h>

/* The version: the one place it is written (the build, the shared
 * library's SONAME, the packages and the programs take it from here). The
 * SONAME follows the major version, which changes only when the binary
 * interface breaks; an added export raises the minor version. */
#define MPAENC_VERSION_MAJOR 0
#define MPAENC_VERSION_MINOR 2
#define MPAENC_VERSION_PATCH 0
/* "MAJOR.MINOR.PATCH", a string literal. */
#define MPAENC_VERSION_STRING \
    MPAENC_VERSION_TEXT_(MPAENC_VERSION_MAJOR, MPAENC_VERSION_MINOR, MPAENC_VERSION_PATCH)
#define MPAENC_VERSION_TEXT_(major, minor, patch) \
    MPAENC_VERSION_QUOTE_(major) "." MPAENC_VERSION_QUOTE_(minor) "." MPAENC_VERSION_QUOTE_(patch)
#define MPAENC_VERSION_QUOTE_(n) #n

/* MPAENC_API marks the exported functions. Define MPAENC_STATIC when
 * linking the static library on Windows. */
#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(MPAENC_BUILDING)
#    define MPAENC_API __declspec(dllexport)
#  elif defined(MPAENC_STATIC)
#    define MPAENC_API
#  else
#    define MPAENC_API __declspec(dllimport)
#  endif
#  define MPAENC_CALL __cdecl
#else
#  if defined(MPAENC_BUILDING) && defined(__GNUC__)
#    define MPAENC_API __attribute__((visibility("default")))
#  else
#    define MPAENC_API
#  endif
#  define MPAENC_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host's settings record: nine signed 32-bit integers.
 *   mode         0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
 *   layer        1 = Layer I, 2 = Layer II
 *   psych_model  psychoacoustic model, 1 or 2
 *   bitrate_code the standard's bitrate_index for the layer (1..14, below)
 *   emphasis     0 none, 1 50/15 us, 3 CCITT J.17
 *   private_bit, crc (1 = every frame carries a CRC), copyright, original:
 *                0 or 1
 * The sample rate travels separately, in Hz (32000, 44100 or 48000).
 *
 * Bit rate codes (ISO/IEC 11172-3, bitrate_index for ID 1) in kbit/s, and
 * the codes that mpegOutAudioNew (the generic rules) admits per mode
 * ("two channels": stereo, joint stereo, dual channel):
 *
 *   code        1   2   3   4   5   6   7   8   9  10  11  12  13  14
 *   Layer I    32  64  96 128 160 192 224 256 288 320 352 384 416 448
 *   Layer II   32  48  56  64  80  96 112 128 160 192 224 256 320 384
 *
 *   Layer I,  single channel: 3..14
 *   Layer I,  two channels:   4..14
 *   Layer II, single channel: 1..14 (above 192 kbit/s, codes 11..14, the
 *                             standard lists no such stream and some
 *                             decoders refuse it)
 *   Layer II, two channels:   4 and 6..14 (not 80 kbit/s)
 *
 * The video formats' rules (mpegOutAudioChkSettings) narrow this further. */
typedef struct mpeg_a_settings {
    int32_t mode, layer, psych_model, bitrate_code, emphasis,
            private_bit, crc, copyright, original;
} mpeg_a_settings;

/* Values of mpeg_a_settings.mode (the standard's mode field). */
#define MPEG_A_MODE_STEREO         0
#define MPEG_A_MODE_JOINT_STEREO   1
#define MPEG_A_MODE_DUAL_CHANNEL   2
#define MPEG_A_MODE_SINGLE_CHANNEL 3  /* mono */

/* The bit rate table above as an initializer: kbit/s by
 * [layer - 1][bitrate_code], code 0 (free format, not offered) giving 0.
 *   static const int kbps[2][15] = MPEG_A_BITRATE_KBPS; */
#define MPEG_A_BITRATE_KBPS                                                   \
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  \
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}}

/* Result codes.
 *   MPEG_A_RESULT_OK      success; validation: no rule violated
 *   MPEG_A_RESULT_FAILED  mpegOutAudioInit, mpegOutAudioPutBytes or
 *                         mpegOutAudioDone failed; validation: no settings
 *                         record was given
 * Validation (mpegOutAudioChkSettings) answers the first violated rule:
 *   MPEG_A_RESULT_GENERIC + n   a generic rule (the library's own limits);
 *                               n is the field's position in
 *                               mpeg_a_settings (0 mode .. 8 original),
 *                               9 the sample rate
 *   MPEG_A_RESULT_VCD + n ...   a rule of that video format; n numbers the
 *                               format's rule (0, 1, ...)
 * Every per-format code lies below MPEG_A_RESULT_FORMAT_END and every
 * generic code at or above it; mpegOutAudioNew refuses settings whose
 * generic result reaches it. */
#define MPEG_A_RESULT_OK         0
#define MPEG_A_RESULT_FAILED     2
#define MPEG_A_RESULT_VCD        0x200    /* .. 0x203 */
#define MPEG_A_RESULT_SVCD       0x1000   /* .. 0x1004 */
#define MPEG_A_RESULT_DVD        0x8000   /* .. 0x8006 */
#define MPEG_A_RESULT_DVB        0x12100  /* .. 0x12102 */
#define MPEG_A_RESULT_MMV        0x13100  /* .. 0x13104, MicroMV */
#define MPEG_A_RESULT_DVHS       0x14100  /* .. 0x14103 */
#define MPEG_A_RESULT_HDV        0x16100  /* .. 0x16104 */
#define MPEG_A_RESULT_FORMAT_END 0x20000
#define MPEG_A_RESULT_GENERIC    0x40000  /* .. 0x40009 */

typedef struct mpeg_a_encoder mpeg_a_encoder;                 /* opaque */

/* The resource lookup: the host answers a NUL-terminated name with a
 * function pointer, or NULL when it does not supply that function. The
 * library asks for "malloc" (mpeg_a_malloc_fn), "free" (mpeg_a_free_fn) and
 * the message sinks "err_printf", "prg_printf", "wrn_printf", "inf_printf"
 * (mpeg_a_message_sink). */
typedef void (*mpeg_a_func)(void);                            /* what the lookup answers */
typedef mpeg_a_func (*mpeg_a_lookup)(const char *name);
typedef void *(*mpeg_a_malloc_fn)(size_t size);               /* answer for "malloc" */
typedef void (*mpeg_a_free_fn)(void *block);                  /* answer for "free" */
/* A printf-style sink: a format and the values its conversions name
 * (%d, %ld, %.3f ...; doubles are passed as doubles). The result is ignored. */
typedef int (*mpeg_a_message_sink)(const char *format, ...);  /* the four sinks */

/* The host's output stream. The host embeds this record first in its own
 * object; every slot takes the record itself as first argument. The library
 * calls slots 1, 2, 4 and 5 only:
 *   buffer_size()      the size of the next buffer the host wants to lend.
 *                      Asked once at Init and then before every get_buffer;
 *                      the answer may change from call to call. An answer
 *                      of 0 or less is an output failure once the library
 *                      has bytes to store.
 *   get_buffer(size)   lend a writable buffer of at least `size` bytes (the
 *                      answer buffer_size has just given), or NULL (an
 *                      output failure). The library never writes more than
 *                      `size` bytes into it.
 *   commit(n)          take the first n bytes of the buffer lent last;
 *                      answer the count taken (anything but n is a failure).
 *                      The first commit of a stream offers 0 bytes and
 *                      comes before any get_buffer (there is no buffer yet):
 *                      answer 0. Later commits of 0 bytes happen too.
 *   put_info(offset, id, record, size)
 *                      an information record (MPEG_A_INFO_FRAME_HEADER with
 *                      an mpeg_a_frame_header before each frame's header,
 *                      MPEG_A_INFO_FRAME_REPORT with an mpeg_a_frame_report
 *                      after each frame's bytes were committed); the host
 *                      reads it during the call, the answer is ignored.
 *                      `offset` is the byte position in the current buffer
 *                      (the one lent last) at which the record applies: for
 *                      a frame header, where the frame's first byte will be
 *                      stored (0 for the first frame, lent no buffer yet,
 *                      and 0 for every later one, since each frame ends with
 *                      a commit and a fresh buffer); for a frame report
 *                      always 0, the start of the buffer after the frame.
 * Order for a stream: buffer_size at Init; for the first frame put_info
 * (header), commit(0), buffer_size, get_buffer; for every frame its bytes
 * (a frame longer than the buffer spans several commit, buffer_size,
 * get_buffer exchanges), then commit of the frame's last bytes,
 * buffer_size, get_buffer and put_info (report); for every later frame
 * put_info (header) at its start. A stream ends with one buffer lent and
 * never committed. A frame whose bytes a commit refused (or that had no
 * buffer) gets no report, and no record follows an output failure. */
typedef struct mpeg_a_host_stream mpeg_a_host_stream;
struct mpeg_a_host_stream {                                   /* a host embeds this first */
    void (*reserved0)(mpeg_a_host_stream *self);                                  /* slot 0 */
    uint8_t *(*get_buffer)(mpeg_a_host_stream *self, int32_t size);               /* slot 1 */
    int32_t (*commit)(mpeg_a_host_stream *self, int32_t nbytes);                  /* slot 2 */
    void (*reserved3)(mpeg_a_host_stream *self);                                  /* slot 3 */
    int32_t (*buffer_size)(mpeg_a_host_stream *self);                             /* slot 4 */
    int32_t (*put_info)(mpeg_a_host_stream *self, int32_t offset, uint32_t id,
                        const void *record, int32_t size);                        /* slot 5 */
};

/* The header fields of a frame, sent before each frame header (48 bytes):
 * the values the frame's header carries, as ISO/IEC 11172-3 names its
 * fields, but as plain integers (not all in the standard's coding):
 *   id                  1 (MPEG-1)
 *   layer               1 = Layer I, 2 = Layer II (as in mpeg_a_settings,
 *                       not the header's two-bit layer code)
 *   crc_on              1 when the frame carries a CRC (the header's
 *                       protection_bit is then 0), else 0
 *   bitrate_index       the settings' bitrate_code (table above)
 *   sampling_frequency  the standard's index, not Hz: 0 = 44100 Hz,
 *                       1 = 48000 Hz, 2 = 32000 Hz
 *   padding_bit         1 when this frame has the extra slot (44.1 kHz)
 *   private_bit, copyright, original, emphasis  as in the settings
 *   mode                the frame's mode (MPEG_A_MODE_*): the settings'
 *                       mode, except that with joint stereo settings a
 *                       frame that fits without intensity coding is a
 *                       stereo frame (0) and the others are joint (1)
 *   mode_extension      a joint stereo frame's intensity bound (0 .. 3:
 *                       subbands from 4, 8, 12, 16 on share their
 *                       samples); else 0 */
typedef struct mpeg_a_frame_header {                          /* 48 bytes */
    int32_t id, layer, crc_on, bitrate_index, sampling_frequency, padding_bit,
            private_bit, mode, mode_extension, copyright, original, emphasis;
} mpeg_a_frame_header;

/* Sent after each frame: its length in bytes and its start time on a
 * 27 MHz clock (16 bytes; `reserved` is not set): frame n (from 0, counting
 * MPEG_A_PARAM_FIRST_FRAME's frames) starts at n x 384 or n x 1152 samples
 * (Layer I, II), in ticks samples x 27000000 / rate, truncated. */
typedef struct mpeg_a_frame_report {                          /* 16 bytes */
    int32_t frame_bytes; int32_t reserved; int64_t time_27mhz;
} mpeg_a_frame_report;

/* Ids of the information records (put_info; see the top of this file). */
#define MPEG_A_INFO_FRAME_HEADER 0xFFF00000u  /* an mpeg_a_frame_header */
#define MPEG_A_INFO_FRAME_REPORT 0x000F0002u  /* an mpeg_a_frame_report */

/* Flags of mpegOutAudioChkSettings. */
#define MPEG_A_FLAG_GENERIC_ONLY 1  /* run the generic rules only */
#define MPEG_A_FLAG_REPORT_ALL   2  /* report every violated rule, not just the first */

/* Video format codes for mpegOutAudioDefaults and the validation functions.
 * The codes with per-format rules (1..19) select both the defaults and the
 * rules; the 0x1000 range selects the defaults only. */
#define MPEG_A_FORMAT_DEFAULT       0
#define MPEG_A_FORMAT_VCD           1
#define MPEG_A_FORMAT_DEFAULT2      2
#define MPEG_A_FORMAT_SVCD          3
#define MPEG_A_FORMAT_DVD           4   /* dual channel refused */
#define MPEG_A_FORMAT_DVB           8
#define MPEG_A_FORMAT_MMV           9   /* MicroMV */
#define MPEG_A_FORMAT_DVHS          10
#define MPEG_A_FORMAT_DVD_13        13  /* dual channel refused */
#define MPEG_A_FORMAT_DVD_DUAL      14  /* dual channel admitted */
#define MPEG_A_FORMAT_DVD_DUAL_15   15  /* dual channel admitted */
#define MPEG_A_FORMAT_HDV           18
#define MPEG_A_FORMAT_HDV_19        19
#define MPEG_A_FORMAT_VCD_DEFAULTS  0x1000
#define MPEG_A_FORMAT_SVCD_DEFAULTS 0x1001
#define MPEG_A_FORMAT_DVD_DEFAULTS  0x1010  /* 0x1010 .. 0x1013 */
#define MPEG_A_FORMAT_DVB_DEFAULTS  0x1020
#define MPEG_A_FORMAT_MMV_DEFAULTS  0x1021
#define MPEG_A_FORMAT_DVHS_DEFAULTS 0x1022
#define MPEG_A_FORMAT_HDV_DEFAULTS  0x1030  /* 0x1030, 0x1031 */

/* Fills all nine fields of *settings with the defaults (mode 0, layer 2,
 * psych_model 2, bitrate_code 11, all else 0), then applies the changes of
 * `video_format` (crc 1 for every named format; MMV also bitrate_code 12,
 * HDV bitrate_code 14).
 * Returns a constant description such as "DVD, MPEG-1 Audio", or NULL for a
 * code the library does not know (the defaults are still written).
 * `settings` must not be NULL. Any thread, any time. */
MPAENC_API const char *MPAENC_CALL mpegOutAudioDefaults(mpeg_a_settings *settings,
                                                        int32_t video_format);

/* Creates an encoder instance.
 *   lookup      the host's resource lookup, or NULL (runtime malloc/free,
 *               silent message sinks)
 *   settings    read only, copied; must pass the generic validation rules
 *   reserved1, reserved2  ignored
 *   sample_rate 32000, 44100 or 48000
 * Validates the settings with the generic rules (a violation goes to the
 * lookup's "err_printf"), then allocates and zero-fills one block. The
 * host's "malloc" and "free" are used only when the host supplies both;
 * otherwise the C runtime's pair.
 * Returns the instance (owned by the host until mpegOutAudioFree), or NULL
 * for invalid or missing settings or a failed allocation. */
MPAENC_API mpeg_a_encoder *MPAENC_CALL mpegOutAudioNew(mpeg_a_lookup lookup,
                                                       const mpeg_a_settings *settings,
                                                       int32_t reserved1, int32_t reserved2,
                                                       int32_t sample_rate);

/* Releases an instance with the deallocator chosen at creation. NULL is
 * ignored. Does not finish the stream and calls nothing on the host stream.
 * Must not be called from one of the instance's callbacks. */
MPAENC_API void MPAENC_CALL mpegOutAudioFree(mpeg_a_encoder *encoder);

/* Binds the host's output stream (kept until mpegOutAudioDone; asks its
 * buffer_size once, nothing else) and prepares every stage. Call exactly
 * once per instance. Returns 0, or 2 when preparation fails (the binding is
 * then already closed; free the instance), when `encoder` or `stream` is
 * NULL, when the instance was already initialised, or when called from a
 * callback. */
MPAENC_API int32_t MPAENC_CALL mpegOutAudioInit(mpeg_a_encoder *encoder,
                                                mpeg_a_host_stream *stream);

/* Encodes PCM: `nbytes` bytes of interleaved signed 16-bit little-endian
 * samples (left first; one channel in single channel mode). Any chunk size:
 * the chunks form one byte stream, so a chunk may end inside a sample (its
 * last byte is kept and completed by the next chunk's first byte) and every
 * split of the same bytes encodes alike. A negative `nbytes` is an empty
 * chunk. Every frame the chunk completes is encoded and handed to the host
 * stream within this call; the library keeps no pointer to `pcm`. A NULL
 * `pcm` ends the input as mpegOutAudioDone would: it flushes the pending
 * partial frame padded with silence and drops a lone pending byte (half a
 * sample); encoding may go on afterwards.
 * Valid only between mpegOutAudioInit and mpegOutAudioDone.
 * Returns 0, or 2 when the output stream has failed before a frame the
 * chunk completes ("A002:Could not write to audio file" then went to
 * "err_printf"; that frame is not encoded and the rest of the chunk is not
 * taken), when called out of order, or when called from a callback. A
 * failure in the last frame a call completes shows at the next frame, or
 * in mpegOutAudioDone's result. */
MPAENC_API int32_t MPAENC_CALL mpegOutAudioPutBytes(mpeg_a_encoder *encoder,
                                                    const void *pcm, int32_t nbytes);

/* Finishes the stream. With `abort` 0: encodes the last partial frame
 * padded with silence (a lone pending byte is dropped), reports averages
 * through "inf_printf" and closes the output. With any other value: only
 * closes the output. Nothing on the host stream marks the end.
 * Returns, with `abort` 0, 2 when an output failure (a commit answering
 * other than the count offered, a NULL buffer, a buffer size of 0 or less where bytes were to go)
 * has happened that no result of 2 has reported yet: one in the last frames
 * of the last PutBytes, or in the frame Done flushes; "A002:Could not write
 * to audio file" has then gone to "err_printf". Otherwise 0: a stream
 * without failure, one whose failure a PutBytes result already reported
 * (unless Done's own frame is lost to it), `abort` non-zero, a NULL
 * `encoder` and a second call (which does nothing). Called from a callback
 * of the same instance: 2, and nothing is done. */
MPAENC_API int32_t MPAENC_CALL mpegOutAudioDone(mpeg_a_encoder *encoder, int32_t abort);

/* Validates settings silently with flags 0 (stop at the first violated
 * rule). Returns the result code as mpegOutAudioChkSettings. */
MPAENC_API int32_t MPAENC_CALL mpegOutAudioCheckSettings(const mpeg_a_settings *settings,
                                                         int32_t video_format,
                                                         int32_t sample_rate);

/* Validates settings against the library's own limits (generic rules
 * A021..A030) and, unless MPEG_A_FLAG_GENERIC_ONLY is set, the rules of
 * `video_format` (A003..A020, A032..A048). Each violated rule sends one
 * coded message to the lookup's "err_printf" (silent when there is none).
 * Without MPEG_A_FLAG_REPORT_ALL it stops at the first violated rule.
 * `reserved` is ignored.
 * Returns MPEG_A_RESULT_OK (0: no rule violated), MPEG_A_RESULT_FAILED (2:
 * NULL settings, after "A031:Invalid mpeg_a_settings parameter"),
 * MPEG_A_RESULT_GENERIC + field position (0x40000 + n: a generic rule; 9
 * for the sample rate), or a per-format code below MPEG_A_RESULT_FORMAT_END
 * (VCD 0x200.., SVCD 0x1000.., DVD 0x8000.., DVB 0x12100..,
 * MicroMV 0x13100.., DVHS 0x14100.., HDV 0x16100..; the MPEG_A_RESULT_*
 * bases above). Only the first violated rule's code is returned; a generic
 * code wins. */
MPAENC_API int32_t MPAENC_CALL mpegOutAudioChkSettings(mpeg_a_lookup lookup,
                                                       const mpeg_a_settings *settings,
                                                       int32_t video_format,
                                                       int32_t sample_rate,
                                                       int32_t flags, int32_t reserved);

/* mpegOutAudioChkSettings with flags 0. */
MPAENC_API int32_t MPAENC_CALL mpegOutAudioCheckFirst(mpeg_a_lookup lookup,
                                                      const mpeg_a_settings *settings,
                                                      int32_t video_format,
                                                      int32_t sample_rate);

/* Takes nothing, reports nothing, returns 0. */
MPAENC_API int32_t MPAENC_CALL mpegOutAudioCheckNext(void);

/* Extension parameters, beyond ISO/IEC 11172-3's settings and informative
 * models: set on an instance with mpegOutAudioSetParam. The settings record
 * and its validation stay as the standard's interface has them.
 *
 *   MPEG_A_PARAM_PSYCH_MODEL  the psychoacoustic model: 1 or 2 (the
 *                             standard's models, exactly as its informative
 *                             Annex D describes them) or 3 (this encoder's
 *                             own, beyond the standard: the standard models'
 *                             stages combined by the bit rate per channel
 *                             and by attacks in the frame, with a threshold
 *                             in quiet lowered by rate, and
 *                             an allocation rule of its own: a coded
 *                             bandwidth at low Layer II rates and large
 *                             Layer II quantizer steps only where the noise
 *                             is above the mask; the same bytes on every
 *                             build, as models 1 and 2). Default: the
 *                             settings' psych_model.
 *   MPEG_A_PARAM_FIRST_FRAME  0 .. 2^31 - 1: the index k, in a longer
 *                             stream, of the instance's first frame.
 *                             Init advances the padding pattern (the
 *                             44.1 kHz padding bits), the frame count and
 *                             so the frame reports' time_27mhz, and the
 *                             positions of the filterbank's and models'
 *                             rings exactly as k encoded frames would;
 *                             the audio memory starts as silence, as at
 *                             frame 0. Default 0. (Init takes a moment per
 *                             million frames at 44.1 kHz.)
 *
 * Encoding one stream in parts (on several threads or machines): the part
 * of frames p .. q - 1 is encoded by its own instance with
 * MPEG_A_PARAM_FIRST_FRAME w = max(0, p - W) and the PCM of frames w .. q - 1
 * (the last part: to the end of the input, then mpegOutAudioDone as usual);
 * the host drops the first p - w frames it outputs (their bytes and frame
 * reports). W is MPEG_A_WARMUP_FRAMES_L1 (Layer I) or
 * MPEG_A_WARMUP_FRAMES_L2 (Layer II) or more: after that many frames the
 * filterbank's and the models' memory of past samples and blocks holds
 * what it holds in one instance encoding the whole input, so the parts'
 * frames, written in order, are the single instance's stream byte for
 * byte, frame reports included.
 *
 * Messages of mpegOutAudioSetParam (to "err_printf", no newline):
 *   A049:Unknown encoder parameter (<param>)
 *   A050:Invalid value (<value>) for encoder parameter <param>, range is <min> .. <max>
 *   A051:Encoder parameter <param> set after mpegOutAudioInit */
#define MPEG_A_PARAM_PSYCH_MODEL 1
#define MPEG_A_PARAM_FIRST_FRAME 2

/* Warm-up frames of a part (see MPEG_A_PARAM_FIRST_FRAME). */
#define MPEG_A_WARMUP_FRAMES_L1 5
#define MPEG_A_WARMUP_FRAMES_L2 2

/* Sets one extension parameter (MPEG_A_PARAM_*) of an instance, in the
 * manner of zstd's ZSTD_CCtx_setParameter. Callable after mpegOutAudioNew
 * and before mpegOutAudioInit, any number of times (the last value holds).
 * Returns 0, or 2 with one coded message to the instance's "err_printf"
 * for an unknown parameter (A049), a value out of range (A050, the
 * parameter keeps its value) or a call after mpegOutAudioInit or from a
 * callback (A051); 2 without a message for a NULL `encoder`. Not
 * thread-safe on one instance (as every call on it). */
MPAENC_API int32_t MPAENC_CALL mpegOutAudioSetParam(mpeg_a_encoder *encoder, int32_t param,
                                                    int32_t value);

/* Returns a constant empty string: the library keeps no error state;
 * failures are reported through result codes and the message sinks. */
MPAENC_API const char *MPAENC_CALL mpegOutAudioGetLastErrString(void);

#ifdef __cplusplus
}
#endif

#endif /* MPAENC_H */
