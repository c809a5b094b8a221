// SPDX-License-Identifier: BSD-2-Clause
// The input's sample rate converted to the output's (libsoxr, high
// quality), on the way to the encoder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct soxr;

namespace cli {

struct pcm_feeder;

class resampler {
public:
    resampler() = default;
    ~resampler();
    resampler(const resampler &) = delete;
    resampler &operator=(const resampler &) = delete;

    // From `in_rate` to `out_rate` for `channels` interleaved channels, in
    // chunks of at most `chunk_frames` frames. False with the message in
    // `error` when libsoxr cannot.
    bool open(int in_rate, int out_rate, int channels, size_t chunk_frames, std::string &error);
    bool active() const { return r_ != nullptr; }

    // Converts `frames` frames and feeds what comes out; nullptr flushes
    // the samples still held at the end of the input.
    void process(const double *data, size_t frames, pcm_feeder &feeder);

private:
    soxr *r_ = nullptr;
    size_t channels_ = 0;
    std::vector<double> out_;
};

}  // namespace cli
