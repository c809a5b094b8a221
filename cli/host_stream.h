// SPDX-License-Identifier: BSD-2-Clause
// The library's host stream over the output file, and the frame reports
// as CSV (--reports).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mpaenc.h"

namespace cli {

class output_file;
struct plan;

struct host_stream {
    mpeg_a_host_stream base;  // first: the library passes &base
    output_file *out = nullptr;
    output_file *reports = nullptr;
    std::vector<uint8_t> lend;
    int64_t frames = 0;
    int64_t bytes = 0;
    int64_t first_frame = 0;  // --frames: the reports count from FIRST
};

struct encoder_deleter {
    void operator()(mpeg_a_encoder *e) const { mpegOutAudioFree(e); }
};

// The host stream over `out` (and the reports, when wanted), and an
// encoder started on it. Answers an exit status; a failure has been
// reported.
int start_encoder(const plan &p, output_file &out, output_file *reports, host_stream &hs,
                  std::unique_ptr<mpeg_a_encoder, encoder_deleter> &encoder);

// The reports CSV's first lines: a comment with what a multiplexer needs
// that the rows do not say, then the column names (reports_head, by which
// --force knows a reports file of mpaenc).
inline constexpr char reports_head[] = "frame,bytes,time_27mhz,seconds";
std::string reports_comment(const plan &p);

// The library's closing information line (-v) for a stream the segments'
// silent instances encoded, from the frames written: the same values in
// the same double operations as one instance's mpegOutAudioDone.
void report_averages(const plan &p, const host_stream &hs);

}  // namespace cli
