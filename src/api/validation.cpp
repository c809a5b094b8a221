// SPDX-License-Identifier: BSD-2-Clause
// Settings validation: the encoder's own limits (generic rules) and the
// constraints of the target video formats (per-format rules).
//
// Every violated rule sends one coded message to the sink. The first
// violated rule of a routine fixes its result; without flag_report_all the
// routine returns at once, with it the routine keeps checking and reporting.
#include "api/validation.h"

#include "tables/format_tables.h"
#include "tables/stream_tables.h"

namespace mpaenc {

namespace {

// Checks a settings record against numbered rules, turning each broken rule into one coded message
// and the first of them into the result. check_generic and check_format each set up their own
// reporter, and MPAENC_RULE passes it every rule whose condition holds. check_format looks up the
// target's rule set and hands its reporter to the matching per-format routine. Rules run in source
// order, so that order decides which code a record with several violations returns. A result of 0
// means that no rule was broken.
constexpr int32_t flag_report_all = MPEG_A_FLAG_REPORT_ALL;

// Collects the result of one routine.
struct reporter {
    // Called without a null check, so a caller with no sink of its own passes null_sink.
    mpeg_a_message_sink sink;
    // Only the flag_report_all bit is read here.
    int32_t flags;
    int32_t code = 0;

    // Reports a violated rule; true when the routine must return now.
    template <typename... Values>
    bool fail(int32_t rule_code, const char *format, Values... values) {
        sink(format, values...);
        if (code != 0) return false;
        code = rule_code;
        return (flags & flag_report_all) == 0;
    }
};

// kbps of the record's own layer and bitrate_code as the messages show it;
// 0 when either lies outside bitrate_table (only reachable when
// flag_report_all lets the per-format rules run after a generic failure).
int kbps_shown(const mpeg_a_settings *s) { return kbps_of(s->layer, s->bitrate_code); }

// The record's switches are full int32_t fields, so values such as 2 or -1 can arrive and must be
// refused.
bool is_bit(int32_t v) { return v == 0 || v == 1; }

// Positions of the fields in mpeg_a_settings, the sample rate after them:
// a generic rule's code is MPEG_A_RESULT_GENERIC + the position it checks.
enum settings_field : int32_t {
    field_mode,
    field_layer,
    field_psych_model,
    field_bitrate_code,
    field_emphasis,
    field_private_bit,
    field_crc,
    field_copyright,
    field_original,
    field_sample_rate,
};

// The crc field is at position 6, so its rule returns MPEG_A_RESULT_GENERIC + 6. Moving or
// inserting an enumerator shifts the codes of those after it, which callers see as results.
constexpr int32_t generic(settings_field f) { return MPEG_A_RESULT_GENERIC + f; }

// One rule: when `condition` holds, report it; return when the routine stops.
#define MPAENC_RULE(condition, rule_code, ...)                            \
    do {                                                                  \
        if ((condition) && r.fail(rule_code, __VA_ARGS__)) return r.code; \
    } while (0)

// Joint stereo and dual channel are both refused here, although check_generic accepts them.
int32_t check_vcd(reporter &r, const mpeg_a_settings *s, int32_t rate) {
    MPAENC_RULE(s->layer != 2, MPEG_A_RESULT_VCD,
                "A003:Invalid audio layer (%d) for VCD, should be 2", s->layer);
    MPAENC_RULE(s->mode != MPEG_A_MODE_STEREO && s->mode != MPEG_A_MODE_SINGLE_CHANNEL,
                MPEG_A_RESULT_VCD + 1, "A004:Invalid audio mode for VCD, should be stereo or mono");
    MPAENC_RULE(s->bitrate_code != 11, MPEG_A_RESULT_VCD + 2,
                "A005:Invalid audio bitrate (%d kbps) for VCD, should be 224 kbps", kbps_shown(s));
    MPAENC_RULE(rate != 44100, MPEG_A_RESULT_VCD + 3,
                "A006:Invalid audio sample rate (%d) for VCD, should be 44100", rate);
    return r.code;
}

int32_t check_svcd(reporter &r, const mpeg_a_settings *s, int32_t rate) {
    MPAENC_RULE(s->layer != 2, MPEG_A_RESULT_SVCD,
                "A007:Invalid audio layer (%d) for SVCD, should be 2", s->layer);
    MPAENC_RULE(s->crc != 1, MPEG_A_RESULT_SVCD + 1,
                "A008:Invalid audio CRC state (disabled) for SVCD, should be enabled");
    MPAENC_RULE(s->emphasis != 0, MPEG_A_RESULT_SVCD + 2,
                "A009:Invalid audio emphasis for SVCD, should be none");
    // Mono and two-channel records have different bitrate ranges but share one result code, so
    // only the message number tells them apart.
    if (s->mode == MPEG_A_MODE_SINGLE_CHANNEL) {
        // Codes 1 to 10 are Layer II's 32 to 192 kbps. After a clean generic pass only the upper
        // bound can fail, for example with code 11.
        MPAENC_RULE(s->bitrate_code < 1 || s->bitrate_code > 10, MPEG_A_RESULT_SVCD + 3,
                    "A010:Invalid mono audio bitrate (%d kbps) for SVCD, range is 32 kbps .. "
                    "192 kbps",
                    kbps_shown(s));
    } else {
        // There is no upper bound here, as code 14, the highest that check_generic admits, is
        // already 384 kbps. After a clean generic pass a two-channel code is at least 4, so this
        // rule fires only when the per-format rules run despite a generic failure.
        MPAENC_RULE(s->bitrate_code < 4, MPEG_A_RESULT_SVCD + 3,
                    "A011:Invalid audio bitrate (%d kbps) for SVCD, range is 64 kbps .. 384 kbps",
                    kbps_shown(s));
    }
    MPAENC_RULE(rate != 44100, MPEG_A_RESULT_SVCD + 4,
                "A012:Invalid audio sample rate (%d) for SVCD, should be 44100", rate);
    return r.code;
}

// Formats 4 and 13 refuse dual channel; 14 and 15 admit it (`dual_channel`).
int32_t check_dvd(reporter &r, const mpeg_a_settings *s, bool dual_channel, int32_t rate) {
    MPAENC_RULE(s->layer != 2, MPEG_A_RESULT_DVD,
                "A013:Invalid audio layer (%d) for DVD, should be 2", s->layer);
    MPAENC_RULE(s->crc != 1, MPEG_A_RESULT_DVD + 1,
                "A014:Invalid audio CRC state (disabled) for DVD, should be enabled");
    MPAENC_RULE(s->emphasis != 0, MPEG_A_RESULT_DVD + 2,
                "A015:Invalid audio emphasis for DVD, should be none");
    MPAENC_RULE(s->private_bit != 0, MPEG_A_RESULT_DVD + 3,
                "A016:Invalid private bit setting (%d) for DVD, should be 0", s->private_bit);
    // The mode picks exactly one branch, so a refused dual channel gets the mode message and no
    // bitrate message. The mode rule's code is + 5 and the bitrate rules' is + 4: the codes do not
    // follow the order of testing.
    if (s->mode == MPEG_A_MODE_DUAL_CHANNEL && !dual_channel) {
        MPAENC_RULE(true, MPEG_A_RESULT_DVD + 5,
                    "A018:Invalid audio mode (dual channel) for DVD, should be stereo, joint "
                    "stereo or mono");
    } else if (s->mode == MPEG_A_MODE_SINGLE_CHANNEL) {
        // Mono starts at code 4 (64 kbps) here, so codes 1 to 3, which check_generic allows for
        // Layer II mono, are refused.
        MPAENC_RULE(s->bitrate_code < 4 || s->bitrate_code > 10, MPEG_A_RESULT_DVD + 4,
                    "A017:Invalid mono audio bitrate (%d kbps) for DVD, range is 64 kbps .. "
                    "192 kbps",
                    kbps_shown(s));
    } else {
        MPAENC_RULE(s->bitrate_code < 4, MPEG_A_RESULT_DVD + 4,
                    "A019:Invalid audio bitrate (%d kbps) for DVD, range is 64 kbps .. 384 kbps",
                    kbps_shown(s));
    }
    MPAENC_RULE(rate != 48000, MPEG_A_RESULT_DVD + 6,
                "A020:Invalid audio sample rate (%d) for DVD, should be 48000", rate);
    return r.code;
}

// Takes no sample rate and looks at no bitrate, so whatever check_generic accepts for those two
// passes.
int32_t check_dvb(reporter &r, const mpeg_a_settings *s) {
    MPAENC_RULE(s->layer != 1 && s->layer != 2, MPEG_A_RESULT_DVB,
                "A032:Invalid audio layer (%d) for DVB, should be 1 or 2", s->layer);
    MPAENC_RULE(s->crc != 1, MPEG_A_RESULT_DVB + 1,
                "A033:Invalid audio CRC state (disabled) for DVB, should be enabled");
    MPAENC_RULE(s->emphasis != 0, MPEG_A_RESULT_DVB + 2,
                "A034:Invalid audio emphasis for DVB, should be none");
    return r.code;
}

int32_t check_micromv(reporter &r, const mpeg_a_settings *s, int32_t rate) {
    MPAENC_RULE(s->layer != 2, MPEG_A_RESULT_MMV,
                "A035:Invalid audio layer (%d) for MicroMV, should be 2", s->layer);
    MPAENC_RULE(s->crc != 1, MPEG_A_RESULT_MMV + 1,
                "A036:Invalid audio CRC state (disabled) for MicroMV, should be enabled");
    MPAENC_RULE(s->emphasis != 0, MPEG_A_RESULT_MMV + 2,
                "A037:Invalid audio emphasis for MicroMV, should be none");
    MPAENC_RULE(rate != 48000, MPEG_A_RESULT_MMV + 3,
                "A038:Invalid audio sample rate (%d) for MicroMV, should be 48000", rate);
    // Code 12 is 256 kbps in Layer II.
    MPAENC_RULE(s->bitrate_code != 12, MPEG_A_RESULT_MMV + 4,
                "A039:Invalid audio bitrate (%d kbps) for MicroMV, should be 256 kbps",
                kbps_shown(s));
    return r.code;
}

int32_t check_dvhs(reporter &r, const mpeg_a_settings *s) {
    MPAENC_RULE(s->layer != 1 && s->layer != 2, MPEG_A_RESULT_DVHS,
                "A040:Invalid audio layer (%d) for DVHS, should be 1 or 2", s->layer);
    MPAENC_RULE(s->crc != 1, MPEG_A_RESULT_DVHS + 1,
                "A041:Invalid audio CRC state (disabled) for DVHS, should be enabled");
    MPAENC_RULE(s->emphasis != 0, MPEG_A_RESULT_DVHS + 2,
                "A042:Invalid audio emphasis for DVHS, should be none");
    const int32_t c = s->bitrate_code;
    // The message reads the Layer II row directly instead of calling kbps_shown. The macro
    // evaluates its arguments only once the condition holds, so c is 2, 3, 5 or 7 at that point.
    // For two channels check_generic already refuses 2, 3 and 5, which leaves 112 kbps as the one
    // new refusal; for mono all four are new.
    MPAENC_RULE(s->layer == 2 && (c == 2 || c == 3 || c == 5 || c == 7), MPEG_A_RESULT_DVHS + 3,
                "A043:Invalid audio bitrate (%d kbps) for DVHS, must not be 48, 56, 80 or "
                "112 kbps",
                bitrate_table[1][c]);
    return r.code;
}

int32_t check_hdv(reporter &r, const mpeg_a_settings *s, int32_t rate) {
    MPAENC_RULE(s->layer != 2, MPEG_A_RESULT_HDV,
                "A044:Invalid audio layer (%d) for HDV, should be 2", s->layer);
    MPAENC_RULE(s->crc != 1, MPEG_A_RESULT_HDV + 1,
                "A045:Invalid audio CRC state (disabled) for HDV, should be enabled");
    MPAENC_RULE(s->emphasis != 0, MPEG_A_RESULT_HDV + 2,
                "A046:Invalid audio emphasis for HDV, should be none");
    MPAENC_RULE(rate != 48000, MPEG_A_RESULT_HDV + 3,
                "A047:Invalid audio sample rate (%d) for HDV, should be 48000", rate);
    // Code 14 is 384 kbps in Layer II, the top of the table.
    MPAENC_RULE(s->bitrate_code != 14, MPEG_A_RESULT_HDV + 4,
                "A048:Invalid audio bitrate (%d kbps) for HDV, should be 384 kbps", kbps_shown(s));
    return r.code;
}

}  // namespace

// Takes the place of an absent host sink, so that the rules can report without testing for one. It
// is variadic to match the sink type, and reporter ignores the returned value.
int null_sink(const char *, ...) { return 0; }

// Reads s without a null check, so the caller must refuse a missing record first, as validate
// does.
int32_t check_generic(mpeg_a_message_sink sink, const mpeg_a_settings *s, int32_t sample_rate,
                      int32_t flags) {
    // MPAENC_RULE refers to the reporter by the name r, so every routine that uses the macro needs
    // one in scope under that name.
    reporter r{sink, flags};
    // Tested first although its position is the last: a record with a bad rate and a bad mode
    // returns the sample rate's code unless the mode is the only fault.
    MPAENC_RULE(sample_rate != 32000 && sample_rate != 44100 && sample_rate != 48000,
                generic(field_sample_rate),
                "A021:Invalid audio sample rate (%d), should be 32000, 44100 or 48000",
                sample_rate);
    MPAENC_RULE(s->mode < MPEG_A_MODE_STEREO || s->mode > MPEG_A_MODE_SINGLE_CHANNEL,
                generic(field_mode), "A022:Invalid audio mode (%d), range is %d .. %d", s->mode,
                MPEG_A_MODE_STEREO, MPEG_A_MODE_SINGLE_CHANNEL);
    MPAENC_RULE(s->layer < 1 || s->layer > 2, generic(field_layer),
                "A023:Invalid audio layer (%d), range is 1 .. 2", s->layer);
    // Model 3 is not accepted in the record; mpegOutAudioSetParam, whose range is 1 to 3, selects
    // it after creation.
    MPAENC_RULE(s->psych_model < 1 || s->psych_model > 2, generic(field_psych_model),
                "A024:Invalid audio psychoacoustic model (%d), range is 1 .. 2", s->psych_model);

    // The bitrate code: first the table's range, then the least bitrate a
    // layer needs for its channels (Layer I: 96 kbps mono, 128 kbps for two
    // channels; Layer II: 64 kbps and not 80 kbps for two channels).
    const char *const a025 = "A025:Invalid audio bitrate code (%d), range is %d .. %d";
    // The five bitrate rules share one result code and one message text and differ in the range
    // they show. With flag_report_all one value can break two of them: code 0 for Layer II stereo
    // reports 1 .. 14 and then 4 .. 14.
    const int32_t code = s->bitrate_code;
    const bool mono = s->mode == MPEG_A_MODE_SINGLE_CHANNEL;
    MPAENC_RULE(code < 1 || code > 14, generic(field_bitrate_code), a025, code, 1, 14);
    MPAENC_RULE(s->layer == 1 && mono && code < 3, generic(field_bitrate_code), a025, code, 3, 14);
    MPAENC_RULE(s->layer == 1 && !mono && code < 4, generic(field_bitrate_code), a025, code, 4, 14);
    MPAENC_RULE(s->layer != 1 && !mono && code < 4, generic(field_bitrate_code), a025, code, 4, 14);
    // Code 5 is a gap inside the allowed codes, which a single range cannot express: the message
    // names 6 .. 14, yet code 4 is accepted as well.
    MPAENC_RULE(s->layer != 1 && !mono && code == 5, generic(field_bitrate_code), a025, 5, 6, 14);

    MPAENC_RULE(s->emphasis != 0 && s->emphasis != 1 && s->emphasis != 3, generic(field_emphasis),
                "A026:Invalid audio emphasis (%d), should be 0, 1 or 3", s->emphasis);
    MPAENC_RULE(!is_bit(s->private_bit), generic(field_private_bit),
                "A027:Invalid audio private bit (%d), range is 0 .. 1", s->private_bit);
    MPAENC_RULE(!is_bit(s->crc), generic(field_crc),
                "A028:Invalid audio CRC state (%d), range is 0 .. 1", s->crc);
    MPAENC_RULE(!is_bit(s->copyright), generic(field_copyright),
                "A029:Invalid audio copyright setting (%d), range is 0 .. 1", s->copyright);
    MPAENC_RULE(!is_bit(s->original), generic(field_original),
                "A030:Invalid audio original setting (%d), range is 0 .. 1", s->original);
    return r.code;
}

// Several format codes can share a rule set, so the switch is on the entry's rules and not on
// video_format. The reporter starts afresh at 0, independent of the generic pass; validate prefers
// the generic result when both fail.
int32_t check_format(mpeg_a_message_sink sink, const mpeg_a_settings *s, int32_t video_format,
                     int32_t sample_rate, int32_t flags) {
    const video_format_entry *f = find_video_format(video_format);
    if (!f) return 0;  // no rules for this code
    reporter r{sink, flags};
    switch (f->rules) {
    case format_rules::none: return 0;
    case format_rules::vcd: return check_vcd(r, s, sample_rate);
    case format_rules::svcd: return check_svcd(r, s, sample_rate);
    case format_rules::dvd_no_dual: return check_dvd(r, s, false, sample_rate);
    case format_rules::dvd: return check_dvd(r, s, true, sample_rate);
    case format_rules::dvb: return check_dvb(r, s);
    case format_rules::micromv: return check_micromv(r, s, sample_rate);
    case format_rules::dvhs: return check_dvhs(r, s);
    case format_rules::hdv: return check_hdv(r, s, sample_rate);
    }
    // Every case above returns, so only a rules value without a case gets here, and it counts as
    // having no rules.
    return 0;
}

#undef MPAENC_RULE

}  // namespace mpaenc
