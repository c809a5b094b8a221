// SPDX-License-Identifier: BSD-2-Clause
// The hosts' table of video formats against the library's own rules: a
// format's required rate, and the bit rate its description names, change
// in the library and in host/video_formats.cpp together or this fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "host_policy.h"
#include "mpaenc.h"
#include "video_formats.h"

namespace {

TEST(HostPolicy, VideoFormatsMatchTheLibrarysRules) {
    for (const host::video_format &f : host::video_formats()) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(&host::video_format_of(f.code), &f);
        EXPECT_EQ(host::video_format_named(f.name), &f);
        mpeg_a_settings s;
        mpegOutAudioDefaults(&s, f.code);
        // The format's defaults pass its rules at the required rate only,
        // or at every rate when it requires none.
        for (int rate : {32000, 44100, 48000}) {
            const bool admitted = mpegOutAudioCheckSettings(&s, f.code, rate) == MPEG_A_RESULT_OK;
            EXPECT_EQ(admitted, f.required_rate == 0 || f.required_rate == rate) << rate << " Hz";
        }
        // A bit rate the description names is the default's.
        if (const char *k = std::strstr(f.description, " kbit/s")) {
            const char *start = k;
            while (start > f.description && start[-1] >= '0' && start[-1] <= '9') --start;
            int kbps = 0;
            ASSERT_EQ(std::sscanf(start, "%d", &kbps), 1);
            EXPECT_EQ(kbps, host::kbps_of(s));
        }
    }
    EXPECT_EQ(host::video_format_named("dvd-dual"), nullptr);
    EXPECT_STREQ(host::video_format_of(-1).name, "default");
}

}  // namespace
