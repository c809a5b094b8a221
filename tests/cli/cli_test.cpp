// SPDX-License-Identifier: BSD-2-Clause
// The mpaenc program run as a user runs it: generated inputs of every kind,
// every preset, standard input and output, batches, and every error path
// with its message, its exit status and the files it leaves behind.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string mpaenc = MPAENC_CLI;

std::string quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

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

// The lines of a program's standard error, without their newlines.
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

// Writes interleaved samples given as doubles (full scale 1.0).
void write_samples(const fs::path &path, int format, int rate, int channels,
                   const std::vector<double> &samples, const std::vector<int> &channel_map = {}) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *sf = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr) << path << ": " << sf_strerror(nullptr);
    // 16-bit files take the samples at exactly k / 32768 (libsndfile would
    // scale by 32767), so that reading them back gives the same doubles.
    std::vector<double> scaled = samples;
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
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

struct run_result {
    int status = -1;
    std::string out, err;
};

// Runs a shell command line in `dir` with stdout and stderr captured.
run_result run_in(const fs::path &dir, const std::string &command) {
    fs::path out = dir / ".stdout", err = dir / ".stderr";
    std::string line = "cd " + quote(dir.string()) + " && { " + command + " ; } >" +
                       quote(out.string()) + " 2>" + quote(err.string());
    int rc = std::system(line.c_str());
    run_result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

// A test signal: two tones per channel and a little noise, at -10 dBFS or so.
void write_audio(const fs::path &path, int format, int rate, int channels, double seconds) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *sf = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr) << path << ": " << sf_strerror(nullptr);
    const long frames = std::lround(seconds * rate);
    std::vector<double> buf(static_cast<size_t>(frames * channels));
    uint32_t seed = 1;
    for (long i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            double noise = (static_cast<double>(seed >> 8) / 8388608.0 - 1.0) * 0.01;
            buf[static_cast<size_t>(i * channels + c)] =
                0.25 * std::sin(2 * M_PI * (440.0 + 110.0 * c) * t) +
                0.1 * std::sin(2 * M_PI * 3000.0 * t) + noise;
        }
    }
    ASSERT_EQ(sf_writef_double(sf, buf.data(), frames), frames);
    sf_close(sf);
}

// The first frame header of an MPEG-1 audio stream.
struct frame_header {
    bool ok = false;
    int layer = 0, crc = 0, bitrate_index = 0, rate = 0, mode = 0;
};

frame_header first_header(const std::string &s) {
    frame_header h;
    if (s.size() < 4) return h;
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    if (b(0) != 0xFF || (b(1) & 0xF8) != 0xF8) return h;  // sync, ID = MPEG-1
    h.ok = true;
    h.layer = 4 - ((b(1) >> 1) & 3);
    h.crc = (b(1) & 1) ? 0 : 1;
    h.bitrate_index = b(2) >> 4;
    const int rates[] = {44100, 48000, 32000, 0};
    h.rate = rates[(b(2) >> 2) & 3];
    h.mode = b(3) >> 6;
    return h;
}

struct decoded {
    std::string error;  // empty when the decoder was happy
    long samples = 0;   // per channel
    int channels = 0, rate = 0;
};

decoded decode_ffmpeg(const fs::path &dir, const std::string &file) {
    decoded d;
    run_result probe = run_in(dir, "ffprobe -v error -show_entries stream=sample_rate,channels "
                                   "-of default=nw=1 " + quote(file));
    if (probe.status != 0 || !probe.err.empty()) {
        d.error = "ffprobe: " + probe.err;
        return d;
    }
    std::istringstream lines(probe.out);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("sample_rate=", 0) == 0) d.rate = std::stoi(l.substr(12));
        if (l.rfind("channels=", 0) == 0) d.channels = std::stoi(l.substr(9));
    }
    run_result r = run_in(dir, "ffmpeg -nostdin -v error -i " + quote(file) +
                                   " -f s16le -y .ffmpeg.raw");
    if (r.status != 0 || !r.err.empty()) {
        d.error = "ffmpeg: status " + std::to_string(r.status) + ": " + r.err;
        return d;
    }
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
    d.channels = channels;
    d.samples = static_cast<long>(fs::file_size(dir / ".mpg123.raw")) / (2 * channels);
    fs::remove(dir / ".mpg123.raw");
    return d;
}

class Cli : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char &c : name)
            if (c == '/') c = '_';
        dir = fs::path(MPAENC_CLI_TMPDIR) / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    run_result mpaenc_run(const std::string &args) { return run_in(dir, quote(mpaenc) + " " + args); }

    // Names in `dir`, hidden ones (temporary files) included.
    std::set<std::string> listing(const fs::path &where) {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(where)) names.insert(e.path().filename().string());
        return names;
    }

    // Decodes `file` with both decoders and checks the stream's rate,
    // channels and length: the input's samples at the output rate, padded
    // to whole frames.
    void expect_decodes(const std::string &file, int rate, int channels, double in_seconds,
                        int samples_per_frame = 1152) {
        SCOPED_TRACE(file);
        std::string bytes = slurp(dir / file);
        ASSERT_FALSE(bytes.empty()) << "empty output";
        frame_header h = first_header(bytes);
        ASSERT_TRUE(h.ok) << "no MPEG-1 audio frame header at the start";
        EXPECT_EQ(h.rate, rate);
        EXPECT_EQ(h.mode == 3 ? 1 : 2, channels);
        const double expected = in_seconds * rate;
        const long frames = static_cast<long>(std::ceil((expected - 2.0) / samples_per_frame));
        const long lo = frames * samples_per_frame, hi = lo + samples_per_frame;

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

    void require_decoders() {
        if (!have_program("ffmpeg") && !have_program("mpg123"))
            GTEST_SKIP() << "neither ffmpeg nor mpg123 is installed: outputs cannot be decoded";
    }
};

// Tests too large for the sanitizer and 32-bit runs (scripts/ci-sanitizers.sh,
// scripts/ci-cross.sh leave out CliLarge.*).
class CliLarge : public Cli {};

// "%.2f s" as the summary line prints a length.
std::string format_seconds(double s) {
    char b[64];
    std::snprintf(b, sizeof b, ", %.2f s,", s);
    return b;
}

// ------------------------------------------------------------ inputs

struct input_case {
    const char *name;
    const char *file;
    int format, rate, channels;
    const char *args;
    int out_rate, out_channels;
};

TEST_F(Cli, EncodesEveryKindOfInput) {
    require_decoders();
    const double seconds = 1.3;
    const input_case cases[] = {
        {"wav 16-bit", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, "", 48000, 2},
        {"wav 24-bit mono", "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 1, "", 44100, 1},
        {"wav float", "c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 32000, 2, "", 32000, 2},
        {"extensible 32-bit", "d.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 48000, 2, "-m j", 48000, 2},
        {"flac", "e.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, "", 44100, 2},
        {"aiff 24-bit mono to stereo", "f.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, 1,
         "-m s", 48000, 2},
        {"w64 downmixed", "g.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 48000, 2, "-m m", 48000, 1},
        {"caf float", "h.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 44100, 2, "-m d", 44100, 2},
        {"96 kHz resampled", "i.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 96000, 2, "", 48000, 2},
        {"22.05 kHz resampled", "j.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, "", 32000, 1},
        {"resampled to -s", "k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, "-s 44.1", 44100, 2},
    };
    for (const input_case &c : cases) {
        SCOPED_TRACE(c.name);
        write_audio(dir / c.file, c.format, c.rate, c.channels, seconds);
        run_result r = mpaenc_run(std::string("-q ") + c.args + " " + c.file);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string out = fs::path(c.file).replace_extension(".mp2").string();
        expect_decodes(out, c.out_rate, c.out_channels, seconds);
    }
}

// Conversion to 16 bits rounds and clips, and the channel mapping is exact:
// inputs that convert to the same 16-bit samples give the same stream.
TEST_F(Cli, SampleConversionRoundsAndClips) {
    const long n = 48000;
    std::vector<short> s16(static_cast<size_t>(n));
    std::vector<int> s24(static_cast<size_t>(n)), s32(static_cast<size_t>(n));
    std::vector<float> sf(static_cast<size_t>(n));
    uint32_t seed = 99;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 16) - 32768;  // -32768 .. 32767
    };
    for (long i = 0; i < n; ++i) {
        int v = static_cast<int>(std::lround(20000.0 * std::sin(2 * M_PI * 997.0 * i / 48000.0))) +
                rnd() / 64;
        float f = static_cast<float>(v) / 32768.0f;
        if (i % 1000 == 7) {  // beyond full scale in the float file only
            v = i % 2000 == 7 ? 32767 : -32768;
            f = i % 2000 == 7 ? 1.5f : -1.75f;
        }
        s16[static_cast<size_t>(i)] = static_cast<short>(v);
        sf[static_cast<size_t>(i)] = f;
        // 24 and 32 bits: v plus an offset under half a 16-bit step, so
        // truncation, not rounding, would change the value.
        int off24 = rnd() % 128, off32 = rnd() % 32768;
        if (v == 32767) off24 = off32 = 0;
        if (v == -32768) off24 = std::abs(off24), off32 = std::abs(off32);  // stay in range
        s24[static_cast<size_t>(i)] = (v * 256 + off24) * 256;  // libsndfile keeps the top 24 bits
        s32[static_cast<size_t>(i)] = v * 65536 + off32;
    }
    auto write = [&](const char *name, int format, int channels, auto writer) {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = channels;
        info.format = format;
        SNDFILE *f = sf_open((dir / name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        writer(f);
        sf_close(f);
    };
    write("s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, [&](SNDFILE *f) { sf_writef_short(f, s16.data(), n); });
    write("s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, [&](SNDFILE *f) { sf_writef_int(f, s24.data(), n); });
    write("s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, [&](SNDFILE *f) { sf_writef_int(f, s32.data(), n); });
    write("f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, [&](SNDFILE *f) {
        sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        sf_writef_float(f, sf.data(), n);
    });
    std::vector<short> both(static_cast<size_t>(2 * n));
    for (long i = 0; i < n; ++i) both[static_cast<size_t>(2 * i)] = both[static_cast<size_t>(2 * i + 1)] = s16[static_cast<size_t>(i)];
    write("dual.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, [&](SNDFILE *f) { sf_writef_short(f, both.data(), n); });

    run_result r = mpaenc_run("-q -b 128 s16.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string ref = slurp(dir / "s16.mp2");
    ASSERT_FALSE(ref.empty());
    for (const char *name : {"s24", "s32", "f32"}) {
        SCOPED_TRACE(name);
        r = mpaenc_run(std::string("-b 128 ") + name + ".wav");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(slurp(dir / (std::string(name) + ".mp2")) == ref) << "differs from the 16-bit input's stream";
        if (std::string(name) == "f32") {
            EXPECT_NE(r.err.find("f32.wav: 48 samples clipped"), std::string::npos) << r.err;
        }
    }
    // Stereo with equal channels downmixes to the mono samples; mono
    // duplicated to stereo equals a stereo input with equal channels.
    r = mpaenc_run("-q -b 128 -m m dual.wav dual_m.mp2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(dir / "dual_m.mp2") == ref);
    r = mpaenc_run("-q -b 256 -m j s16.wav s16_j.mp2");
    ASSERT_EQ(r.status, 0) << r.err;
    r = mpaenc_run("-q -b 256 -m j dual.wav dual_j.mp2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(dir / "s16_j.mp2") == slurp(dir / "dual_j.mp2"));
}

TEST_F(Cli, RawInputAndLayerOne) {
    require_decoders();
    write_audio(dir / "in.raw", SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 44100, 2, 1.0);
    run_result r = mpaenc_run("-q -r -s 44.1 -N 2 in.raw");
    EXPECT_EQ(r.status, 0) << r.err;
    expect_decodes("in.mp2", 44100, 2, 1.0);

    write_audio(dir / "mono.raw", SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 32000, 1, 1.0);
    r = mpaenc_run("-q --raw --rate=32000 --channels=1 -l 1 -b 192 mono.raw");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(first_header(slurp(dir / "mono.mp1")).layer, 1);
    expect_decodes("mono.mp1", 32000, 1, 1.0, 384);
}

TEST_F(Cli, StandardInputToStandardOutput) {
    require_decoders();
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1.5);
    run_result r = mpaenc_run("- - < in.wav > out.mp2");  // a seekable stdin
    EXPECT_EQ(r.status, 0) << r.err;
    expect_decodes("out.mp2", 48000, 2, 1.5);
    r = mpaenc_run("-q - - < in.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, slurp(dir / "out.mp2"));
    r = run_in(dir, "cat in.wav | " + quote(mpaenc) + " -q - - > piped.mp2");  // a pipe
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir / "piped.mp2"), slurp(dir / "out.mp2"));
}

// ------------------------------------------------------------ settings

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
    EXPECT_NE(r.err.find("A016:Invalid private bit setting (1) for DVD, should be 0"), std::string::npos);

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
    EXPECT_NE(r.err.find("warning: Layer II single channel at 256 kbps lies outside ISO/IEC 11172-3"),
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
    EXPECT_NE(r.err.find("A004:Invalid audio mode for VCD, should be stereo or mono"), std::string::npos)
        << r.err;
    EXPECT_EQ(listing(dir), std::set<std::string>{"in.wav"});
}

// ------------------------------------------------------------ output

TEST_F(Cli, ReportsAndSummary) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1.0);
    run_result r = mpaenc_run("--reports frames.csv -b 256 in.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    // Not a terminal: no progress line, but the summary.
    EXPECT_NE(r.err.find("in.mp2: 42 frames, 1.00 s, 256.0 kbps average"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos);

    std::istringstream csv(slurp(dir / "frames.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "# mpaenc: the decoded audio runs 481 samples per channel (10.02 ms) behind the "
                    "input; subtract 270562.5 ticks from time_27mhz, or give mplex -O 10");
    std::getline(csv, line);
    EXPECT_EQ(line, "frame,bytes,time_27mhz,seconds");
    long rows = 0, bytes = 0;
    while (std::getline(csv, line)) {
        long frame = 0, n = 0;
        long long t = 0;
        double seconds = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%ld,%ld,%lld,%lf", &frame, &n, &t, &seconds), 4) << line;
        EXPECT_EQ(frame, rows);
        EXPECT_EQ(n, 768);
        EXPECT_EQ(t, 648000LL * rows);
        EXPECT_NEAR(seconds, 0.024 * static_cast<double>(rows), 1e-6);
        bytes += n;
        ++rows;
    }
    EXPECT_EQ(rows, 42);
    EXPECT_EQ(bytes, static_cast<long>(fs::file_size(dir / "in.mp2")));

    // --quiet: nothing at all on a success; --verbose: the library's averages.
    r = mpaenc_run("-q --force in.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    r = mpaenc_run("-v --force -b 256 in.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Avg slots/frame = 768.000"), std::string::npos) << r.err;
}

TEST_F(Cli, BatchEncodesInParallel) {
    require_decoders();
    const char *names[] = {"a.wav", "b.flac", "c.wav", "d.aiff", "e.wav"};
    const int rates[] = {48000, 44100, 32000, 96000, 48000};
    const int chans[] = {2, 1, 2, 2, 1};
    const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                           SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                           SF_FORMAT_WAV | SF_FORMAT_PCM_24};
    std::string inputs;
    for (int i = 0; i < 5; ++i) {
        write_audio(dir / names[i], formats[i], rates[i], chans[i], 1.0 + 0.25 * i);
        inputs += std::string(" ") + names[i];
    }
    run_result r = mpaenc_run("-j 3 -d out" + inputs);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("5 inputs encoded"), std::string::npos) << r.err;
    EXPECT_EQ(listing(dir / "out"),
              (std::set<std::string>{"a.mp2", "b.mp2", "c.mp2", "d.mp2", "e.mp2"}));
    for (int i = 0; i < 5; ++i) {
        std::string out = "out/" + fs::path(names[i]).replace_extension(".mp2").string();
        expect_decodes(out, rates[i] == 96000 ? 48000 : rates[i], chans[i], 1.0 + 0.25 * i);
    }

    // One bad input fails alone, named in its messages; the others are encoded.
    spit(dir / "bad.wav", "not audio");
    r = mpaenc_run("-q -j 2 -d out2 a.wav bad.wav c.wav");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("bad.wav: not an audio file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 of 3 inputs failed"), std::string::npos) << r.err;
    EXPECT_EQ(listing(dir / "out2"), (std::set<std::string>{"a.mp2", "c.mp2"}));

    // Settings refused for one input carry its name before the library's words.
    r = mpaenc_run("-q -f vcd -s 48 -d out3 a.wav");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("a.wav: A006:Invalid audio sample rate (48000) for VCD, should be 44100"),
              std::string::npos)
        << r.err;
}

// ------------------------------------------------------------ failures

TEST_F(Cli, ErrorsGiveOneMessageAStatusAndNoFile) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5);
    write_audio(dir / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 0.2);
    write_audio(dir / "nine.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000, 9, 0.1);
    spit(dir / "text.wav", "this is not a sound file\n");
    spit(dir / "my text.wav", "this is not a sound file\n");
    fs::create_directory(dir / "d");
    fs::copy_file(dir / "in.wav", dir / "d" / "a.mp2");  // a WAV file named like an output
    fs::create_symlink("in.wav", dir / "alias.mp2");
    const std::string l2_two = "(allowed: 64, 96, 112, 128, 160, 192, 224, 256, 320, 384)";
    struct error_case {
        const char *args;
        int status;
        std::vector<std::string> messages;
    } cases[] = {
        {"", 1, {"no INPUT given"}},
        {"--bogus in.wav", 1, {"unknown option '--bogus'"}},
        {"-m x in.wav", 1, {"invalid value 'x' for --mode"}},
        {"-f betamax in.wav", 1, {"invalid value 'betamax' for --format"}},
        {"-l 3 in.wav", 1, {"invalid value '3' for --layer"}},
        {"--raw-format s8 -s 48 in.wav", 1,
         {"invalid value 's8' for --raw-format (expected s16le, s16be, s24le, s32le or f32le)"}},
        {"-r -s 48 -N 9 in.wav", 1, {"invalid value '9' for --channels (expected 1 to 8)"}},
        {"in.wav a.mp2 b.mp2", 1, {"too many arguments"}},
        {"-d out in.wav sub/in.wav", 1,
         {"mpaenc: inputs in.wav and sub/in.wav would both write out/in.mp2; encode them in "
          "separate runs (see -d, --outdir in mpaenc --help)\n"}},
        {"-d out in.wav -", 1, {"standard input cannot be part of a batch"}},
        {"-r in.wav", 1, {"--raw needs the input's sample rate"}},
        // Bit rates the rules refuse for the layer and mode, in kbit/s.
        {"-b 100 in.wav", 2, {"mpaenc: 100 kbps is not allowed for Layer II stereo " + l2_two + "\n"}},
        {"-b 48 -m j in.wav", 2, {"mpaenc: 48 kbps is not allowed for Layer II joint stereo " + l2_two + "\n"}},
        {"-b 80 -m d in.wav", 2, {"mpaenc: 80 kbps is not allowed for Layer II dual channel " + l2_two + "\n"}},
        {"-b 32 in.wav", 2, {"mpaenc: 32 kbps is not allowed for Layer II stereo " + l2_two + "\n"}},
        {"-b 100 mono.wav", 2,
         {"mpaenc: 100 kbps is not allowed for Layer II mono (allowed: 32, 48, 56, 64, 80, 96, "
          "112, 128, 160, 192, 224, 256, 320, 384)\n"}},
        {"-l 1 -b 96 in.wav", 2,
         {"mpaenc: 96 kbps is not allowed for Layer I stereo (allowed: 128, 160, 192, 224, 256, "
          "288, 320, 352, 384, 416, 448)\n"}},
        {"-l 1 -b 64 -m m in.wav", 2,
         {"mpaenc: 64 kbps is not allowed for Layer I mono (allowed: 96, 128, 160, 192, 224, 256, "
          "288, 320, 352, 384, 416, 448)\n"}},
        {"-f vcd -l 1 -b 128 -s 48 in.wav", 2,
         {"A003:Invalid audio layer (1) for VCD, should be 2",
          "A005:Invalid audio bitrate (128 kbps) for VCD, should be 224 kbps",
          "A006:Invalid audio sample rate (48000) for VCD, should be 44100", "settings refused"}},
        {"-s 22050 in.wav", 2,
         {"A021:Invalid audio sample rate (22050), should be 32000, 44100 or 48000"}},
        {"missing.wav", 3, {"cannot open missing.wav: No such file or directory"}},
        {"missing.wav ./missing.wav", 3, {"mpaenc: cannot open missing.wav: No such file or directory\n"}},
        {"text.wav", 3, {"text.wav: not an audio file", "ffmpeg -i text.wav -f wav - | mpaenc - OUT\n"}},
        // The suggested command quotes the name for the shell.
        {"'my text.wav'", 3, {"ffmpeg reads more: ffmpeg -i 'my text.wav' -f wav - | mpaenc - OUT\n"}},
        {"- out.mp2 < text.wav", 3,
         {"mpaenc: standard input: not a stream this program can read (",
          "); standard input takes a WAV stream, or headerless PCM with --raw\n"}},
        {"nine.wav", 3, {"mpaenc: nine.wav: 9 channels; at most 8 channels can be encoded (downmixed to stereo)\n"}},
        {"in.wav nowhere/out.mp2", 3, {"cannot create nowhere/out.mp2: No such file or directory"}},
        {"in.wav d", 3, {"mpaenc: d: is a directory\n"}},
        // Two of input, output and reports that name the same file, under
        // any spelling, are refused before anything is written.
        {"in.wav in.wav", 3, {"mpaenc: in.wav: is the input itself; give another OUTPUT\n"}},
        {"--force in.wav ./in.wav", 3, {"mpaenc: ./in.wav: is the input itself; give another OUTPUT\n"}},
        {"--force in.wav alias.mp2", 3, {"mpaenc: alias.mp2: is the input itself; give another OUTPUT\n"}},
        {"-d d d/a.mp2", 3, {"mpaenc: d/a.mp2: is the input itself\n"}},
        {"--reports in.wav in.wav out.mp2", 1, {"mpaenc: in.wav: the reports need a file of their own\n"}},
        {"--reports ./x.mp2 in.wav x.mp2", 1, {"mpaenc: ./x.mp2: the reports need a file of their own\n"}},
        {"--force --reports x.mp2 in.wav ./x.mp2", 1, {"mpaenc: x.mp2: the reports need a file of their own\n"}},
        {"--reports alias.mp2 in.wav out.mp2", 1, {"mpaenc: alias.mp2: the reports need a file of their own\n"}},
        {"in.wav - > /dev/full", 3, {"cannot write standard output: No space left on device"}},
    };
    const std::set<std::string> before = listing(dir);
    const std::set<std::string> before_d = listing(dir / "d");
    const std::string wav = slurp(dir / "in.wav");
    for (const error_case &c : cases) {
        SCOPED_TRACE(c.args);
        run_result r = mpaenc_run(std::string("-q ") + c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string &m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << r.err;
        // One line, except for refused settings: every violated rule has its own.
        if (c.status != 2) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        EXPECT_EQ(listing(dir), before);
        EXPECT_EQ(listing(dir / "d"), before_d);
        EXPECT_EQ(slurp(dir / "in.wav"), wav);
    }
}

TEST_F(Cli, FailuresKeepTheExistingOutput) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 60.0);
    write_audio(dir / "in.raw", SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 48000, 2, 0.5);
    spit(dir / "out.mp2", "precious");
    const std::set<std::string> before = listing(dir);

    // Without --force the file stays; with it a successful encode replaces it.
    run_result r = mpaenc_run("in.wav out.mp2");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("out.mp2: file exists (use --force to overwrite it)"), std::string::npos);
    EXPECT_EQ(slurp(dir / "out.mp2"), "precious");

    // A full disk, simulated by a file size limit of 500 KiB or 1 MiB (the
    // output needs 1.6 MiB, so the encoder meets the failure while it runs):
    // one clear line, the old file intact, no temporary left.
    r = run_in(dir, "ulimit -f 1000 && " + quote(mpaenc) + " -q --force in.wav out.mp2");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot write out.mp2: File too large"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(slurp(dir / "out.mp2"), "precious");
    EXPECT_EQ(listing(dir), before);

    // Interrupted while reading a slow standard input: nothing is written.
    r = run_in(dir, "mkfifo slow && { (cat in.raw; sleep 2) > slow & } && " + quote(mpaenc) +
                        " -q --force -r -s 48000 - out.mp2 < slow & pid=$!; sleep 0.5; "
                        "kill -TERM $pid; wait $pid; status=$?; rm slow; exit $status");
    EXPECT_EQ(r.status, 143) << r.err;
    EXPECT_NE(r.err.find("mpaenc: interrupted"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "out.mp2"), "precious");
    EXPECT_EQ(listing(dir), before);

    r = mpaenc_run("-q --force in.wav out.mp2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(first_header(slurp(dir / "out.mp2")).ok);
    EXPECT_EQ(listing(dir), before);
}

// ------------------------------------------------------------ what users are told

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
        {"--check in.wav", {"mpaenc: in.wav: settings valid: Layer II, 224 kbps, stereo, 48000 Hz, "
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
        {"--check -b 192 in.wav", {"mpaenc: in.wav: settings valid: Layer II, 192 kbps, stereo, "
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
    EXPECT_EQ(lines_of(r.err)[1].rfind("mpaenc: tiny.mp2: 1 frame, 0.00 s, 224.0 kbps average, ", 0), 0u)
        << r.err;
    // -q: nothing on success.
    r = mpaenc_run("-q --force hi.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// A file whose header announces more audio than it holds, on disk or on a
// pipe, is encoded with a warning; a pipe's placeholder length (ffmpeg
// writes the largest value) is no reason for one.
TEST_F(Cli, TruncatedInputIsEncodedWithAWarning) {
    write_audio(dir / "full.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1.0);
    const std::string full = slurp(dir / "full.wav");
    ASSERT_EQ(full.size(), 44u + 192000u);
    spit(dir / "cut.wav", full.substr(0, 44 + 96000));  // 0.5 s of the announced 1 s
    const std::string warning =
        "mpaenc: warning: %s: truncated: the header announces 1.00 s of audio, the input holds 0.50 s";
    auto with = [&](const char *name) {
        std::string w = warning;
        return w.replace(w.find("%s"), 2, name);
    };
    run_result r = mpaenc_run("-q cut.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, with("cut.wav") + "\n");
    r = run_in(dir, "cat cut.wav | " + quote(mpaenc) + " -q - piped.mp2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, with("standard input") + "\n");
    EXPECT_EQ(slurp(dir / "piped.mp2"), slurp(dir / "cut.mp2"));

    // The placeholder length ffmpeg writes on a pipe: no warning.
    std::string placeholder = full;
    for (size_t at : {size_t{4}, size_t{40}})
        for (size_t k = 0; k < 4; ++k) placeholder[at + k] = '\xff';
    spit(dir / "placeholder.wav", placeholder);
    r = run_in(dir, "cat placeholder.wav | " + quote(mpaenc) + " -q - p.mp2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(mpaenc_run("-q full.wav").status, 0);
    EXPECT_EQ(slurp(dir / "p.mp2"), slurp(dir / "full.mp2"));
}

// Little-endian size fields of a WAVE header as a writer that cannot seek
// back leaves them.
void put_le32(std::string &s, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) s[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xff);
}

// The same 44-byte WAVE header and data as RF64, with the ds64 chunk's sizes
// all 0 as ffmpeg writes them on a pipe.
std::string as_rf64_on_a_pipe(const std::string &wav) {
    std::string ds64 = std::string("ds64") + std::string("\x1c\0\0\0", 4) + std::string(28, '\0');
    std::string out = "RF64" + std::string("\xff\xff\xff\xff", 4) + "WAVE" + ds64 +
                      wav.substr(12, 24) + "data" + std::string("\xff\xff\xff\xff", 4) + wav.substr(44);
    return out;
}

// A header whose sizes hold a placeholder (ffmpeg's 0xFFFFFFFF, sox's
// 0x7FFFF000, 0 with audio after it, RF64's sizes on a pipe) means "to the
// end of the input", on a pipe and in a regular file alike, with one notice;
// a genuine size is honoured (a chunk after the data is no audio), and an
// input shorter than its genuine size, in any format libsndfile reads, is
// encoded with a warning.
TEST_F(Cli, InputIsReadToItsRealEnd) {
    write_audio(dir / "full.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1.0);
    const std::string full = slurp(dir / "full.wav");
    ASSERT_EQ(full.size(), 44u + 192000u);
    ASSERT_EQ(mpaenc_run("-q full.wav").status, 0);
    const std::string ref = slurp(dir / "full.mp2");
    auto with_sizes = [&](uint32_t riff, uint32_t data) {
        std::string w = full;
        put_le32(w, 4, riff);
        put_le32(w, 40, data);
        return w;
    };
    struct placeholder_case {
        const char *name;
        std::string bytes;
    } placeholders[] = {
        {"ffmpeg", with_sizes(0xFFFFFFFFu, 0xFFFFFFFFu)},
        {"sox", with_sizes(0x7FFFF024u, 0x7FFFF000u)},
        {"zero", with_sizes(36, 0)},
        {"rf64", as_rf64_on_a_pipe(full)},
    };
    for (const placeholder_case &c : placeholders) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".wav";
        spit(dir / name, c.bytes);
        for (const std::string &via : {"cat " + name + " | " + quote(mpaenc) + " - out.mp2",
                                      quote(mpaenc) + " " + name + " out.mp2"}) {
            SCOPED_TRACE(via);
            fs::remove(dir / "out.mp2");
            run_result r = run_in(dir, via);
            EXPECT_EQ(r.status, 0) << r.err;
            const std::string shown = via[0] == 'c' ? "standard input" : name;
            EXPECT_TRUE(has_line(r.err, "mpaenc: " + shown +
                                            ": the header gives no length (a placeholder); reading "
                                            "to the end of the input"))
                << r.err;
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
            EXPECT_TRUE(slurp(dir / "out.mp2") == ref);
        }
    }

    // A genuine size with a chunk after the data, through a pipe: the chunk
    // is not audio.
    spit(dir / "list.wav", with_sizes(36 + 192000 + 12, 192000) + "LIST" + std::string("\4\0\0\0INFO", 8));
    run_result r = run_in(dir, "cat list.wav | " + quote(mpaenc) + " -q - list.mp2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(slurp(dir / "list.mp2") == ref);

    // Data size 0 with nothing after it, or a valid chunk: a truly empty
    // input, a notice and exit 0.
    spit(dir / "empty.wav", with_sizes(36, 0).substr(0, 44));
    spit(dir / "emptylist.wav", with_sizes(36 + 12, 0).substr(0, 44) + "LIST" + std::string("\4\0\0\0INFO", 8));
    for (const char *name : {"empty.wav", "emptylist.wav"}) {
        SCOPED_TRACE(name);
        for (std::string via : {std::string("cat ") + name + " | " + quote(mpaenc) + " - e.mp2",
                                quote(mpaenc) + " " + name + " e.mp2"}) {
            fs::remove(dir / "e.mp2");
            r = run_in(dir, via);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.err.find(": no audio in the input; the output is empty"), std::string::npos) << r.err;
        }
    }
    // Bytes that give no audio are an error, never an empty output.
    r = run_in(dir, "printf abc | " + quote(mpaenc) + " -q -r -s 48000 - x.mp2");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "mpaenc: standard input: 3 bytes of audio data but not one whole sample frame "
                     "(2 channels of 16-bit samples); nothing written\n");
    EXPECT_FALSE(fs::exists(dir / "x.mp2"));

    // A character device is a stream: read until the reader stops.
    r = run_in(dir, quote(mpaenc) + " -q -r -s 48000 /dev/zero - | head -c 100000 | wc -c");
    EXPECT_EQ(r.out, "100000\n") << r.err;

    // Real truncation in other containers: a W64 cut in half, a FLAC whose
    // header claims 2^36 - 1 samples.
    write_audio(dir / "a.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 48000, 2, 1.0);
    std::string w64 = slurp(dir / "a.w64");
    spit(dir / "cut.w64", w64.substr(0, w64.size() / 2));
    write_audio(dir / "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 1.0);
    std::string flac = slurp(dir / "a.flac");
    flac[8 + 13] = static_cast<char>((static_cast<unsigned char>(flac[8 + 13]) & 0xF0) | 0x0F);
    for (size_t k = 14; k < 18; ++k) flac[8 + k] = '\xff';
    spit(dir / "big.flac", flac);
    struct cut_case {
        const char *name, *warning;
    } cuts[] = {
        {"cut.w64", "mpaenc: warning: cut.w64: truncated: the header announces 1.00 s of audio, the input holds 0.50 s"},
        {"big.flac", "mpaenc: warning: big.flac: truncated: the header announces 1431655.77 s of audio, the input holds 1.00 s"},
    };
    for (const cut_case &c : cuts) {
        r = mpaenc_run(std::string("-q ") + c.name + " /dev/null");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, std::string(c.warning) + "\n");
    }
}

// A regular WAVE file over 4 GiB whose size fields are 0xFFFFFFFF is read to
// its end (8 channels of 64-bit float, a sparse file of silence, reach
// 4 GiB in 1398 s of audio). Kept out of the sanitizer and 32-bit runs.
TEST_F(CliLarge, SparseWaveOver4GiBIsReadToItsEnd) {
    write_audio(dir / "head.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 48000, 8, 0.0);
    std::string head = slurp(dir / "head.wav");
    const size_t data = head.find("data");
    ASSERT_NE(data, std::string::npos);
    head.resize(data + 8);
    put_le32(head, 4, 0xFFFFFFFFu);
    put_le32(head, data + 4, 0xFFFFFFFFu);
    spit(dir / "big.wav", head);
    const uint64_t frames = (uint64_t{1} << 32) / 64 + 100 * 48000;  // 100 s past 4 GiB
    fs::resize_file(dir / "big.wav", head.size() + frames * 64);
    run_result r = mpaenc_run("-P 1 big.wav out.mp2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "mpaenc: big.wav: the header gives no length (a placeholder); "
                                "reading to the end of the input")) << r.err;
    EXPECT_NE(r.err.find(format_seconds(static_cast<double>(frames) / 48000)), std::string::npos) << r.err;
    fs::remove(dir / "big.wav");
}

// Started with a closed standard descriptor (2>&-, >&-, <&-), the output
// file is not opened on it: the stream holds no messages and no CSV.
// "-b 224k" is 224.
TEST_F(Cli, ClosedStandardDescriptorsAndBitrateSuffix) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5);
    ASSERT_EQ(mpaenc_run("-q in.wav ref.mp2").status, 0);
    const std::string ref = slurp(dir / "ref.mp2");
    for (const char *closing : {"2>&-", ">&-", "<&-"}) {
        SCOPED_TRACE(closing);
        fs::remove(dir / "out.mp2");
        run_result r = run_in(dir, quote(mpaenc) + " -v -b 224k in.wav out.mp2 " + closing);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(slurp(dir / "out.mp2") == ref);
    }
}

// What the user names is never damaged: output and reports that are the
// same open file under any spelling are refused (a character device never
// counts); --force replaces an existing reports file only when mpaenc wrote
// it, and an input never; the reports follow the output's fate; a name the
// file system cannot take fails before anything is read; names that are not
// printable text are quoted as coreutils quotes them.
TEST_F(Cli, WhatTheUserNamesIsNeverDamaged) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5);
    write_audio(dir / "long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 5.0);
    spit(dir / "song.ogg", "music");
    ASSERT_EQ(mpaenc_run("-q --reports old.csv in.wav old.mp2").status, 0);
    const std::string old_csv = slurp(dir / "old.csv");
    const std::string wav = slurp(dir / "in.wav");
    const std::string too_long = std::string(300, 'n') + ".mp2";
    struct refusal {
        const char *what;
        std::string command;
        int status;
        std::string message;
    } refusals[] = {
        {"reports on /dev/stdout", quote(mpaenc) + " -q in.wav - --reports /dev/stdout | cat > m.bin; exit ${PIPESTATUS[0]}", 1,
         "mpaenc: /dev/stdout: the reports need a file of their own\n"},
        {"reports on /proc/self/fd/1", quote(mpaenc) + " -q --force in.wav - --reports /proc/self/fd/1 > m.bin", 1,
         "mpaenc: /proc/self/fd/1: the reports need a file of their own\n"},
        {"a music file named as reports", quote(mpaenc) + " -q --force --reports song.ogg in.wav x.mp2", 3,
         "mpaenc: song.ogg: exists and is not a reports file of mpaenc; --force does not replace it\n"},
        {"standard input is the output", quote(mpaenc) + " -q - in.wav --force < in.wav", 3,
         "mpaenc: in.wav: is the input itself; give another OUTPUT\n"},
        {"a name too long, before reading", "timeout 5 " + quote(mpaenc) + " -q -r -s 48000 /dev/zero " + too_long, 3,
         "mpaenc: cannot create " + too_long + ": File name too long\n"},
        {"a name that is no text", quote(mpaenc) + " -q $'a\\nb\\377.wav'", 3,
         "mpaenc: cannot open 'a'$'\\n''b'$'\\377''.wav': No such file or directory\n"},
    };
    for (const refusal &c : refusals) {
        SCOPED_TRACE(c.what);
        run_result r = run_in(dir, "bash -c " + quote(c.command));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(slurp(dir / "song.ogg"), "music");
        EXPECT_EQ(slurp(dir / "in.wav"), wav);
        EXPECT_FALSE(fs::exists(dir / "x.mp2"));
        fs::remove(dir / "m.bin");
    }
    // /dev/null for both is fine; a reports file of mpaenc is replaced.
    run_result r = mpaenc_run("-q in.wav /dev/null --reports /dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    fs::copy_file(dir / "old.csv", dir / "again.csv");
    r = mpaenc_run("-q --force -b 256 --reports again.csv in.wav again.mp2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(dir / "again.csv"), old_csv);

    // The output fails (a file size limit: EFBIG, SIGXFSZ being ignored):
    // the reports stay as they were, with --force too.
    spit(dir / "out.mp2", "precious");
    r = run_in(dir, "ulimit -f 64 && " + quote(mpaenc) + " -q --force --reports old.csv long.wav out.mp2");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot write out.mp2: File too large"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "old.csv"), old_csv);
    EXPECT_EQ(slurp(dir / "out.mp2"), "precious");
}

// Wishes from daily use: -j auto, --skip-existing for re-running a batch,
// DVD in dual channel under the DVD rule set that admits it, and
// --keep-partial: on SIGINT the stream ends where the input stopped and is
// kept as whole frames under the output name, with the signal's status.
TEST_F(Cli, DailyUseOptions) {
    write_audio(dir / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5);
    write_audio(dir / "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5);
    run_result r = mpaenc_run("-q -j auto -d out a.wav b.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    spit(dir / "out/a.mp2", "kept");
    fs::remove(dir / "out/b.mp2");
    r = mpaenc_run("-j 2 --skip-existing -d out a.wav b.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "mpaenc: out/a.mp2: exists; skipped (--skip-existing)")) << r.err;
    EXPECT_EQ(slurp(dir / "out/a.mp2"), "kept");
    EXPECT_TRUE(first_header(slurp(dir / "out/b.mp2")).ok);
    EXPECT_EQ(mpaenc_run("-q --force --skip-existing a.wav").status, 1);

    r = mpaenc_run("-q -f dvd -m d a.wav dual.mp2");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto h = first_header(slurp(dir / "dual.mp2"));
    EXPECT_TRUE(h.ok);
    EXPECT_EQ(h.mode, 2);  // dual channel

    // 30 s through a pipe that stalls after 2 s of it.
    write_audio(dir / "long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 30.0);
    r = run_in(dir, "mkfifo in.fifo && { (head -c 384044 long.wav; exec sleep 6) > in.fifo & } ; w=$!; ( exec " +
                        quote(mpaenc) + " -q --keep-partial - part.mp2 < in.fifo ) & pid=$!; sleep 0.5; "
                        "kill -INT $pid; ( sleep 3; kill -KILL $pid 2>/dev/null ) & dog=$!; "
                        "wait $pid; s=$?; kill $dog $w 2>/dev/null; exit $s");
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.err, "mpaenc: interrupted; keeping what was encoded (again to end at once)\n");
    const std::string part = slurp(dir / "part.mp2");
    EXPECT_EQ(part.size() % 672, 0u);  // whole frames of 224 kbps at 48 kHz
    EXPECT_EQ(part.size() / 672, 84u);  // the 2 s read, padded to whole frames
    EXPECT_TRUE(first_header(part).ok);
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

// 3 to 8 channels are downmixed by ITU-R BS.775: Lo = L + 0.7071 C + 0.7071
// Ls, Ro = R + 0.7071 C + 0.7071 Rs, LFE dropped, the positions from the
// channel mask where the file has one. The streams equal those of stereo
// files holding the downmix.
TEST_F(Cli, MultichannelInputIsDownmixed) {
    const double m3 = std::sqrt(0.5);
    const int frames = 24000;
    // Channel k carries its own tone; the LFE a loud one that must vanish.
    auto channel = [&](int k, int i) {
        return std::round(6000.0 * std::sin(i * (0.01 + 0.013 * k))) / 32768.0;
    };
    struct layout_case {
        const char *name;
        int format, channels;
        std::vector<int> map;            // written as the channel mask; empty: none
        std::vector<double> left, right; // gains per channel
        const char *layout;
    } cases[] = {
        {"six.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, {},
         {1, 0, m3, 0, m3, 0}, {0, 1, m3, 0, 0, m3}, "FL FR FC LFE BL BR"},
        {"six.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 6, {},
         {1, 0, m3, 0, m3, 0}, {0, 1, m3, 0, 0, m3}, "FL FR FC LFE BL BR"},
        {"quad.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4, {},
         {1, 0, m3, 0}, {0, 1, 0, m3}, "FL FR BL BR"},
        {"masked.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 4,
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE},
         {1, 0, m3, 0}, {0, 1, m3, 0}, "FL FR FC LFE"},
        {"eight.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 8,
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
          SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT,
          SF_CHANNEL_MAP_SIDE_RIGHT},
         {1, 0, m3, 0, m3, 0, m3, 0}, {0, 1, m3, 0, 0, m3, 0, m3}, "FL FR FC LFE BL BR SL SR"},
    };
    for (const layout_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> in, mix;
        for (int i = 0; i < frames; ++i) {
            double l = 0.0, r = 0.0;
            for (int k = 0; k < c.channels; ++k) {
                const double v = channel(k, i) * (c.left[static_cast<size_t>(k)] == 0 &&
                                                          c.right[static_cast<size_t>(k)] == 0
                                                      ? 4.0
                                                      : 1.0);
                in.push_back(v);
                l += c.left[static_cast<size_t>(k)] * v;
                r += c.right[static_cast<size_t>(k)] * v;
            }
            mix.push_back(l);
            mix.push_back(r);
        }
        write_samples(dir / c.name, c.format, 48000, c.channels, in, c.map);
        write_samples(dir / "ref.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 48000, 2, mix);
        for (const char *mode : {"", "-m m"}) {
            SCOPED_TRACE(mode[0] ? mode : "stereo");
            run_result r = mpaenc_run(std::string(mode) + " --force " + c.name + " out.mp2");
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(has_line(r.err, std::string("mpaenc: ") + c.name + ": downmixing " +
                                            std::to_string(c.channels) + " channels (" + c.layout +
                                            ") to " + (*mode ? "mono" : "stereo") +
                                            " (ITU-R BS.775: centre and surrounds at -3 dB, LFE dropped)"))
                << r.err;
            ASSERT_EQ(mpaenc_run(std::string("-q ") + mode + " --force ref.wav ref.mp2").status, 0);
            EXPECT_EQ(first_header(slurp(dir / "out.mp2")).mode, *mode ? 3 : 0);
            EXPECT_TRUE(slurp(dir / "out.mp2") == slurp(dir / "ref.mp2")) << "not the BS.775 downmix";
        }
    }
}

// Headerless input in each sample layout gives the stream of the same
// samples in 16-bit little-endian.
TEST_F(Cli, RawFormats) {
    std::vector<int16_t> v;
    for (int i = 0; i < 2 * 24000; ++i)
        v.push_back(static_cast<int16_t>(std::lround(20000.0 * std::sin(i * 0.003)) - (i % 7)));
    auto bytes = [&](int width, bool big, bool as_float) {
        std::string out;
        for (int16_t s : v) {
            uint32_t word;
            if (as_float) {
                float f = static_cast<float>(s) / 32768.0f;
                std::memcpy(&word, &f, 4);
            } else {
                word = static_cast<uint32_t>(static_cast<int32_t>(s) * (1 << (8 * (width - 2))));
            }
            for (int b = 0; b < width; ++b) {
                int shift = big ? 8 * (width - 1 - b) : 8 * b;
                out += static_cast<char>((word >> shift) & 0xff);
            }
        }
        return out;
    };
    spit(dir / "s16le.raw", bytes(2, false, false));
    spit(dir / "s16be.raw", bytes(2, true, false));
    spit(dir / "s24le.raw", bytes(3, false, false));
    spit(dir / "s32le.raw", bytes(4, false, false));
    spit(dir / "f32le.raw", bytes(4, false, true));
    ASSERT_EQ(mpaenc_run("-q -r -s 48 s16le.raw").status, 0);
    const std::string ref = slurp(dir / "s16le.mp2");
    ASSERT_TRUE(first_header(ref).ok);
    for (const char *f : {"s16le", "s16be", "s24le", "s32le", "f32le"}) {
        SCOPED_TRACE(f);
        run_result r = mpaenc_run(std::string("--raw-format ") + f + " -s 48000 " + f + ".raw " + f + "_.mp2");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has_line(r.err, std::string("mpaenc: ") + f + ".raw: 48000 Hz, stereo, " +
                                        (f[0] == 'f' ? "32-bit float" : f[1] == '1' ? "16-bit" : f[1] == '2' ? "24-bit" : "32-bit") +
                                        ", 0.50 s -> " + f + "_.mp2: Layer II, 224 kbps, stereo, 48000 Hz, "
                                        "psychoacoustic model 2, no CRC"))
            << r.err;
        EXPECT_TRUE(slurp(dir / (std::string(f) + "_.mp2")) == ref);
    }
    // Six raw channels are downmixed like a file's.
    std::vector<int16_t> six;
    for (int i = 0; i < 6 * 4800; ++i) six.push_back(static_cast<int16_t>(i % 3000));
    spit(dir / "six.raw", std::string(reinterpret_cast<const char *>(six.data()), six.size() * 2));
    run_result r = mpaenc_run("-r -s 48 -N 6 six.raw");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "mpaenc: six.raw: downmixing 6 channels (FL FR FC LFE BL BR) to stereo "
                                "(ITU-R BS.775: centre and surrounds at -3 dB, LFE dropped)"))
        << r.err;
}

// Not-a-number samples become silence and infinities full scale, counted
// with the clipped samples, once each.
TEST_F(Cli, NanAndInfinitiesInFloatInputClip) {
    std::vector<float> bad(24000), good(24000);
    for (int i = 0; i < 24000; ++i) bad[static_cast<size_t>(i)] = good[static_cast<size_t>(i)] = 0.3f * std::sin(i * 0.02f);
    bad[100] = std::numeric_limits<float>::quiet_NaN(), good[100] = 0.0f;
    bad[200] = std::numeric_limits<float>::infinity(), good[200] = 32767.0f / 32768.0f;
    bad[300] = -std::numeric_limits<float>::infinity(), good[300] = -1.0f;
    for (auto [name, data] : {std::pair{"bad.wav", &bad}, std::pair{"good.wav", &good}}) {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE *f = sf_open((dir / name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_writef_float(f, data->data(), 24000);
        sf_close(f);
    }
    run_result r = mpaenc_run("bad.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "mpaenc: bad.wav: 3 samples clipped")) << r.err;
    r = mpaenc_run("good.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("clipped"), std::string::npos) << r.err;
    EXPECT_TRUE(slurp(dir / "bad.mp2") == slurp(dir / "good.mp2"));
    // Before the resampler too, which would spread a NaN over its filter.
    ASSERT_EQ(mpaenc_run("-q -s 44.1 bad.wav bad44.mp2").status, 0);
    ASSERT_EQ(mpaenc_run("-q -s 44.1 good.wav good44.mp2").status, 0);
    EXPECT_TRUE(slurp(dir / "bad44.mp2") == slurp(dir / "good44.mp2"));
}

// A read error in the middle of the input (corrupted FLAC frames): status
// 3, one message, no output; in a batch that job fails and the others are
// encoded.
TEST_F(Cli, ReadErrorInTheMiddleFailsTheJob) {
    write_audio(dir / "good.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5);
    write_audio(dir / "x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 5.0);
    std::string flac = slurp(dir / "x.flac");
    for (size_t k = flac.size() / 2; k < flac.size() / 2 + 3000; ++k)
        flac[k] = static_cast<char>(static_cast<unsigned char>(flac[k]) * 13 + 7);
    spit(dir / "x.flac", flac);
    const std::set<std::string> before = listing(dir);
    run_result r = mpaenc_run("-q x.flac");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err.rfind("mpaenc: x.flac: read error after ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("; nothing written (ffmpeg reads more formats: ffmpeg -i IN -f wav - | "
                         "mpaenc - OUT)\n"), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_EQ(listing(dir), before);
    r = mpaenc_run("-q -j 2 -d out good.wav x.flac");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(has_line(r.err, "mpaenc: 1 of 2 inputs failed")) << r.err;
    EXPECT_EQ(listing(dir / "out"), std::set<std::string>{"good.mp2"});
}

// ------------------------------------------------------------ output files

// FIFOs and devices are written in place, without --force and without a
// temporary file; a symbolic link is followed and stays a link; --force
// keeps the replaced file's permissions; a name of 255 bytes works.
TEST_F(Cli, OutputsOfEveryKind) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5);
    ASSERT_EQ(mpaenc_run("-q in.wav ref.mp2").status, 0);
    const std::string ref = slurp(dir / "ref.mp2");

    // A FIFO, with and without --force: the reader gets the stream.
    for (const char *force : {"", "--force "}) {
        SCOPED_TRACE(force);
        run_result r = run_in(dir, "rm -f fifo got.mp2 && mkfifo fifo && { timeout 5 cat fifo > got.mp2 & } && " +
                                       quote(mpaenc) + " -q " + force + "in.wav fifo; s=$?; wait; exit $s");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "fifo")));
        EXPECT_TRUE(slurp(dir / "got.mp2") == ref);
    }
    // A character device.
    run_result r = mpaenc_run("-q in.wav /dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A dangling link is written through; the link stays a link, and its
    // target's directory gets no temporary file.
    fs::create_directory(dir / "sub");
    fs::create_symlink("sub/target.mp2", dir / "link.mp2");
    r = mpaenc_run("-q in.wav link.mp2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.mp2")));
    EXPECT_TRUE(slurp(dir / "sub/target.mp2") == ref);
    r = mpaenc_run("-q in.wav link.mp2");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "mpaenc: link.mp2: file exists (use --force to overwrite it)\n");
    // --force keeps the permission bits, through the link too.
    spit(dir / "sub/target.mp2", "old");
    fs::permissions(dir / "sub/target.mp2", fs::perms::owner_read | fs::perms::owner_write);
    spit(dir / "private.mp2", "old");
    fs::permissions(dir / "private.mp2", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const char *name : {"link.mp2", "private.mp2"}) {
        SCOPED_TRACE(name);
        const fs::perms before = fs::status(dir / name).permissions();
        r = mpaenc_run(std::string("-q --force in.wav ") + name);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(slurp(dir / name) == ref);
        EXPECT_EQ(fs::status(dir / name).permissions(), before);
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.mp2")));
    EXPECT_EQ(listing(dir / "sub"), std::set<std::string>{"target.mp2"});

    // The longest name the file system takes (255 bytes).
    const std::string longest = std::string(251, 'n') + ".mp2";
    r = mpaenc_run("-q in.wav " + longest);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(dir / longest) == ref);
    EXPECT_EQ(listing(dir), (std::set<std::string>{"in.wav", "ref.mp2", "fifo", "got.mp2", "sub",
                                                   "link.mp2", "private.mp2", longest}));
}

// A signal ends the program wherever it is blocked: opening a FIFO without
// a writer, reading a stalled pipe (also inside the WAV header), writing to
// a reader that does not read. One line, no file, and the status of the
// signal itself (128 + n). (A watchdog kills the program after 3 s: status
// 137 then says it hung.)
TEST_F(Cli, SignalsEndTheProgramWhereverItWaits) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 30.0);
    run_result prep = run_in(dir, "mkfifo in.fifo out.fifo && head -c 20 in.wav > head.part && "
                                  "head -c 400000 in.wav > part.wav");
    ASSERT_EQ(prep.status, 0) << prep.err;
    // A writer that sends 2 s of the input, then stalls: mpaenc has its
    // temporary output open while it waits.
    const char *stalls = "(cat part.wav; exec sleep 6) > in.fifo", *from_fifo = "- out.mp2 < in.fifo";
    struct signal_case {
        const char *name, *signal;
        int status;
        const char *other_side, *args;
    } cases[] = {
        {"FIFO without a writer", "INT", 130, "", "in.fifo out.mp2"},
        {"stalled pipe", "TERM", 143, "sleep 6 > in.fifo", "- out.mp2 < in.fifo"},
        {"inside the header", "INT", 130, "(cat head.part; exec sleep 6) > in.fifo", "- out.mp2 < in.fifo"},
        {"reader that does not read", "INT", 130, "sleep 6 < out.fifo", "in.wav out.fifo"},
        // A temporary output exists while the input stalls: each signal that
        // ends a run removes it.
        {"HUP with a temporary", "HUP", 129, stalls, from_fifo},
        {"QUIT with a temporary", "QUIT", 131, stalls, from_fifo},
        {"USR1 with a temporary", "USR1", 138, stalls, from_fifo},
        {"USR2 with a temporary", "USR2", 140, stalls, from_fifo},
        {"ALRM with a temporary", "ALRM", 142, stalls, from_fifo},
        {"TERM with a temporary", "TERM", 143, stalls, from_fifo},
        {"VTALRM with a temporary", "VTALRM", 154, stalls, from_fifo},
        {"PROF with a temporary", "PROF", 155, stalls, from_fifo},
        {"XCPU with a temporary", "XCPU", 152, stalls, from_fifo},
    };
    const std::set<std::string> before = listing(dir);
    for (const signal_case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool temporary = std::strstr(c.name, "temporary") != nullptr;
        std::string other = *c.other_side ? std::string("{ ") + c.other_side + " & } ; w=$!; " : "w=; ";
        run_result r = run_in(dir, other + "( ulimit -c 0; exec " + quote(mpaenc) + " -q " + c.args +
                                       " ) 2>err.txt & pid=$!; sleep 0.4; ls -a | grep -c '^.mpaenc-' > temps.txt; "
                                       "kill -" + c.signal + " $pid; ( sleep 3; kill -KILL $pid 2>/dev/null ) & dog=$!; "
                                       "wait $pid; s=$?; kill $dog $w 2>/dev/null; exit $s");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(slurp(dir / "err.txt"), "mpaenc: interrupted\n");
        if (temporary) {
            EXPECT_EQ(slurp(dir / "temps.txt"), "1\n") << "no temporary file to remove";
        }
        fs::remove(dir / "err.txt");
        fs::remove(dir / "temps.txt");
        EXPECT_EQ(listing(dir), before);
    }

    // Standard error a full pipe: the message is dropped, the run still ends.
    run_result r = run_in(dir, "mkfifo err.fifo && { sleep 6 < err.fifo & } && exec 3> err.fifo && "
                               "head -c 65536 /dev/zero >&3 && "
                               "{ (cat part.wav; exec sleep 6) > in.fifo & } && "
                               "( exec " + quote(mpaenc) + " -q - out.mp2 < in.fifo 2>&3 ) & pid=$!; sleep 0.4; "
                               "kill -TERM $pid; ( sleep 3; kill -KILL $pid 2>/dev/null ) & dog=$!; "
                               "wait $pid; s=$?; kill $dog 2>/dev/null; rm err.fifo; exit $s");
    EXPECT_EQ(r.status, 143) << r.err;
    EXPECT_EQ(listing(dir), before);

    // An output directory whose path is longer than 1024 characters.
    std::string deep;
    for (int k = 0; k < 12; ++k) deep += (k ? "/" : "") + std::string(100, static_cast<char>('a' + k));
    fs::create_directories(dir / deep);
    r = run_in(dir, "{ (cat part.wav; exec sleep 6) > in.fifo & } ; w=$!; ( exec " + quote(mpaenc) +
                        " -q - " + deep + "/out.mp2 < in.fifo ) & pid=$!; sleep 0.4; ls -a " + deep +
                        " | grep -c '^.mpaenc-' > temps.txt; kill -INT $pid; wait $pid; s=$?; kill $w; exit $s");
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(slurp(dir / "temps.txt"), "1\n");
    EXPECT_TRUE(fs::is_empty(dir / deep));
}

// Unreadable inputs beside readable ones in a parallel batch, repeatedly:
// each bad input fails alone, and no other job loses its input or output
// descriptor to the failure (libsndfile closes a descriptor it cannot open;
// closed twice, it took another job's file with it, or left a job reading a
// pipe that was not its own).
TEST_F(Cli, BadInputsInABatchDisturbNoOtherJob) {
    write_audio(dir / "g.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.1);
    run_result r = run_in(dir, "for i in $(seq 10 29); do cp g.wav good$i.wav; "
                               "printf 'not audio' > bad$i.wav; done");
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_in(dir, "bad=0; for k in $(seq 1 10); do rm -rf o; timeout 20 " + quote(mpaenc) +
                        " -q -j 8 -d o bad*.wav good*.wav 2>err.txt; s=$?; "
                        "if [ $s -ne 3 ]; then echo run $k: status $s; bad=1; fi; "
                        "n=$(ls o | wc -l); if [ $n -ne 20 ]; then echo run $k: $n outputs; bad=1; fi; "
                        "if grep -v -e ': not an audio file' -e '^mpaenc: 20 of 40 inputs failed$' err.txt; "
                        "then bad=1; fi; done; exit $bad");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// SIGINT in a batch of many short inputs, at once and repeatedly: no run
// leaves a temporary file, none goes on to a rename of a file that is gone.
TEST_F(Cli, SignalsInABatchLeaveNoTemporary) {
    write_audio(dir / "t.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.05);
    run_result r = run_in(dir, "mkdir many && for i in $(seq 100 399); do cp t.wav many/t$i.wav; done");
    ASSERT_EQ(r.status, 0) << r.err;
    // Under AddressSanitizer a signal that arrives during the exit-time leak
    // scan makes the scan fail with a report of its own; what this test
    // checks is the cleanup, so the scan is off for these runs. A signal that
    // lands on a thread still being started or torn down, whose stack the
    // sanitizer does not know yet, can make it warn about that stack: the
    // sanitizer's lines, not the program's, and let through.
    r = run_in(dir, "export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\"; "
                    "bad=0; for k in $(seq 1 30); do rm -rf mo; ( exec " + quote(mpaenc) +
                        " -q -j 16 -d mo many/t*.wav ) 2>err.txt & pid=$!; sleep 0.0$((k % 5 + 1)); "
                        "kill -INT $pid; wait $pid; s=$?; "
                        "if [ $s -ne 130 ] && [ $s -ne 0 ]; then echo status $s; bad=1; fi; "
                        "if ls -a mo 2>/dev/null | grep -q '^.mpaenc-'; then echo run $k left a temporary; bad=1; fi; "
                        "if grep -v -e '^mpaenc: interrupted$' -e '^==[0-9]*==WARNING: ASan is ignoring requested __asan_handle_no_return' "
                        "-e '^False positive error reports may follow$' -e '^For details see https://github.com/google/sanitizers/issues/189$' "
                        "-e '^$' err.txt; then bad=1; fi; done; exit $bad");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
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
        ASSERT_EQ(std::sscanf(l.c_str(), "mpaenc: %lf%%  %lfx real time  %d:%d left", &share, &speed,
                              &minutes, &seconds),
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

// ------------------------------------------------------------ documentation

// Words separated by single spaces.
std::string words(const std::string &text) {
    std::istringstream in(text);
    std::string out, w;
    while (in >> w) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Roff text back to plain text.
std::string unroff(std::string s) {
    for (auto [from, to] : {std::pair{"\\-", "-"}, std::pair{"\\e", "\\"}, std::pair{"\\&", ""}})
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
    return s;
}

// The manual page holds what --help holds, entry for entry: every option
// with its text, every example, every exit status.
void expect_manual_page_shows(const std::string &help) {
    const std::string page = slurp(MPAENC_MANPAGE);
    ASSERT_FALSE(page.empty()) << MPAENC_MANPAGE;
    EXPECT_EQ(page.rfind(".\\\" SPDX-License-Identifier: BSD-2-Clause\n.TH MPAENC 1 ", 0), 0u);

    // --help: "  -x, --long ARG         text" with continuation lines indented.
    using entries = std::vector<std::pair<std::string, std::string>>;
    entries help_options, help_examples;
    std::string exit_text;
    enum { head, options, examples, tail } part = head;
    for (const std::string &l : lines_of(help)) {
        if (l == "Input:") part = options;
        if (l == "Examples:") {
            part = examples;
            continue;
        }
        if (l.rfind("Exit status:", 0) == 0) part = tail;
        if (part == options && l.size() > 2 && l[0] == ' ') {
            // A term too long for its column stands on a line of its own.
            const bool long_term = l.size() > 24 && l[23] != ' ' && l[24] != ' ';
            const std::string left = long_term ? l : l.substr(0, std::min<size_t>(l.size(), 25));
            const std::string right = !long_term && l.size() > 25 ? l.substr(25) : "";
            if (left.find_first_not_of(' ') != std::string::npos)
                help_options.push_back({words(left), words(right)});
            else if (help_options.back().second.empty())
                help_options.back().second = words(right);
            else
                help_options.back().second += " " + words(right);
        } else if (part == examples && !l.empty()) {
            const size_t hash = l.find("# ");
            help_examples.push_back({words(l.substr(0, hash)), l.substr(hash + 2)});
        } else if (part == tail) {
            exit_text += " " + l;
        }
    }
    ASSERT_GT(help_options.size(), 20u);
    ASSERT_GT(help_examples.size(), 5u);

    // The page: ".TP", ".B <head>", then the text, in OPTIONS, EXIT STATUS
    // and EXAMPLES.
    entries man_options, man_examples;
    std::string man_exit;
    std::string section;
    entries *current = nullptr;
    const auto page_lines = lines_of(page);
    for (size_t i = 0; i < page_lines.size(); ++i) {
        const std::string &l = page_lines[i];
        if (l.rfind(".SH ", 0) == 0) section = l.substr(4);
        if (l == ".TP" && i + 1 < page_lines.size() && page_lines[i + 1].rfind(".B ", 0) == 0) {
            std::string h = unroff(page_lines[++i].substr(3));
            if (section == "OPTIONS") current = &man_options;
            else if (section == "EXAMPLES") current = &man_examples;
            else if (section == "EXIT STATUS") {
                man_exit += " " + h;
                current = nullptr;
                continue;
            } else current = nullptr;
            if (current) current->push_back({words(h), ""});
            continue;
        }
        if (l.empty() || l[0] == '.') continue;
        if (section == "EXIT STATUS") man_exit += " " + unroff(l) + ",";
        else if (current) current->back().second = words(current->back().second + " " + unroff(l));
    }
    for (auto &e : help_options) e.second = words(e.second);
    EXPECT_EQ(man_options, help_options);
    EXPECT_EQ(man_examples, help_examples);
    // "Exit status: 0 success, 1 usage error, ..." against ".TP/.B 0/success".
    std::string from_page = "Exit status:" + man_exit;
    from_page.back() = '.';
    EXPECT_EQ(words(from_page), words(exit_text));
}


// The README's section and the manual page show the --help text.
TEST_F(Cli, ReadmeAndManualPageShowTheHelpText) {
    run_result r = mpaenc_run("--help");
    ASSERT_EQ(r.status, 0);
    ASSERT_NE(r.out.find("Usage: mpaenc"), std::string::npos);
    std::string readme = slurp(MPAENC_README);
    auto begin = readme.find("<!-- cli:begin -->"), end = readme.find("<!-- cli:end -->");
    ASSERT_NE(begin, std::string::npos) << "README has no <!-- cli:begin --> marker";
    ASSERT_NE(end, std::string::npos) << "README has no <!-- cli:end --> marker";
    ASSERT_LT(begin, end);
    std::string section = readme.substr(begin, end - begin);
    auto fence = section.find("\n```\n");
    ASSERT_NE(fence, std::string::npos) << "no fenced block in the README's CLI section";
    auto close = section.find("\n```\n", fence + 5);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(section.substr(fence + 5, close + 1 - (fence + 5)), r.out)
        << "the README's CLI section is out of date: run cmake --build <build> --target mpaenc-readme";
    expect_manual_page_shows(r.out);
}

}  // namespace
