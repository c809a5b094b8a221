// SPDX-License-Identifier: BSD-2-Clause
// Settings: the video formats' presets and the options over them, --check,
// the single-channel rates of Layer II and mono input beyond them.
#include <algorithm>
#include <cmath>

#include "cli_fixture.h"

namespace cli_test {
namespace {

TEST_F(Cli, FormatPresetsStartFromTheirDefaults) {
    require_decoders();
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1.0);
    struct preset {
        const char *name;
        int rate, crc, bitrate_index;
    } presets[] = {{"default", 48000, 0, 11}, {"vcd", 44100, 1, 11}, {"svcd", 44100, 1, 11},
                   {"dvd", 48000, 1, 11},     {"dvb", 48000, 1, 11}, {"mmv", 48000, 1, 12},
                   {"dvhs", 48000, 1, 11},    {"hdv", 48000, 1, 14}};
    for (const preset &p : presets) {
        SCOPED_TRACE(p.name);
        std::string out = std::string(p.name) + ".mp2";
        run_result r = mpaenc_run(std::string("-q -f ") + p.name + " in.wav " + out);
        EXPECT_EQ(r.status, 0) << r.err;
        frame_header h = first_header(slurp(dir / out));
        EXPECT_EQ(h.layer, 2);
        EXPECT_EQ(h.crc, p.crc);
        EXPECT_EQ(h.bitrate_index, p.bitrate_index);
        expect_decodes(out, p.rate, 2, 1.0);
    }
}

TEST_F(Cli, ExplicitOptionsOverrideThePreset) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5);
    run_result r = mpaenc_run("-q -f dvd -b 384 -m j -e n --private -c --original in.wav -");
    ASSERT_EQ(r.status, 2) << "DVD forbids the private bit: " << r.err;
    EXPECT_NE(r.err.find("A016:Invalid private bit setting (1) for DVD, should be 0"),
              std::string::npos);

    r = mpaenc_run("-q -f dvd -b 384 -m j -c --original -p in.wav out.mp2");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string s = slurp(dir / "out.mp2");
    frame_header h = first_header(s);
    EXPECT_EQ(h.bitrate_index, 14);
    EXPECT_EQ(h.crc, 1);
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(s[3]) & 0x0C, 0x0C) << "copyright and original bits";

    // A mono input picks a single channel at 192 kbps, the standard's top
    // rate for it, unless a bitrate is given.
    write_audio(dir / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 0.5);
    r = mpaenc_run("-q mono.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    h = first_header(slurp(dir / "mono.mp2"));
    EXPECT_EQ(h.mode, 3);
    EXPECT_EQ(h.bitrate_index, 10);
}

TEST_F(Cli, LayerTwoSingleChannelAbove192IsEncodedWithAWarning) {
    require_decoders();
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1.0);
    run_result r = mpaenc_run("-q -m m -b 256 in.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.err.find("warning: Layer II single channel at 256 kbps lies outside ISO/IEC 11172-3"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(first_header(slurp(dir / "in.mp2")).bitrate_index, 12);
    expect_decodes("in.mp2", 48000, 1, 1.0);
}

TEST_F(Cli, CheckValidatesWithoutEncoding) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.2);
    run_result r = mpaenc_run("--check -f dvd in.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("settings valid: Layer II, 224 kbps, stereo, 48000 Hz"), std::string::npos)
        << r.err;
    r = mpaenc_run("--check -f vcd -m d in.wav");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("A004:Invalid audio mode for VCD, should be stereo or mono"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(listing(dir), std::set<std::string>{"in.wav"});
}

// Mono input under a format whose bit rate exceeds the 192 kbps a Layer II
// single channel allows (VCD 224, MicroMV 256, HDV 384, or -b) becomes a
// stereo stream with both channels the same; -m m keeps one channel and
// warns; formats that allow 192 kbps keep a single channel.
TEST_F(Cli, MonoInputBeyondTheSingleChannelRatesBecomesStereo) {
    write_audio(dir / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 0.5);
    write_audio(dir / "mono44.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 0.5);
    struct mono_case {
        const char *args;
        const char *input;
        int mode, bitrate_index;
        const char *line;  // exact, on standard error
    } cases[] = {
        {"-f vcd", "mono44.wav", 0, 11,
         "mpaenc: mono44.wav: mono input duplicated to both channels (stereo): a Layer II single "
         "channel allows at most 192 kbps, this stream has 224 kbps (-m m keeps one channel)"},
        {"-f mmv", "mono.wav", 0, 12,
         "mpaenc: mono.wav: mono input duplicated to both channels (stereo): a Layer II single "
         "channel allows at most 192 kbps, this stream has 256 kbps (-m m keeps one channel)"},
        {"-f hdv", "mono.wav", 0, 14,
         "mpaenc: mono.wav: mono input duplicated to both channels (stereo): a Layer II single "
         "channel allows at most 192 kbps, this stream has 384 kbps (-m m keeps one channel)"},
        {"-b 320", "mono.wav", 0, 13,
         "mpaenc: mono.wav: mono input duplicated to both channels (stereo): a Layer II single "
         "channel allows at most 192 kbps, this stream has 320 kbps (-m m keeps one channel)"},
        {"-f vcd -m m", "mono44.wav", 3, 11,
         "mpaenc: warning: Layer II single channel at 224 kbps lies outside ISO/IEC 11172-3 (at "
         "most 192 kbps); some decoders refuse it"},
        {"-f dvd", "mono.wav", 3, 10, nullptr},
        {"-f svcd", "mono44.wav", 3, 10, nullptr},
        {"-b 192", "mono.wav", 3, 10, nullptr},
        {"-l 1 -f dvb", "mono.wav", 3, 11, nullptr},  // Layer I: every rate is standard
    };
    for (const mono_case &c : cases) {
        SCOPED_TRACE(c.args);
        run_result r = mpaenc_run(std::string(c.args) + " --force " + c.input + " out.mp2");
        ASSERT_EQ(r.status, 0) << r.err;
        frame_header h = first_header(slurp(dir / "out.mp2"));
        EXPECT_EQ(h.mode, c.mode);
        EXPECT_EQ(h.bitrate_index, c.bitrate_index);
        const bool duplicated = c.mode == 0;
        if (c.line) {
            EXPECT_TRUE(has_line(r.err, c.line)) << r.err;
        } else {
            EXPECT_EQ(r.err.find("duplicated"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        }
        if (duplicated && have_program("madplay")) {
            // The player that refused the single channel decodes every frame.
            run_result d = run_in(dir, "madplay -q -o raw:mad.raw out.mp2");
            EXPECT_EQ(d.status, 0) << d.err;
            EXPECT_GT(fs::file_size(dir / "mad.raw"), 0u);
        }
    }
    // The two channels are the input's samples: the stream equals that of a
    // stereo file with both channels the same.
    std::vector<double> one, two;
    for (int i = 0; i < 24000; ++i) {
        double v = std::round(12000.0 * std::sin(i * 0.05)) / 32768.0;
        one.push_back(v);
        two.push_back(v);
        two.push_back(v);
    }
    write_samples(dir / "m.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, one);
    write_samples(dir / "s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, two);
    ASSERT_EQ(mpaenc_run("-q -f hdv m.wav").status, 0);
    ASSERT_EQ(mpaenc_run("-q -f hdv s.wav").status, 0);
    EXPECT_TRUE(slurp(dir / "m.mp2") == slurp(dir / "s.mp2"));
}

}  // namespace
}  // namespace cli_test
