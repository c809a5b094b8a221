// SPDX-License-Identifier: BSD-2-Clause
// The encode path: the input's frames given to the running library
// instance (one stream, started where the timeline begins one), and its
// frames pushed, each stamped from its frame report.
#pragma once

#include "gstmpaenc.h"

namespace gstmpaenc {

// Frees the running instance without its last frames.
void drop_instance(GstMpaEnc *self);

// Ends the running instance: the last partial frame (padded with silence)
// and the held frame go out.
GstFlowReturn finish_instance(GstMpaEnc *self);

// GstAudioEncoder's handle_frame and pre_push.
GstFlowReturn enc_handle_frame(GstAudioEncoder *enc, GstBuffer *buffer);
GstFlowReturn enc_pre_push(GstAudioEncoder *enc, GstBuffer **buffer);

}  // namespace gstmpaenc
