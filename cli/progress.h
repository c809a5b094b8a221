// SPDX-License-Identifier: BSD-2-Clause
// How far one encoding job has got: its progress line, or its share of a
// batch's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace cli {

using clock_type = std::chrono::steady_clock;

struct job_progress {
    bool own_progress_line = false;            // single file: the job draws progress
    bool batch = false;                        // one of several jobs (-d)
    std::atomic<int64_t> *audio_us = nullptr;  // batch: input audio read, microseconds
};

// The progress line after `frames_read` input frames at `in_rate` of an
// input of `in_seconds` (negative when unknown): share, speed and time
// left when the length is known, else what has been done.
void show_job_progress(double in_seconds, int in_rate, int64_t frames_read,
                       clock_type::time_point started, clock_type::time_point now);

}  // namespace cli
