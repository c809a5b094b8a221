// SPDX-License-Identifier: BSD-2-Clause
// What the user is told on the terminal: notices and the progress line.
#include <cstdio>
#include <sstream>

#include "cli_fixture.h"

namespace cli_test {
namespace {

// Every notice, by its exact text: the summary before encoding, what is
// done to the input on its way, and what --check says.
TEST_F(Cli, NoticesSayExactlyWhatHappens) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1.0);
    write_audio(dir / "hi.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 2, 0.5);
    write_audio(dir / "lo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, 0.5);
    write_audio(dir / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 0.5);
    write_audio(dir / "tiny.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.002);
    struct notice_case {
        const char *args;
        std::vector<std::string> lines;
    } cases[] = {
        {"in.wav",
         {"mpaenc: in.wav: 48000 Hz, stereo, 16-bit, 1.00 s -> in.mp2: Layer II, 224 kbps, stereo, "
          "48000 Hz, psychoacoustic model 2, no CRC"}},
        {"hi.wav",
         {"mpaenc: hi.wav: 96000 Hz, stereo, 24-bit, 0.50 s -> hi.mp2: Layer II, 224 kbps, stereo, "
          "48000 Hz, psychoacoustic model 2, no CRC",
          "mpaenc: hi.wav: resampling 96000 Hz to 48000 Hz"}},
        {"-s 44.1 -P 1 -p --original in.wav in44.mp2",
         {"mpaenc: in.wav: 48000 Hz, stereo, 16-bit, 1.00 s -> in44.mp2: Layer II, 224 kbps, "
          "stereo, 44100 Hz, psychoacoustic model 1, CRC, original",
          "mpaenc: in.wav: resampling 48000 Hz to 44100 Hz"}},
        {"lo.flac",
         {"mpaenc: lo.flac: 22050 Hz, mono, 16-bit, 0.50 s -> lo.mp2: Layer II, 192 kbps, mono, "
          "32000 Hz, psychoacoustic model 2, no CRC",
          "mpaenc: lo.flac: resampling 22050 Hz to 32000 Hz"}},
        {"-m m in.wav m.mp2", {"mpaenc: in.wav: downmixing stereo to a single channel"}},
        {"-m j mono.wav j.mp2",
         {"mpaenc: mono.wav: 48000 Hz, mono, 32-bit float, 0.50 s -> j.mp2: Layer II, 224 kbps, "
          "joint stereo, 48000 Hz, psychoacoustic model 2, no CRC",
          "mpaenc: mono.wav: mono input duplicated to both channels (joint stereo)"}},
        {"--check hi.wav",
         {"mpaenc: hi.wav: settings valid: Layer II, 224 kbps, stereo, 48000 Hz, psychoacoustic "
          "model 2, no CRC; the input will be resampled from 96000 Hz"}},
        {"--check -f svcd lo.flac",
         {"mpaenc: lo.flac: settings valid: Layer II, 192 kbps, mono, 44100 Hz, psychoacoustic "
          "model 2, CRC; the input will be resampled from 22050 Hz"}},
        {"--check in.wav",
         {"mpaenc: in.wav: settings valid: Layer II, 224 kbps, stereo, 48000 Hz, "
          "psychoacoustic model 2, no CRC"}},
        // Model 3 through the setter; stereo input without -m is joint
        // stereo up to 160 kbps, stereo above and with -m s; mono input
        // duplicated stays stereo.
        {"-P 3 in.wav p3.mp2",
         {"mpaenc: in.wav: 48000 Hz, stereo, 16-bit, 1.00 s -> p3.mp2: Layer II, 224 kbps, stereo, "
          "48000 Hz, psychoacoustic model 3, no CRC"}},
        {"--check -P 3 -b 160 in.wav",
         {"mpaenc: in.wav: settings valid: Layer II, 160 kbps, joint stereo, 48000 Hz, "
          "psychoacoustic model 3, no CRC"}},
        {"--check -b 192 in.wav",
         {"mpaenc: in.wav: settings valid: Layer II, 192 kbps, stereo, "
          "48000 Hz, psychoacoustic model 2, no CRC"}},
        {"--check -b 128 -m s in.wav",
         {"mpaenc: in.wav: settings valid: Layer II, 128 kbps, stereo, 48000 Hz, "
          "psychoacoustic model 2, no CRC"}},
        {"--check -l 1 -b 128 in.wav",
         {"mpaenc: in.wav: settings valid: Layer I, 128 kbps, joint stereo, 48000 Hz, "
          "psychoacoustic model 2, no CRC"}},
    };
    for (const notice_case &c : cases) {
        SCOPED_TRACE(c.args);
        run_result r = mpaenc_run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string &l : c.lines) EXPECT_TRUE(has_line(r.err, l)) << r.err;
        if (std::string(c.args).find("--check") != std::string::npos) {
            EXPECT_EQ(lines_of(r.err).size(), c.lines.size()) << r.err;
        }
        // Nothing for an input that needs no change.
        if (std::string(c.args) == "in.wav") {
            EXPECT_EQ(lines_of(r.err).size(), 2u) << r.err;
        }
    }
    // One frame is "1 frame".
    run_result r = mpaenc_run("tiny.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lines_of(r.err).size(), 2u) << r.err;
    EXPECT_EQ(
        lines_of(r.err)[1].rfind("mpaenc: tiny.mp2: 1 frame, 0.00 s, 224.0 kbps average, ", 0), 0u)
        << r.err;
    // -q: nothing on success.
    r = mpaenc_run("-q --force hi.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// On a terminal: a pipe's length cannot be trusted, so the progress line
// shows what has been done, with no share and no estimate; a batch of
// regular files shows the share of all their audio and the time left.
// Every progress line fits the terminal's width.
TEST_F(Cli, ProgressFitsWhatIsKnown) {
    if (!have_program("script")) GTEST_SKIP() << "script (util-linux) is not installed";
    write_audio(dir / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 30.0);
    for (const char *copy : {"b.wav", "c.wav", "d.wav"}) fs::copy_file(dir / "a.wav", dir / copy);
    const size_t columns = 50;
    auto on_terminal = [&](const std::string &command) {
        std::string inner = "stty cols " + std::to_string(columns) + "; " + command;
        run_result r = run_in(dir, "script -qec " + quote(inner) + " /dev/null");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // The progress lines: "\r" + line + erase to the end of the line.
        std::vector<std::string> shown;
        std::istringstream pieces(r.out);
        for (std::string piece; std::getline(pieces, piece, '\r');) {
            const size_t erase = piece.find("\033[K");
            if (erase == std::string::npos || erase == 0) continue;
            shown.push_back(piece.substr(0, erase));
        }
        return shown;
    };
    const std::string piped = "(head -c 200000 a.wav; sleep 0.6; tail -c +200001 a.wav) | " +
                              quote(mpaenc) + " - piped.mp2";
    std::vector<std::string> shown = on_terminal(piped);
    ASSERT_FALSE(shown.empty()) << "no progress line";
    for (const std::string &l : shown) {
        EXPECT_LT(l.size(), columns) << l;
        EXPECT_EQ(l.find('%'), std::string::npos) << l;
        EXPECT_EQ(l.find("left"), std::string::npos) << l;
        EXPECT_NE(l.find(" elapsed  "), std::string::npos) << l;
        EXPECT_EQ(l.rfind("mpaenc: 0:0", 0), 0u) << l;
        EXPECT_NE(l.find(" s of audio"), std::string::npos) << l;
    }
    // A single regular file: each line's time left is the rest of the audio
    // at the speed that line shows (how many lines appear depends on the
    // machine). 20 minutes of silence, a sparse file, take a few seconds.
    std::string head = slurp(dir / "a.wav").substr(0, 44);
    const uint32_t data_bytes = 1200u * 48000u * 4u;
    put_le32(head, 4, 36 + data_bytes);
    put_le32(head, 40, data_bytes);
    spit(dir / "long.wav", head);
    fs::resize_file(dir / "long.wav", 44 + uint64_t{data_bytes});
    shown = on_terminal(quote(mpaenc) + " long.wav /dev/null");
    ASSERT_FALSE(shown.empty()) << "no progress line";
    for (const std::string &l : shown) {
        SCOPED_TRACE(l);
        double share = 0, speed = 0;
        int minutes = 0, seconds = 0;
        ASSERT_EQ(std::sscanf(l.c_str(), "mpaenc: %lf%%  %lfx real time  %d:%d left", &share,
                              &speed, &minutes, &seconds),
                  4);
        const double rest = 1200.0 * (1.0 - share / 100.0);
        // Rounding: the share to 1 % (6 s of audio), the speed to 0.1, the
        // clock to the second.
        const double most = (rest + 6.0) / (speed - 0.05), least = (rest - 6.0) / (speed + 0.05);
        EXPECT_LE(minutes * 60 + seconds, most + 0.5);
        EXPECT_GE(minutes * 60 + seconds, least - 0.5);
    }
    // Two minutes of audio: the batch's progress line appears every 250 ms.
    shown = on_terminal(quote(mpaenc) + " -d out a.wav b.wav c.wav d.wav");
    ASSERT_FALSE(shown.empty()) << "no progress line";
    bool share = false;
    for (const std::string &l : shown) {
        EXPECT_LT(l.size(), columns) << l;
        EXPECT_EQ(l.rfind("mpaenc: ", 0), 0u) << l;
        if (l.find("% ") != std::string::npos) share = true;
    }
    EXPECT_TRUE(share) << shown.front();
}

}  // namespace
}  // namespace cli_test
