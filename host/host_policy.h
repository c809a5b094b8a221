// What the hosts around the library (the mpaenc command line and the
// GStreamer element) decide alike for their users: for now how a bit rate
// is named and which bit rates a layer and mode admit, in kbit/s.
#pragma once

#include <string>
#include <vector>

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

}  // namespace host
