// SPDX-License-Identifier: BSD-2-Clause
#include "video_formats.h"

#include <cstdio>
#include <vector>

#include "host_policy.h"
#include "mpaenc.h"

namespace host {

namespace {

// The defaults named here are mpegOutAudioDefaults' and the rates the
// format's rules require (a format's own rule set refuses any other).
constexpr video_format table[] = {
    {"default", MPEG_A_FORMAT_DEFAULT, 0, "No video format"},
    {"vcd", MPEG_A_FORMAT_VCD, 44100, "VCD (Layer II, 224 kbit/s, 44.1 kHz)"},
    {"svcd", MPEG_A_FORMAT_SVCD, 44100, "SVCD (Layer II, CRC, 44.1 kHz)"},
    {"dvd", MPEG_A_FORMAT_DVD, 48000, "DVD (Layer II, CRC, 48 kHz, no dual channel)"},
    {"dvb", MPEG_A_FORMAT_DVB, 0, "DVB (Layer I or II, CRC)"},
    {"mmv", MPEG_A_FORMAT_MMV, 48000, "MicroMV (Layer II, 256 kbit/s, CRC, 48 kHz)"},
    {"dvhs", MPEG_A_FORMAT_DVHS, 0, "DVHS (Layer I or II, CRC)"},
    {"hdv", MPEG_A_FORMAT_HDV, 48000, "HDV (Layer II, 384 kbit/s, CRC, 48 kHz)"},
};

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<const char *> &names) {
    std::string s;
    // The test for the first name comes before the one for the last, so a single name gets no
    // leading " and ". Three names take "", ", " and " and " in turn.
    for (size_t i = 0; i < names.size(); ++i)
        s += std::string(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return s;
}

}  // namespace

// Works in two passes: the first asks the library for each format's defaults and collects the
// distinct required rates, the second groups the format names under each rate.
std::string video_formats_summary(const char *unit) {
    mpeg_a_settings plain;
    mpegOutAudioDefaults(&plain, MPEG_A_FORMAT_DEFAULT);
    std::vector<const char *> with_crc, others;
    std::string rates_changed, rates_required;
    std::vector<int> rates;  // the required rates, in the table's order
    for (const video_format &f : table) {
        // The default entry is the baseline the others are compared with, so it is not listed
        // itself.
        if (f.code == MPEG_A_FORMAT_DEFAULT) continue;
        mpeg_a_settings s;
        mpegOutAudioDefaults(&s, f.code);
        (s.crc ? with_crc : others).push_back(f.name);
        // Only a rate that differs from the baseline is named; a format that prescribes the same
        // rate as the default is left out.
        if (kbps_of(s) != kbps_of(plain))
            rates_changed += std::string(rates_changed.empty() ? "" : ", ") + f.name + " " +
                             std::to_string(kbps_of(s)) + " " + unit;
        // Keeps each rate once and skips 0: vcd adds 44100, svcd finds it already there, dvd adds
        // 48000.
        bool seen = false;
        for (int r : rates) seen = seen || r == f.required_rate;
        if (f.required_rate && !seen) rates.push_back(f.required_rate);
    }
    for (int r : rates) {
        std::vector<const char *> names;
        for (const video_format &f : table)
            if (f.required_rate == r) names.push_back(f.name);
        char khz[32];
        // %g drops trailing zeros, so 44100 prints as 44.1 and 48000 as 48.
        std::snprintf(khz, sizeof khz, " at %g kHz", r / 1000.0);
        rates_required += (rates_required.empty() ? "" : ", ") + listed(names) + khz;
    }
    // With no format left in others, every listed format turns CRC on and the names can be
    // dropped.
    std::string s = others.empty() ? std::string("CRC on") : listed(with_crc) + " with CRC";
    if (!rates_changed.empty()) s += "; " + rates_changed;
    if (!rates_required.empty()) s += "; " + rates_required;
    return s;
}

// The span views the static table, so it and the entries stay valid for the whole run.
std::span<const video_format> video_formats() { return table; }

const video_format &video_format_of(int code) {
    for (const video_format &f : table)
        if (f.code == code) return f;
    // This fallback relies on the default entry standing first in the table.
    return table[0];
}

// The match is exact and case-sensitive: "vcd" is found, "VCD" gives nullptr. Unlike
// video_format_of, an unknown name has no fallback, so callers must test the result.
const video_format *video_format_named(std::string_view name) {
    for (const video_format &f : table)
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace host
