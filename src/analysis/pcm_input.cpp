// SPDX-License-Identifier: BSD-2-Clause
// PCM input: collects the host's interleaved little-endian 16-bit samples
// in a staging area until a frame is complete, then de-interleaves them
// into pcm_frame. A partial frame waits across calls, and so does a byte
// that ends a chunk inside a sample; at the end of the stream the partial
// frame is completed with silence and a lone byte is dropped.
#include "analysis/pcm_input.h"

#include <bit>
#include <cstring>

namespace mpaenc {

namespace {

// Sample i of a little-endian chunk, whatever the host's byte order (used
// on big-endian hosts only).
[[maybe_unused]] inline int16_t sample_at(const uint8_t *chunk, uint32_t i) {
    const uint32_t lo = chunk[2 * i];
    const uint32_t hi = chunk[2 * i + 1];
    return static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
}

}  // namespace

uint32_t take_samples_core(pcm_input_state *input, uint32_t need, const uint8_t *chunk,
                           uint32_t nbytes, int32_t final) {
    pcm_input_state &in = *input;
    if (final != 0) {
        // The end of the input: a byte still waiting is half a sample.
        in.odd_pending = 0;
        in.lead = 0;
        if (in.staging_fill == 0) return 0;
        for (uint32_t i = in.staging_fill; i < need; ++i) in.pcm_staging[i] = 0;
        in.staging_fill = 0;
        return need;
    }
    if (chunk == nullptr) nbytes = 0;
    uint32_t fill = in.staging_fill;
    // A chunk may end inside a sample: its last byte waits for the next
    // chunk, whose first byte completes the sample. Every split of the
    // same bytes thus gives the same samples. (A byte is pending only
    // between chunks, so this happens once, at the chunk's start.)
    if (in.odd_pending != 0 && nbytes > 0) {
        const auto u = static_cast<uint16_t>(in.odd_byte | chunk[0] << 8);
        in.pcm_staging[fill++] = static_cast<int16_t>(u);
        in.odd_pending = 0;
        in.lead = 1;
    }
    const uint32_t lead = in.lead < nbytes ? in.lead : nbytes;
    const uint8_t *samples = chunk + lead;
    const uint32_t n = (nbytes - lead) / 2;
    uint32_t pos = in.input_pos;
    if (fill < need) {
        // Take what the chunk has, up to a whole frame, in one run.
        if (pos < n) {
            const uint32_t count = need - fill < n - pos ? need - fill : n - pos;
            int16_t *dst = in.pcm_staging + fill;
            if (std::endian::native == std::endian::little) {
                std::memcpy(dst, samples + 2 * pos, 2 * count);
            } else {
                for (uint32_t i = 0; i < count; ++i) dst[i] = sample_at(samples, pos + i);
            }
            fill += count;
            pos += count;
        }
        if (fill < need) {
            // The chunk is used up; an odd byte at its end waits.
            if (((nbytes - lead) & 1u) != 0) {
                in.odd_byte = chunk[nbytes - 1];
                in.odd_pending = 1;
            }
            in.staging_fill = fill;
            in.input_pos = 0;
            in.lead = 0;
            return 0;
        }
    }
    in.input_pos = pos;
    in.staging_fill = 0;
    return need;
}

void abandon_chunk(pcm_input_state *in) {
    in->input_pos = 0;
    in->lead = 0;
}

uint32_t fill_pcm_frame_core(pcm_input_state *in, int16_t (*pcm_frame)[1152], int32_t channels,
                             int32_t layer, const uint8_t *chunk, uint32_t nbytes, int32_t final) {
    const bool stereo = channels == 2;
    const uint32_t per_channel = layer == 1 ? 384u : 1152u;
    const uint32_t need = stereo ? 2 * per_channel : per_channel;
    const uint32_t got = take_samples_core(in, need, chunk, nbytes, final);
    if (got == 0) return 0;

    const int16_t *staged = in->pcm_staging;
    int16_t *row0 = pcm_frame[0];
    int16_t *row1 = pcm_frame[1];
    if (layer != 1) {
        for (uint32_t i = 0; i < 1152; ++i) {
            row0[i] = stereo ? staged[2 * i] : staged[i];
            row1[i] = stereo ? staged[2 * i + 1] : 0;
        }
        return got;
    }
    // Layer I: positions 0..63 keep the last 64 samples of the previous
    // frame (read before this pass overwrites positions 384..447), the new
    // 384 samples follow.
    for (uint32_t i = 0; i < 448; ++i) {
        if (i < 64) {
            row0[i] = row0[i + 384];
            row1[i] = stereo ? row1[i + 384] : 0;
        } else if (stereo) {
            row0[i] = staged[2 * (i - 64)];
            row1[i] = staged[2 * (i - 64) + 1];
        } else {
            row0[i] = staged[i - 64];
            row1[i] = 0;
        }
    }
    return got;
}

}  // namespace mpaenc
