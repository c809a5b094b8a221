// SPDX-License-Identifier: BSD-2-Clause
// The element's instance, shared by the files of the element: its
// properties, the plan in force, the running library instance and the
// input's timeline.
#pragma once

#include <gst/audio/gstaudioencoder.h>
#include <gst/gst.h>

#include <cstdint>

#include "host_policy.h"
#include "mpaenc.h"

GST_DEBUG_CATEGORY_EXTERN(mpaenc_debug);
#define GST_CAT_DEFAULT mpaenc_debug

G_BEGIN_DECLS
#define GST_TYPE_MPAENC (gst_mpaenc_get_type())
G_DECLARE_FINAL_TYPE(GstMpaEnc, gst_mpaenc, GST, MPAENC, GstAudioEncoder)
G_END_DECLS

namespace gstmpaenc {

constexpr int lend_size = 4096;       // bytes lent per buffer; a frame may span several
constexpr int frame_capacity = 8192;  // more than the longest Layer I/II frame (1729 bytes)
constexpr int max_frame_samples = 1152;
constexpr uint64_t clock_27mhz = 27000000;

// The settings properties, copied under the object lock: the user's
// choices as the command line's options give them (the element's formats
// have no entry for the DVD rules that admit dual channel, so
// dvd_dual_rules stays false).
using element_props = host::user_choices;

// A point of the input's timeline, at sample position `pos` of the
// element's input: its time stamp, and whether a new stream or a
// discontinuity begins there.
struct timeline_anchor {
    uint64_t pos;
    GstClockTime pts;
    gboolean restart;  // a new stream begins here
    gboolean discont;  // the input said DISCONT, or a new stream begins
};

// The host stream the library writes to: the element behind it.
struct host_stream {
    mpeg_a_host_stream base;  // first: the library passes &base
    GstMpaEnc *self;
};

}  // namespace gstmpaenc

struct _GstMpaEnc {
    GstAudioEncoder parent;

    gstmpaenc::element_props props;  // guarded by the object lock
    gboolean fixed;                  // a format is negotiated: props are in force (object lock)

    // Negotiated (streaming thread, under the stream lock): what the element
    // encodes for the caps, the library's settings, the rates and the
    // channel mapping.
    gboolean configured;
    host::settings_plan plan;
    int frame_samples;  // 1152 (Layer II) or 384 (Layer I) per channel

    // The running instance; a new one starts at the next data after a
    // drain (EOS, new segment, new caps) or a flush.
    mpeg_a_encoder *encoder;
    gstmpaenc::host_stream host;
    uint8_t lend[gstmpaenc::lend_size];
    uint8_t frame[gstmpaenc::frame_capacity];  // committed bytes of the frame in progress
    int32_t frame_fill;
    gboolean frame_overflow;
    int16_t mapped[2 * gstmpaenc::max_frame_samples];  // PCM after channel mapping

    // The last frame is held until the next frame report gives its end.
    GstBuffer *held;
    int64_t held_time;                     // 27 MHz, from the instance's first sample
    uint64_t held_pos;                     // input position of the held frame's first sample
    uint64_t reports;                      // frame reports of this instance
    GstClockTime next_pts, next_duration;  // for pre_push
    gboolean next_discont;
    gboolean stamp_next;
    GstFlowReturn flow;  // first failed push during a library call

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
    uint64_t expect_pos;  // the receiving side's anchor
    GstClockTime expect_pts;
    GArray *anchors;  // of timeline_anchor, in position order
    uint64_t clock_pos;
    GstClockTime clock_pts;
    gboolean clock_discont;  // the next frame stamped marks a discontinuity
    uint64_t inst_start;     // input position of the instance's first sample
    uint64_t inst_fed;       // samples per channel given to the instance
    int64_t inst_base;       // time of the instance's first sample (ns)

    GString *errors;  // the library's coded messages of the current call
};
