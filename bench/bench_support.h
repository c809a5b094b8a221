// SPDX-License-Identifier: BSD-2-Clause
// Shared pieces of the benchmarks: a deterministic test signal, a host
// output stream that discards what it is given, and stream settings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpaenc.h"

namespace bench {

inline constexpr int32_t sample_rate = 48000;
inline constexpr int32_t signal_seconds = 10;

// Interleaved stereo 16-bit PCM (host byte order is little-endian on every
// platform the benchmarks run on), `seconds` long at 48 kHz. Music-like
// and the same on every run: a chord of harmonic tones that changes every
// half second with a slow vibrato, a decaying percussive burst every
// quarter second, and a low noise floor, panned differently left and right
// so joint stereo has something to decide. Peaks stay near -6 dBFS.
std::vector<int16_t> make_test_signal(int32_t seconds);

// The signal of make_test_signal(signal_seconds), built once.
const std::vector<int16_t> &test_signal();

// A host output stream that lends one fixed buffer and takes every commit
// whole, counting the bytes; frame records are ignored.
struct null_stream {
    mpeg_a_host_stream base;  // first, as the protocol requires
    uint64_t committed;
    uint8_t buffer[1 << 16];
};

void null_stream_init(null_stream *s);

// Settings of a benchmark stream: layer 1 or 2, model 1 or 2, mode 0
// (stereo) or 1 (joint stereo); Layer II at 192 kbit/s, Layer I at
// 384 kbit/s.
mpeg_a_settings stream_settings(int32_t layer, int32_t model, int32_t mode);

// A created and initialised instance at 48 kHz bound to `out`, or null.
mpeg_a_encoder *open_encoder(const mpeg_a_settings &settings, null_stream *out);

}  // namespace bench
