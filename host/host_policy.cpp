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

const char *mode_name(int mode) {
    switch (mode) {
    case MPEG_A_MODE_STEREO: return "stereo";
    case MPEG_A_MODE_JOINT_STEREO: return "joint stereo";
    case MPEG_A_MODE_DUAL_CHANNEL: return "dual channel";
    case MPEG_A_MODE_SINGLE_CHANNEL: return "mono";
    }
    return "?";
}

int kbps_of(int layer, int bitrate_code) {
    if (layer < 1 || layer > 2 || bitrate_code < 1 || bitrate_code > 14) return 0;
    return kbps_table[layer - 1][bitrate_code];
}

int bitrate_code_of(int layer, int kbps) {
    for (int code = 1; code <= 14; ++code)
        if (kbps > 0 && kbps_of(layer, code) == kbps) return code;
    return 0;
}

std::vector<int> allowed_kbps(int layer, int mode) {
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, MPEG_A_FORMAT_DEFAULT);
    s.layer = layer;
    s.mode = mode;
    std::vector<int> out;
    for (int code = 1; code <= 14; ++code) {
        s.bitrate_code = code;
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
    char head[96];
    std::snprintf(head, sizeof head, "%d kbps is not allowed for Layer %s %s (allowed: ", kbps,
                  layer == 1 ? "I" : "II", mode_name(mode));
    return head + kbps_list(allowed) + ")";
}

mpeg_a_settings default_joint_stereo(const mpeg_a_settings &s, int format, int rate,
                                     int in_channels) {
    if (in_channels < 2 || s.mode != MPEG_A_MODE_STEREO || kbps_of(s.layer, s.bitrate_code) > 160)
        return s;
    mpeg_a_settings joint = s;
    joint.mode = MPEG_A_MODE_JOINT_STEREO;
    return mpegOutAudioCheckSettings(&joint, format, rate) == MPEG_A_RESULT_OK ? joint : s;
}

}  // namespace host
