// SPDX-License-Identifier: BSD-2-Clause
#include "stream.h"

#include <cstring>

#include "sinks.h"
#include "timeline.h"

namespace gstmpaenc {

namespace {

GstClockTime time_of(int64_t ticks_27mhz) {
    return gst_util_uint64_scale(static_cast<guint64>(ticks_27mhz), GST_SECOND, clock_27mhz);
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
    return reinterpret_cast<host_stream *>(s)->self->lend;
}

int32_t hs_commit(mpeg_a_host_stream *s, int32_t n) {
    GstMpaEnc *self = reinterpret_cast<host_stream *>(s)->self;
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
    GstMpaEnc *self = reinterpret_cast<host_stream *>(s)->self;
    if (id != MPEG_A_INFO_FRAME_REPORT || !record ||
        size < static_cast<int32_t>(sizeof(mpeg_a_frame_report)))
        return 0;
    mpeg_a_frame_report report;
    std::memcpy(&report, record, sizeof report);
    frame_reported(self, report);
    return 0;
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
    self->encoder =
        host::new_encoder(lookup, self->plan.settings, self->plan.rate, self->plan.psy_model);
    if (!self->encoder) {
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

}  // namespace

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
    if (self->next_discont)
        GST_BUFFER_FLAG_SET(*buffer, GST_BUFFER_FLAG_DISCONT);
    else
        GST_BUFFER_FLAG_UNSET(*buffer, GST_BUFFER_FLAG_DISCONT);
    return GST_FLOW_OK;
}

}  // namespace gstmpaenc
