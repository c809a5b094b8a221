// SPDX-License-Identifier: BSD-2-Clause
// Settings validation through the exported entry points: every rule's
// message and code, the stop-at-first and report-all orders, and the sinks.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <utility>
#include <vector>

#include "support/test_host.h"
#include "mpaenc.h"

namespace {

using strings = std::vector<std::string>;
using field = int32_t mpeg_a_settings::*;
using edits = std::vector<std::pair<field, int32_t>>;

// Runs settings records through the exported checks and compares result codes and formatted
// messages. The tables name a video format, a sample rate and a few field edits; settings_for
// turns them into a record from that format's defaults, and check resets the recording host,
// validates and collects what reached the error sink. These short names for member pointers let a
// row list its edits as pairs. Later tests cover order, odd bitrate codes, the separate entry
// points and the arguments a sink receives.
constexpr field mode = &mpeg_a_settings::mode;
constexpr field layer = &mpeg_a_settings::layer;
constexpr field model = &mpeg_a_settings::psych_model;
constexpr field code = &mpeg_a_settings::bitrate_code;
constexpr field emphasis = &mpeg_a_settings::emphasis;
constexpr field private_bit = &mpeg_a_settings::private_bit;
constexpr field crc = &mpeg_a_settings::crc;
constexpr field copyright = &mpeg_a_settings::copyright;
constexpr field original = &mpeg_a_settings::original;

// Without this flag validation stops at the first violated rule. With it every violated rule is
// reported, while the result stays that of the first.
constexpr int32_t report_all = MPEG_A_FLAG_REPORT_ALL;
// Leaves out the rules of the video format; the rules that hold for every record still apply.
constexpr int32_t generic_only = MPEG_A_FLAG_GENERIC_ONLY;

// The format's own defaults (crc 1 and the bitrate it wants) with edits.
mpeg_a_settings settings_for(int32_t video_format, const edits &changes) {
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, video_format);
    // Edits are applied in order through the member pointer, so a later pair for the same field
    // wins. Nothing is checked here, which lets a row build invalid records.
    for (auto [f, v] : changes) s.*f = v;
    return s;
}

// Keeps the code and the texts together, because they can differ in number: with report_all one
// result code may come with several messages.
struct outcome {
    int32_t result;
    strings messages;  // err_printf, formatted
};

// The reset makes the returned messages those of this one call, so a caller may run several checks
// in a row. It also lifts any earlier restriction of the host, so a test that needs a limited host
// has to call the entry point itself.
outcome check(const mpeg_a_settings &s, int32_t video_format, int32_t rate, int32_t flags) {
    testhost::reset();
    const int32_t r = mpegOutAudioChkSettings(testhost::lookup, &s, video_format, rate, flags, 0);
    // Validation looks up the error sink once and nothing else, whether or not a rule is violated;
    // this is confirmed for every table row that passes through here.
    EXPECT_EQ(testhost::state().asked, strings{"err_printf"});
    EXPECT_TRUE(testhost::messages_of("inf_printf").empty());
    return {r, testhost::messages_of("err_printf")};
}

// One row expects at most one message, as run_cases validates without report_all. A row violating
// several rules would show the first of them alone.
struct rule_case {
    int32_t video_format;
    int32_t rate;
    edits changes;
    const char *message;  // nullptr: no rule violated
    int32_t result;
};

// Puts each row through two entry points: the reporting one, for code and message, and the silent
// one, which takes no lookup and has to reach the same code.
void run_cases(const std::vector<rule_case> &cases) {
    for (const rule_case &c : cases) {
        const mpeg_a_settings s = settings_for(c.video_format, c.changes);
        // Prints the finished record, not the edits, because the fields a row leaves alone come
        // from the defaults of its format and cannot be read from the table.
        SCOPED_TRACE(testing::Message()
                     << "format " << c.video_format << " rate " << c.rate << " mode " << s.mode
                     << " layer " << s.layer << " model " << s.psych_model << " code "
                     << s.bitrate_code << " emphasis " << s.emphasis << " private " << s.private_bit
                     << " crc " << s.crc << " copyright " << s.copyright << " original "
                     << s.original);
        const outcome o = check(s, c.video_format, c.rate, 0);
        EXPECT_EQ(o.result, c.result);
        // A row without a message expects an empty list, so an accepted record must not produce
        // any output either.
        EXPECT_EQ(o.messages, c.message ? strings{c.message} : strings{});
        // The silent form agrees on the result.
        EXPECT_EQ(mpegOutAudioCheckSettings(&s, c.video_format, c.rate), c.result);
    }
}

TEST(GenericRules, EachRuleAlone) {
    // Ranges are tried just outside both ends and values on the edge are accepted. The bitrate
    // code passes up to three tests, and the message names the lower bound of the one that failed.
    // For two-channel Layer II, code 0 fails 1 .. 14; code 3 passes that but fails 4 .. 14; code 5
    // passes both and is refused as the one gap, with 6 .. 14. Codes 4 and 6 on either side of the
    // gap are accepted. Emphasis has a gap too: 2 is refused between 1 and 3.
    run_cases({
        {0, 44100, {}, nullptr, 0},
        {0, 48000, {}, nullptr, 0},
        {0, 32000, {}, nullptr, 0},
        {0,
         22050,
         {},
         "A021:Invalid audio sample rate (22050), should be 32000, 44100 or 48000",
         0x40009},
        {0, 0, {}, "A021:Invalid audio sample rate (0), should be 32000, 44100 or 48000", 0x40009},
        {0,
         44101,
         {},
         "A021:Invalid audio sample rate (44101), should be 32000, 44100 or 48000",
         0x40009},
        {0, 44100, {{mode, -1}}, "A022:Invalid audio mode (-1), range is 0 .. 3", 0x40000},
        {0, 44100, {{mode, 4}}, "A022:Invalid audio mode (4), range is 0 .. 3", 0x40000},
        {0, 44100, {{layer, 0}}, "A023:Invalid audio layer (0), range is 1 .. 2", 0x40001},
        {0, 44100, {{layer, 3}}, "A023:Invalid audio layer (3), range is 1 .. 2", 0x40001},
        {0,
         44100,
         {{model, 0}},
         "A024:Invalid audio psychoacoustic model (0), range is 1 .. 2",
         0x40002},
        {0,
         44100,
         {{model, 3}},
         "A024:Invalid audio psychoacoustic model (3), range is 1 .. 2",
         0x40002},
        {0, 44100, {{model, 1}}, nullptr, 0},
        {0, 44100, {{code, 0}}, "A025:Invalid audio bitrate code (0), range is 1 .. 14", 0x40003},
        {0, 44100, {{code, 15}}, "A025:Invalid audio bitrate code (15), range is 1 .. 14", 0x40003},
        // Layer I: mono needs code 3, two channels code 4.
        {0,
         44100,
         {{layer, 1}, {mode, 3}, {code, 2}},
         "A025:Invalid audio bitrate code (2), range is 3 .. 14",
         0x40003},
        {0, 44100, {{layer, 1}, {mode, 3}, {code, 3}}, nullptr, 0},
        {0,
         44100,
         {{layer, 1}, {mode, 0}, {code, 3}},
         "A025:Invalid audio bitrate code (3), range is 4 .. 14",
         0x40003},
        {0,
         44100,
         {{layer, 1}, {mode, 1}, {code, 1}},
         "A025:Invalid audio bitrate code (1), range is 4 .. 14",
         0x40003},
        {0, 44100, {{layer, 1}, {mode, 2}, {code, 4}}, nullptr, 0},
        {0, 44100, {{layer, 1}, {mode, 0}, {code, 5}}, nullptr, 0},
        // Layer II: two channels need code 4 and may not use code 5.
        {0,
         44100,
         {{mode, 0}, {code, 3}},
         "A025:Invalid audio bitrate code (3), range is 4 .. 14",
         0x40003},
        {0,
         44100,
         {{mode, 2}, {code, 1}},
         "A025:Invalid audio bitrate code (1), range is 4 .. 14",
         0x40003},
        {0,
         44100,
         {{mode, 0}, {code, 5}},
         "A025:Invalid audio bitrate code (5), range is 6 .. 14",
         0x40003},
        {0,
         44100,
         {{mode, 1}, {code, 5}},
         "A025:Invalid audio bitrate code (5), range is 6 .. 14",
         0x40003},
        {0, 44100, {{mode, 0}, {code, 4}}, nullptr, 0},
        {0, 44100, {{mode, 1}, {code, 6}}, nullptr, 0},
        // A Layer II single channel has no further limit.
        {0, 44100, {{mode, 3}, {code, 1}}, nullptr, 0},
        {0, 44100, {{mode, 3}, {code, 5}}, nullptr, 0},
        {0, 44100, {{mode, 3}, {code, 14}}, nullptr, 0},
        {0, 44100, {{emphasis, 1}}, nullptr, 0},
        {0, 44100, {{emphasis, 3}}, nullptr, 0},
        {0,
         44100,
         {{emphasis, 2}},
         "A026:Invalid audio emphasis (2), should be 0, 1 or 3",
         0x40004},
        {0,
         44100,
         {{emphasis, -1}},
         "A026:Invalid audio emphasis (-1), should be 0, 1 or 3",
         0x40004},
        {0,
         44100,
         {{emphasis, 4}},
         "A026:Invalid audio emphasis (4), should be 0, 1 or 3",
         0x40004},
        {0, 44100, {{private_bit, 1}, {crc, 1}, {copyright, 1}, {original, 1}}, nullptr, 0},
        {0,
         44100,
         {{private_bit, 2}},
         "A027:Invalid audio private bit (2), range is 0 .. 1",
         0x40005},
        {0,
         44100,
         {{private_bit, -1}},
         "A027:Invalid audio private bit (-1), range is 0 .. 1",
         0x40005},
        {0, 44100, {{crc, 2}}, "A028:Invalid audio CRC state (2), range is 0 .. 1", 0x40006},
        {0, 44100, {{crc, -1}}, "A028:Invalid audio CRC state (-1), range is 0 .. 1", 0x40006},
        {0,
         44100,
         {{copyright, 2}},
         "A029:Invalid audio copyright setting (2), range is 0 .. 1",
         0x40007},
        {0,
         44100,
         {{original, 5}},
         "A030:Invalid audio original setting (5), range is 0 .. 1",
         0x40008},
    });
}

// VCD numbers its rules from 0x200 and SVCD from 0x1000. Each row breaks one rule at most in the
// way that is reported first, so the message and the code can be tied to each other.
TEST(FormatRules, VcdAndSvcd) {
    // Rows without edits prove that the defaults for a format satisfy its own rules. VCD accepts a
    // disabled CRC and SVCD does not. VCD wants one bitrate, 224 kbps, which is code 11 in Layer
    // II; SVCD limits mono to codes 1 .. 10, so code 10 (192 kbps) passes and code 11 (224 kbps)
    // is refused. The SVCD limit for two channels, A011, cannot appear here: the codes below 64
    // kbps are already refused by the generic rules, which run first.
    run_cases({
        {1, 44100, {}, nullptr, 0},
        {1, 44100, {{mode, 3}}, nullptr, 0},
        {1, 44100, {{crc, 0}}, nullptr, 0},
        {1, 44100, {{layer, 1}}, "A003:Invalid audio layer (1) for VCD, should be 2", 0x200},
        {1, 44100, {{mode, 1}}, "A004:Invalid audio mode for VCD, should be stereo or mono", 0x201},
        {1, 44100, {{mode, 2}}, "A004:Invalid audio mode for VCD, should be stereo or mono", 0x201},
        {1,
         44100,
         {{code, 12}},
         "A005:Invalid audio bitrate (256 kbps) for VCD, should be 224 kbps",
         0x202},
        {1, 48000, {}, "A006:Invalid audio sample rate (48000) for VCD, should be 44100", 0x203},

        {3, 44100, {}, nullptr, 0},
        {3, 44100, {{layer, 1}}, "A007:Invalid audio layer (1) for SVCD, should be 2", 0x1000},
        {3,
         44100,
         {{crc, 0}},
         "A008:Invalid audio CRC state (disabled) for SVCD, should be enabled",
         0x1001},
        {3, 44100, {{emphasis, 1}}, "A009:Invalid audio emphasis for SVCD, should be none", 0x1002},
        {3, 44100, {{mode, 3}, {code, 1}}, nullptr, 0},
        {3, 44100, {{mode, 3}, {code, 10}}, nullptr, 0},
        {3,
         44100,
         {{mode, 3}, {code, 11}},
         "A010:Invalid mono audio bitrate (224 kbps) for SVCD, range is 32 kbps .. 192 kbps",
         0x1003},
        {3, 44100, {{mode, 0}, {code, 14}}, nullptr, 0},
        {3, 32000, {}, "A012:Invalid audio sample rate (32000) for SVCD, should be 44100", 0x1004},
    });
}

// Four format codes, 4, 13, 14 and 15, share the DVD rules and their numbers from 0x8000. They
// differ in dual channel alone as far as these rows go, so the other rules are tried on a mix of
// the four.
TEST(FormatRules, Dvd) {
    // For mono the bitrate must lie in codes 4 .. 10: code 3 is 56 kbps and code 11 is 224 kbps,
    // one step outside at either end. The two-channel limit, A019, is missing because a code below
    // 4 meets the generic A025 first; the report-all cases show it.
    run_cases({
        {4, 48000, {}, nullptr, 0},
        {4, 48000, {{layer, 1}}, "A013:Invalid audio layer (1) for DVD, should be 2", 0x8000},
        {4,
         48000,
         {{crc, 0}},
         "A014:Invalid audio CRC state (disabled) for DVD, should be enabled",
         0x8001},
        {4, 48000, {{emphasis, 3}}, "A015:Invalid audio emphasis for DVD, should be none", 0x8002},
        {4,
         48000,
         {{private_bit, 1}},
         "A016:Invalid private bit setting (1) for DVD, should be 0",
         0x8003},
        // Dual channel: refused by formats 4 and 13, admitted by 14 and 15.
        {4,
         48000,
         {{mode, 2}},
         "A018:Invalid audio mode (dual channel) for DVD, should be stereo, joint stereo or mono",
         0x8005},
        {13,
         48000,
         {{mode, 2}},
         "A018:Invalid audio mode (dual channel) for DVD, should be stereo, joint stereo or mono",
         0x8005},
        {14, 48000, {{mode, 2}}, nullptr, 0},
        {15, 48000, {{mode, 2}}, nullptr, 0},
        // Mono: 64 .. 192 kbps.
        {4, 48000, {{mode, 3}, {code, 4}}, nullptr, 0},
        {15, 48000, {{mode, 3}, {code, 10}}, nullptr, 0},
        {4,
         48000,
         {{mode, 3}, {code, 3}},
         "A017:Invalid mono audio bitrate (56 kbps) for DVD, range is 64 kbps .. 192 kbps",
         0x8004},
        {14,
         48000,
         {{mode, 3}, {code, 11}},
         "A017:Invalid mono audio bitrate (224 kbps) for DVD, range is 64 kbps .. 192 kbps",
         0x8004},
        {13, 48000, {{mode, 1}, {code, 14}}, nullptr, 0},
        {4, 44100, {}, "A020:Invalid audio sample rate (44100) for DVD, should be 48000", 0x8006},
        {15, 32000, {}, "A020:Invalid audio sample rate (32000) for DVD, should be 48000", 0x8006},
    });
}

TEST(FormatRules, DvbMicroMvDvhsHdv) {
    // DVHS forbids four Layer II bitrates: codes 2, 3, 5 and 7, or 48, 56, 80 and 112 kbps. The
    // first three are tried in mono, since the generic rules refuse them for two channels before
    // DVHS is considered. The layer rules of DVB and DVHS, A032 and A040, are absent for a like
    // reason: a layer outside 1 .. 2 is stopped by A023 when validation ends at the first
    // violation.
    run_cases({
        {8, 44100, {}, nullptr, 0},
        {8, 32000, {{layer, 1}}, nullptr, 0},
        {8,
         48000,
         {{crc, 0}},
         "A033:Invalid audio CRC state (disabled) for DVB, should be enabled",
         0x12101},
        {8, 48000, {{emphasis, 1}}, "A034:Invalid audio emphasis for DVB, should be none", 0x12102},

        {9, 48000, {}, nullptr, 0},
        {9, 48000, {{layer, 1}}, "A035:Invalid audio layer (1) for MicroMV, should be 2", 0x13100},
        {9,
         48000,
         {{crc, 0}},
         "A036:Invalid audio CRC state (disabled) for MicroMV, should be enabled",
         0x13101},
        {9,
         48000,
         {{emphasis, 3}},
         "A037:Invalid audio emphasis for MicroMV, should be none",
         0x13102},
        {9,
         44100,
         {},
         "A038:Invalid audio sample rate (44100) for MicroMV, should be 48000",
         0x13103},
        {9,
         48000,
         {{code, 11}},
         "A039:Invalid audio bitrate (224 kbps) for MicroMV, should be 256 kbps",
         0x13104},

        {10, 48000, {}, nullptr, 0},
        {10, 44100, {{layer, 1}, {mode, 3}, {code, 3}}, nullptr, 0},  // A043 is Layer II only
        {10,
         48000,
         {{crc, 0}},
         "A041:Invalid audio CRC state (disabled) for DVHS, should be enabled",
         0x14101},
        {10,
         48000,
         {{emphasis, 1}},
         "A042:Invalid audio emphasis for DVHS, should be none",
         0x14102},
        {10,
         48000,
         {{code, 7}},
         "A043:Invalid audio bitrate (112 kbps) for DVHS, must not be 48, 56, 80 or 112 kbps",
         0x14103},
        {10,
         48000,
         {{mode, 3}, {code, 2}},
         "A043:Invalid audio bitrate (48 kbps) for DVHS, must not be 48, 56, 80 or 112 kbps",
         0x14103},
        {10,
         48000,
         {{mode, 3}, {code, 3}},
         "A043:Invalid audio bitrate (56 kbps) for DVHS, must not be 48, 56, 80 or 112 kbps",
         0x14103},
        {10,
         48000,
         {{mode, 3}, {code, 5}},
         "A043:Invalid audio bitrate (80 kbps) for DVHS, must not be 48, 56, 80 or 112 kbps",
         0x14103},
        {10, 48000, {{mode, 3}, {code, 1}}, nullptr, 0},
        {10, 48000, {{mode, 3}, {code, 4}}, nullptr, 0},

        {18, 48000, {}, nullptr, 0},
        {18, 48000, {{layer, 1}}, "A044:Invalid audio layer (1) for HDV, should be 2", 0x16100},
        {19,
         48000,
         {{crc, 0}},
         "A045:Invalid audio CRC state (disabled) for HDV, should be enabled",
         0x16101},
        {18,
         48000,
         {{emphasis, 1}},
         "A046:Invalid audio emphasis for HDV, should be none",
         0x16102},
        {19, 32000, {}, "A047:Invalid audio sample rate (32000) for HDV, should be 48000", 0x16103},
        {18,
         48000,
         {{code, 13}},
         "A048:Invalid audio bitrate (320 kbps) for HDV, should be 384 kbps",
         0x16104},
    });
}

// Codes without rules: the result is the generic one alone.
TEST(FormatRules, CodesWithoutRules) {
    // Mixes unassigned small numbers, a negative one and large ones, so a format code that is
    // unknown must mean no extra rules, not an error.
    for (int32_t format :
         {0, 2, 5, 6, 7, 11, 12, 16, 17, 20, -1, 0x1000, 0x1001, 0x1010, 0x1021, 0x1022, 0x1030}) {
        SCOPED_TRACE(format);
        // Violates the rules of every named format at once.
        const mpeg_a_settings s =
            settings_for(0, {{layer, 1}, {mode, 2}, {emphasis, 1}, {private_bit, 1}, {code, 4}});
        EXPECT_EQ(check(s, format, 32000, report_all).messages, strings{});
        EXPECT_EQ(check(s, format, 32000, 0).result, 0);
        // Shows that the generic rules are not skipped along with the missing format rules: layer
        // 3 is still refused, and with a single message.
        const outcome bad = check(settings_for(0, {{layer, 3}}), format, 32000, report_all);
        EXPECT_EQ(bad.result, 0x40001);
        EXPECT_EQ(bad.messages, strings{"A023:Invalid audio layer (3), range is 1 .. 2"});
    }
}

// Fixes three things at once: the sequence in which rules are tried, generic before format, how
// many messages each flag setting allows, and that the result belongs to the first message.
// Reordering two rules changes the result of a record that breaks both, so callers would notice
// it.
TEST(ValidationOrder, StopsAtFirstOrReportsAll) {
    struct order_case {
        const char *name;
        int32_t video_format, rate, flags;
        edits changes;
        strings messages;
        int32_t result;
    };
    const order_case cases[] = {
        {"Layer I joint stereo for VCD, first only",
         1,
         48000,
         0,
         {{layer, 1}, {mode, 1}, {crc, 0}},
         {"A003:Invalid audio layer (1) for VCD, should be 2"},
         0x200},
        {"Layer I joint stereo for VCD, all",
         1,
         48000,
         report_all,
         {{layer, 1}, {mode, 1}, {crc, 0}},
         {"A003:Invalid audio layer (1) for VCD, should be 2",
          "A004:Invalid audio mode for VCD, should be stereo or mono",
          "A006:Invalid audio sample rate (48000) for VCD, should be 44100"},
         0x200},
        {"bitrate code 0, all",
         0,
         44100,
         report_all,
         {{code, 0}},
         {"A025:Invalid audio bitrate code (0), range is 1 .. 14",
          "A025:Invalid audio bitrate code (0), range is 4 .. 14"},
         0x40003},
        {"bitrate code 0, first only",
         0,
         44100,
         0,
         {{code, 0}},
         {"A025:Invalid audio bitrate code (0), range is 1 .. 14"},
         0x40003},
        {"DVD 14 dual channel 56 kbps, all",
         14,
         48000,
         report_all,
         {{mode, 2}, {code, 3}},
         {"A025:Invalid audio bitrate code (3), range is 4 .. 14",
          "A019:Invalid audio bitrate (56 kbps) for DVD, range is 64 kbps .. 384 kbps"},
         0x40003},
        {"DVD 4 dual channel 56 kbps, all",
         4,
         48000,
         report_all,
         {{mode, 2}, {code, 3}},
         {"A025:Invalid audio bitrate code (3), range is 4 .. 14",
          "A018:Invalid audio mode (dual channel) for DVD, should be stereo, joint stereo or "
          "mono"},
         0x40003},
        {"DVD 14 dual channel 56 kbps, first only",
         14,
         48000,
         0,
         {{mode, 2}, {code, 3}},
         {"A025:Invalid audio bitrate code (3), range is 4 .. 14"},
         0x40003},
        {"DVD 13 generic only",
         13,
         48000,
         report_all | generic_only,
         {{mode, 2}, {code, 3}},
         {"A025:Invalid audio bitrate code (3), range is 4 .. 14"},
         0x40003},
        {"DVD 4 clean generic, generic only", 4, 44100, generic_only, {{mode, 2}}, {}, 0},
        {"SVCD stereo 56 kbps, all",
         3,
         44100,
         report_all,
         {{code, 3}},
         {"A025:Invalid audio bitrate code (3), range is 4 .. 14",
          "A011:Invalid audio bitrate (56 kbps) for SVCD, range is 64 kbps .. 384 kbps"},
         0x40003},
        {"DVB layer 3, all",
         8,
         48000,
         report_all,
         {{layer, 3}},
         {"A023:Invalid audio layer (3), range is 1 .. 2",
          "A032:Invalid audio layer (3) for DVB, should be 1 or 2"},
         0x40001},
        {"DVHS layer 0, all",
         10,
         48000,
         report_all,
         {{layer, 0}},
         {"A023:Invalid audio layer (0), range is 1 .. 2",
          "A040:Invalid audio layer (0) for DVHS, should be 1 or 2"},
         0x40001},
        {"every DVD rule, all",
         4,
         44100,
         report_all,
         {{crc, 0}, {layer, 1}, {emphasis, 1}, {private_bit, 1}, {mode, 3}, {code, 11}},
         {"A013:Invalid audio layer (1) for DVD, should be 2",
          "A014:Invalid audio CRC state (disabled) for DVD, should be enabled",
          "A015:Invalid audio emphasis for DVD, should be none",
          "A016:Invalid private bit setting (1) for DVD, should be 0",
          "A017:Invalid mono audio bitrate (352 kbps) for DVD, range is 64 kbps .. 192 kbps",
          "A020:Invalid audio sample rate (44100) for DVD, should be 48000"},
         0x8000},
        {"every HDV rule, all",
         19,
         44100,
         report_all,
         {{layer, 1}, {crc, 0}, {emphasis, 3}, {code, 13}},
         {"A044:Invalid audio layer (1) for HDV, should be 2",
          "A045:Invalid audio CRC state (disabled) for HDV, should be enabled",
          "A046:Invalid audio emphasis for HDV, should be none",
          "A047:Invalid audio sample rate (44100) for HDV, should be 48000",
          "A048:Invalid audio bitrate (416 kbps) for HDV, should be 384 kbps"},
         0x16100},
        {"every MicroMV rule, first only",
         9,
         44100,
         0,
         {{layer, 1}, {crc, 0}, {emphasis, 3}, {code, 11}},
         {"A035:Invalid audio layer (1) for MicroMV, should be 2"},
         0x13100},
        {"every generic rule, all",
         1,
         1,
         report_all | generic_only,
         {{mode, 9},
          {layer, 0},
          {model, 5},
          {code, 0},
          {emphasis, 2},
          {private_bit, 2},
          {crc, -1},
          {copyright, 7},
          {original, 3}},
         {"A021:Invalid audio sample rate (1), should be 32000, 44100 or 48000",
          "A022:Invalid audio mode (9), range is 0 .. 3",
          "A023:Invalid audio layer (0), range is 1 .. 2",
          "A024:Invalid audio psychoacoustic model (5), range is 1 .. 2",
          "A025:Invalid audio bitrate code (0), range is 1 .. 14",
          "A025:Invalid audio bitrate code (0), range is 4 .. 14",
          "A026:Invalid audio emphasis (2), should be 0, 1 or 3",
          "A027:Invalid audio private bit (2), range is 0 .. 1",
          "A028:Invalid audio CRC state (-1), range is 0 .. 1",
          "A029:Invalid audio copyright setting (7), range is 0 .. 1",
          "A030:Invalid audio original setting (3), range is 0 .. 1"},
         0x40009},
        {"every generic rule, first only",
         1,
         1,
         0,
         {{mode, 9}, {layer, 0}, {model, 5}, {code, 0}},
         {"A021:Invalid audio sample rate (1), should be 32000, 44100 or 48000"},
         0x40009},
        {"Layer I mono code 1, all",
         0,
         44100,
         report_all,
         {{layer, 1}, {mode, 3}, {code, 1}},
         {"A025:Invalid audio bitrate code (1), range is 3 .. 14"},
         0x40003},
        // Other flag bits are ignored.
        {"unknown flag bits",
         1,
         48000,
         0x7FFFFFF0 | 0,
         {{layer, 1}},
         {"A003:Invalid audio layer (1) for VCD, should be 2"},
         0x200},
    };
    for (const order_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Flags come from the row, unlike in run_cases, so the same record can be tried with and
        // without report_all.
        const outcome o =
            check(settings_for(c.video_format, c.changes), c.video_format, c.rate, c.flags);
        EXPECT_EQ(o.messages, c.messages);
        // For three VCD violations the messages are A003, A004 and A006 but the result is 0x200,
        // the code of A003; the later ones do not overwrite it.
        EXPECT_EQ(o.result, c.result);
    }
}

// kbps shown for a layer or bitrate code outside the table: the Layer III
// row for layer 3, 0 beyond, never a read past the table.
TEST(ValidationOrder, KbpsOutsideTheTable) {
    // Holds no expected result, because these cases are about the number printed in a message
    // whose layer or bitrate code has no proper table entry.
    struct kbps_case {
        int32_t video_format, layer, bitrate_code;
        strings messages;
    };
    // Code 20 gives one A025, as it is above 4, while -3 gives two; both print 0 kbps. Layer 3
    // with code 10 prints 160, where Layer II would print 192. Layers 7, -1 and 0 print 0 whatever
    // the code. For SVCD the huge code 1 << 30 draws the generic message alone: the format's
    // bitrate rule objects to codes that are too low and leaves the upper end to the generic rule.
    const kbps_case cases[] = {
        {1,
         2,
         20,
         {"A025:Invalid audio bitrate code (20), range is 1 .. 14",
          "A005:Invalid audio bitrate (0 kbps) for VCD, should be 224 kbps"}},
        {1,
         2,
         -3,
         {"A025:Invalid audio bitrate code (-3), range is 1 .. 14",
          "A025:Invalid audio bitrate code (-3), range is 4 .. 14",
          "A005:Invalid audio bitrate (0 kbps) for VCD, should be 224 kbps"}},
        {1,
         3,
         10,
         {"A023:Invalid audio layer (3), range is 1 .. 2",
          "A003:Invalid audio layer (3) for VCD, should be 2",
          "A005:Invalid audio bitrate (160 kbps) for VCD, should be 224 kbps"}},
        {9,
         7,
         11,
         {"A023:Invalid audio layer (7), range is 1 .. 2",
          "A035:Invalid audio layer (7) for MicroMV, should be 2",
          "A039:Invalid audio bitrate (0 kbps) for MicroMV, should be 256 kbps"}},
        {18,
         -1,
         12,
         {"A023:Invalid audio layer (-1), range is 1 .. 2",
          "A044:Invalid audio layer (-1) for HDV, should be 2",
          "A048:Invalid audio bitrate (0 kbps) for HDV, should be 384 kbps"}},
        {3, 2, 1 << 30, {"A025:Invalid audio bitrate code (1073741824), range is 1 .. 14"}},
        {4,
         0,
         0,
         {"A023:Invalid audio layer (0), range is 1 .. 2",
          "A025:Invalid audio bitrate code (0), range is 1 .. 14",
          "A025:Invalid audio bitrate code (0), range is 4 .. 14",
          "A013:Invalid audio layer (0) for DVD, should be 2",
          "A019:Invalid audio bitrate (0 kbps) for DVD, range is 64 kbps .. 384 kbps"}},
    };
    for (const kbps_case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.video_format << " " << c.layer << " " << c.bitrate_code);
        mpeg_a_settings s =
            settings_for(c.video_format, {{layer, c.layer}, {code, c.bitrate_code}});
        // Formats 1 and 3 want 44100 and the others in the table 48000. The fitting rate keeps a
        // sample rate message out of the expected lists.
        const int32_t rate = c.video_format == 1 || c.video_format == 3 ? 44100 : 48000;
        // report_all is needed, since the generic refusal of the layer or code would otherwise end
        // validation before a kbps message is made.
        EXPECT_EQ(check(s, c.video_format, rate, report_all).messages, c.messages);
    }
}

// A missing record is refused before any rule is tried and has its own result, 2, which no rule
// uses. The reporting entry points send A031 for it.
TEST(ValidationEntryPoints, NullRecord) {
    testhost::reset();
    EXPECT_EQ(mpegOutAudioChkSettings(testhost::lookup, nullptr, 1, 44100, 0, 0), 2);
    EXPECT_EQ(testhost::messages_of("err_printf"),
              strings{"A031:Invalid mpeg_a_settings parameter"});
    testhost::reset();
    EXPECT_EQ(mpegOutAudioCheckFirst(testhost::lookup, nullptr, 0, 44100), 2);
    EXPECT_EQ(testhost::messages_of("err_printf"),
              strings{"A031:Invalid mpeg_a_settings parameter"});
    // The reset clears the earlier A031, so the empty lists below speak for the calls without a
    // lookup alone: they return the same 2 with nowhere to report it.
    testhost::reset();
    EXPECT_EQ(mpegOutAudioCheckSettings(nullptr, 0, 44100), 2);
    EXPECT_EQ(mpegOutAudioChkSettings(nullptr, nullptr, 0, 44100, 0, 0), 2);
    EXPECT_TRUE(testhost::state().messages.empty());
    EXPECT_TRUE(testhost::state().asked.empty());
}

// This entry point takes no flags and behaves like flags 0. For format 1 at 48000 the record
// breaks the layer, mode and rate rules, and the first of them supplies both the message and the
// result.
TEST(ValidationEntryPoints, CheckFirstStopsAtTheFirstRule) {
    const mpeg_a_settings s = settings_for(0, {{layer, 1}, {mode, 1}});
    testhost::reset();
    EXPECT_EQ(mpegOutAudioCheckFirst(testhost::lookup, &s, 1, 48000), 0x200);
    EXPECT_EQ(testhost::messages_of("err_printf"),
              strings{"A003:Invalid audio layer (1) for VCD, should be 2"});
    EXPECT_EQ(testhost::state().asked, strings{"err_printf"});
}

// The result must not depend on whether anyone listens. Four ways of having no sink are tried: a
// host that does not answer for err_printf, a null lookup in two entry points, and the one that
// takes no lookup.
TEST(ValidationEntryPoints, MissingSinkIsSilent) {
    const mpeg_a_settings s = settings_for(0, {{layer, 1}, {mode, 1}});
    testhost::reset();
    // Has to follow the reset. Leaving err_printf out makes the lookup itself succeed for other
    // names, which differs from passing no lookup.
    testhost::answer_only({"malloc", "free"});
    // With report_all three violations are found and three messages would be due, so a missing
    // null check on the sink would be met more than once.
    EXPECT_EQ(mpegOutAudioChkSettings(testhost::lookup, &s, 1, 48000, report_all, 0), 0x200);
    EXPECT_EQ(mpegOutAudioChkSettings(nullptr, &s, 1, 48000, report_all, 0), 0x200);
    EXPECT_EQ(mpegOutAudioCheckFirst(nullptr, &s, 1, 48000), 0x200);
    EXPECT_EQ(mpegOutAudioCheckSettings(&s, 1, 48000), 0x200);
    EXPECT_TRUE(testhost::state().messages.empty());
}

// The sink gets the format and its values, never a pre-formatted text.
thread_local std::vector<std::string> g_formats;
// Stores the format as it arrives and does not read the further arguments, so a text formatted
// beforehand would show numbers where the test expects %d.
int format_sink(const char *format, ...) {
    g_formats.push_back(format);
    return 0;
}
// Answers for the error sink alone. Validation asks for no other name, so null for the rest has no
// effect here.
mpeg_a_func format_lookup(const char *name) {
    return std::string(name) == "err_printf" ? reinterpret_cast<mpeg_a_func>(&format_sink)
                                             : nullptr;
}

TEST(ValidationEntryPoints, SinkGetsFormatAndValues) {
    // The list lives as long as the thread, not the test, so formats from an earlier run in the
    // same process, as with repeated tests, would otherwise remain.
    g_formats.clear();
    const mpeg_a_settings s = settings_for(0, {{mode, 7}, {code, 12}});
    // Breaks five rules, two generic and three of VCD, and the result is that of the sample rate,
    // the first. Code 12 is valid generically, even with mode 7, so A025 stays out of the list.
    EXPECT_EQ(mpegOutAudioChkSettings(format_lookup, &s, 1, 22050, report_all, 0), 0x40009);
    // Bounds may be arguments or part of the text: the mode message passes the value and both
    // limits, the rate messages pass the value alone and A004 passes nothing. A host that matches
    // on the format text depends on this wording.
    EXPECT_EQ(g_formats,
              (strings{"A021:Invalid audio sample rate (%d), should be 32000, 44100 or 48000",
                       "A022:Invalid audio mode (%d), range is %d .. %d",
                       "A004:Invalid audio mode for VCD, should be stereo or mono",
                       "A005:Invalid audio bitrate (%d kbps) for VCD, should be 224 kbps",
                       "A006:Invalid audio sample rate (%d) for VCD, should be 44100"}));
}

}  // namespace
