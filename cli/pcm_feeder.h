// SPDX-License-Identifier: BSD-2-Clause
// The PCM on its way into the encoder: channel mapping, conversion to
// 16-bit with rounding and clipping, and hand-over to one instance or to
// the segments of a parallel encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpaenc.h"

namespace cli {

class parallel_encoder;

// Samples that are not numbers become 0 and infinities full scale (a cast
// of either to an integer is undefined); both count as clipped, once.
int64_t make_finite(double *data, size_t count);

struct pcm_feeder {
    mpeg_a_encoder *encoder;
    int in_channels, out_channels;
    std::vector<uint8_t> bytes;
    int64_t clipped = 0;
    int64_t frames_fed = 0;
    bool failed = false;
    parallel_encoder *parallel = nullptr;  // --threads, --frames: the segments take the PCM
    bool stop_after_range = false;         // --frames on a file: leave the rest unread

    // --frames on a file: the range has every sample it needs.
    bool enough() const;

    // Samples as doubles, full scale 1.0, `in_channels` to a frame: mono
    // duplicated, stereo averaged, as `out_channels` asks.
    void feed(const double *data, size_t frames);
    // 16-bit input with the output's channels: the samples go on as they are
    // (the same values the double path gives, s / 32768 scaled back and
    // rounded being s again; nothing can clip).
    void feed16(const int16_t *data, size_t frames);
    // The same, read straight into a segment's buffer (parallel_room).
    void wrote16(size_t frames);
};

}  // namespace cli
