// SPDX-License-Identifier: BSD-2-Clause
// Encoding one input file into one output file.
#pragma once

#include <string>

#include "progress.h"

namespace cli {

struct options;

// Encodes `input` into `output` ("-" for standard input or output) with the
// settings of `o` (or only checks them with --check). Answers an exit
// status; every failure has been reported on standard error in one line
// (after the library's own messages for refused settings).
int encode_file(const options &o, const std::string &input, const std::string &output,
                job_progress &progress);

// The length of a regular input file in seconds, or a negative value when
// it is not known before reading (a pipe, a FIFO, an unreadable file).
double input_seconds(const options &o, const std::string &input);

}  // namespace cli
