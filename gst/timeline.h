// SPDX-License-Identifier: BSD-2-Clause
// The input's timeline: every buffer's time stamp against where the
// samples before it end, and the anchors where a new stream or a
// discontinuity begins.
#pragma once

#include "gstmpaenc.h"

namespace gstmpaenc {

GstClockTime samples_time(uint64_t samples, int rate);

// The input's time of position `pos` by the clock (the anchor in force).
GstClockTime clock_time(const GstMpaEnc *self, uint64_t pos);

// Moves the clock to the anchors up to `pos`, restarts among them
// included, and drops them.
void consume_anchors(GstMpaEnc *self, uint64_t pos);

// Forgets the input's timeline: the next buffer's time stamp starts it anew.
void reset_timeline(GstMpaEnc *self);

// The sink pad's chain function, in front of the base class's.
GstFlowReturn sink_chain(GstPad *pad, GstObject *parent, GstBuffer *buffer);

}  // namespace gstmpaenc
