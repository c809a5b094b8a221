// SPDX-License-Identifier: BSD-2-Clause
// What the hosts around the library (the mpaenc command line and the
// GStreamer element) decide alike for their users: how a layer, a mode and
// a bit rate are named, which bit rates a layer and mode admit, the
// single-channel rule of Layer II, the defaults both take where the user
// names no model or mode, and the settings record built from the user's
// choices.
#pragma once

#include <string>
#include <vector>

#include "mpaenc.h"

namespace host {

// "stereo", "joint stereo", "dual channel" or "mono" for MPEG_A_MODE_*.
const char *mode_name(int mode);

// "I" or "II".
constexpr const char *layer_name(int layer) { return layer == 1 ? "I" : "II"; }

// Samples per channel in a frame: 384 in Layer I, 1152 in Layer II.
constexpr int samples_per_frame(int layer) { return layer == 1 ? 384 : 1152; }

// kbit/s of a bitrate_index of Layer I or II (ISO/IEC 11172-3 Table
// 3-B.1), 0 for none; and the index of a rate in kbit/s, 0 when the layer
// has no such rate.
int kbps_of(int layer, int bitrate_code);
int bitrate_code_of(int layer, int kbps);
inline int kbps_of(const mpeg_a_settings &s) { return kbps_of(s.layer, s.bitrate_code); }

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

// ISO/IEC 11172-3 (2.4.2.3) admits a Layer II single channel only at 32 to
// 192 kbit/s; the library accepts more (its rules allow any Layer II bit
// rate for mono) but players refuse such streams.
inline constexpr int layer2_single_channel_max_kbps = 192;

// Mono input is duplicated to stereo (both channels the same) when no mode
// was asked for and the stream's bit rate, given by the user or set by the
// video format (VCD 224, MicroMV 256, HDV 384 kbit/s), exceeds what a Layer
// II single channel allows. An explicit single channel mode is kept, with a
// warning (single_channel_warning).
constexpr bool mono_input_duplicated_to_stereo(bool mode_given, int layer, int kbps) {
    return !mode_given && layer == 2 && kbps > layer2_single_channel_max_kbps;
}

// Whether settings lie beyond the single-channel rates above, and the
// warning that says so, with `unit` ("kbps", "kbit/s") as the host names
// bit rates: "Layer II single channel at 224 kbps lies outside ISO/IEC
// 11172-3 (at most 192 kbps); some decoders refuse it".
bool beyond_single_channel_rates(const mpeg_a_settings &s);
std::string single_channel_warning(int kbps, const char *unit);

// The psychoacoustic model where the user names none (the library's model
// 3 is chosen only on request: it is not ahead of both standard models at
// every rate that bench/quality grades).
inline constexpr int default_psy_model = 2;

// Settings `s` with stereo turned into joint stereo where the user named
// no mode, the input has two channels or more and the bit rate is
// default_joint_stereo_max_kbps or less, when the video format admits it
// at `rate` (measured with bench/quality: joint stereo grades better than
// stereo there); else `s`.
inline constexpr int default_joint_stereo_max_kbps = 160;
mpeg_a_settings default_joint_stereo(const mpeg_a_settings &s, int format, int rate,
                                     int in_channels);

// The mode where the user names none: chosen from the input's channels.
inline constexpr int mode_auto = -1;

// What the user chose; each field left at its default leaves the choice to
// the video format's defaults (and the mode to the input).
struct user_choices {
    int format = MPEG_A_FORMAT_DEFAULT;
    int layer = 0;                      // 1 or 2; 0: the format's
    int mode = mode_auto;               // MPEG_A_MODE_*, or mode_auto
    int kbps = 0;                       // 0: the format's, mono capped at 192
    int psy_model = default_psy_model;  // 1, 2 or 3 (the library's own)
    int emphasis = -1;                  // 0, 1 or 3; -1: the format's
    bool crc = false, private_bit = false, copyright = false, original = false;
    // DVD in dual channel is checked against the DVD rules that admit it
    // (the command line's -f dvd -m d); else the DVD rules refuse it.
    bool dvd_dual_rules = false;
};

// The stream a host encodes for one input, as settings_plan builds it.
struct settings_plan {
    mpeg_a_settings settings;
    const char *format_description;  // mpegOutAudioDefaults' answer
    int format;                      // the video format asked for
    int rules_format;                // the rules the settings are checked against
    int rate;                        // of the stream, Hz
    int in_channels;                 // of the input after any downmix: 1 or 2
    int out_channels;                // of the stream: 1 or 2
    int kbps;
    // The psychoacoustic model: the settings' 1 or 2, or 3, chosen through
    // mpegOutAudioSetParam (new_encoder).
    int psy_model;
    bool mono_duplicated;  // by mono_input_duplicated_to_stereo, not by the user
};

// Builds the settings for a stream at `rate` from input of `in_channels`
// (1 or 2): the video format's defaults, each choice made on top, the mode
// from the input's channels when it is auto, a single channel's default bit
// rate capped at 192 kbit/s where the format allows, mono input duplicated
// beyond it, and joint stereo by default_joint_stereo. Answers the
// bitrate_refusal message for a bit rate the library's limits refuse for
// the layer and mode (the plan then holds bitrate code 0 for a rate the
// layer lacks), else an empty string; the library's and the format's rules
// are the caller's to check (mpegOutAudioChkSettings with rules_format).
std::string plan_settings(const user_choices &c, int rate, int in_channels, settings_plan &p);

// A new instance for the plan's settings and model, or nullptr when the
// library refuses either (its messages went to `lookup`'s sinks).
mpeg_a_encoder *new_encoder(mpeg_a_lookup lookup, const mpeg_a_settings &s, int rate,
                            int psy_model);

}  // namespace host
