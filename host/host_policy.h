// SPDX-License-Identifier: BSD-2-Clause
// What the hosts around the library (the mpaenc command line and the
// GStreamer element) decide alike for their users: how a bit rate is named
// and which bit rates a layer and mode admit, in kbit/s, and the defaults
// both take where the user names no model or mode.
#pragma once

#include <string>
#include <vector>

#include "mpaenc.h"

namespace host {

// "stereo", "joint stereo", "dual channel" or "mono" for MPEG_A_MODE_*.
const char *mode_name(int mode);

// kbit/s of a bitrate_index of Layer I or II (ISO/IEC 11172-3 Table
// 3-B.1), 0 for none; and the index of a rate in kbit/s, 0 when the layer
// has no such rate.
int kbps_of(int layer, int bitrate_code);
int bitrate_code_of(int layer, int kbps);

// The bit rates in kbit/s that the library's own limits (its generic
// rules) admit for a layer and mode, asked of the library code by code:
// Layer I from 96 kbit/s for a single channel and from 128 for two; Layer
// II two channels from 64, without 80.
std::vector<int> allowed_kbps(int layer, int mode);

// "64, 96, 112, ..."
std::string kbps_list(const std::vector<int> &rates);

// Empty when `kbps` is admitted for the layer and mode; else the message
// that names it: "80 kbps is not allowed for Layer II stereo (allowed: 64,
// 96, ...)".
std::string bitrate_refusal(int kbps, int layer, int mode);

// The psychoacoustic model where the user names none (the library's model
// 3 is chosen only on request: it is not ahead of both standard models at
// every rate that bench/quality grades).
inline constexpr int default_psy_model = 2;

// Settings `s` with stereo turned into joint stereo where the user named
// no mode, the input has two channels or more and the bit rate is 160
// kbit/s or less, when the video format admits it at `rate` (measured with
// bench/quality: joint stereo grades better than stereo there); else `s`.
mpeg_a_settings default_joint_stereo(const mpeg_a_settings &s, int format, int rate,
                                     int in_channels);

}  // namespace host
