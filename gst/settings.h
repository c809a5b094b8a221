// SPDX-License-Identifier: BSD-2-Clause
// The element's settings: the plan built from its properties, as the
// mpaenc command line builds it from its options, and its refusals.
#pragma once

#include <string>

#include "gstmpaenc.h"

namespace gstmpaenc {

// The properties, read under the object lock.
element_props read_props(GstMpaEnc *self);

// The plan for input at `rate` with `in_channels` (1 or 2) from the
// properties (host::plan_settings). Answers the message that names a bit
// rate the library's limits refuse for the layer and mode, else an empty
// string; the library's rules are checked by plan_valid.
std::string make_plan(const element_props &props, int rate, int in_channels,
                      host::settings_plan &p);

// Checks the plan against every rule of the library and of the video
// format; the violated rules' messages land in self->errors.
bool plan_valid(GstMpaEnc *self, const host::settings_plan &p);

// Posts the refusal of a plan: with the bit rate named in kbit/s as the
// command line names it (`refusal`), or with the library's coded messages;
// the debug detail holds the library's messages and the settings.
void post_refused(GstMpaEnc *self, const host::settings_plan &p, const std::string &refusal);

// Settings that fail for every rate and channel count the element could
// be given fail the state change already, with the library's messages.
gboolean settings_usable(GstMpaEnc *self);

// "Layer II, 224 kbit/s, stereo, 48000 Hz, 2 input channel(s), ..."
void describe(const host::settings_plan &p, char *out, size_t size);

}  // namespace gstmpaenc
