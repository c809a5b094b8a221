// SPDX-License-Identifier: BSD-2-Clause
#include "settings.h"

#include "sinks.h"
#include "video_formats.h"

namespace gstmpaenc {

// Turns the properties into a settings plan, checks it with the library and reports refusals.
// read_props copies the choices, make_plan derives the plan, and plan_valid gathers the violated
// rules in self->errors. post_refused repeats that check to collect the messages for its error,
// while settings_usable first searches the possible inputs for one that works.
void describe(const host::settings_plan &p, char *out, size_t size) {
    const mpeg_a_settings &s = p.settings;
    g_snprintf(
        out, static_cast<gulong>(size),
        "Layer %s, %d kbit/s, %s, %d Hz, %d input channel(s), psychoacoustic model %d%s, format %s",
        host::layer_name(s.layer), p.kbps, host::mode_name(s.mode), p.rate, p.in_channels,
        p.psy_model, s.crc ? ", CRC" : "", host::video_format_of(p.format).name);
}

// As the command line does from its options; the element's properties
// always name a layer, a model and an emphasis (their defaults are the
// command line's).
std::string make_plan(const element_props &props, int rate, int in_channels,
                      host::settings_plan &p) {
    return host::plan_settings(props, rate, in_channels, p);
}

element_props read_props(GstMpaEnc *self) {
    GST_OBJECT_LOCK(self);
    // A copy, so the lock is not held while a plan is computed.
    element_props props = self->props;
    GST_OBJECT_UNLOCK(self);
    return props;
}

bool plan_valid(GstMpaEnc *self, const host::settings_plan &p) {
    // Lets the error sink find this element; without it the messages would not reach self->errors.
    calling_scope scope(self);
    return mpegOutAudioChkSettings(lookup, &p.settings, p.rules_format, p.rate,
                                   MPEG_A_FLAG_REPORT_ALL, 0) == 0;
}

void post_refused(GstMpaEnc *self, const host::settings_plan &p, const std::string &refusal) {
    // Drops older messages so that the posted ones belong to this plan.
    g_string_truncate(self->errors, 0);
    plan_valid(self, p);
    char what[256];
    describe(p, what, sizeof what);
    if (refusal.empty()) {
        POST_ERROR(self, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_SETTINGS, "settings refused", what);
        return;
    }
    gchar *debug = g_strdup_printf("%s (%s)", self->errors->str, what);
    POST_ERROR_TEXT(self, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_SETTINGS, refusal.c_str(), debug);
    g_free(debug);
}

gboolean settings_usable(GstMpaEnc *self) {
    const element_props props = read_props(self);
    const int required = host::video_format_of(props.format).required_rate;
    // A format with a required rate is tried at that rate alone; otherwise all three are tried.
    const int rates[] = {required ? required : 48000, 44100, 32000};
    const int n_rates = required ? 1 : 3;
    host::settings_plan p;
    for (int r = 0; r < n_rates; ++r) {
        for (int channels = 2; channels >= 1; --channels) {
            // The first usable combination is enough, so a setting that suits only mono input
            // still passes.
            if (make_plan(props, rates[r], channels, p).empty() &&
                mpegOutAudioCheckSettings(&p.settings, p.rules_format, p.rate) == 0)
                return TRUE;
        }
    }
    // p now holds the last attempt, with one channel; the refusal is reported for the first rate
    // and two channels.
    const std::string refusal = make_plan(props, rates[0], 2, p);
    post_refused(self, p, refusal);
    return FALSE;
}

}  // namespace gstmpaenc
