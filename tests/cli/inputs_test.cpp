// SPDX-License-Identifier: BSD-2-Clause
// Inputs of every kind: containers and sample formats, sample conversion,
// raw input and its sample layouts, standard input, headers whose sizes are
// placeholders or lies, multichannel downmix, and non-finite samples.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "cli_fixture.h"

namespace cli_test {
namespace {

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
        {"extensible 32-bit", "d.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 48000, 2, "-m j", 48000,
         2},
        {"flac", "e.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, "", 44100, 2},
        {"aiff 24-bit mono to stereo", "f.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, 1,
         "-m s", 48000, 2},
        {"w64 downmixed", "g.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 48000, 2, "-m m", 48000, 1},
        {"caf float", "h.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 44100, 2, "-m d", 44100, 2},
        {"96 kHz resampled", "i.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 96000, 2, "", 48000, 2},
        {"22.05 kHz resampled", "j.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, "", 32000, 1},
        {"resampled to -s", "k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, "-s 44.1", 44100,
         2},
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
    write("s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1,
          [&](SNDFILE *f) { sf_writef_short(f, s16.data(), n); });
    write("s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1,
          [&](SNDFILE *f) { sf_writef_int(f, s24.data(), n); });
    write("s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1,
          [&](SNDFILE *f) { sf_writef_int(f, s32.data(), n); });
    write("f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, [&](SNDFILE *f) {
        sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        sf_writef_float(f, sf.data(), n);
    });
    std::vector<short> both(static_cast<size_t>(2 * n));
    for (long i = 0; i < n; ++i)
        both[static_cast<size_t>(2 * i)] = both[static_cast<size_t>(2 * i + 1)] =
            s16[static_cast<size_t>(i)];
    write("dual.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2,
          [&](SNDFILE *f) { sf_writef_short(f, both.data(), n); });

    run_result r = mpaenc_run("-q -b 128 s16.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string ref = slurp(dir / "s16.mp2");
    ASSERT_FALSE(ref.empty());
    for (const char *name : {"s24", "s32", "f32"}) {
        SCOPED_TRACE(name);
        r = mpaenc_run(std::string("-b 128 ") + name + ".wav");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(slurp(dir / (std::string(name) + ".mp2")) == ref)
            << "differs from the 16-bit input's stream";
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

    write_audio(dir / "mono.raw", SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 32000, 1,
                1.0);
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

// A file whose header announces more audio than it holds, on disk or on a
// pipe, is encoded with a warning; a pipe's placeholder length (ffmpeg
// writes the largest value) is no reason for one.
TEST_F(Cli, TruncatedInputIsEncodedWithAWarning) {
    write_audio(dir / "full.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1.0);
    const std::string full = slurp(dir / "full.wav");
    ASSERT_EQ(full.size(), 44u + 192000u);
    spit(dir / "cut.wav", full.substr(0, 44 + 96000));  // 0.5 s of the announced 1 s
    const std::string warning = "mpaenc: warning: %s: truncated: the header announces 1.00 s of "
                                "audio, the input holds 0.50 s";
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

// The same 44-byte WAVE header and data as RF64, with the ds64 chunk's sizes
// all 0 as ffmpeg writes them on a pipe.
std::string as_rf64_on_a_pipe(const std::string &wav) {
    std::string ds64 = std::string("ds64") + std::string("\x1c\0\0\0", 4) + std::string(28, '\0');
    std::string out = "RF64" + std::string("\xff\xff\xff\xff", 4) + "WAVE" + ds64 +
                      wav.substr(12, 24) + "data" + std::string("\xff\xff\xff\xff", 4) +
                      wav.substr(44);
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
    spit(dir / "list.wav",
         with_sizes(36 + 192000 + 12, 192000) + "LIST" + std::string("\4\0\0\0INFO", 8));
    run_result r = run_in(dir, "cat list.wav | " + quote(mpaenc) + " -q - list.mp2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(slurp(dir / "list.mp2") == ref);

    // Data size 0 with nothing after it, or a valid chunk: a truly empty
    // input, a notice and exit 0.
    spit(dir / "empty.wav", with_sizes(36, 0).substr(0, 44));
    spit(dir / "emptylist.wav",
         with_sizes(36 + 12, 0).substr(0, 44) + "LIST" + std::string("\4\0\0\0INFO", 8));
    for (const char *name : {"empty.wav", "emptylist.wav"}) {
        SCOPED_TRACE(name);
        for (std::string via : {std::string("cat ") + name + " | " + quote(mpaenc) + " - e.mp2",
                                quote(mpaenc) + " " + name + " e.mp2"}) {
            fs::remove(dir / "e.mp2");
            r = run_in(dir, via);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.err.find(": no audio in the input; the output is empty"), std::string::npos)
                << r.err;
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
        {"cut.w64", "mpaenc: warning: cut.w64: truncated: the header announces 1.00 s of audio, "
                    "the input holds 0.50 s"},
        {"big.flac", "mpaenc: warning: big.flac: truncated: the header announces 1431655.77 s of "
                     "audio, the input holds 1.00 s"},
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
                                "reading to the end of the input"))
        << r.err;
    EXPECT_NE(r.err.find(format_seconds(static_cast<double>(frames) / 48000)), std::string::npos)
        << r.err;
    fs::remove(dir / "big.wav");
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
        std::vector<int> map;             // written as the channel mask; empty: none
        std::vector<double> left, right;  // gains per channel
        const char *layout;
    } cases[] = {
        {"six.wav",
         SF_FORMAT_WAVEX | SF_FORMAT_PCM_16,
         6,
         {},
         {1, 0, m3, 0, m3, 0},
         {0, 1, m3, 0, 0, m3},
         "FL FR FC LFE BL BR"},
        {"six.flac",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
         6,
         {},
         {1, 0, m3, 0, m3, 0},
         {0, 1, m3, 0, 0, m3},
         "FL FR FC LFE BL BR"},
        {"quad.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         4,
         {},
         {1, 0, m3, 0},
         {0, 1, 0, m3},
         "FL FR BL BR"},
        {"masked.wav",
         SF_FORMAT_WAVEX | SF_FORMAT_PCM_16,
         4,
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE},
         {1, 0, m3, 0},
         {0, 1, m3, 0},
         "FL FR FC LFE"},
        {"eight.wav",
         SF_FORMAT_WAVEX | SF_FORMAT_PCM_16,
         8,
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
          SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT,
          SF_CHANNEL_MAP_SIDE_RIGHT},
         {1, 0, m3, 0, m3, 0, m3, 0},
         {0, 1, m3, 0, 0, m3, 0, m3},
         "FL FR FC LFE BL BR SL SR"},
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
            EXPECT_TRUE(
                has_line(r.err, std::string("mpaenc: ") + c.name + ": downmixing " +
                                    std::to_string(c.channels) + " channels (" + c.layout +
                                    ") to " + (*mode ? "mono" : "stereo") +
                                    " (ITU-R BS.775: centre and surrounds at -3 dB, LFE dropped)"))
                << r.err;
            ASSERT_EQ(mpaenc_run(std::string("-q ") + mode + " --force ref.wav ref.mp2").status, 0);
            EXPECT_EQ(first_header(slurp(dir / "out.mp2")).mode, *mode ? 3 : 0);
            EXPECT_TRUE(slurp(dir / "out.mp2") == slurp(dir / "ref.mp2"))
                << "not the BS.775 downmix";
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
        run_result r =
            mpaenc_run(std::string("--raw-format ") + f + " -s 48000 " + f + ".raw " + f + "_.mp2");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has_line(r.err, std::string("mpaenc: ") + f + ".raw: 48000 Hz, stereo, " +
                                        (f[0] == 'f'   ? "32-bit float"
                                         : f[1] == '1' ? "16-bit"
                                         : f[1] == '2' ? "24-bit"
                                                       : "32-bit") +
                                        ", 0.50 s -> " + f +
                                        "_.mp2: Layer II, 224 kbps, stereo, 48000 Hz, "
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
    EXPECT_TRUE(has_line(r.err,
                         "mpaenc: six.raw: downmixing 6 channels (FL FR FC LFE BL BR) to stereo "
                         "(ITU-R BS.775: centre and surrounds at -3 dB, LFE dropped)"))
        << r.err;
}

// Not-a-number samples become silence and infinities full scale, counted
// with the clipped samples, once each.
TEST_F(Cli, NanAndInfinitiesInFloatInputClip) {
    std::vector<float> bad(24000), good(24000);
    for (int i = 0; i < 24000; ++i)
        bad[static_cast<size_t>(i)] = good[static_cast<size_t>(i)] = 0.3f * std::sin(i * 0.02f);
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

}  // namespace
}  // namespace cli_test
