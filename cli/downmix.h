// SPDX-License-Identifier: BSD-2-Clause
// Input with 3 to 8 channels mixed down to stereo.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <string>

namespace cli {

constexpr int max_input_channels = 8;

// Input with 3 to 8 channels becomes stereo by ITU-R BS.775 (Table 2):
// Lo = L + 0.7071 C + 0.7071 Ls, Ro = R + 0.7071 C + 0.7071 Rs; the LFE
// channel is dropped. Positions come from the file's channel mask where it
// has one, else from the usual order for the count (WAVE and FLAC).
struct downmix {
    int channels = 0;
    double left[max_input_channels] = {}, right[max_input_channels] = {};
    std::string layout;  // "FL FR FC LFE BL BR"
};

// The downmix of the `channels` (3 to 8) of the open file `sf`.
downmix make_downmix(SNDFILE *sf, int channels);

// `frames` frames of `in_ch` channels mixed down to stereo.
void mix_down(const downmix &mix, const double *in, size_t frames, size_t in_ch, double *out);

}  // namespace cli
