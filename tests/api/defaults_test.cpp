// SPDX-License-Identifier: BSD-2-Clause
// Settings defaults per video format and the trivial entry points.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "mpaenc.h"
#include "tables/stream_tables.h"

namespace {

struct defaults_case {
    int32_t video_format;
    const char *description;  // nullptr: unknown code
    int32_t crc, bitrate_code;
};

TEST(Defaults, EveryFormatCode) {
    const defaults_case cases[] = {
        {0, "Default, MPEG-1 Audio", 0, 11},
        {2, "Default, MPEG-1 Audio", 0, 11},
        {1, "VCD, MPEG-1 Audio", 1, 11},
        {3, "SVCD, MPEG-1 Audio", 1, 11},
        {4, "DVD, MPEG-1 Audio", 1, 11},
        {13, "DVD, MPEG-1 Audio", 1, 11},
        {14, "DVD, MPEG-1 Audio", 1, 11},
        {15, "DVD, MPEG-1 Audio", 1, 11},
        {8, "DVB, MPEG-1 Audio", 1, 11},
        {9, "MMV, MPEG-1 Audio", 1, 12},
        {10, "DVHS, MPEG-1 Audio", 1, 11},
        {18, "HDV, MPEG-1 Audio", 1, 14},
        {19, "HDV, MPEG-1 Audio", 1, 14},
        {0x1000, "VCD, MPEG-1 Audio", 1, 11},
        {0x1001, "SVCD, MPEG-1 Audio", 1, 11},
        {0x1010, "DVD, MPEG-1 Audio", 1, 11},
        {0x1011, "DVD, MPEG-1 Audio", 1, 11},
        {0x1012, "DVD, MPEG-1 Audio", 1, 11},
        {0x1013, "DVD, MPEG-1 Audio", 1, 11},
        {0x1020, "DVB, MPEG-1 Audio", 1, 11},
        {0x1021, "MMV, MPEG-1 Audio", 1, 12},
        {0x1022, "DVHS, MPEG-1 Audio", 1, 11},
        {0x1030, "HDV, MPEG-1 Audio", 1, 14},
        {0x1031, "HDV, MPEG-1 Audio", 1, 14},
        // Codes the defaults do not know: the plain defaults, no description.
        {5, nullptr, 0, 11},
        {6, nullptr, 0, 11},
        {7, nullptr, 0, 11},
        {11, nullptr, 0, 11},
        {12, nullptr, 0, 11},
        {16, nullptr, 0, 11},
        {17, nullptr, 0, 11},
        {20, nullptr, 0, 11},
        {-1, nullptr, 0, 11},
        {INT_MIN, nullptr, 0, 11},
        {0x0FFF, nullptr, 0, 11},
        {0x1002, nullptr, 0, 11},
        {0x1014, nullptr, 0, 11},
        {0x1023, nullptr, 0, 11},
        {0x1032, nullptr, 0, 11},
        {INT_MAX, nullptr, 0, 11},
    };
    for (const defaults_case &c : cases) {
        SCOPED_TRACE(c.video_format);
        mpeg_a_settings s;
        std::memset(&s, 0x5A, sizeof s);  // every field must be written
        const char *d = mpegOutAudioDefaults(&s, c.video_format);
        if (c.description) {
            ASSERT_NE(d, nullptr);
            EXPECT_STREQ(d, c.description);
        } else {
            EXPECT_EQ(d, nullptr);
        }
        EXPECT_EQ(s.mode, 0);
        EXPECT_EQ(s.layer, 2);
        EXPECT_EQ(s.psych_model, 2);
        EXPECT_EQ(s.bitrate_code, c.bitrate_code);
        EXPECT_EQ(s.emphasis, 0);
        EXPECT_EQ(s.private_bit, 0);
        EXPECT_EQ(s.crc, c.crc);
        EXPECT_EQ(s.copyright, 0);
        EXPECT_EQ(s.original, 0);
    }
}

// The defaults of each named format pass that format's own rules.
TEST(Defaults, NamedFormatDefaultsPassTheirRules) {
    const std::pair<int32_t, int32_t> format_rate[] = {
        {1, 44100}, {3, 44100}, {4, 48000},  {13, 48000}, {14, 48000}, {15, 48000},
        {8, 48000}, {9, 48000}, {10, 48000}, {18, 48000}, {19, 48000}, {0, 44100},
    };
    for (auto [format, rate] : format_rate) {
        mpeg_a_settings s;
        mpegOutAudioDefaults(&s, format);
        EXPECT_EQ(mpegOutAudioCheckSettings(&s, format, rate), 0) << format;
    }
}

TEST(TrivialEntryPoints, LastErrStringAndCheckNext) {
    EXPECT_STREQ(mpegOutAudioGetLastErrString(), "");
    EXPECT_EQ(mpegOutAudioCheckNext(), 0);
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, 0);
    s.layer = 3;
    EXPECT_EQ(mpegOutAudioNew(nullptr, &s, 0, 0, 44100), nullptr);
    EXPECT_NE(mpegOutAudioCheckSettings(&s, 0, 44100), 0);
    EXPECT_STREQ(mpegOutAudioGetLastErrString(), "");
    EXPECT_EQ(mpegOutAudioCheckNext(), 0);
}

// Hosts read kbit/s from the header's table; it must be the library's.
TEST(PublicHeader, BitrateTableIsTheLibrarys) {
    constexpr int kbps[2][15] = MPEG_A_BITRATE_KBPS;
    for (int layer = 0; layer < 2; ++layer)
        for (int code = 0; code < 15; ++code)
            EXPECT_EQ(kbps[layer][code], mpaenc::bitrate_table[layer][code])
                << "Layer " << layer + 1 << ", code " << code;
}

}  // namespace
