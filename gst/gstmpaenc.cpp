// SPDX-License-Identifier: BSD-2-Clause
// The GStreamer element `mpaenc`: MPEG-1 Audio Layer I/II encoding
// (ISO/IEC 11172-3) inside GStreamer pipelines.
//
// The element is a host of the library like any other: it uses only the
// public C interface (mpaenc.h). It derives from GstAudioEncoder, takes
// 16-bit interleaved PCM at 32, 44.1 or 48 kHz and pushes one complete frame
// per buffer, each stamped from the library's frame report (27 MHz clock).
//
// The output lies on the input's timeline. A stream (one library instance)
// is stamped from the time stamp of its first input sample; a gap or an
// overlap in the input's time stamps beyond the base class's `tolerance`
// ends it (the last partial frame padded with silence) and begins a new one
// at the buffer after it, so that no audio after a gap is stamped earlier
// than it came (under `hard-resync` an overlap is cut off instead). Within
// tolerance the frames follow the input's time stamps, or keep the stream's
// own with `perfect-timestamp`. Only continuous input gives the bytes of
// one stream, as the command line encodes it.
//
// Its properties mirror the mpaenc command line: the settings start from a
// video format's defaults and its rules, and every property given overrides
// them; mono input is duplicated, and stereo input downmixed, as the mode
// asks. They are in force from the negotiation of the input's format on;
// later changes are refused with a warning until the element is back in
// READY.
#include <gst/audio/audio.h>
#include <gst/audio/gstaudioencoder.h>
#include <gst/gst.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host_policy.h"
#include "mpaenc.h"

GST_DEBUG_CATEGORY_STATIC(mpaenc_debug);
#define GST_CAT_DEFAULT mpaenc_debug

namespace {

// ---------------------------------------------------------------- choices

constexpr int mode_auto = -1;  // mono for one channel, stereo for two

// A target video format: the code passed to mpegOutAudioDefaults and the
// validation, and the sample rate it prescribes (0 when free).
struct format_entry {
    int code;
    const char *nick;
    const char *name;
    int required_rate;
};
constexpr format_entry format_table[] = {
    {MPEG_A_FORMAT_DEFAULT, "default", "No video format", 0},
    {MPEG_A_FORMAT_VCD, "vcd", "VCD (Layer II, 224 kbit/s, 44.1 kHz)", 44100},
    {MPEG_A_FORMAT_SVCD, "svcd", "SVCD (Layer II, CRC, 44.1 kHz)", 44100},
    {MPEG_A_FORMAT_DVD, "dvd", "DVD (Layer II, CRC, 48 kHz, no dual channel)", 48000},
    {MPEG_A_FORMAT_DVB, "dvb", "DVB (Layer I or II, CRC)", 0},
    {MPEG_A_FORMAT_MMV, "mmv", "MicroMV (Layer II, 256 kbit/s, CRC, 48 kHz)", 48000},
    {MPEG_A_FORMAT_DVHS, "dvhs", "DVHS (Layer I or II, CRC)", 0},
    {MPEG_A_FORMAT_HDV, "hdv", "HDV (Layer II, 384 kbit/s, CRC, 48 kHz)", 48000},
};

const format_entry &format_of(int code) {
    for (const format_entry &f : format_table)
        if (f.code == code) return f;
    return format_table[0];
}

constexpr int lend_size = 4096;   // bytes lent per buffer; a frame may span several
constexpr int frame_capacity = 8192;  // more than the longest Layer I/II frame (1729 bytes)
constexpr int max_frame_samples = 1152;
constexpr uint64_t clock_27mhz = 27000000;

}  // namespace

// ---------------------------------------------------------------- instance

G_BEGIN_DECLS
#define GST_TYPE_MPAENC (gst_mpaenc_get_type())
G_DECLARE_FINAL_TYPE(GstMpaEnc, gst_mpaenc, GST, MPAENC, GstAudioEncoder)
G_END_DECLS

struct mpaenc_host {
    mpeg_a_host_stream base;  // first: the library passes &base
    GstMpaEnc *self;
};

// The settings properties, copied under the object lock.
struct mpaenc_props {
    int format, layer, bitrate, mode, psy_model, emphasis;
    gboolean crc, private_bit, copyright, original;
};

// A point of the input's timeline, at sample position `pos` of the
// element's input: its time stamp, and whether a new stream or a
// discontinuity begins there.
struct timeline_anchor {
    uint64_t pos;
    GstClockTime pts;
    gboolean restart;  // a new stream begins here
    gboolean discont;  // the input said DISCONT, or a new stream begins
};

// What the element encodes for one caps: the library's settings, the
// rates and the channel mapping.
struct mpaenc_plan {
    mpeg_a_settings settings;
    int format_code;
    int rate;
    int in_channels, out_channels;
    int kbps;
    int psy_model;  // 1 or 2 (the settings' own), or 3 through mpegOutAudioSetParam
};

struct _GstMpaEnc {
    GstAudioEncoder parent;

    mpaenc_props props;  // guarded by the object lock
    gboolean fixed;      // a format is negotiated: props are in force (object lock)

    // Negotiated (streaming thread, under the stream lock).
    gboolean configured;
    mpaenc_plan plan;
    int frame_samples;  // 1152 (Layer II) or 384 (Layer I) per channel

    // The running instance; a new one starts at the next data after a
    // drain (EOS, new segment, new caps) or a flush.
    mpeg_a_encoder *encoder;
    mpaenc_host host;
    uint8_t lend[lend_size];
    uint8_t frame[frame_capacity];  // committed bytes of the frame in progress
    int32_t frame_fill;
    gboolean frame_overflow;
    int16_t mapped[2 * max_frame_samples];  // PCM after channel mapping

    // The last frame is held until the next frame report gives its end.
    GstBuffer *held;
    int64_t held_time;     // 27 MHz, from the instance's first sample
    uint64_t held_pos;     // input position of the held frame's first sample
    uint64_t reports;      // frame reports of this instance
    GstClockTime next_pts, next_duration;  // for pre_push
    gboolean next_discont;
    gboolean stamp_next;
    GstFlowReturn flow;    // first failed push during a library call

    // The input's timeline. Positions count samples per channel since the
    // last reset (start, new caps, flush): `received` as they reach the
    // base class, `handled` as it hands them to handle_frame. Anchors are
    // positions where the input's time stamps say something new: a new
    // stream begins there (a gap or an overlap beyond tolerance), the time
    // stamps move on by more than half a sample within tolerance and the
    // output follows them (perfect-timestamp off), or the input said
    // DISCONT. The clock is the anchor in force on the handled side: the
    // time of sample clock_pos.
    GstPadChainFunction base_chain;
    gboolean timeline_started;
    int input_rate, input_bpf;  // of the buffers passed on
    int clock_rate;             // of the samples since the receiving side's anchor
    uint64_t received, handled;
    uint64_t expect_pos;        // the receiving side's anchor
    GstClockTime expect_pts;
    GArray *anchors;            // of timeline_anchor, in position order
    uint64_t clock_pos;
    GstClockTime clock_pts;
    gboolean clock_discont;     // the next frame stamped marks a discontinuity
    uint64_t inst_start;        // input position of the instance's first sample
    uint64_t inst_fed;          // samples per channel given to the instance
    int64_t inst_base;          // time of the instance's first sample (ns)

    GString *errors;       // the library's coded messages of the current call
};

G_DEFINE_TYPE(GstMpaEnc, gst_mpaenc, GST_TYPE_AUDIO_ENCODER)

namespace {

// ---------------------------------------------------------------- message sinks

// The library's sinks take no context: they reach the element that is
// calling through this pointer, set around every call into the library
// (the library calls its sinks only on the caller's thread).
thread_local GstMpaEnc *calling = nullptr;

struct calling_scope {
    GstMpaEnc *previous;
    explicit calling_scope(GstMpaEnc *self) : previous(calling) { calling = self; }
    ~calling_scope() { calling = previous; }
    calling_scope(const calling_scope &) = delete;
    calling_scope &operator=(const calling_scope &) = delete;
};

char *format_message(const char *format, va_list ap) {
    char *text = g_strdup_vprintf(format, ap);
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
    return text;
}

void log_message(GstDebugLevel level, const char *format, va_list ap) {
    if (gst_debug_category_get_threshold(GST_CAT_DEFAULT) < level) return;
    char *text = format_message(format, ap);
    GST_CAT_LEVEL_LOG(GST_CAT_DEFAULT, level, calling, "%s", text);
    g_free(text);
}

int sink_error(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    char *text = format_message(format, ap);
    va_end(ap);
    GST_DEBUG_OBJECT(calling, "%s", text);
    if (calling && calling->errors) {
        if (calling->errors->len > 0) g_string_append_c(calling->errors, '\n');
        g_string_append(calling->errors, text);
    }
    g_free(text);
    return 0;
}

int sink_warning(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    log_message(GST_LEVEL_WARNING, format, ap);
    va_end(ap);
    return 0;
}

int sink_info(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    log_message(GST_LEVEL_INFO, format, ap);
    va_end(ap);
    return 0;
}

int sink_progress(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    log_message(GST_LEVEL_DEBUG, format, ap);
    va_end(ap);
    return 0;
}

// The library's allocator stays the C runtime's (no "malloc"/"free").
mpeg_a_func lookup(const char *name) {
    if (std::strcmp(name, "err_printf") == 0) return reinterpret_cast<mpeg_a_func>(sink_error);
    if (std::strcmp(name, "wrn_printf") == 0) return reinterpret_cast<mpeg_a_func>(sink_warning);
    if (std::strcmp(name, "inf_printf") == 0) return reinterpret_cast<mpeg_a_func>(sink_info);
    if (std::strcmp(name, "prg_printf") == 0) return reinterpret_cast<mpeg_a_func>(sink_progress);
    return nullptr;
}

// Posts an element error, as GST_ELEMENT_ERROR does: `text`, or the
// messages gathered in `errors`, or else `fallback`; clears `errors`.
#define POST_ERROR(self, domain, code, fallback, debug) \
    post_error_at(self, domain, code, nullptr, fallback, debug, __FILE__, GST_FUNCTION, __LINE__)
#define POST_ERROR_TEXT(self, domain, code, text, debug) \
    post_error_at(self, domain, code, text, nullptr, debug, __FILE__, GST_FUNCTION, __LINE__)

void post_error_at(GstMpaEnc *self, GQuark domain, gint code, const char *text,
                   const char *fallback, const char *debug, const char *file,
                   const char *function, int line) {
    if (!text) text = self->errors->len > 0 ? self->errors->str : fallback;
    GST_WARNING_OBJECT(self, "error: %s (%s)", text, debug ? debug : "");
    gst_element_message_full(GST_ELEMENT(self), GST_MESSAGE_ERROR, domain, code, g_strdup(text),
                             debug ? g_strdup(debug) : nullptr, file, function, line);
    g_string_truncate(self->errors, 0);
}

// ---------------------------------------------------------------- settings

void describe(const mpaenc_plan &p, char *out, size_t size) {
    const mpeg_a_settings &s = p.settings;
    g_snprintf(
        out, static_cast<gulong>(size), "Layer %s, %d kbit/s, %s, %d Hz, %d input channel(s), psychoacoustic model %d%s, format %s",
        s.layer == 1 ? "I" : "II", p.kbps, host::mode_name(s.mode), p.rate, p.in_channels,
        p.psy_model, s.crc ? ", CRC" : "", format_of(p.format_code).nick);
}

// Derives the settings for `rate` and `in_channels` from the properties, as
// the mpaenc command line does from its options: the video format's
// defaults, each property given on top, the mode from the input's channels
// when it is auto, and a single channel's default bitrate capped at the
// standard's 192 kbit/s where the format allows. A mono input under mode
// auto whose single-channel bitrate would still exceed 192 kbit/s in Layer
// II (VCD, MicroMV and HDV prescribe 224, 256 and 384) is encoded as stereo
// with the channel duplicated, which keeps the stream within ISO/IEC 11172-3.
// Answers false, with the command line's message in `refusal` when given,
// for a bitrate that the library's limits refuse for the layer and mode;
// the library's rules are checked by the caller.
bool make_plan(const mpaenc_props &props, int rate, int in_channels, mpaenc_plan &p,
               std::string *refusal) {
    std::memset(&p, 0, sizeof p);
    mpeg_a_settings &s = p.settings;
    p.format_code = props.format;
    p.rate = rate;
    p.in_channels = in_channels;
    mpegOutAudioDefaults(&s, props.format);
    s.layer = props.layer;
    p.psy_model = props.psy_model;
    if (props.psy_model <= 2) s.psych_model = props.psy_model;
    s.emphasis = props.emphasis;
    if (props.crc) s.crc = 1;
    if (props.private_bit) s.private_bit = 1;
    if (props.copyright) s.copyright = 1;
    if (props.original) s.original = 1;
    if (props.mode != mode_auto) s.mode = props.mode;
    else if (in_channels == 1) s.mode = MPEG_A_MODE_SINGLE_CHANNEL;

    if (props.bitrate > 0) {
        // 0 when the layer has no such rate: the library's messages name it.
        s.bitrate_code = host::bitrate_code_of(s.layer, props.bitrate);
    } else if (s.mode == MPEG_A_MODE_SINGLE_CHANNEL && s.layer == 2 && s.bitrate_code > 10) {
        mpeg_a_settings single = s;
        single.bitrate_code = 10;
        if (mpegOutAudioCheckSettings(&single, props.format, rate) == MPEG_A_RESULT_OK) s = single;
    }
    const int wanted_kbps = props.bitrate > 0 ? props.bitrate : host::kbps_of(s.layer, s.bitrate_code);
    if (props.mode == mode_auto && in_channels == 1 && s.layer == 2 && wanted_kbps > 192)
        s.mode = MPEG_A_MODE_STEREO;
    // As the command line: joint stereo at low rates where the format allows.
    if (props.mode == mode_auto) s = host::default_joint_stereo(s, props.format, rate, in_channels);
    p.out_channels = s.mode == MPEG_A_MODE_SINGLE_CHANNEL ? 1 : 2;
    p.kbps = host::kbps_of(s.layer, s.bitrate_code);
    if (props.bitrate > 0) {
        std::string refused = host::bitrate_refusal(props.bitrate, s.layer, s.mode);
        if (!refused.empty()) {
            if (refusal) *refusal = refused;
            return false;
        }
    }
    return true;
}

mpaenc_props read_props(GstMpaEnc *self) {
    GST_OBJECT_LOCK(self);
    mpaenc_props props = self->props;
    GST_OBJECT_UNLOCK(self);
    return props;
}

// Checks the plan against every rule of the library and of the video
// format; the violated rules' messages land in self->errors.
bool plan_valid(GstMpaEnc *self, const mpaenc_plan &p) {
    calling_scope scope(self);
    return mpegOutAudioChkSettings(lookup, &p.settings, p.format_code, p.rate,
                                   MPEG_A_FLAG_REPORT_ALL, 0) == 0;
}

// Refused settings fail with the bit rate named in kbit/s as the command
// line names it (`refusal`), or with the library's coded messages; the
// debug detail holds the library's messages and the settings.
void post_refused(GstMpaEnc *self, const mpaenc_plan &p, const std::string &refusal) {
    g_string_truncate(self->errors, 0);
    plan_valid(self, p);
    char what[256];
    describe(p, what, sizeof what);
    if (refusal.empty()) {
        POST_ERROR(self, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_SETTINGS, "settings refused", what);
        return;
    }
    gchar *debug = g_strdup_printf("%s (%s)", self->errors->str, what);
    POST_ERROR_TEXT(self, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_SETTINGS, refusal.c_str(), debug);
    g_free(debug);
}

// ---------------------------------------------------------------- output

GstClockTime time_of(int64_t ticks_27mhz) {
    return gst_util_uint64_scale(static_cast<guint64>(ticks_27mhz), GST_SECOND, clock_27mhz);
}

GstClockTime samples_time(uint64_t samples, int rate) {
    return gst_util_uint64_scale(samples, GST_SECOND, static_cast<guint64>(rate));
}

// The input's time of position `pos` by the clock (the anchor in force).
GstClockTime clock_time(const GstMpaEnc *self, uint64_t pos) {
    return self->clock_pts + samples_time(pos - self->clock_pos, self->plan.rate);
}

// Moves the clock to the anchors up to `pos`, restarts among them
// included, and drops them.
void consume_anchors(GstMpaEnc *self, uint64_t pos) {
    guint n = 0;
    while (n < self->anchors->len) {
        const timeline_anchor &a = g_array_index(self->anchors, timeline_anchor, n);
        if (a.pos > pos) break;
        self->clock_pos = a.pos;
        self->clock_pts = a.pts;
        if (a.discont) self->clock_discont = TRUE;
        ++n;
    }
    if (n > 0) g_array_remove_range(self->anchors, 0, n);
}

// Pushes the held frame, which ends at `end_time` (27 MHz) and accounts
// for `samples` of input. Its time stamp is the instance's base plus the
// frame report's time; where the input's time stamps have moved on by more
// than half a sample since (perfect-timestamp off), the base follows them
// from this frame on.
void push_held(GstMpaEnc *self, int64_t end_time, int samples) {
    GstBuffer *buffer = self->held;
    self->held = nullptr;
    if (!buffer) return;
    if (self->flow != GST_FLOW_OK) {
        gst_buffer_unref(buffer);
        return;
    }
    consume_anchors(self, self->held_pos);
    const int64_t offset = static_cast<int64_t>(time_of(self->held_time));
    const int64_t upstream = static_cast<int64_t>(clock_time(self, self->held_pos));
    const int64_t half_sample = static_cast<int64_t>(GST_SECOND) / self->plan.rate / 2;
    if (upstream - (self->inst_base + offset) > half_sample ||
        (self->inst_base + offset) - upstream > half_sample) {
        GST_DEBUG_OBJECT(self, "following the input's time stamps: %" GST_STIME_FORMAT,
                         GST_STIME_ARGS(upstream - (self->inst_base + offset)));
        self->inst_base = upstream - offset;
    }
    const int64_t pts = self->inst_base + offset;
    self->next_pts = pts > 0 ? static_cast<GstClockTime>(pts) : 0;
    self->next_duration = time_of(end_time) - time_of(self->held_time);
    // DISCONT marks the frame that holds the first sample after a
    // discontinuity.
    const uint64_t frame_end = self->held_pos + static_cast<uint64_t>(self->frame_samples);
    for (guint i = 0; i < self->anchors->len; ++i) {
        timeline_anchor &a = g_array_index(self->anchors, timeline_anchor, i);
        if (a.pos >= frame_end) break;
        if (a.discont && !a.restart) {
            self->clock_discont = TRUE;
            a.discont = FALSE;
        }
    }
    self->next_discont = self->clock_discont;
    self->clock_discont = FALSE;
    self->stamp_next = TRUE;
    GstFlowReturn flow = gst_audio_encoder_finish_frame(GST_AUDIO_ENCODER(self), buffer, samples);
    self->stamp_next = FALSE;
    if (flow != GST_FLOW_OK) {
        GST_DEBUG_OBJECT(self, "push: %s", gst_flow_get_name(flow));
        self->flow = flow;
    }
}

// A frame is complete: its bytes were committed, the report gives its
// length and start. The frame before it now has its end and goes out.
void frame_reported(GstMpaEnc *self, const mpeg_a_frame_report &report) {
    const int32_t size = self->frame_fill;
    self->frame_fill = 0;
    if (self->frame_overflow || size != report.frame_bytes) {
        GST_ELEMENT_WARNING(self, STREAM, ENCODE, (nullptr),
                            ("frame of %d bytes reported as %d bytes", size, report.frame_bytes));
        self->frame_overflow = FALSE;
    }
    const uint64_t index = self->reports;
    self->reports += 1;
    if (self->held) push_held(self, report.time_27mhz, self->frame_samples);
    if (size <= 0) return;
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, static_cast<gsize>(size), nullptr);
    gst_buffer_fill(buffer, 0, self->frame, static_cast<gsize>(size));
    self->held = buffer;
    self->held_time = report.time_27mhz;
    self->held_pos = self->inst_start + index * static_cast<uint64_t>(self->frame_samples);
}

uint8_t *hs_get_buffer(mpeg_a_host_stream *s, int32_t) {
    return reinterpret_cast<mpaenc_host *>(s)->self->lend;
}

int32_t hs_commit(mpeg_a_host_stream *s, int32_t n) {
    GstMpaEnc *self = reinterpret_cast<mpaenc_host *>(s)->self;
    if (n < 0 || n > lend_size) return 0;
    if (n > frame_capacity - self->frame_fill) {
        self->frame_overflow = TRUE;
        return 0;
    }
    std::memcpy(self->frame + self->frame_fill, self->lend, static_cast<size_t>(n));
    self->frame_fill += n;
    return n;
}

int32_t hs_buffer_size(mpeg_a_host_stream *) { return lend_size; }

int32_t hs_put_info(mpeg_a_host_stream *s, int32_t, uint32_t id, const void *record, int32_t size) {
    GstMpaEnc *self = reinterpret_cast<mpaenc_host *>(s)->self;
    if (id != MPEG_A_INFO_FRAME_REPORT || !record ||
        size < static_cast<int32_t>(sizeof(mpeg_a_frame_report)))
        return 0;
    mpeg_a_frame_report report;
    std::memcpy(&report, record, sizeof report);
    frame_reported(self, report);
    return 0;
}

// ---------------------------------------------------------------- instance life

void drop_instance(GstMpaEnc *self) {
    if (self->encoder) {
        calling_scope scope(self);
        mpegOutAudioDone(self->encoder, 1);
        mpegOutAudioFree(self->encoder);
        self->encoder = nullptr;
    }
    gst_clear_buffer(&self->held);
    self->frame_fill = 0;
    self->frame_overflow = FALSE;
    self->reports = 0;
    self->stamp_next = FALSE;
}

// Forgets the input's timeline: the next buffer's time stamp starts it anew.
void reset_timeline(GstMpaEnc *self) {
    self->timeline_started = FALSE;
    self->received = self->handled = 0;
    self->expect_pos = 0;
    self->expect_pts = 0;
    g_array_set_size(self->anchors, 0);
    self->clock_pos = 0;
    self->clock_pts = 0;
    self->clock_discont = FALSE;
}

// A new instance whose first sample is input position `pos`.
bool start_instance(GstMpaEnc *self, uint64_t pos) {
    drop_instance(self);
    consume_anchors(self, pos);
    self->inst_start = pos;
    self->inst_fed = 0;
    self->inst_base = static_cast<int64_t>(clock_time(self, pos));
    g_string_truncate(self->errors, 0);
    calling_scope scope(self);
    self->encoder = mpegOutAudioNew(lookup, &self->plan.settings, 0, 0, self->plan.rate);
    if (!self->encoder) {
        POST_ERROR(self, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_SETTINGS,
                   "the encoder refused the settings", nullptr);
        return false;
    }
    if (self->plan.psy_model != self->plan.settings.psych_model &&
        mpegOutAudioSetParam(self->encoder, MPEG_A_PARAM_PSYCH_MODEL, self->plan.psy_model) != 0) {
        POST_ERROR(self, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_SETTINGS,
                   "the encoder refused the settings", nullptr);
        return false;
    }
    std::memset(&self->host.base, 0, sizeof self->host.base);
    self->host.base.get_buffer = hs_get_buffer;
    self->host.base.commit = hs_commit;
    self->host.base.buffer_size = hs_buffer_size;
    self->host.base.put_info = hs_put_info;
    self->host.self = self;
    if (mpegOutAudioInit(self->encoder, &self->host.base) != 0) {
        mpegOutAudioFree(self->encoder);
        self->encoder = nullptr;
        POST_ERROR(self, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT,
                   "the encoder could not be started", nullptr);
        return false;
    }
    self->flow = GST_FLOW_OK;
    return true;
}

// Ends the running instance: the last partial frame (padded with silence)
// and the held frame go out.
GstFlowReturn finish_instance(GstMpaEnc *self) {
    if (!self->encoder) return GST_FLOW_OK;
    int32_t rc;
    g_string_truncate(self->errors, 0);
    {
        calling_scope scope(self);
        rc = mpegOutAudioDone(self->encoder, 0);
        mpegOutAudioFree(self->encoder);
        self->encoder = nullptr;
    }
    // The last frame ends where its samples end on the 27 MHz clock, and
    // accounts for the input the instance took after the frames before it.
    const uint64_t spf = static_cast<uint64_t>(self->frame_samples);
    const int64_t end = static_cast<int64_t>(gst_util_uint64_scale(
        self->reports * spf, clock_27mhz, static_cast<uint64_t>(self->plan.rate)));
    const uint64_t before = self->reports > 0 ? (self->reports - 1) * spf : 0;
    push_held(self, end, static_cast<int>(self->inst_fed - before));
    GstFlowReturn flow = self->flow;
    drop_instance(self);
    if (rc != 0) {
        POST_ERROR(self, GST_STREAM_ERROR, GST_STREAM_ERROR_ENCODE,
                   "A002:Could not write to audio file", nullptr);
        return GST_FLOW_ERROR;
    }
    return flow;
}

// ---------------------------------------------------------------- properties

enum {
    prop_0,
    prop_format,
    prop_layer,
    prop_bitrate,
    prop_mode,
    prop_psy_model,
    prop_crc,
    prop_emphasis,
    prop_copyright,
    prop_original,
    prop_private,
};

GType format_type() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static GEnumValue values[G_N_ELEMENTS(format_table) + 1];
        for (size_t i = 0; i < G_N_ELEMENTS(format_table); ++i)
            values[i] = {format_table[i].code, format_table[i].name, format_table[i].nick};
        values[G_N_ELEMENTS(format_table)] = {0, nullptr, nullptr};
        g_once_init_leave(&type, g_enum_register_static("GstMpaEncFormat", values));
    }
    return type;
}

GType mode_type() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue values[] = {
            {mode_auto, "Mono for one input channel; for two, stereo, or joint stereo at 160 kbit/s and less", "auto"},
            {MPEG_A_MODE_STEREO, "Stereo", "stereo"},
            {MPEG_A_MODE_JOINT_STEREO, "Joint stereo", "joint"},
            {MPEG_A_MODE_DUAL_CHANNEL, "Dual channel", "dual"},
            {MPEG_A_MODE_SINGLE_CHANNEL, "Single channel (mono)", "mono"},
            {0, nullptr, nullptr},
        };
        g_once_init_leave(&type, g_enum_register_static("GstMpaEncMode", values));
    }
    return type;
}

GType emphasis_type() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue values[] = {
            {0, "None", "none"},
            {1, "50/15 microseconds", "50-15"},
            {3, "CCITT J.17", "ccitt"},
            {0, nullptr, nullptr},
        };
        g_once_init_leave(&type, g_enum_register_static("GstMpaEncEmphasis", values));
    }
    return type;
}

// The settings are taken at the state change to PAUSED (checked) and when
// the input's format is negotiated (in force from then on). Once a format
// is negotiated, until the element goes back to READY, a change is refused
// with a warning on the bus, and the property keeps the value in force.
void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    GstMpaEnc *self = GST_MPAENC(object);
    GST_OBJECT_LOCK(self);
    if (self->fixed) {
        GST_OBJECT_UNLOCK(self);
        GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                            ("The property \"%s\" cannot change while the element encodes; the "
                             "change is ignored (set it in the NULL or READY state)",
                             g_param_spec_get_name(pspec)),
                            (nullptr));
        return;
    }
    mpaenc_props &p = self->props;
    switch (id) {
    case prop_format: p.format = g_value_get_enum(value); break;
    case prop_layer: p.layer = g_value_get_int(value); break;
    case prop_bitrate: p.bitrate = g_value_get_int(value); break;
    case prop_mode: p.mode = g_value_get_enum(value); break;
    case prop_psy_model: p.psy_model = g_value_get_int(value); break;
    case prop_crc: p.crc = g_value_get_boolean(value); break;
    case prop_emphasis: p.emphasis = g_value_get_enum(value); break;
    case prop_copyright: p.copyright = g_value_get_boolean(value); break;
    case prop_original: p.original = g_value_get_boolean(value); break;
    case prop_private: p.private_bit = g_value_get_boolean(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
    GstMpaEnc *self = GST_MPAENC(object);
    GST_OBJECT_LOCK(self);
    const mpaenc_props &p = self->props;
    switch (id) {
    case prop_format: g_value_set_enum(value, p.format); break;
    case prop_layer: g_value_set_int(value, p.layer); break;
    case prop_bitrate: g_value_set_int(value, p.bitrate); break;
    case prop_mode: g_value_set_enum(value, p.mode); break;
    case prop_psy_model: g_value_set_int(value, p.psy_model); break;
    case prop_crc: g_value_set_boolean(value, p.crc); break;
    case prop_emphasis: g_value_set_enum(value, p.emphasis); break;
    case prop_copyright: g_value_set_boolean(value, p.copyright); break;
    case prop_original: g_value_set_boolean(value, p.original); break;
    case prop_private: g_value_set_boolean(value, p.private_bit); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

// ---------------------------------------------------------------- GstAudioEncoder

// Settings that fail for every rate and channel count the element could
// be given fail the state change already, with the library's messages.
gboolean settings_usable(GstMpaEnc *self) {
    const mpaenc_props props = read_props(self);
    const int required = format_of(props.format).required_rate;
    const int rates[] = {required ? required : 48000, 44100, 32000};
    const int n_rates = required ? 1 : 3;
    mpaenc_plan p;
    for (int r = 0; r < n_rates; ++r) {
        for (int channels = 2; channels >= 1; --channels) {
            if (make_plan(props, rates[r], channels, p, nullptr) &&
                mpegOutAudioCheckSettings(&p.settings, p.format_code, p.rate) == 0)
                return TRUE;
        }
    }
    std::string refusal;
    make_plan(props, rates[0], 2, p, &refusal);
    post_refused(self, p, refusal);
    return FALSE;
}

gboolean enc_start(GstAudioEncoder *enc) { return settings_usable(GST_MPAENC(enc)); }

void set_fixed(GstMpaEnc *self, gboolean fixed) {
    GST_OBJECT_LOCK(self);
    self->fixed = fixed;
    GST_OBJECT_UNLOCK(self);
}

gboolean enc_stop(GstAudioEncoder *enc) {
    GstMpaEnc *self = GST_MPAENC(enc);
    set_fixed(self, FALSE);
    drop_instance(self);
    reset_timeline(self);
    self->configured = FALSE;
    return TRUE;
}

gboolean enc_set_format(GstAudioEncoder *enc, GstAudioInfo *info) {
    GstMpaEnc *self = GST_MPAENC(enc);
    // New caps: whatever the old instance still holds goes out first.
    if (self->encoder) finish_instance(self);
    self->configured = FALSE;

    const int rate = GST_AUDIO_INFO_RATE(info);
    const int channels = GST_AUDIO_INFO_CHANNELS(info);
    mpaenc_plan p;
    std::string refusal;
    g_string_truncate(self->errors, 0);
    if (!make_plan(read_props(self), rate, channels, p, &refusal) || !plan_valid(self, p)) {
        post_refused(self, p, refusal);
        return FALSE;
    }
    char what[256];
    describe(p, what, sizeof what);
    GST_INFO_OBJECT(self, "encoding %s", what);
    if (p.settings.layer == 2 && p.settings.mode == MPEG_A_MODE_SINGLE_CHANNEL && p.kbps > 192)
        GST_ELEMENT_WARNING(self, STREAM, ENCODE,
                            ("Layer II single channel at %d kbit/s lies outside ISO/IEC 11172-3 "
                             "(at most 192 kbit/s); some decoders refuse it", p.kbps),
                            (nullptr));
    if (p.in_channels != p.out_channels)
        GST_INFO_OBJECT(self, p.out_channels == 1 ? "downmixing stereo to a single channel"
                                                  : "mono input duplicated to both channels");

    self->plan = p;
    self->frame_samples = p.settings.layer == 1 ? 384 : 1152;

    GstCaps *caps = gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, "layer",
                                        G_TYPE_INT, static_cast<int>(p.settings.layer), "rate",
                                        G_TYPE_INT, rate, "channels", G_TYPE_INT, p.out_channels,
                                        "parsed", G_TYPE_BOOLEAN, TRUE, nullptr);
    gboolean ok = gst_audio_encoder_set_output_format(enc, caps);
    gst_caps_unref(caps);
    if (!ok) return FALSE;
    // Exactly one frame of input per handle_frame; a shorter chunk comes
    // only when the base class drains.
    gst_audio_encoder_set_frame_samples_min(enc, self->frame_samples);
    gst_audio_encoder_set_frame_samples_max(enc, self->frame_samples);
    gst_audio_encoder_set_frame_max(enc, 1);
    // A frame leaves when its own input is complete and the next frame's
    // report has given its end: two frames of latency.
    const GstClockTime frame = gst_util_uint64_scale(static_cast<guint64>(self->frame_samples),
                                                     GST_SECOND, static_cast<guint64>(rate));
    gst_audio_encoder_set_latency(enc, 2 * frame, 2 * frame);

    GstTagList *tags = gst_tag_list_new(GST_TAG_NOMINAL_BITRATE, static_cast<guint>(p.kbps * 1000),
                                        GST_TAG_AUDIO_CODEC,
                                        p.settings.layer == 1 ? "MPEG-1 Layer 1" : "MPEG-1 Layer 2",
                                        nullptr);
    gst_audio_encoder_merge_tags(enc, tags, GST_TAG_MERGE_REPLACE);
    gst_tag_list_unref(tags);
    self->configured = TRUE;
    set_fixed(self, TRUE);
    return TRUE;
}

inline int16_t load16(const uint8_t *p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline void store16(uint8_t *p, int16_t v) {
    const uint16_t u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u & 0xff);
    p[1] = static_cast<uint8_t>(u >> 8);
}

// Gives `samples` of input (the element's input channels) to the running
// instance, starting one at input position `pos` when none runs.
int32_t feed(GstMpaEnc *self, const uint8_t *in, int samples, uint64_t pos) {
    if (samples <= 0) return 0;
    if (!self->encoder && !start_instance(self, pos)) return 2;
    self->inst_fed += static_cast<uint64_t>(samples);
    const int in_ch = self->plan.in_channels, out_ch = self->plan.out_channels;
    int32_t rc = 0;
    for (int done = 0; done < samples && rc == 0; done += max_frame_samples) {
        const int n = samples - done < max_frame_samples ? samples - done : max_frame_samples;
        const uint8_t *chunk = in + static_cast<size_t>(done) * 2 * static_cast<size_t>(in_ch);
        const uint8_t *pcm = chunk;
        if (in_ch != out_ch) {
            // As the command line does: a mono input goes to both channels;
            // a stereo input becomes (L + R) / 2 rounded to nearest, ties to
            // even (its double arithmetic in the default rounding mode).
            uint8_t *out = reinterpret_cast<uint8_t *>(self->mapped);
            for (int i = 0; i < n; ++i) {
                if (out_ch == 2) {
                    const int16_t v = load16(chunk + 2 * i);
                    store16(out + 4 * i, v);
                    store16(out + 4 * i + 2, v);
                } else {
                    const int sum = load16(chunk + 4 * i) + load16(chunk + 4 * i + 2);
                    int half = sum >> 1;  // floor
                    if ((sum & 1) && (half & 1)) half += 1;
                    store16(out + 2 * i, static_cast<int16_t>(half));
                }
            }
            pcm = out;
        }
        calling_scope scope(self);
        rc = mpegOutAudioPutBytes(self->encoder, pcm, n * 2 * out_ch);
    }
    return rc;
}

// The base class hands one frame of input (a shorter chunk only when it
// drains). Where a new stream begins inside it (a restart anchor), the
// part before goes to the running instance, which then ends (its last
// frame padded with silence), and the rest to a new instance.
GstFlowReturn enc_handle_frame(GstAudioEncoder *enc, GstBuffer *buffer) {
    GstMpaEnc *self = GST_MPAENC(enc);
    if (!buffer) return finish_instance(self);  // drain
    if (!self->configured) return GST_FLOW_NOT_NEGOTIATED;

    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
    const size_t bpf = 2 * static_cast<size_t>(self->plan.in_channels);
    const int samples = static_cast<int>(map.size / bpf);
    const uint64_t first = self->handled, end = first + static_cast<uint64_t>(samples);
    self->handled = end;
    self->flow = GST_FLOW_OK;
    g_string_truncate(self->errors, 0);
    int32_t rc = 0;
    uint64_t pos = first;
    while (rc == 0 && self->flow == GST_FLOW_OK) {
        uint64_t cut = end;
        for (guint i = 0; i < self->anchors->len; ++i) {
            const timeline_anchor &a = g_array_index(self->anchors, timeline_anchor, i);
            if (a.restart && a.pos < end) {
                cut = a.pos > pos ? a.pos : pos;
                break;
            }
        }
        rc = feed(self, map.data + (pos - first) * bpf, static_cast<int>(cut - pos), pos);
        pos = cut;
        if (cut == end) break;
        // A new stream begins at `cut`.
        if (rc == 0 && self->encoder) {
            GstFlowReturn flow = finish_instance(self);
            if (flow != GST_FLOW_OK) self->flow = flow;
        }
        consume_anchors(self, cut);
    }
    gst_buffer_unmap(buffer, &map);
    if (rc != 0) {
        POST_ERROR(self, GST_STREAM_ERROR, GST_STREAM_ERROR_ENCODE,
                   "A002:Could not write to audio file", nullptr);
        drop_instance(self);
        return GST_FLOW_ERROR;
    }
    // A chunk shorter than a frame comes only when the base class drains.
    if (self->flow == GST_FLOW_OK && samples < self->frame_samples) return finish_instance(self);
    return self->flow;
}

// The base class stamps each buffer from its own count of samples; the
// frame's place on the input's timeline (push_held) replaces that.
GstFlowReturn enc_pre_push(GstAudioEncoder *enc, GstBuffer **buffer) {
    GstMpaEnc *self = GST_MPAENC(enc);
    if (!self->stamp_next) return GST_FLOW_OK;
    *buffer = gst_buffer_make_writable(*buffer);
    GST_BUFFER_PTS(*buffer) = self->next_pts;
    GST_BUFFER_DTS(*buffer) = self->next_pts;
    GST_BUFFER_DURATION(*buffer) = self->next_duration;
    if (self->next_discont) GST_BUFFER_FLAG_SET(*buffer, GST_BUFFER_FLAG_DISCONT);
    else GST_BUFFER_FLAG_UNSET(*buffer, GST_BUFFER_FLAG_DISCONT);
    return GST_FLOW_OK;
}

// Every buffer passes here before the base class takes it: clipped to the
// segment as the base class would, its time stamp compared with where the
// input's timeline expects it. A gap or an overlap beyond the base class's
// `tolerance` (and beyond half a sample) begins a new stream at the
// buffer, except that under `hard-resync` an overlap is cut off the
// buffer's start instead and the stream goes on; within tolerance the
// output keeps its own time stamps (`perfect-timestamp`) or follows the
// input's once they differ by more than half a sample.
GstFlowReturn sink_chain(GstPad *pad, GstObject *parent, GstBuffer *buffer) {
    GstMpaEnc *self = GST_MPAENC(parent);
    GstAudioEncoder *enc = GST_AUDIO_ENCODER(parent);
    // The base class takes new caps (set_format) when their first buffer
    // comes: the positions go on, and a new stream begins at that buffer.
    GstAudioInfo info;
    GstCaps *caps = gst_pad_get_current_caps(pad);
    const bool known = caps && gst_audio_info_from_caps(&info, caps);
    if (caps) gst_caps_unref(caps);
    if (!known) return self->base_chain(pad, parent, buffer);
    GST_AUDIO_ENCODER_STREAM_LOCK(enc);
    const int rate = GST_AUDIO_INFO_RATE(&info);
    const int bpf = GST_AUDIO_INFO_BPF(&info);
    const bool new_caps = self->timeline_started && (rate != self->input_rate || bpf != self->input_bpf);
    self->input_rate = rate;
    self->input_bpf = bpf;
    buffer = gst_audio_buffer_clip(buffer, &enc->input_segment, rate, bpf);
    if (!buffer) {
        GST_AUDIO_ENCODER_STREAM_UNLOCK(enc);
        return GST_FLOW_OK;
    }
    uint64_t samples = gst_buffer_get_size(buffer) / static_cast<gsize>(bpf);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const gboolean discont = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    timeline_anchor anchor = {self->received, pts, FALSE, discont};
    gboolean add = FALSE;
    if (!self->timeline_started || new_caps) {
        // Without a time stamp: where the samples before it end.
        anchor.pts = GST_CLOCK_TIME_IS_VALID(pts) ? pts : 0;
        if (!GST_CLOCK_TIME_IS_VALID(pts) && self->timeline_started)
            anchor.pts = self->expect_pts +
                         samples_time(self->received - self->expect_pos, self->clock_rate);
        anchor.restart = TRUE;
        anchor.discont = TRUE;
        add = TRUE;
        self->timeline_started = TRUE;
        self->expect_pos = self->received;
        self->expect_pts = anchor.pts;
        self->clock_rate = rate;
    } else if (GST_CLOCK_TIME_IS_VALID(pts)) {
        const GstClockTime expected =
            self->expect_pts + samples_time(self->received - self->expect_pos, rate);
        const GstClockTimeDiff diff = GST_CLOCK_DIFF(expected, pts);
        const GstClockTimeDiff tolerance =
            static_cast<GstClockTimeDiff>(gst_audio_encoder_get_tolerance(enc));
        const GstClockTimeDiff half_sample = static_cast<GstClockTimeDiff>(GST_SECOND) / rate / 2;
        const GstClockTimeDiff beyond = tolerance > half_sample ? tolerance : half_sample;
        if (diff < -beyond && gst_audio_encoder_get_hard_resync(enc)) {
            const uint64_t overlap = gst_util_uint64_scale_round(
                static_cast<guint64>(-diff), static_cast<guint64>(rate), GST_SECOND);
            GST_DEBUG_OBJECT(self, "overlap of %" G_GUINT64_FORMAT " samples cut off", overlap);
            if (overlap >= samples) {
                gst_buffer_unref(buffer);
                GST_AUDIO_ENCODER_STREAM_UNLOCK(enc);
                return GST_FLOW_OK;
            }
            buffer = gst_buffer_make_writable(buffer);
            gst_buffer_resize(buffer, static_cast<gssize>(overlap * static_cast<uint64_t>(bpf)), -1);
            GST_BUFFER_PTS(buffer) = expected;
            samples -= overlap;
        } else if (diff > beyond || diff < -beyond) {
            GST_DEBUG_OBJECT(self, "time stamp %" GST_STIME_FORMAT " off: a new stream begins",
                             GST_STIME_ARGS(diff));
            anchor.restart = TRUE;
            anchor.discont = TRUE;
            add = TRUE;
        } else if ((diff > half_sample || diff < -half_sample) &&
                   !gst_audio_encoder_get_perfect_timestamp(enc)) {
            add = TRUE;
        }
        if (add) {
            self->expect_pos = self->received;
            self->expect_pts = pts;
        }
    }
    if (discont) add = TRUE;
    if (add) g_array_append_val(self->anchors, anchor);
    self->received += samples;
    GstFlowReturn flow = self->base_chain(pad, parent, buffer);
    GST_AUDIO_ENCODER_STREAM_UNLOCK(enc);
    return flow;
}

void enc_flush(GstAudioEncoder *enc) {
    GstMpaEnc *self = GST_MPAENC(enc);
    GST_DEBUG_OBJECT(self, "flush: the next data starts a new stream");
    drop_instance(self);
    reset_timeline(self);
}

// The sink accepts the rates the video format allows, and what downstream
// accepts.
GstCaps *enc_getcaps(GstAudioEncoder *enc, GstCaps *filter) {
    GstMpaEnc *self = GST_MPAENC(enc);
    const int required = format_of(read_props(self).format).required_rate;
    GstCaps *caps = gst_pad_get_pad_template_caps(GST_AUDIO_ENCODER_SINK_PAD(enc));
    if (required) {
        caps = gst_caps_make_writable(caps);
        gst_caps_set_simple(caps, "rate", G_TYPE_INT, required, nullptr);
    }
    GstCaps *result = gst_audio_encoder_proxy_getcaps(enc, caps, filter);
    gst_caps_unref(caps);
    return result;
}

void finalize(GObject *object) {
    GstMpaEnc *self = GST_MPAENC(object);
    drop_instance(self);
    g_string_free(self->errors, TRUE);
    g_array_free(self->anchors, TRUE);
    G_OBJECT_CLASS(gst_mpaenc_parent_class)->finalize(object);
}

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
                    "rate = (int) { 32000, 44100, 48000 }, channels = (int) [ 1, 2 ]"));

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 2 ], "
                    "rate = (int) { 32000, 44100, 48000 }, channels = (int) [ 1, 2 ], "
                    "parsed = (boolean) true"));

// What the bitrate property accepts per layer and mode, as the library's
// own limits admit it; made once, it lives as long as the class.
const char *bitrate_blurb() {
    std::string s = "Bit rate in kbit/s. ";
    for (int layer = 2; layer >= 1; --layer) {
        bool listed[4] = {};
        for (int mode = 0; mode < 4; ++mode) {
            if (listed[mode]) continue;
            const std::vector<int> allowed = host::allowed_kbps(layer, mode);
            s += layer == 1 ? "Layer I " : "Layer II ";
            for (int other = mode; other < 4; ++other) {
                if (listed[other] || host::allowed_kbps(layer, other) != allowed) continue;
                if (other != mode) s += ", ";
                s += host::mode_name(other);
                listed[other] = true;
            }
            s += ": " + host::kbps_list(allowed);
            if (layer == 2 && mode == MPEG_A_MODE_SINGLE_CHANNEL && allowed.back() > 192)
                s += " (above 192 outside ISO/IEC 11172-3, with a warning)";
            s += "; ";
        }
    }
    s += "0: the format's default (224, Layer I 352; mono 192 where the format allows)";
    return g_intern_string(s.c_str());
}

constexpr GParamFlags prop_flags = static_cast<GParamFlags>(
    G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);

}  // namespace

static void gst_mpaenc_class_init(GstMpaEncClass *klass) {
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstAudioEncoderClass *enc_class = GST_AUDIO_ENCODER_CLASS(klass);

    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;

    g_object_class_install_property(object_class, prop_format,
        g_param_spec_enum("format", "Video format",
                          "Start from this video format's defaults (CRC on; mmv 256 kbit/s, hdv "
                          "384 kbit/s; vcd and svcd at 44.1 kHz, dvd, mmv and hdv at 48 kHz) and "
                          "check its rules",
                          format_type(), MPEG_A_FORMAT_DEFAULT, prop_flags));
    g_object_class_install_property(object_class, prop_layer,
        g_param_spec_int("layer", "Layer", "MPEG-1 Audio layer", 1, 2, 2, prop_flags));
    g_object_class_install_property(object_class, prop_bitrate,
        g_param_spec_int("bitrate", "Bitrate", bitrate_blurb(), 0, 448, 0, prop_flags));
    g_object_class_install_property(object_class, prop_mode,
        g_param_spec_enum("mode", "Mode",
                          "Channel mode; mono input is duplicated for stereo, joint and dual, "
                          "stereo input downmixed for mono",
                          mode_type(), mode_auto, prop_flags));
    g_object_class_install_property(object_class, prop_psy_model,
        g_param_spec_int("psy-model", "Psychoacoustic model",
                         "Psychoacoustic model: 1 or 2 (ISO/IEC 11172-3's), 3 (mpaenc's own)",
                         1, 3, host::default_psy_model,
                         prop_flags));
    g_object_class_install_property(object_class, prop_crc,
        g_param_spec_boolean("crc", "CRC",
                             "Protect every frame with a CRC (always on under the video formats)",
                             FALSE, prop_flags));
    g_object_class_install_property(object_class, prop_emphasis,
        g_param_spec_enum("emphasis", "Emphasis", "Pre-emphasis", emphasis_type(), 0, prop_flags));
    g_object_class_install_property(object_class, prop_copyright,
        g_param_spec_boolean("copyright", "Copyright", "Set the copyright bit", FALSE, prop_flags));
    g_object_class_install_property(object_class, prop_original,
        g_param_spec_boolean("original", "Original", "Mark the stream as an original", FALSE,
                             prop_flags));
    g_object_class_install_property(object_class, prop_private,
        g_param_spec_boolean("private", "Private", "Set the private bit", FALSE, prop_flags));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "MPEG-1 Audio Layer I/II encoder", "Codec/Encoder/Audio",
        "Encodes 16-bit PCM to MPEG-1 Audio Layer I or Layer II (ISO/IEC 11172-3)",
        "mpaenc developers");

    enc_class->start = enc_start;
    enc_class->stop = enc_stop;
    enc_class->set_format = enc_set_format;
    enc_class->handle_frame = enc_handle_frame;
    enc_class->pre_push = enc_pre_push;
    enc_class->flush = enc_flush;
    enc_class->getcaps = enc_getcaps;

#if GST_CHECK_VERSION(1, 18, 0)
    gst_type_mark_as_plugin_api(format_type(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(mode_type(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(emphasis_type(), static_cast<GstPluginAPIFlags>(0));
#endif
}

static void gst_mpaenc_init(GstMpaEnc *self) {
    // The command line's defaults.
    self->props.format = MPEG_A_FORMAT_DEFAULT;
    self->props.layer = 2;
    self->props.bitrate = 0;
    self->props.mode = mode_auto;
    self->props.psy_model = host::default_psy_model;
    self->props.emphasis = 0;
    self->errors = g_string_new(nullptr);
    self->anchors = g_array_new(FALSE, FALSE, sizeof(timeline_anchor));
    self->flow = GST_FLOW_OK;
    // Every input buffer passes the element's timeline before the base class.
    GstPad *sink = GST_AUDIO_ENCODER_SINK_PAD(self);
    self->base_chain = GST_PAD_CHAINFUNC(sink);
    gst_pad_set_chain_function(sink, sink_chain);
    // Frames are independent: no lookahead, and drained output is complete.
    gst_audio_encoder_set_drainable(GST_AUDIO_ENCODER(self), TRUE);
}

static gboolean plugin_init(GstPlugin *plugin) {
    GST_DEBUG_CATEGORY_INIT(mpaenc_debug, "mpaenc", 0, "MPEG-1 Audio Layer I/II encoder");
    // Above twolamemp2enc (primary): autopluggers such as encodebin pick
    // this element for MPEG-1 Audio Layer II (and it alone does Layer I);
    // the README says why.
    return gst_element_register(plugin, "mpaenc", GST_RANK_PRIMARY + 1, GST_TYPE_MPAENC);
}

#define PACKAGE "mpaenc"
// The license as GStreamer names it: "BSD" is on its list of known licenses
// (the plugin is BSD-2-Clause; that exact string would be logged as unknown).
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, mpaenc,
                  "MPEG-1 Audio Layer I/II encoder (ISO/IEC 11172-3)", plugin_init,
                  MPAENC_VERSION_STRING, "BSD", "mpaenc", "mpaenc")
