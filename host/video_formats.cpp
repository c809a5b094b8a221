// SPDX-License-Identifier: BSD-2-Clause
#include "video_formats.h"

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

}  // namespace

std::span<const video_format> video_formats() { return table; }

const video_format &video_format_of(int code) {
    for (const video_format &f : table)
        if (f.code == code) return f;
    return table[0];
}

const video_format *video_format_named(std::string_view name) {
    for (const video_format &f : table)
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace host
