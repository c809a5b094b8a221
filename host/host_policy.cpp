// SPDX-License-Identifier: BSD-2-Clause
#include "host_policy.h"

#include <algorithm>
#include <cstdio>

#include "mpaenc.h"

namespace host {

namespace {

// ISO/IEC 11172-3 Table 3-B.1: kbit/s per bitrate_index 0..14 (0 is free
// format, which the library does not offer), as the library's header gives it.
constexpr int kbps_table[2][15] = MPEG_A_BITRATE_KBPS;

}  // namespace

// The names are string literals, so the pointer stays valid for the whole run and nobody frees it.
const char *mode_name(int mode) {
    switch (mode) {
    case MPEG_A_MODE_STEREO: return "stereo";
    case MPEG_A_MODE_JOINT_STEREO: return "joint stereo";
    case MPEG_A_MODE_DUAL_CHANNEL: return "dual channel";
    case MPEG_A_MODE_SINGLE_CHANNEL: return "mono";
    }
    // A value outside the four modes still gets a printable name, since bitrate_refusal passes the
    // result straight to a %s.
    return "?";
}

// The range check guards both table indexes, so layer 3 or code 15 answers 0 instead of reading
// past the table. Code 0 is turned away here too.
int kbps_of(int layer, int bitrate_code) {
    if (layer < 1 || layer > 2 || bitrate_code < 1 || bitrate_code > 14) return 0;
    return kbps_table[layer - 1][bitrate_code];
}

// Inverse of kbps_of by search. The kbps > 0 test matters for an unknown layer: kbps_of answers 0
// for every code there, and a request for 0 would otherwise match code 1.
int bitrate_code_of(int layer, int kbps) {
    for (int code = 1; code <= 14; ++code)
        if (kbps > 0 && kbps_of(layer, code) == kbps) return code;
    return 0;
}

// Only layer, mode and code vary; the other settings stay at the generic defaults. The rates come
// out in bitrate_index order.
std::vector<int> allowed_kbps(int layer, int mode) {
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, MPEG_A_FORMAT_DEFAULT);
    s.layer = layer;
    s.mode = mode;
    std::vector<int> out;
    for (int code = 1; code <= 14; ++code) {
        s.bitrate_code = code;
        // The probe uses 32000 Hz whatever the stream's rate, so the answer depends on layer and
        // mode alone.
        if (kbps_of(layer, code) > 0 &&
            mpegOutAudioChkSettings(nullptr, &s, MPEG_A_FORMAT_DEFAULT, 32000,
                                    MPEG_A_FLAG_GENERIC_ONLY, 0) == MPEG_A_RESULT_OK)
            out.push_back(kbps_of(layer, code));
    }
    return out;
}

std::string kbps_list(const std::vector<int> &rates) {
    std::string s;
    for (int r : rates) {
        if (!s.empty()) s += ", ";
        s += std::to_string(r);
    }
    return s;
}

std::string bitrate_refusal(int kbps, int layer, int mode) {
    const std::vector<int> allowed = allowed_kbps(layer, mode);
    if (std::find(allowed.begin(), allowed.end(), kbps) != allowed.end()) return {};
    // The longest head, with an 11-character number, "II" and "joint stereo", takes 68 characters
    // and fits.
    char head[96];
    std::snprintf(head, sizeof head, "%d kbps is not allowed for Layer %s %s (allowed: ", kbps,
                  layer_name(layer), mode_name(mode));
    return head + kbps_list(allowed) + ")";
}

bool beyond_single_channel_rates(const mpeg_a_settings &s) {
    // The limit itself is within the rule: 192 answers false, 224 true.
    return s.layer == 2 && s.mode == MPEG_A_MODE_SINGLE_CHANNEL &&
           kbps_of(s) > layer2_single_channel_max_kbps;
}

std::string single_channel_warning(int kbps, const char *unit) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Layer II single channel at %d %s lies outside ISO/IEC 11172-3 (at most %d %s); "
                  "some decoders refuse it",
                  kbps, unit, layer2_single_channel_max_kbps, unit);
    return text;
}

mpeg_a_settings default_joint_stereo(const mpeg_a_settings &s, int format, int rate,
                                     int in_channels) {
    // The caller must know that no mode was named; stereo set by the user looks the same here.
    // Duplicated mono input has one input channel and so stays plain stereo.
    if (in_channels < 2 || s.mode != MPEG_A_MODE_STEREO ||
        kbps_of(s) > default_joint_stereo_max_kbps)
        return s;
    mpeg_a_settings joint = s;
    joint.mode = MPEG_A_MODE_JOINT_STEREO;
    return mpegOutAudioCheckSettings(&joint, format, rate) == MPEG_A_RESULT_OK ? joint : s;
}

std::string plan_settings(const user_choices &c, int rate, int in_channels, settings_plan &p) {
    p = settings_plan{};
    mpeg_a_settings &s = p.settings;
    p.format_description = mpegOutAudioDefaults(&s, c.format);
    p.format = p.rules_format = c.format;
    p.rate = rate;
    p.in_channels = in_channels;
    // Zero or false means no choice, so the flags below can switch a bit on but cannot clear one
    // that the format's defaults set. Emphasis tests >= 0 because 0 is a real choice.
    if (c.layer) s.layer = c.layer;
    // Model 3 is no settings value; the settings keep the standard's default.
    p.psy_model = c.psy_model;
    if (c.psy_model <= 2) s.psych_model = c.psy_model;
    if (c.emphasis >= 0) s.emphasis = c.emphasis;
    if (c.crc) s.crc = 1;
    if (c.private_bit) s.private_bit = 1;
    if (c.copyright) s.copyright = 1;
    if (c.original) s.original = 1;
    // The mode is settled before the bit rate, because both the cap at 192 and the duplication of
    // mono input depend on it.
    const bool mode_given = c.mode != mode_auto;
    if (mode_given)
        s.mode = c.mode;
    else if (in_channels == 1)
        s.mode = MPEG_A_MODE_SINGLE_CHANNEL;

    if (c.kbps > 0) {
        // 0 when the layer has no such rate: the refusal below names it.
        s.bitrate_code = bitrate_code_of(s.layer, c.kbps);
    } else if (s.mode == MPEG_A_MODE_SINGLE_CHANNEL && s.layer == 2 &&
               kbps_of(s) > layer2_single_channel_max_kbps) {
        // The default bit rate is meant for two channels; a single channel
        // gets the standard's top rate for it unless the video format
        // prescribes another.
        mpeg_a_settings single = s;
        // Tried on a copy, so a format that refuses 192 keeps its own rate, which can then trigger
        // the duplication below.
        single.bitrate_code = bitrate_code_of(2, layer2_single_channel_max_kbps);
        if (mpegOutAudioCheckSettings(&single, c.format, rate) == MPEG_A_RESULT_OK) s = single;
    }
    // The user's number is used rather than kbps_of(s), which is 0 for a rate the layer lacks.
    const int wanted_kbps = c.kbps > 0 ? c.kbps : kbps_of(s);
    // With no mode named, Layer II mono input at 224 becomes stereo, while at 128 it stays a
    // single channel.
    if (in_channels == 1 && s.mode == MPEG_A_MODE_SINGLE_CHANNEL &&
        mono_input_duplicated_to_stereo(mode_given, s.layer, wanted_kbps)) {
        s.mode = MPEG_A_MODE_STEREO;
        p.mono_duplicated = true;
    }
    p.out_channels = s.mode == MPEG_A_MODE_SINGLE_CHANNEL ? 1 : 2;
    p.kbps = kbps_of(s);
    // Checked after the duplication, so 224 for mono input is judged by the stereo rates. A
    // refusal returns before joint stereo and the DVD dual rules are applied.
    if (c.kbps > 0) {
        std::string refused = bitrate_refusal(c.kbps, s.layer, s.mode);
        if (!refused.empty()) return refused;
    }
    // Stereo input at low rates: joint stereo, where the format allows it.
    if (!mode_given) s = default_joint_stereo(s, c.format, rate, in_channels);
    if (c.dvd_dual_rules && c.format == MPEG_A_FORMAT_DVD && s.mode == MPEG_A_MODE_DUAL_CHANNEL)
        p.rules_format = MPEG_A_FORMAT_DVD_DUAL;
    return {};
}

mpeg_a_encoder *new_encoder(mpeg_a_lookup lookup, const mpeg_a_settings &s, int rate,
                            int psy_model) {
    mpeg_a_encoder *encoder = mpegOutAudioNew(lookup, &s, 0, 0, rate);
    // The instance starts with the settings' own model; the parameter call is needed only when the
    // plan's model differs, as with model 3. If that call fails, the instance is freed here
    // because the caller gets no pointer to it.
    if (encoder && psy_model != s.psych_model &&
        mpegOutAudioSetParam(encoder, MPEG_A_PARAM_PSYCH_MODEL, psy_model) != 0) {
        mpegOutAudioFree(encoder);
        return nullptr;
    }
    return encoder;
}

}  // namespace host
