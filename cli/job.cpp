// SPDX-License-Identifier: BSD-2-Clause
#include "job.h"

#include "console.h"
#include "host_policy.h"
#include "options.h"

namespace cli {

// Prepares one input and tells the user what will happen to it. prepare_job opens the source,
// plans from its real rate and channel count, and then stores the downmix, the notices and the
// truncation state in the job. report_check and announce read that job without changing it, so
// they need a prepare_job that answered exit_ok. Both print the same truncation text, as an error
// line, while notices go out separately.
std::string truncation_warning(const std::string &shown, double announced, double held) {
    return format_string("warning: %s: truncated: the header announces %.2f s of audio, the input "
                         "holds %.2f s",
                         shown.c_str(), announced, held);
}

int prepare_job(const options &o, const std::string &input, const std::string &output, job &j) {
    std::string error;
    if (!j.in.open(input, o, error)) {
        print_error(error);
        return exit_io;
    }
    plan &p = j.p;
    // The plan needs the sample rate and channel count of the opened source, so open has to come
    // first.
    if (int rc = make_plan(o, j.in.info().samplerate, j.in.info().channels, p); rc != exit_ok)
        return rc;
    j.shown_in = input == "-" ? std::string("standard input") : shown_name(input);
    j.shown_out = output == "-" ? std::string("standard output") : shown_name(output);
    const int64_t known_frames = j.in.known_frames();
    // Seconds are counted at the input's rate, before resampling: 480000 frames at 48000 Hz are
    // 10.0 s. A negative frame count means unknown and becomes -1.0.
    j.in_seconds = known_frames >= 0 ? static_cast<double>(known_frames) / p.in_rate : -1.0;

    // Stays null for one or two channels; the notice below tests it for that reason.
    if (p.file_channels > 2)
        j.mix = std::make_unique<downmix>(make_downmix(j.in.header(), p.file_channels));

    // What happens to the input on its way, said before encoding (and by
    // --check).
    const char *shown_in = j.shown_in.c_str();
    if (j.in.no_length())
        j.notices.push_back(
            j.shown_in +
            ": the header gives no length (a placeholder); reading to the end of the input");
    if (j.mix)
        j.notices.push_back(format_string(
            "%s: downmixing %d channels (%s) to %s (ITU-R BS.775: centre and surrounds at -3 dB, "
            "LFE dropped)",
            shown_in, p.file_channels, j.mix->layout.c_str(),
            p.out_channels == 1 ? "mono" : "stereo"));
    if (p.file_channels == 2 && p.out_channels == 1)
        j.notices.push_back(j.shown_in + ": downmixing stereo to a single channel");
    // This case comes before the plain duplication notice so that the user sees one message, the
    // one that gives the reason. Mono planned as stereo at 224 kbps lands here.
    if (p.mono_duplicated)
        j.notices.push_back(format_string(
            "%s: mono input duplicated to both channels (stereo): a Layer II single channel "
            "allows at most %d kbps, this stream has %d kbps (-m m keeps one channel)",
            shown_in, host::layer2_single_channel_max_kbps, p.kbps));
    else if (p.file_channels == 1 && p.out_channels == 2)
        j.notices.push_back(format_string("%s: mono input duplicated to both channels (%s)",
                                          shown_in, host::mode_name(p.settings.mode)));
    j.share = j.in.held_share();
    // Needs a known length, because the warning derives the announced length from it: 1.00 s held
    // at a share of 0.5 means 2.00 s announced.
    j.truncated = j.share < 1.0 && j.in_seconds >= 0.0;
    return exit_ok;
}

void report_check(const job &j) {
    if (j.truncated)
        print_error(truncation_warning(j.shown_in, j.in_seconds / j.share, j.in_seconds));
    for (const std::string &n : j.notices) print_notice(n);
    std::string line = j.shown_in + ": settings valid: " + describe(j.p);
    if (j.p.in_rate != j.p.rate)
        line += format_string("; the input will be resampled from %d Hz", j.p.in_rate);
    print_notice(line);
}

void announce(const job &j) {
    const plan &p = j.p;
    const char *shown_in = j.shown_in.c_str();
    // The temporary strings behind the c_str() calls live until the end of this full statement,
    // which is long enough for format_string to read them. Splitting the pointers out into
    // variables would leave them dangling.
    print_notice(format_string(
        "%s: %d Hz, %s, %s, %s -> %s: %s", shown_in, p.in_rate,
        channels_name(p.file_channels).c_str(), sample_format_name(j.in.info().format).c_str(),
        j.in_seconds >= 0.0 ? format_string("%.2f s", j.in_seconds).c_str() : "length unknown",
        j.shown_out.c_str(), describe(p).c_str()));
    if (j.truncated)
        print_error(truncation_warning(j.shown_in, j.in_seconds / j.share, j.in_seconds));
    if (p.in_rate != p.rate)
        print_notice(format_string("%s: resampling %d Hz to %d Hz", shown_in, p.in_rate, p.rate));
    for (const std::string &n : j.notices) print_notice(n);
}

}  // namespace cli
