// SPDX-License-Identifier: BSD-2-Clause
#include "downmix.h"

#include <cmath>

namespace cli {

namespace {

// Builds a gain pair for each input channel from its speaker position and applies the pairs to
// interleaved samples. make_downmix picks the positions, looks each one up in position_gains and
// stores the gains with a readable layout; mix_down then needs only that result, which it does not
// change, for block after block. Gains are not normalised, so the output can exceed full scale: L,
// C and a left surround all at 1.0 give 2.41.
bool position_gains(int position, double &l, double &r, const char *&name) {
    const double m3 = std::sqrt(0.5);  // -3 dB
    switch (position) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT: l = 1.0, r = 0.0, name = "FL"; return true;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT: l = 0.0, r = 1.0, name = "FR"; return true;
    case SF_CHANNEL_MAP_MONO:
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER: l = m3, r = m3, name = "FC"; return true;
    // LFE counts as known although it adds nothing; returning false here would make make_downmix
    // reject the file's whole map.
    case SF_CHANNEL_MAP_LFE: l = 0.0, r = 0.0, name = "LFE"; return true;
    case SF_CHANNEL_MAP_REAR_LEFT: l = m3, r = 0.0, name = "BL"; return true;
    case SF_CHANNEL_MAP_REAR_RIGHT: l = 0.0, r = m3, name = "BR"; return true;
    case SF_CHANNEL_MAP_REAR_CENTER: l = m3, r = m3, name = "BC"; return true;
    case SF_CHANNEL_MAP_SIDE_LEFT: l = m3, r = 0.0, name = "SL"; return true;
    case SF_CHANNEL_MAP_SIDE_RIGHT: l = 0.0, r = m3, name = "SR"; return true;
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: l = m3, r = 0.0, name = "FLC"; return true;
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: l = 0.0, r = m3, name = "FRC"; return true;
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT: l = m3, r = 0.0, name = "TFL"; return true;
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT: l = 0.0, r = m3, name = "TFR"; return true;
    case SF_CHANNEL_MAP_TOP_REAR_LEFT: l = m3, r = 0.0, name = "TBL"; return true;
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT: l = 0.0, r = m3, name = "TBR"; return true;
    case SF_CHANNEL_MAP_TOP_CENTER: l = m3, r = m3, name = "TC"; return true;
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER: l = m3, r = m3, name = "TFC"; return true;
    case SF_CHANNEL_MAP_TOP_REAR_CENTER: l = m3, r = m3, name = "TBC"; return true;
    }
    // An unknown position leaves l, r and name untouched, so callers must not use them after
    // false.
    return false;
}

}  // namespace

// `channels` must be 3 to 8: it selects a row of the defaults and bounds the writes to arrays of
// max_input_channels.
downmix make_downmix(SNDFILE *sf, int channels) {
    static const int defaults[][max_input_channels] = {
        {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_CENTER},
        {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_REAR_LEFT,
         SF_CHANNEL_MAP_REAR_RIGHT},
        {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_CENTER,
         SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT},
        {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_CENTER,
         SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT},
        {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_CENTER,
         SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_CENTER, SF_CHANNEL_MAP_SIDE_LEFT,
         SF_CHANNEL_MAP_SIDE_RIGHT},
        {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_CENTER,
         SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
         SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT},
    };
    downmix d;
    d.channels = channels;
    int map[max_input_channels] = {};
    // libsndfile expects the size to match the file's channel count exactly, so the whole array's
    // size would not do.
    bool from_file = sf_command(sf, SFC_GET_CHANNEL_MAP_INFO, map,
                                sizeof(int) * static_cast<size_t>(channels)) == SF_TRUE;
    // A trial run over the map whose gains are discarded. A single unknown position rejects the
    // map as a whole, so positions from the file are never mixed with default ones.
    for (int c = 0; from_file && c < channels; ++c) {
        double l, r;
        const char *name;
        if (!position_gains(map[c], l, r, name)) from_file = false;
    }
    // Row 0 is for 3 channels, so 6 channels take row 3. Shorter rows are padded with zeros that
    // the loop below does not reach.
    const int *positions = from_file ? map : defaults[channels - 3];
    for (int c = 0; c < channels; ++c) {
        const char *name = "?";
        position_gains(positions[c], d.left[c], d.right[c], name);
        if (c) d.layout += ' ';
        d.layout += name;
    }
    return d;
}

// `in_ch` must be the channel count the mix was made for, and `out` needs room for 2 * frames
// values. A frame with 0.5 in FC alone gives about 0.354 on both sides. No state is kept between
// calls, so the input may be cut into blocks of any number of frames.
void mix_down(const downmix &mix, const double *in, size_t frames, size_t in_ch, double *out) {
    for (size_t i = 0; i < frames; ++i) {
        double l = 0.0, r = 0.0;
        for (size_t c = 0; c < in_ch; ++c) {
            l += mix.left[c] * in[i * in_ch + c];
            r += mix.right[c] * in[i * in_ch + c];
        }
        out[2 * i] = l;
        out[2 * i + 1] = r;
    }
}

}  // namespace cli
