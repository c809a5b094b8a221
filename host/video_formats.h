// SPDX-License-Identifier: BSD-2-Clause
// The video formats the hosts offer by name (the command line's -f, the
// element's `format` property): one table, so that a format's defaults and
// its required rate change in the library and here only.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace host {

struct video_format {
    const char *name;         // "default", "vcd", ...: -f and the element's enum nick
    int code;                 // MPEG_A_FORMAT_*, for mpegOutAudioDefaults and the rules
    int required_rate;        // the sample rate the format prescribes in Hz, 0 when free
    const char *description;  // what its defaults are, as the element's enum names it
};

// Every format, "default" first.
std::span<const video_format> video_formats();

// The format of `code`; the "default" entry for a code not in the table.
const video_format &video_format_of(int code);

// The format called `name`, or nullptr.
const video_format *video_format_named(std::string_view name);

// What the formats' defaults (mpegOutAudioDefaults) change and the rates
// the formats require, as the hosts' help says it, bit rates in `unit`:
// "CRC on; mmv 256 kbps, hdv 384 kbps; vcd and svcd at 44.1 kHz, dvd, mmv
// and hdv at 48 kHz".
std::string video_formats_summary(const char *unit);

}  // namespace host
