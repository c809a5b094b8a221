// SPDX-License-Identifier: BSD-2-Clause
#include "timeline.h"

#include <gst/audio/audio.h>

namespace gstmpaenc {

GstClockTime samples_time(uint64_t samples, int rate) {
    return gst_util_uint64_scale(samples, GST_SECOND, static_cast<guint64>(rate));
}

GstClockTime clock_time(const GstMpaEnc *self, uint64_t pos) {
    return self->clock_pts + samples_time(pos - self->clock_pos, self->plan.rate);
}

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
    const bool new_caps =
        self->timeline_started && (rate != self->input_rate || bpf != self->input_bpf);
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
            gst_buffer_resize(buffer, static_cast<gssize>(overlap * static_cast<uint64_t>(bpf)),
                              -1);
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

}  // namespace gstmpaenc
