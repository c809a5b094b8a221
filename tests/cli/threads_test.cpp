// SPDX-License-Identifier: BSD-2-Clause
// One input on several threads (--threads) and in ranges of frames
// (--frames): the same bytes and frame reports as --threads 1, for every
// layer, model, rate and mode, from files and pipes, for input the program
// resamples, and through the README's GNU parallel recipe. Short segments
// (MPAENC_SEGMENT_FRAMES) keep the inputs small.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace fs = std::filesystem;

namespace {

using cli_test::mpaenc;
using cli_test::slurp;
constexpr int segment_frames = 20;

// Runs a shell command in `dir` with short segments; answers its status.
int run(const fs::path &dir, const std::string &command) {
    const std::string line = "cd '" + dir.string() +
                             "' && MPAENC_SEGMENT_FRAMES=" + std::to_string(segment_frames) +
                             " PARALLEL=--will-cite " + command;
    const int rc = std::system(line.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Tones that glide and noise, different per channel, as a 16-bit WAV (or
// another format).
void write_input(const fs::path &path, int rate, int channels, double seconds,
                 int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *sf = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    const long frames = std::lround(seconds * rate);
    std::vector<double> buf(static_cast<size_t>(frames * channels));
    uint32_t seed = 7;
    for (long i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(seed >> 8) / 8388608.0 - 1.0) * 0.03;
            buf[static_cast<size_t>(i * channels + c)] =
                0.3 * std::sin(2 * M_PI * (300.0 + 400.0 * c + 200.0 * t) * t) + noise;
        }
    }
    ASSERT_EQ(sf_writef_double(sf, buf.data(), frames), frames);
    sf_close(sf);
}

// The padding bits of a stream's frames, found by the byte counts of its
// reports ("frame,bytes,time_27mhz,seconds").
std::vector<int> padding_bits(const std::string &stream, const std::string &reports) {
    std::vector<int> bits;
    std::istringstream in(reports);
    std::string line;
    do std::getline(in, line);  // the comment lines and the head line
    while (!line.empty() && line[0] == '#');
    size_t at = 0;
    while (std::getline(in, line)) {
        const size_t c1 = line.find(',');
        const size_t bytes = std::stoul(line.substr(c1 + 1));
        if (at + 2 < stream.size()) bits.push_back((static_cast<uint8_t>(stream[at + 2]) >> 1) & 1);
        at += bytes;
    }
    return bits;
}

// The rows of a reports CSV, without its comment line and head line.
std::string without_head(const std::string &csv) {
    const size_t head = csv.find("frame,bytes,time_27mhz,seconds\n");
    return head == std::string::npos ? csv : csv.substr(head + 31);
}

struct identity_case {
    const char *options;  // layer, model, mode, bitrate
    int rate;             // of the input
    int channels;
};

TEST(Threads, SameBytesAndReportsAsOneThreadAndAsParts) {
    // Every layer, model, rate and mode, each rate with both layers and
    // models at 44.1 kHz, where the padding varies; 22.05 kHz input is
    // resampled to 32 kHz before it is cut.
    const identity_case cases[] = {
        {"-l 2 -P 2 -m s -b 224", 44100, 2}, {"-l 2 -P 1 -m j -b 192", 44100, 2},
        {"-l 1 -P 2 -m d -b 384", 44100, 2}, {"-l 1 -P 1 -m m -b 192", 44100, 1},
        {"-l 2 -P 2 -m m -b 96", 48000, 1},  {"-l 2 -P 1 -m d -b 256", 32000, 2},
        {"-l 1 -P 1 -m s -b 320", 48000, 2}, {"-l 1 -P 2 -m j -b 448", 32000, 2},
        {"-l 2 -P 2 -m j -b 160", 22050, 2}, {"-l 2 -P 3 -m s -b 256", 48000, 2},
        {"-l 2 -P 3 -m j -b 128", 48000, 2},
    };
    const fs::path dir = fs::path(MPAENC_CLI_TMPDIR) / "threads";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const identity_case &c : cases) {
        SCOPED_TRACE(std::string(c.options) + " at " + std::to_string(c.rate) + " Hz");
        // 3.1 s: 6 or more segments of Layer II, 17 or more of Layer I.
        write_input(dir / "in.wav", c.rate, c.channels, 3.1);
        const std::string enc = mpaenc + " -q --force " + c.options;
        ASSERT_EQ(run(dir, enc + " --threads 1 --reports one.csv in.wav one.mp2"), 0);
        ASSERT_EQ(run(dir, enc + " --threads 7 --reports seven.csv in.wav seven.mp2"), 0);
        ASSERT_EQ(run(dir, "cat in.wav | " + enc + " --threads 3 - - > pipe.mp2"), 0);
        const std::string one = slurp(dir / "one.mp2");
        const std::string one_reports = slurp(dir / "one.csv");
        ASSERT_GT(one.size(), 10000u);
        EXPECT_TRUE(slurp(dir / "seven.mp2") == one);
        EXPECT_EQ(slurp(dir / "seven.csv"), one_reports);
        EXPECT_TRUE(slurp(dir / "pipe.mp2") == one);
        if (&c == &cases[0]) {
            // -v: the library's closing averages as one instance gives them.
            ASSERT_EQ(run(dir, mpaenc + " -v --force " + c.options +
                                   " --threads 1 in.wav v.mp2 2>&1 | grep Avg > one.txt"),
                      0);
            ASSERT_EQ(run(dir, mpaenc + " -v --force " + c.options +
                                   " --threads 7 in.wav v.mp2 2>&1 | grep Avg > seven.txt"),
                      0);
            EXPECT_EQ(slurp(dir / "seven.txt"), slurp(dir / "one.txt"));
        }

        // Parts that cut a segment, a part of one frame, and the last part
        // reaching past the end.
        ASSERT_EQ(run(dir, enc + " --frames 0:33 --reports p0.csv in.wav p0.mp2"), 0);
        ASSERT_EQ(run(dir, enc + " --frames 33:1 --reports p1.csv in.wav p1.mp2"), 0);
        ASSERT_EQ(run(dir, enc + " --frames 34:100000 --reports p2.csv in.wav p2.mp2"), 0);
        EXPECT_TRUE(slurp(dir / "p0.mp2") + slurp(dir / "p1.mp2") + slurp(dir / "p2.mp2") == one);
        EXPECT_EQ(slurp(dir / "p0.csv") + without_head(slurp(dir / "p1.csv")) +
                      without_head(slurp(dir / "p2.csv")),
                  one_reports);

        // At 44.1 kHz segments start on both phases of the padding.
        if (c.rate == 44100) {
            const std::vector<int> bits = padding_bits(one, one_reports);
            bool seen[2] = {false, false};
            for (size_t f = segment_frames; f < bits.size(); f += segment_frames)
                seen[bits[f]] = true;
            EXPECT_TRUE(seen[0] && seen[1]);
        }
    }
}

TEST(Threads, RangesOfFilesSkippedTo) {
    // A range of a file starts by seeking to its warm-up (exact in FLAC as
    // in WAV) and stops reading after it; a pipe is read through.
    const fs::path dir = fs::path(MPAENC_CLI_TMPDIR) / "threads_ranges";
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_input(dir / "in.flac", 48000, 2, 3.1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    write_input(dir / "in.wav", 48000, 2, 3.1);  // the same samples
    const std::string enc = mpaenc + " -q -l 1 ";
    ASSERT_EQ(run(dir, enc + "--threads 1 in.wav whole.mp1"), 0);
    // Left unread or sought past, the rest of the file is no truncation.
    ASSERT_EQ(run(dir, enc + "--frames 0:150 in.flac a.mp1 2> warnings.txt"), 0);
    ASSERT_EQ(run(dir, enc + "--frames 150:150 in.flac b.mp1 2>> warnings.txt"), 0);
    ASSERT_EQ(run(dir, enc + "--frames 300:1000 in.flac c.mp1 2>> warnings.txt"), 0);
    EXPECT_EQ(slurp(dir / "warnings.txt"), "");
    ASSERT_EQ(run(dir, "cat in.wav | " + enc + "--frames 150:150 - - > pipe.mp1"), 0);
    const std::string whole = slurp(dir / "whole.mp1");
    EXPECT_TRUE(slurp(dir / "a.mp1") + slurp(dir / "b.mp1") + slurp(dir / "c.mp1") == whole);
    EXPECT_TRUE(slurp(dir / "pipe.mp1") == slurp(dir / "b.mp1"));
}

TEST(Threads, ReadmeRecipeWithGnuParallel) {
    if (std::system("command -v parallel >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU parallel not installed";
    const fs::path dir = fs::path(MPAENC_CLI_TMPDIR) / "threads_parallel";
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_input(dir / "film.wav", 44100, 2, 3.1);
    ASSERT_EQ(run(dir, mpaenc + " -q --threads 1 film.wav whole.mp2"), 0);
    // The README's recipe with parts of 25 frames; the parts past the end
    // (frames 125 .. 199 of a stream of 119) come out empty.
    ASSERT_EQ(run(dir, "PATH='" + fs::path(mpaenc).parent_path().string() +
                           "':$PATH; n=25; "
                           "seq 0 $n 199 | parallel mpaenc -q --threads 1 --frames {}:$n film.wav "
                           "part{#}.mp2 && "
                           "cat $(seq -f part%g.mp2 1 $((199 / n + 1))) > film.mp2"),
              0);
    EXPECT_TRUE(slurp(dir / "film.mp2") == slurp(dir / "whole.mp2"));
    EXPECT_EQ(fs::file_size(dir / "part8.mp2"), 0u);
}

TEST(Threads, FramesOptionRefusesMalformedRanges) {
    const fs::path dir = fs::path(MPAENC_CLI_TMPDIR) / "threads_usage";
    fs::create_directories(dir);
    for (const char *bad :
         {"--frames 5", "--frames 5:0", "--frames -1:4", "--frames a:b", "--threads 0"})
        EXPECT_EQ(run(dir, mpaenc + " " + bad + " in.wav 2>/dev/null"), 1) << bad;
}

}  // namespace
