// Settings validation: the encoder's own limits (generic rules) and the
// constraints of the target video formats (per-format rules).
//
// Every violated rule sends one coded message to the sink. The first
// violated rule of a routine fixes its result; without flag_report_all the
// routine returns at once, with it the routine keeps checking and reporting.
#include "api/validation.h"

#include "tables/stream_tables.h"

namespace mpaenc {

namespace {

constexpr int32_t flag_report_all = MPEG_A_FLAG_REPORT_ALL;

// Collects the result of one routine.
struct reporter {
    mpeg_a_message_sink sink;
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

bool is_bit(int32_t v) { return v == 0 || v == 1; }

// One rule: when `condition` holds, report it; return when the routine stops.
#define MPAENC_RULE(condition, rule_code, ...)                             \
    do {                                                                   \
        if ((condition) && r.fail(rule_code, __VA_ARGS__)) return r.code; \
    } while (0)

int32_t check_vcd(reporter &r, const mpeg_a_settings *s, int32_t rate) {
    MPAENC_RULE(s->layer != 2, 0x200, "A003:Invalid audio layer (%d) for VCD, should be 2",
                s->layer);
    MPAENC_RULE(s->mode != 0 && s->mode != 3, 0x201,
                "A004:Invalid audio mode for VCD, should be stereo or mono");
    MPAENC_RULE(s->bitrate_code != 11, 0x202,
                "A005:Invalid audio bitrate (%d kbps) for VCD, should be 224 kbps",
                kbps_shown(s));
    MPAENC_RULE(rate != 44100, 0x203,
                "A006:Invalid audio sample rate (%d) for VCD, should be 44100", rate);
    return r.code;
}

int32_t check_svcd(reporter &r, const mpeg_a_settings *s, int32_t rate) {
    MPAENC_RULE(s->layer != 2, 0x1000, "A007:Invalid audio layer (%d) for SVCD, should be 2",
                s->layer);
    MPAENC_RULE(s->crc != 1, 0x1001,
                "A008:Invalid audio CRC state (disabled) for SVCD, should be enabled");
    MPAENC_RULE(s->emphasis != 0, 0x1002, "A009:Invalid audio emphasis for SVCD, should be none");
    if (s->mode == 3) {
        MPAENC_RULE(s->bitrate_code < 1 || s->bitrate_code > 10, 0x1003,
                    "A010:Invalid mono audio bitrate (%d kbps) for SVCD, range is 32 kbps .. "
                    "192 kbps",
                    kbps_shown(s));
    } else {
        MPAENC_RULE(s->bitrate_code < 4, 0x1003,
                    "A011:Invalid audio bitrate (%d kbps) for SVCD, range is 64 kbps .. 384 kbps",
                    kbps_shown(s));
    }
    MPAENC_RULE(rate != 44100, 0x1004,
                "A012:Invalid audio sample rate (%d) for SVCD, should be 44100", rate);
    return r.code;
}

// Formats 4 and 13 refuse dual channel; 14 and 15 admit it.
int32_t check_dvd(reporter &r, const mpeg_a_settings *s, int32_t video_format, int32_t rate) {
    MPAENC_RULE(s->layer != 2, 0x8000, "A013:Invalid audio layer (%d) for DVD, should be 2",
                s->layer);
    MPAENC_RULE(s->crc != 1, 0x8001,
                "A014:Invalid audio CRC state (disabled) for DVD, should be enabled");
    MPAENC_RULE(s->emphasis != 0, 0x8002, "A015:Invalid audio emphasis for DVD, should be none");
    MPAENC_RULE(s->private_bit != 0, 0x8003,
                "A016:Invalid private bit setting (%d) for DVD, should be 0", s->private_bit);
    if (s->mode == 2 && (video_format == 4 || video_format == 13)) {
        MPAENC_RULE(true, 0x8005,
                    "A018:Invalid audio mode (dual channel) for DVD, should be stereo, joint "
                    "stereo or mono");
    } else if (s->mode == 3) {
        MPAENC_RULE(s->bitrate_code < 4 || s->bitrate_code > 10, 0x8004,
                    "A017:Invalid mono audio bitrate (%d kbps) for DVD, range is 64 kbps .. "
                    "192 kbps",
                    kbps_shown(s));
    } else {
        MPAENC_RULE(s->bitrate_code < 4, 0x8004,
                    "A019:Invalid audio bitrate (%d kbps) for DVD, range is 64 kbps .. 384 kbps",
                    kbps_shown(s));
    }
    MPAENC_RULE(rate != 48000, 0x8006,
                "A020:Invalid audio sample rate (%d) for DVD, should be 48000", rate);
    return r.code;
}

int32_t check_dvb(reporter &r, const mpeg_a_settings *s) {
    MPAENC_RULE(s->layer != 1 && s->layer != 2, 0x12100,
                "A032:Invalid audio layer (%d) for DVB, should be 1 or 2", s->layer);
    MPAENC_RULE(s->crc != 1, 0x12101,
                "A033:Invalid audio CRC state (disabled) for DVB, should be enabled");
    MPAENC_RULE(s->emphasis != 0, 0x12102, "A034:Invalid audio emphasis for DVB, should be none");
    return r.code;
}

int32_t check_micromv(reporter &r, const mpeg_a_settings *s, int32_t rate) {
    MPAENC_RULE(s->layer != 2, 0x13100, "A035:Invalid audio layer (%d) for MicroMV, should be 2",
                s->layer);
    MPAENC_RULE(s->crc != 1, 0x13101,
                "A036:Invalid audio CRC state (disabled) for MicroMV, should be enabled");
    MPAENC_RULE(s->emphasis != 0, 0x13102,
                "A037:Invalid audio emphasis for MicroMV, should be none");
    MPAENC_RULE(rate != 48000, 0x13103,
                "A038:Invalid audio sample rate (%d) for MicroMV, should be 48000", rate);
    MPAENC_RULE(s->bitrate_code != 12, 0x13104,
                "A039:Invalid audio bitrate (%d kbps) for MicroMV, should be 256 kbps",
                kbps_shown(s));
    return r.code;
}

int32_t check_dvhs(reporter &r, const mpeg_a_settings *s) {
    MPAENC_RULE(s->layer != 1 && s->layer != 2, 0x14100,
                "A040:Invalid audio layer (%d) for DVHS, should be 1 or 2", s->layer);
    MPAENC_RULE(s->crc != 1, 0x14101,
                "A041:Invalid audio CRC state (disabled) for DVHS, should be enabled");
    MPAENC_RULE(s->emphasis != 0, 0x14102,
                "A042:Invalid audio emphasis for DVHS, should be none");
    const int32_t c = s->bitrate_code;
    MPAENC_RULE(s->layer == 2 && (c == 2 || c == 3 || c == 5 || c == 7), 0x14103,
                "A043:Invalid audio bitrate (%d kbps) for DVHS, must not be 48, 56, 80 or "
                "112 kbps",
                bitrate_table[1][c]);
    return r.code;
}

int32_t check_hdv(reporter &r, const mpeg_a_settings *s, int32_t rate) {
    MPAENC_RULE(s->layer != 2, 0x16100, "A044:Invalid audio layer (%d) for HDV, should be 2",
                s->layer);
    MPAENC_RULE(s->crc != 1, 0x16101,
                "A045:Invalid audio CRC state (disabled) for HDV, should be enabled");
    MPAENC_RULE(s->emphasis != 0, 0x16102, "A046:Invalid audio emphasis for HDV, should be none");
    MPAENC_RULE(rate != 48000, 0x16103,
                "A047:Invalid audio sample rate (%d) for HDV, should be 48000", rate);
    MPAENC_RULE(s->bitrate_code != 14, 0x16104,
                "A048:Invalid audio bitrate (%d kbps) for HDV, should be 384 kbps",
                kbps_shown(s));
    return r.code;
}

}  // namespace

int null_sink(const char *, ...) { return 0; }

int32_t check_generic(mpeg_a_message_sink sink, const mpeg_a_settings *s, int32_t sample_rate,
                      int32_t flags) {
    reporter r{sink, flags};
    MPAENC_RULE(sample_rate != 32000 && sample_rate != 44100 && sample_rate != 48000, 0x40009,
                "A021:Invalid audio sample rate (%d), should be 32000, 44100 or 48000",
                sample_rate);
    MPAENC_RULE(s->mode < 0 || s->mode > 3, 0x40000, "A022:Invalid audio mode (%d), range is %d .. %d",
                s->mode, 0, 3);
    MPAENC_RULE(s->layer < 1 || s->layer > 2, 0x40001,
                "A023:Invalid audio layer (%d), range is 1 .. 2", s->layer);
    MPAENC_RULE(s->psych_model < 1 || s->psych_model > 2, 0x40002,
                "A024:Invalid audio psychoacoustic model (%d), range is 1 .. 2", s->psych_model);

    // The bitrate code: first the table's range, then the least bitrate a
    // layer needs for its channels (Layer I: 96 kbps mono, 128 kbps for two
    // channels; Layer II: 64 kbps and not 80 kbps for two channels).
    const char *const a025 = "A025:Invalid audio bitrate code (%d), range is %d .. %d";
    const int32_t code = s->bitrate_code;
    const bool mono = s->mode == 3;
    MPAENC_RULE(code < 1 || code > 14, 0x40003, a025, code, 1, 14);
    MPAENC_RULE(s->layer == 1 && mono && code < 3, 0x40003, a025, code, 3, 14);
    MPAENC_RULE(s->layer == 1 && !mono && code < 4, 0x40003, a025, code, 4, 14);
    MPAENC_RULE(s->layer != 1 && !mono && code < 4, 0x40003, a025, code, 4, 14);
    MPAENC_RULE(s->layer != 1 && !mono && code == 5, 0x40003, a025, 5, 6, 14);

    MPAENC_RULE(s->emphasis != 0 && s->emphasis != 1 && s->emphasis != 3, 0x40004,
                "A026:Invalid audio emphasis (%d), should be 0, 1 or 3", s->emphasis);
    MPAENC_RULE(!is_bit(s->private_bit), 0x40005,
                "A027:Invalid audio private bit (%d), range is 0 .. 1", s->private_bit);
    MPAENC_RULE(!is_bit(s->crc), 0x40006, "A028:Invalid audio CRC state (%d), range is 0 .. 1",
                s->crc);
    MPAENC_RULE(!is_bit(s->copyright), 0x40007,
                "A029:Invalid audio copyright setting (%d), range is 0 .. 1", s->copyright);
    MPAENC_RULE(!is_bit(s->original), 0x40008,
                "A030:Invalid audio original setting (%d), range is 0 .. 1", s->original);
    return r.code;
}

int32_t check_format(mpeg_a_message_sink sink, const mpeg_a_settings *s, int32_t video_format,
                     int32_t sample_rate, int32_t flags) {
    reporter r{sink, flags};
    switch (video_format) {
        case 1: return check_vcd(r, s, sample_rate);
        case 3: return check_svcd(r, s, sample_rate);
        case 4:
        case 13:
        case 14:
        case 15: return check_dvd(r, s, video_format, sample_rate);
        case 8: return check_dvb(r, s);
        case 9: return check_micromv(r, s, sample_rate);
        case 10: return check_dvhs(r, s);
        case 18:
        case 19: return check_hdv(r, s, sample_rate);
        default: return 0;  // no rules for this code
    }
}

#undef MPAENC_RULE

}  // namespace mpaenc
