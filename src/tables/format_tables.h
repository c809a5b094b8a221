// SPDX-License-Identifier: BSD-2-Clause
// The video formats: every code that mpegOutAudioDefaults or the validation
// knows, with its description, the settings it changes from the defaults
// and the rule set that validation applies. Codes 1..19 select defaults and
// rules; the 0x1000 range selects the defaults only; a code missing here
// has neither (mpegOutAudioDefaults answers null, validation applies no
// per-format rules).
#pragma once
#include <cstdint>

#include "mpaenc.h"

namespace mpaenc {

// What mpegOutAudioDefaults writes before a format's changes: stereo,
// Layer II, model 2, bitrate_code 11 (224 kbit/s), everything else 0.
inline constexpr mpeg_a_settings default_settings = {MPEG_A_MODE_STEREO, 2, 2, 11, 0, 0, 0, 0, 0};

// The per-format rule sets of the validation (api/validation.cpp).
enum class format_rules : int32_t {
    none,
    vcd,
    svcd,
    dvd_no_dual,  // DVD, dual channel refused
    dvd,          // DVD, dual channel admitted
    dvb,
    micromv,
    dvhs,
    hdv,
};

struct video_format_entry {
    int32_t code;
    const char *description;  // mpegOutAudioDefaults' answer
    int32_t crc;              // the format's defaults for crc and bitrate_code
    int32_t bitrate_code;     // (11: 224 kbit/s, 12: 256, 14: 384 in Layer II)
    format_rules rules;
};

inline constexpr video_format_entry video_format_table[] = {
    {MPEG_A_FORMAT_DEFAULT, "Default, MPEG-1 Audio", 0, 11, format_rules::none},
    {MPEG_A_FORMAT_DEFAULT2, "Default, MPEG-1 Audio", 0, 11, format_rules::none},
    {MPEG_A_FORMAT_VCD, "VCD, MPEG-1 Audio", 1, 11, format_rules::vcd},
    {MPEG_A_FORMAT_SVCD, "SVCD, MPEG-1 Audio", 1, 11, format_rules::svcd},
    {MPEG_A_FORMAT_DVD, "DVD, MPEG-1 Audio", 1, 11, format_rules::dvd_no_dual},
    {MPEG_A_FORMAT_DVD_13, "DVD, MPEG-1 Audio", 1, 11, format_rules::dvd_no_dual},
    {MPEG_A_FORMAT_DVD_DUAL, "DVD, MPEG-1 Audio", 1, 11, format_rules::dvd},
    {MPEG_A_FORMAT_DVD_DUAL_15, "DVD, MPEG-1 Audio", 1, 11, format_rules::dvd},
    {MPEG_A_FORMAT_DVB, "DVB, MPEG-1 Audio", 1, 11, format_rules::dvb},
    {MPEG_A_FORMAT_MMV, "MMV, MPEG-1 Audio", 1, 12, format_rules::micromv},
    {MPEG_A_FORMAT_DVHS, "DVHS, MPEG-1 Audio", 1, 11, format_rules::dvhs},
    {MPEG_A_FORMAT_HDV, "HDV, MPEG-1 Audio", 1, 14, format_rules::hdv},
    {MPEG_A_FORMAT_HDV_19, "HDV, MPEG-1 Audio", 1, 14, format_rules::hdv},
    {MPEG_A_FORMAT_VCD_DEFAULTS, "VCD, MPEG-1 Audio", 1, 11, format_rules::none},
    {MPEG_A_FORMAT_SVCD_DEFAULTS, "SVCD, MPEG-1 Audio", 1, 11, format_rules::none},
    {MPEG_A_FORMAT_DVD_DEFAULTS, "DVD, MPEG-1 Audio", 1, 11, format_rules::none},
    {MPEG_A_FORMAT_DVD_DEFAULTS + 1, "DVD, MPEG-1 Audio", 1, 11, format_rules::none},
    {MPEG_A_FORMAT_DVD_DEFAULTS + 2, "DVD, MPEG-1 Audio", 1, 11, format_rules::none},
    {MPEG_A_FORMAT_DVD_DEFAULTS + 3, "DVD, MPEG-1 Audio", 1, 11, format_rules::none},
    {MPEG_A_FORMAT_DVB_DEFAULTS, "DVB, MPEG-1 Audio", 1, 11, format_rules::none},
    {MPEG_A_FORMAT_MMV_DEFAULTS, "MMV, MPEG-1 Audio", 1, 12, format_rules::none},
    {MPEG_A_FORMAT_DVHS_DEFAULTS, "DVHS, MPEG-1 Audio", 1, 11, format_rules::none},
    {MPEG_A_FORMAT_HDV_DEFAULTS, "HDV, MPEG-1 Audio", 1, 14, format_rules::none},
    {MPEG_A_FORMAT_HDV_DEFAULTS + 1, "HDV, MPEG-1 Audio", 1, 14, format_rules::none},
};

// The entry of `code`, or null for a code that is not a video format.
constexpr const video_format_entry *find_video_format(int32_t code) {
    for (const video_format_entry &f : video_format_table)
        if (f.code == code) return &f;
    return nullptr;
}

}  // namespace mpaenc
