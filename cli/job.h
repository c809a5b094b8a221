// SPDX-License-Identifier: BSD-2-Clause
// One input opened and planned, and what the user is told about it before
// anything is encoded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "downmix.h"
#include "pcm_source.h"
#include "plan.h"

namespace cli {

struct options;

// An input opened and planned: what is known before anything is written.
struct job {
    pcm_source in;
    plan p;
    std::string shown_in, shown_out;   // the input and output as messages name them
    double in_seconds = -1.0;          // the input's length; -1 when unknown
    std::unique_ptr<downmix> mix;      // more than two input channels
    std::vector<std::string> notices;  // what happens to the input on its way
    double share = 1.0;                // the share of the announced length held
    bool truncated = false;
};

// Opens the input and derives the plan, the downmix and the notices.
// Answers an exit status; a failure has been reported.
int prepare_job(const options &o, const std::string &input, const std::string &output, job &j);

// --check: the warnings, the notices and the settings; nothing is written.
void report_check(const job &j);

// One line of what goes in and what comes out, as lame and twolame say it,
// then the warnings and notices.
void announce(const job &j);

// "warning: IN: truncated: the header announces 2.00 s of audio, the input
// holds 1.00 s"
std::string truncation_warning(const std::string &shown, double announced, double held);

}  // namespace cli
