// SPDX-License-Identifier: BSD-2-Clause
#include "plan.h"

#include <cstdlib>

#include "console.h"
#include "options.h"
#include "video_formats.h"

namespace cli {

namespace {

constexpr int valid_rates[] = {32000, 44100, 48000};

bool is_valid_rate(int rate) {
    for (int r : valid_rates)
        if (r == rate) return true;
    return false;
}

// A tie goes to the higher rate, because the table ascends and the comparison is <=: 46050 lies
// 1950 from both 44100 and 48000 and gives 48000.
int nearest_valid_rate(int rate) {
    int best = valid_rates[0];
    for (int r : valid_rates)
        if (std::abs(r - rate) <= std::abs(best - rate)) best = r;
    return best;
}

}  // namespace

std::string describe(const plan &p) {
    std::string s = format_string("Layer %s, %d kbps, %s, %d Hz, psychoacoustic model %d",
                                  host::layer_name(p.settings.layer), p.kbps,
                                  host::mode_name(p.settings.mode), p.rate, p.psy_model);
    s += p.settings.crc ? ", CRC" : ", no CRC";
    if (p.settings.emphasis == 1) s += ", emphasis 50/15 us";
    if (p.settings.emphasis == 3) s += ", emphasis CCITT J.17";
    if (p.settings.private_bit) s += ", private";
    if (p.settings.copyright) s += ", copyright";
    if (p.settings.original) s += ", original";
    return s;
}

int make_plan(const options &o, int in_rate, int in_channels, plan &p) {
    const std::string &label = this_thread_context().label;
    const host::video_format &format = host::video_format_of(o.format);
    int rate;
    // With --raw the rate option describes the input, so it already arrives as in_rate and
    // requests no conversion. Otherwise an explicit rate wins even over the format's required
    // rate, and is not compared with valid_rates here.
    if (o.rate && !o.raw)
        rate = *o.rate;
    else if (format.required_rate)
        rate = format.required_rate;
    else if (is_valid_rate(in_rate))
        rate = in_rate;
    else
        rate = nearest_valid_rate(in_rate);

    host::user_choices c;
    c.format = format.code;
    c.layer = o.layer.value_or(0);
    c.mode = o.mode.value_or(host::mode_auto);
    c.kbps = o.bitrate_kbps.value_or(0);
    c.psy_model = o.psy.value_or(host::default_psy_model);
    // -1 marks an option not given, since 0 is itself an emphasis code (none).
    c.emphasis = o.emphasis.value_or(-1);
    c.crc = o.crc;
    c.private_bit = o.private_bit;
    c.copyright = o.copyright;
    c.original = o.original;
    c.dvd_dual_rules = true;  // -f dvd -m d: the DVD rules that admit dual channel
    // Anything but mono is planned as two channels, so a 6-channel file passes 2 here while
    // file_channels keeps the 6.
    const std::string refused = host::plan_settings(c, rate, in_channels == 1 ? 1 : 2, p);
    p.in_rate = in_rate;
    p.file_channels = in_channels;
    if (!refused.empty()) {
        print_error(label + refused);
        return exit_settings;
    }
    // The check runs against p.rules_format and p.rate as planned, not the raw options. REPORT_ALL
    // sends every violated rule through lookup, so the line printed below only sums up.
    if (mpegOutAudioChkSettings(&lookup, &p.settings, p.rules_format, p.rate,
                                MPEG_A_FLAG_REPORT_ALL, 0) != MPEG_A_RESULT_OK) {
        print_error(label + format_string("settings refused (%s), nothing encoded",
                                          format.code ? format.name : "encoder limits"));
        return exit_settings;
    }
    // Only a warning: the plan stands and the result is still exit_ok.
    if (host::beyond_single_channel_rates(p.settings))
        print_error(label + "warning: " + host::single_channel_warning(p.kbps, "kbps"));
    return exit_ok;
}

}  // namespace cli
