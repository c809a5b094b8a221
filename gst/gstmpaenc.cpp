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
//
// This file registers the element and negotiates its formats; the
// properties are in properties.cpp, the settings built from them in
// settings.cpp, the input's timeline in timeline.cpp, the encode path and
// the frames' time stamps in stream.cpp, the library's message sinks in
// sinks.cpp.
#include <gst/audio/audio.h>

#include <string>

#include "gstmpaenc.h"
#include "properties.h"
#include "settings.h"
#include "stream.h"
#include "timeline.h"
#include "video_formats.h"

GST_DEBUG_CATEGORY(mpaenc_debug);

G_DEFINE_TYPE(GstMpaEnc, gst_mpaenc, GST_TYPE_AUDIO_ENCODER)

namespace {

using namespace gstmpaenc;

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
    host::settings_plan p;
    g_string_truncate(self->errors, 0);
    const std::string refusal = make_plan(read_props(self), rate, channels, p);
    if (!refusal.empty() || !plan_valid(self, p)) {
        post_refused(self, p, refusal);
        return FALSE;
    }
    char what[256];
    describe(p, what, sizeof what);
    GST_INFO_OBJECT(self, "encoding %s", what);
    if (host::beyond_single_channel_rates(p.settings))
        GST_ELEMENT_WARNING(self, STREAM, ENCODE,
                            ("%s", host::single_channel_warning(p.kbps, "kbit/s").c_str()),
                            (nullptr));
    if (p.in_channels != p.out_channels)
        GST_INFO_OBJECT(self, p.out_channels == 1 ? "downmixing stereo to a single channel"
                                                  : "mono input duplicated to both channels");

    self->plan = p;
    self->frame_samples = host::samples_per_frame(p.settings.layer);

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

    GstTagList *tags = gst_tag_list_new(
        GST_TAG_NOMINAL_BITRATE, static_cast<guint>(p.kbps * 1000), GST_TAG_AUDIO_CODEC,
        p.settings.layer == 1 ? "MPEG-1 Layer 1" : "MPEG-1 Layer 2", nullptr);
    gst_audio_encoder_merge_tags(enc, tags, GST_TAG_MERGE_REPLACE);
    gst_tag_list_unref(tags);
    self->configured = TRUE;
    set_fixed(self, TRUE);
    return TRUE;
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
    const int required = host::video_format_of(read_props(self).format).required_rate;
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

}  // namespace

static void gst_mpaenc_class_init(GstMpaEncClass *klass) {
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstAudioEncoderClass *enc_class = GST_AUDIO_ENCODER_CLASS(klass);

    object_class->finalize = finalize;
    install_properties(object_class);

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
}

static void gst_mpaenc_init(GstMpaEnc *self) {
    init_properties(self->props);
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
