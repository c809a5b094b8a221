// SPDX-License-Identifier: BSD-2-Clause
#include "progress.h"

#include <algorithm>

#include "console.h"

namespace cli {

void show_job_progress(double in_seconds, int in_rate, int64_t frames_read,
                       clock_type::time_point started, clock_type::time_point now) {
    double elapsed = std::chrono::duration<double>(now - started).count();
    double audio = static_cast<double>(frames_read) / in_rate;
    double speed = elapsed > 0.0 ? audio / elapsed : 0.0;
    if (in_seconds > 0.0) {
        show_progress(format_string(
            "%3.0f%%  %.1fx real time  %s left", std::min(100.0, 100.0 * audio / in_seconds), speed,
            clock_text(speed > 0.0 ? (in_seconds - audio) / speed : -1.0).c_str()));
    } else {
        // A length that is unknown or cannot be trusted (a pipe): what has
        // been done, no share and no estimate.
        show_progress(format_string("%s elapsed  %.1f s of audio  %.1fx real time",
                                    clock_text(elapsed).c_str(), audio, speed));
    }
}

}  // namespace cli
