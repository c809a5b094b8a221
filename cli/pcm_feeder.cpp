// SPDX-License-Identifier: BSD-2-Clause
#include "pcm_feeder.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "parallel_encode.h"

namespace cli {

namespace {

// When `parallel` is set it takes the bytes and `encoder` is not touched; only the single-instance
// path narrows `n` to 32 bits.
bool put_bytes(pcm_feeder &f, const uint8_t *data, size_t n) {
    if (f.parallel) return parallel_put(*f.parallel, data, n);
    return mpegOutAudioPutBytes(f.encoder, data, static_cast<int32_t>(n)) == 0;
}

// Scales by 32768, so -1.0 gives -32768 unclipped, while 1.0 gives 32768, one too many, and is
// clipped to 32767.
int16_t to16(double v, int64_t &clipped) {
    double scaled = std::nearbyint(v * 32768.0);
    if (scaled > 32767.0) {
        ++clipped;
        return 32767;
    }
    if (scaled < -32768.0) {
        ++clipped;
        return -32768;
    }
    // NaN fails both range tests above and arrives here; the cast below would be undefined for it.
    if (!(scaled == scaled)) {  // not a number: silence
        ++clipped;
        return 0;
    }
    return static_cast<int16_t>(scaled);
}

// Low byte first on any host: -2 is 0xFFFE and is stored as FE, FF. The caller must have sized
// `bytes`, as `k` is not checked.
void put(std::vector<uint8_t> &bytes, int16_t v, size_t &k) {
    uint16_t u = static_cast<uint16_t>(v);
    bytes[k++] = static_cast<uint8_t>(u & 0xff);
    bytes[k++] = static_cast<uint8_t>(u >> 8);
}

}  // namespace

int64_t make_finite(double *data, size_t count) {
    int64_t bad = 0;
    for (size_t i = 0; i < count; ++i) {
        if (std::isnan(data[i])) {
            data[i] = 0.0;
            ++bad;
        } else if (std::isinf(data[i])) {
            // These values scale to exactly 32767 and -32768, so to16 does not count them a second
            // time.
            data[i] = data[i] > 0 ? 32767.0 / 32768.0 : -1.0;
            ++bad;
        }
    }
    return bad;
}

// `parallel` must be set whenever `stop_after_range` is; the flag is tested first, so it may be
// null otherwise.
bool pcm_feeder::enough() const { return stop_after_range && !parallel_wants_more(*parallel); }

void pcm_feeder::feed(const double *data, size_t frames) {
    if (frames == 0 || failed) return;
    bytes.resize(frames * static_cast<size_t>(out_channels) * 2);
    size_t k = 0;
    for (size_t i = 0; i < frames; ++i) {
        if (in_channels == out_channels) {
            for (int c = 0; c < in_channels; ++c)
                put(bytes,
                    to16(data[i * static_cast<size_t>(in_channels) + static_cast<size_t>(c)],
                         clipped),
                    k);
        } else if (out_channels == 1) {
            // Averaged before clipping: 1.5 and -0.5 give 0.5, stored as 16384 with nothing
            // clipped.
            put(bytes, to16((data[2 * i] + data[2 * i + 1]) * 0.5, clipped), k);
        } else {
            // Converted once and stored twice, so a clipped mono sample counts once.
            int16_t v = to16(data[i], clipped);
            put(bytes, v, k);
            put(bytes, v, k);
        }
    }
    frames_fed += static_cast<int64_t>(frames);
    // Whole chunks well below 2 GiB: the reading's chunks bound each call.
    if (!put_bytes(*this, bytes.data(), k)) failed = true;
}

void pcm_feeder::feed16(const int16_t *data, size_t frames) {
    if (frames == 0 || failed) return;
    const size_t count = frames * static_cast<size_t>(out_channels);
    bytes.resize(count * 2);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes.data(), data, count * 2);
    } else {
        size_t k = 0;
        for (size_t i = 0; i < count; ++i) put(bytes, data[i], k);
    }
    frames_fed += static_cast<int64_t>(frames);
    if (!put_bytes(*this, bytes.data(), count * 2)) failed = true;
}

// Needs `parallel` set and the samples already at the address parallel_room gave, within its room;
// only the counts advance here.
void pcm_feeder::wrote16(size_t frames) {
    frames_fed += static_cast<int64_t>(frames);
    if (!parallel_wrote(*parallel, frames * static_cast<size_t>(out_channels) * 2)) failed = true;
}

}  // namespace cli
