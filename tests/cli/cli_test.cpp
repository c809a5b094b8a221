// The mpaenc program run as a user runs it: generated inputs of every kind,
// every preset, standard input and output, batches, and every error path
// with its message, its exit status and the files it leaves behind.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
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
        {"-d out in.wav sub/in.wav", 1, {"inputs in.wav and sub/in.wav would both write out/in.mp2"}},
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
        {"-f dvd -m d in.wav", 2,
         {"A018:Invalid audio mode (dual channel) for DVD, should be stereo, joint stereo or mono"}},
        {"-s 22050 in.wav", 2,
         {"A021:Invalid audio sample rate (22050), should be 32000, 44100 or 48000"}},
        {"missing.wav", 3, {"cannot open missing.wav: No such file or directory"}},
        {"text.wav", 3, {"text.wav: not an audio file"}},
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
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("mpaenc: interrupted"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "out.mp2"), "precious");
    EXPECT_EQ(listing(dir), before);

    r = mpaenc_run("-q --force in.wav out.mp2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(first_header(slurp(dir / "out.mp2")).ok);
    EXPECT_EQ(listing(dir), before);
}

// ------------------------------------------------------------ documentation

TEST_F(Cli, ReadmeSectionShowsTheHelpText) {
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
}

}  // namespace
