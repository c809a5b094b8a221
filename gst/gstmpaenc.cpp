// The GStreamer element `mpaenc`: MPEG-1 Audio Layer I/II encoding
// (ISO/IEC 11172-3) inside GStreamer pipelines.
//
// The element is a host of the library like any other: it uses only the
// public C interface (mpaenc.h). It derives from GstAudioEncoder, takes
// 16-bit interleaved PCM at 32, 44.1 or 48 kHz and pushes one complete frame
// per buffer, each stamped from the library's frame report (27 MHz clock).
//
// Its properties mirror the mpaenc command line: the settings start from a
// video format's defaults and its rules, and every property given overrides
// them; mono input is duplicated, and stereo input downmixed, as the mode
// asks.
#include <gst/audio/audio.h>
#include <gst/audio/gstaudioencoder.h>
#include <gst/gst.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>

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

// ISO/IEC 11172-3 Table 3-B.1: kbit/s per bitrate_index 0..14 (0 is free
// format, which the library does not offer), as the library's header gives it.
constexpr int kbps_table[2][15] = MPEG_A_BITRATE_KBPS;

int kbps_of(int layer, int code) {
    if (layer < 1 || layer > 2 || code < 1 || code > 14) return 0;
    return kbps_table[layer - 1][code];
}

const char *mode_name(int mode) {
    switch (mode) {
    case MPEG_A_MODE_STEREO: return "stereo";
    case MPEG_A_MODE_JOINT_STEREO: return "joint stereo";
    case MPEG_A_MODE_DUAL_CHANNEL: return "dual channel";
    case MPEG_A_MODE_SINGLE_CHANNEL: return "single channel";
    }
    return "?";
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

// What the element encodes for one caps: the library's settings, the
// rates and the channel mapping.
// The psychoacoustic model without psy-model (the command line's default).
constexpr int default_psy_model = 2;
// With mode=auto, stereo input is coded as joint stereo up to this bit rate
// (the command line's rule).
constexpr int joint_stereo_max_kbps = 160;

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
    int64_t held_time;     // 27 MHz
    uint64_t reports;      // frame reports of this instance
    gboolean base_known;   // base_pts is the running time of this instance's first sample
    GstClockTime base_pts;
    GstClockTime next_pts, next_duration;  // for pre_push
    gboolean stamp_next;
    GstFlowReturn flow;    // first failed push during a library call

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

// Posts the messages gathered in `errors` (or `fallback`) as an element
// error, as GST_ELEMENT_ERROR does, and clears them.
#define POST_ERROR(self, domain, code, fallback, debug) \
    post_error_at(self, domain, code, fallback, debug, __FILE__, GST_FUNCTION, __LINE__)

void post_error_at(GstMpaEnc *self, GQuark domain, gint code, const char *fallback,
                   const char *debug, const char *file, const char *function, int line) {
    const char *text = self->errors->len > 0 ? self->errors->str : fallback;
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
        s.layer == 1 ? "I" : "II", p.kbps, mode_name(s.mode), p.rate, p.in_channels,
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
// Answers false for a bitrate the layer does not have (a message in
// `errors`, when given); the library's rules are checked by the caller.
bool make_plan(const mpaenc_props &props, int rate, int in_channels, mpaenc_plan &p,
               GString *errors) {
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
        int code = 0;
        for (int i = 1; i <= 14; ++i)
            if (kbps_of(s.layer, i) == props.bitrate) code = i;
        if (code == 0) {
            if (errors) {
                g_string_append_printf(errors, "invalid bitrate %d kbit/s for Layer %s; valid values:",
                                       props.bitrate, s.layer == 1 ? "I" : "II");
                for (int i = 1; i <= 14; ++i)
                    g_string_append_printf(errors, "%s %d", i > 1 ? "," : "", kbps_of(s.layer, i));
            }
            return false;
        }
        s.bitrate_code = code;
    } else if (s.mode == MPEG_A_MODE_SINGLE_CHANNEL && s.layer == 2 && s.bitrate_code > 10) {
        mpeg_a_settings single = s;
        single.bitrate_code = 10;
        if (mpegOutAudioCheckSettings(&single, props.format, rate) == MPEG_A_RESULT_OK) s = single;
    }
    if (props.mode == mode_auto && in_channels == 1 && s.layer == 2 &&
        kbps_of(s.layer, s.bitrate_code) > 192)
        s.mode = MPEG_A_MODE_STEREO;
    if (props.mode == mode_auto && in_channels >= 2 && s.mode == MPEG_A_MODE_STEREO &&
        kbps_of(s.layer, s.bitrate_code) <= joint_stereo_max_kbps) {
        // As the command line: joint stereo at low rates where the format allows.
        mpeg_a_settings joint = s;
        joint.mode = MPEG_A_MODE_JOINT_STEREO;
        if (mpegOutAudioCheckSettings(&joint, props.format, rate) == MPEG_A_RESULT_OK) s = joint;
    }
    p.out_channels = s.mode == MPEG_A_MODE_SINGLE_CHANNEL ? 1 : 2;
    p.kbps = kbps_of(s.layer, s.bitrate_code);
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

// ---------------------------------------------------------------- output

GstClockTime time_of(int64_t ticks_27mhz) {
    return gst_util_uint64_scale(static_cast<guint64>(ticks_27mhz), GST_SECOND, clock_27mhz);
}

// Pushes the held frame, which ends at `end_time` (27 MHz); `samples` is
// the input it accounts for (-1: all input given so far).
void push_held(GstMpaEnc *self, int64_t end_time, int samples) {
    GstBuffer *buffer = self->held;
    self->held = nullptr;
    if (!buffer) return;
    if (self->flow != GST_FLOW_OK) {
        gst_buffer_unref(buffer);
        return;
    }
    self->next_pts = time_of(self->held_time);
    self->next_duration = time_of(end_time) - self->next_pts;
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
    self->reports += 1;
    if (self->held) push_held(self, report.time_27mhz, self->frame_samples);
    if (size <= 0) return;
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, static_cast<gsize>(size), nullptr);
    gst_buffer_fill(buffer, 0, self->frame, static_cast<gsize>(size));
    self->held = buffer;
    self->held_time = report.time_27mhz;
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
    self->base_known = FALSE;
    self->stamp_next = FALSE;
}

bool start_instance(GstMpaEnc *self) {
    drop_instance(self);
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
    // The last frame ends where its samples end on the 27 MHz clock.
    const int64_t end = static_cast<int64_t>(gst_util_uint64_scale(
        self->reports * static_cast<uint64_t>(self->frame_samples), clock_27mhz,
        static_cast<uint64_t>(self->plan.rate)));
    push_held(self, end, -1);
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

void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    GstMpaEnc *self = GST_MPAENC(object);
    GST_OBJECT_LOCK(self);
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
gboolean enc_start(GstAudioEncoder *enc) {
    GstMpaEnc *self = GST_MPAENC(enc);
    const mpaenc_props props = read_props(self);
    const int required = format_of(props.format).required_rate;
    const int rates[] = {required ? required : 48000, 44100, 32000};
    const int n_rates = required ? 1 : 3;
    mpaenc_plan p;
    g_string_truncate(self->errors, 0);
    if (!make_plan(props, rates[0], 2, p, self->errors)) {
        POST_ERROR(self, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_SETTINGS, "invalid bitrate", nullptr);
        return FALSE;
    }
    for (int r = 0; r < n_rates; ++r) {
        for (int channels = 2; channels >= 1; --channels) {
            if (make_plan(props, rates[r], channels, p, nullptr) &&
                mpegOutAudioCheckSettings(&p.settings, p.format_code, p.rate) == 0)
                return TRUE;
        }
    }
    make_plan(props, rates[0], 2, p, nullptr);
    plan_valid(self, p);
    char what[256];
    describe(p, what, sizeof what);
    POST_ERROR(self, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_SETTINGS, "settings refused", what);
    return FALSE;
}

gboolean enc_stop(GstAudioEncoder *enc) {
    GstMpaEnc *self = GST_MPAENC(enc);
    drop_instance(self);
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
    g_string_truncate(self->errors, 0);
    char what[256];
    if (!make_plan(read_props(self), rate, channels, p, self->errors)) {
        POST_ERROR(self, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_SETTINGS, "invalid bitrate", nullptr);
        return FALSE;
    }
    describe(p, what, sizeof what);
    if (!plan_valid(self, p)) {
        POST_ERROR(self, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_SETTINGS, "settings refused", what);
        return FALSE;
    }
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
    if (!start_instance(self)) return FALSE;

    GstCaps *caps = gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, "layer",
                                        G_TYPE_INT, static_cast<int>(p.settings.layer), "rate",
                                        G_TYPE_INT, rate, "channels", G_TYPE_INT, p.out_channels,
                                        "parsed", G_TYPE_BOOLEAN, TRUE, nullptr);
    gboolean ok = gst_audio_encoder_set_output_format(enc, caps);
    gst_caps_unref(caps);
    if (!ok) {
        drop_instance(self);
        return FALSE;
    }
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

GstFlowReturn enc_handle_frame(GstAudioEncoder *enc, GstBuffer *buffer) {
    GstMpaEnc *self = GST_MPAENC(enc);
    if (!buffer) return finish_instance(self);  // drain
    if (!self->configured) return GST_FLOW_NOT_NEGOTIATED;
    if (!self->encoder && !start_instance(self)) return GST_FLOW_ERROR;

    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
    const int in_ch = self->plan.in_channels, out_ch = self->plan.out_channels;
    const int samples = static_cast<int>(map.size / (2 * static_cast<size_t>(in_ch)));
    self->flow = GST_FLOW_OK;
    g_string_truncate(self->errors, 0);
    int32_t rc = 0;
    // The base class hands one frame of input; longer buffers would go in
    // frame by frame.
    for (int done = 0; done < samples && rc == 0; done += max_frame_samples) {
        const int n = samples - done < max_frame_samples ? samples - done : max_frame_samples;
        const uint8_t *in = map.data + static_cast<size_t>(done) * 2 * static_cast<size_t>(in_ch);
        const uint8_t *pcm = in;
        if (in_ch != out_ch) {
            // As the command line does: a mono input goes to both channels;
            // a stereo input becomes (L + R) / 2 rounded to nearest, ties to
            // even (its double arithmetic in the default rounding mode).
            uint8_t *out = reinterpret_cast<uint8_t *>(self->mapped);
            for (int i = 0; i < n; ++i) {
                if (out_ch == 2) {
                    const int16_t v = load16(in + 2 * i);
                    store16(out + 4 * i, v);
                    store16(out + 4 * i + 2, v);
                } else {
                    const int sum = load16(in + 4 * i) + load16(in + 4 * i + 2);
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

// The base class stamps each buffer from its sample count; the frame
// reports' 27 MHz times replace that, counted from the running time of the
// instance's first sample (the base class's stamp of its first frame).
GstFlowReturn enc_pre_push(GstAudioEncoder *enc, GstBuffer **buffer) {
    GstMpaEnc *self = GST_MPAENC(enc);
    if (!self->stamp_next) return GST_FLOW_OK;
    if (!self->base_known) {
        const GstClockTime pts = GST_BUFFER_PTS(*buffer);
        self->base_pts = GST_CLOCK_TIME_IS_VALID(pts) ? pts : 0;
        self->base_known = TRUE;
    }
    *buffer = gst_buffer_make_writable(*buffer);
    GST_BUFFER_PTS(*buffer) = self->base_pts + self->next_pts;
    GST_BUFFER_DTS(*buffer) = GST_BUFFER_PTS(*buffer);
    GST_BUFFER_DURATION(*buffer) = self->next_duration;
    return GST_FLOW_OK;
}

void enc_flush(GstAudioEncoder *enc) {
    GstMpaEnc *self = GST_MPAENC(enc);
    GST_DEBUG_OBJECT(self, "flush: the next data starts a new stream");
    drop_instance(self);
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
        g_param_spec_int("bitrate", "Bitrate",
                         "Bitrate in kbit/s; Layer I: 32 to 448 in steps of 32; Layer II: 32, 48, "
                         "56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384. 0: the format's "
                         "default (224, Layer I 352; mono 192 where the format allows)",
                         0, 448, 0, prop_flags));
    g_object_class_install_property(object_class, prop_mode,
        g_param_spec_enum("mode", "Mode",
                          "Channel mode; mono input is duplicated for stereo, joint and dual, "
                          "stereo input downmixed for mono",
                          mode_type(), mode_auto, prop_flags));
    g_object_class_install_property(object_class, prop_psy_model,
        g_param_spec_int("psy-model", "Psychoacoustic model",
                         "Psychoacoustic model: 1 or 2 (ISO/IEC 11172-3's), 3 (mpaenc's own)",
                         1, 3, default_psy_model,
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
    self->props.psy_model = default_psy_model;
    self->props.emphasis = 0;
    self->errors = g_string_new(nullptr);
    self->flow = GST_FLOW_OK;
    // Frames are independent: no lookahead, and drained output is complete.
    gst_audio_encoder_set_drainable(GST_AUDIO_ENCODER(self), TRUE);
}

static gboolean plugin_init(GstPlugin *plugin) {
    GST_DEBUG_CATEGORY_INIT(mpaenc_debug, "mpaenc", 0, "MPEG-1 Audio Layer I/II encoder");
    return gst_element_register(plugin, "mpaenc", GST_RANK_SECONDARY, GST_TYPE_MPAENC);
}

#define PACKAGE "mpaenc"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, mpaenc,
                  "MPEG-1 Audio Layer I/II encoder (ISO/IEC 11172-3)", plugin_init,
                  MPAENC_VERSION_STRING, GST_LICENSE_UNKNOWN, "mpaenc", "mpaenc")
