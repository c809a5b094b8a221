// Encoding one input file into one output file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "options.h"

namespace cli {

// Set by SIGINT/SIGTERM; every encoding loop stops at its next chunk.
extern std::atomic<bool> interrupted;
// Threads now blocked in a read of standard input, which a signal does not
// end: the handler then cleans up and exits at once.
extern std::atomic<int> reading_stdin;

struct job_progress {
    bool own_progress_line = false;          // single file: the job draws progress
    std::atomic<int64_t> *audio_us = nullptr; // batch: audio encoded, microseconds
};

// Encodes `input` into `output` ("-" for standard input or output) with the
// settings of `o` (or only checks them with --check). Answers an exit
// status; every failure has been reported on standard error in one line
// (after the library's own messages for refused settings).
int encode_file(const options &o, const std::string &input, const std::string &output,
                job_progress &progress);

}  // namespace cli
