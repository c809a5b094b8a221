// SPDX-License-Identifier: BSD-2-Clause
#include "resampler.h"

#include <soxr.h>

#include <cmath>

#include "pcm_feeder.h"

namespace cli {

resampler::~resampler() {
    if (r_) soxr_delete(r_);
}

bool resampler::open(int in_rate, int out_rate, int channels, size_t chunk_frames,
                     std::string &error) {
    soxr_error_t err = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    r_ = soxr_create(in_rate, out_rate, static_cast<unsigned>(channels), &err, &io, &q, nullptr);
    if (!r_ || err) {
        error = std::string("cannot set up the resampler: ") + (err ? err : "unknown error");
        return false;
    }
    channels_ = static_cast<size_t>(channels);
    const double ratio = static_cast<double>(out_rate) / in_rate;
    // Room for one full chunk after conversion plus 256 spare frames: 1152 frames from 44100 to
    // 48000 Hz give 1254 + 256 = 1510 frames, times the channels.
    out_.resize((static_cast<size_t>(std::ceil(static_cast<double>(chunk_frames) * ratio)) + 256) *
                channels_);
    return true;
}

// Needs a successful open first, as channels_ divides here. Output beyond the size of out_ is no
// loss, since the loop feeds each filled buffer and calls again.
void resampler::process(const double *data, size_t frames, pcm_feeder &feeder) {
    const size_t out_frames = out_.size() / channels_;
    size_t done = 0;
    do {
        size_t idone = 0, odone = 0;
        // A null input tells libsoxr that the input has ended; it is repeated until a call yields
        // nothing.
        soxr_process(r_, data ? data + done * channels_ : nullptr, frames - done,
                     data ? &idone : nullptr, out_.data(), out_frames, &odone);
        feeder.feed(out_.data(), odone);
        done += idone;
        if (!data && odone == 0) break;  // flushed
        // Without this, a call that neither takes nor yields frames would loop forever.
        if (data && idone == 0 && odone == 0) break;
    } while (!data || done < frames);
}

}  // namespace cli
