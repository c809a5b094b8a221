// SPDX-License-Identifier: BSD-2-Clause
// The stream mpaenc encodes for one input: the settings from the options
// and the input's rate and channels, checked against the video format.
#pragma once

#include <string>

#include "host_policy.h"

namespace cli {

struct options;

// The hosts' common plan (the settings, the stream's rate and channels)
// and what the command line adds: the input's own rate and channels.
struct plan : host::settings_plan {
    int in_rate = 0;        // of the input; rate is the output's
    int file_channels = 0;  // as in the file; in_channels: after a multichannel downmix, 1 or 2
};

// Derives the settings and the rates from the options and the input, then
// validates them with every rule of the video format; every refusal has
// been reported. Answers an exit status.
int make_plan(const options &o, int in_rate, int in_channels, plan &p);

// "Layer II, 224 kbps, stereo, 48000 Hz, psychoacoustic model 2, no CRC"
std::string describe(const plan &p);

}  // namespace cli
