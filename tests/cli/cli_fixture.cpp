// SPDX-License-Identifier: BSD-2-Clause
#include "cli_fixture.h"
#include "support/shell_quote.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace cli_test {

// Gives command-line tests their plumbing: it synthesises sound files with libsndfile, runs shell
// commands with captured output, and checks encoded streams. Every external command except the
// lookup of installed programs goes through run_in, which hands back exit status, stdout and
// stderr as one value. expect_decodes ties the parts together: it reads the stream's first header,
// then has ffmpeg and mpg123 decode the file to raw 16-bit samples and compares their count with a
// range worked out from the input's length. Captures and raw decodes sit under fixed names in the
// test's folder, so two runs in one folder must not overlap.
std::string quote(const std::string &s) { return test_support::shell_quote(s); }

// A file that cannot be opened gives an empty string, just like an empty file.
std::string slurp(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void spit(const fs::path &p, const std::string &data) {
    std::ofstream f(p, std::ios::binary);
    f << data;
}

bool have_program(const std::string &name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A final newline adds no empty last line, but blank lines inside are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

bool has_line(const std::string &text, const std::string &line) {
    const auto lines = lines_of(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

namespace {

// A new sound file, or a failure of the test that calls it (sf stays null).
void open_for_writing(const fs::path &path, int format, int rate, int channels, SNDFILE *&sf) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    sf = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed ASSERT returns from this helper only, so callers must test sf before using it.
    ASSERT_NE(sf, nullptr) << path << ": " << sf_strerror(nullptr);
}

}  // namespace

void write_samples(const fs::path &path, int format, int rate, int channels,
                   const std::vector<double> &samples, const std::vector<int> &channel_map) {
    SNDFILE *sf = nullptr;
    open_for_writing(path, format, rate, channels, sf);
    if (!sf) return;
    // 16-bit files take the samples at exactly k / 32768 (libsndfile would
    // scale by 32767), so that reading them back gives the same doubles.
    std::vector<double> scaled = samples;
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
        // With normalisation off, libsndfile takes doubles as integer sample values, so 0.5 has to
        // arrive as 16384.
        sf_command(sf, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
        for (double &v : scaled) v *= 32768.0;
    }
    if (!channel_map.empty()) {
        ASSERT_EQ(sf_command(sf, SFC_SET_CHANNEL_MAP_INFO, const_cast<int *>(channel_map.data()),
                             static_cast<int>(sizeof(int) * channel_map.size())),
                  SF_TRUE);
    }
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    ASSERT_EQ(sf_writef_double(sf, scaled.data(), frames), frames);
    sf_close(sf);
}

run_result run_in(const fs::path &dir, const std::string &command) {
    fs::path out = dir / ".stdout", err = dir / ".stderr";
    // The braces make the redirections cover the whole command, pipelines and lists included. If
    // cd fails, the command does not run.
    std::string line = "cd " + quote(dir.string()) + " && { " + command + " ; } >" +
                       quote(out.string()) + " 2>" + quote(err.string());
    int rc = std::system(line.c_str());
    run_result r;
    // -1 means the shell itself did not exit normally.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    // Removed so that a later listing of the folder shows only what the command left there.
    fs::remove(out);
    fs::remove(err);
    return r;
}

void write_audio(const fs::path &path, int format, int rate, int channels, double seconds) {
    SNDFILE *sf = nullptr;
    open_for_writing(path, format, rate, channels, sf);
    if (!sf) return;
    const long frames = std::lround(seconds * rate);
    std::vector<double> buf(static_cast<size_t>(frames * channels));
    // A fixed seed makes equal arguments give identical samples.
    uint32_t seed = 1;
    for (long i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^23 span 0 to just under 2, so the noise stays within
            // ±0.01.
            double noise = (static_cast<double>(seed >> 8) / 8388608.0 - 1.0) * 0.01;
            // The peak is at most 0.25 + 0.1 + 0.01 = 0.36, well clear of clipping.
            buf[static_cast<size_t>(i * channels + c)] =
                0.25 * std::sin(2 * M_PI * (440.0 + 110.0 * c) * t) +
                0.1 * std::sin(2 * M_PI * 3000.0 * t) + noise;
        }
    }
    ASSERT_EQ(sf_writef_double(sf, buf.data(), frames), frames);
    sf_close(sf);
}

frame_header first_header(const std::string &s) {
    frame_header h;
    if (s.size() < 4) return h;
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    if (b(0) != 0xFF || (b(1) & 0xF8) != 0xF8) return h;  // sync, ID = MPEG-1
    h.ok = true;
    // The field counts downwards: 3 is Layer I, 2 is Layer II. A second byte of 0xFD holds 2,
    // giving layer 2.
    h.layer = 4 - ((b(1) >> 1) & 3);
    // The protection bit is inverted: 0 means a CRC follows.
    h.crc = (b(1) & 1) ? 0 : 1;
    h.bitrate_index = b(2) >> 4;
    const int rates[] = {44100, 48000, 32000, 0};
    // The reserved index 3 gives rate 0 while ok stays true.
    h.rate = rates[(b(2) >> 2) & 3];
    h.mode = b(3) >> 6;
    return h;
}

decoded decode_ffmpeg(const fs::path &dir, const std::string &file) {
    decoded d;
    run_result probe = run_in(dir, "ffprobe -v error -show_entries stream=sample_rate,channels "
                                   "-of default=nw=1 " +
                                       quote(file));
    // Any text on stderr counts as failure, even with exit status 0.
    if (probe.status != 0 || !probe.err.empty()) {
        d.error = "ffprobe: " + probe.err;
        return d;
    }
    std::istringstream lines(probe.out);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("sample_rate=", 0) == 0) d.rate = std::stoi(l.substr(12));
        if (l.rfind("channels=", 0) == 0) d.channels = std::stoi(l.substr(9));
    }
    run_result r =
        run_in(dir, "ffmpeg -nostdin -v error -i " + quote(file) + " -f s16le -y .ffmpeg.raw");
    if (r.status != 0 || !r.err.empty()) {
        d.error = "ffmpeg: status " + std::to_string(r.status) + ": " + r.err;
        return d;
    }
    // Two bytes per sample and channel: 4608 bytes of stereo are 1152 samples. The guard avoids
    // dividing by zero when ffprobe reported no channels.
    if (d.channels > 0)
        d.samples = static_cast<long>(fs::file_size(dir / ".ffmpeg.raw")) / (2 * d.channels);
    fs::remove(dir / ".ffmpeg.raw");
    return d;
}

decoded decode_mpg123(const fs::path &dir, const std::string &file, int channels) {
    decoded d;
    run_result r = run_in(dir, "mpg123 -q -s " + quote(file) + " > .mpg123.raw");
    if (r.status != 0 || !r.err.empty()) {
        d.error = "mpg123: status " + std::to_string(r.status) + ": " + r.err;
        return d;
    }
    // This is the caller's figure, not one read from mpg123, so only the sample count is evidence;
    // rate stays 0.
    d.channels = channels;
    d.samples = static_cast<long>(fs::file_size(dir / ".mpg123.raw")) / (2 * channels);
    fs::remove(dir / ".mpg123.raw");
    return d;
}

// The surrounding commas make a search match the whole field: 1.0 gives ", 1.00 s,", which is not
// found inside ", 11.00 s,".
std::string format_seconds(double s) {
    char b[64];
    std::snprintf(b, sizeof b, ", %.2f s,", s);
    return b;
}

// Overwrites four existing bytes, lowest first, and never grows the string, so at + 4 must not
// exceed its size.
void put_le32(std::string &s, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        s[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xff);
}

void Cli::expect_decodes(const std::string &file, int rate, int channels, double in_seconds,
                         int samples_per_frame) {
    SCOPED_TRACE(file);
    std::string bytes = slurp(dir / file);
    ASSERT_FALSE(bytes.empty()) << "empty output";
    frame_header h = first_header(bytes);
    ASSERT_TRUE(h.ok) << "no MPEG-1 audio frame header at the start";
    EXPECT_EQ(h.rate, rate);
    EXPECT_EQ(h.mode == 3 ? 1 : 2, channels);
    const double expected = in_seconds * rate;
    // Two samples of slack keep a tiny excess from demanding another frame. For 1.3 s at 48000 Hz,
    // 62398 / 1152 rounds up to 55 frames, so lo is 63360 and hi 64512.
    const long frames = static_cast<long>(std::ceil((expected - 2.0) / samples_per_frame));
    const long lo = frames * samples_per_frame, hi = lo + samples_per_frame;

    // A missing decoder prints a note instead of failing; the header checks above have already
    // run.
    if (!have_program("ffmpeg") || !have_program("ffprobe")) {
        std::cout << "[  NOTE    ] ffmpeg/ffprobe not installed: not decoded with ffmpeg\n";
    } else {
        decoded d = decode_ffmpeg(dir, file);
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.rate, rate);
        EXPECT_EQ(d.channels, channels);
        EXPECT_GE(d.samples, lo);
        EXPECT_LE(d.samples, hi);
    }
    if (!have_program("mpg123")) {
        std::cout << "[  NOTE    ] mpg123 not installed: not decoded with mpg123\n";
    } else {
        decoded d = decode_mpg123(dir, file, channels);
        EXPECT_EQ(d.error, "");
        EXPECT_GE(d.samples, lo);
        EXPECT_LE(d.samples, hi);
    }
}

}  // namespace cli_test
