// SPDX-License-Identifier: BSD-2-Clause
// When mono input is encoded as two channels without being asked to.
#pragma once

namespace cli {

// ISO/IEC 11172-3 (2.4.2.3) admits a Layer II single channel only at 32 to
// 192 kbps; the library accepts more (its rules allow any Layer II bit rate
// for mono) but players refuse such streams.
constexpr int layer2_single_channel_max_kbps = 192;

// Mono input is duplicated to stereo (both channels the same) when no mode
// was asked for and the stream's bit rate, given with -b or set by the
// video format (VCD 224, MicroMV 256, HDV 384 kbps), exceeds what a Layer II
// single channel allows. An explicit single channel mode is kept, with a
// warning.
constexpr bool mono_input_duplicated_to_stereo(bool mode_given, int layer, int kbps) {
    return !mode_given && layer == 2 && kbps > layer2_single_channel_max_kbps;
}

}  // namespace cli
