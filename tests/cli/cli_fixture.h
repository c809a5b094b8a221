// SPDX-License-Identifier: BSD-2-Clause
// What the command-line tests share: the program run as a user runs it
// (in a folder of its own per test, its standard output and error
// captured), generated inputs, the first frame header of a stream, and
// decoding with ffmpeg and mpg123.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace cli_test {

namespace fs = std::filesystem;

inline const std::string mpaenc = MPAENC_CLI;

// `s` as one word for the shell: in single quotes.
std::string quote(const std::string &s);
std::string slurp(const fs::path &p);
void spit(const fs::path &p, const std::string &data);
bool have_program(const std::string &name);

// The lines of a program's standard error, without their newlines.
std::vector<std::string> lines_of(const std::string &text);
bool has_line(const std::string &text, const std::string &line);

// Writes interleaved samples given as doubles (full scale 1.0).
void write_samples(const fs::path &path, int format, int rate, int channels,
                   const std::vector<double> &samples, const std::vector<int> &channel_map = {});

// A test signal: two tones per channel and a little noise, at -10 dBFS or so.
void write_audio(const fs::path &path, int format, int rate, int channels, double seconds);

struct run_result {
    int status = -1;
    std::string out, err;
};

// Runs a shell command line in `dir` with stdout and stderr captured.
run_result run_in(const fs::path &dir, const std::string &command);

// The first frame header of an MPEG-1 audio stream.
struct frame_header {
    bool ok = false;
    int layer = 0, crc = 0, bitrate_index = 0, rate = 0, mode = 0;
};
frame_header first_header(const std::string &s);

struct decoded {
    std::string error;  // empty when the decoder was happy
    long samples = 0;   // per channel
    int channels = 0, rate = 0;
};
decoded decode_ffmpeg(const fs::path &dir, const std::string &file);
decoded decode_mpg123(const fs::path &dir, const std::string &file, int channels);

// "%.2f s" as the summary line prints a length.
std::string format_seconds(double s);

// Little-endian size fields of a WAVE header as a writer that cannot seek
// back leaves them.
void put_le32(std::string &s, size_t at, uint32_t v);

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

    run_result mpaenc_run(const std::string &args) {
        return run_in(dir, quote(mpaenc) + " " + args);
    }

    // Names in `dir`, hidden ones (temporary files) included.
    std::set<std::string> listing(const fs::path &where) {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(where))
            names.insert(e.path().filename().string());
        return names;
    }

    // Decodes `file` with both decoders and checks the stream's rate,
    // channels and length: the input's samples at the output rate, padded
    // to whole frames.
    void expect_decodes(const std::string &file, int rate, int channels, double in_seconds,
                        int samples_per_frame = 1152);

    void require_decoders() {
        if (!have_program("ffmpeg") && !have_program("mpg123"))
            GTEST_SKIP() << "neither ffmpeg nor mpg123 is installed: outputs cannot be decoded";
    }
};

// Tests too large for the sanitizer and 32-bit runs (scripts/ci-sanitizers.sh,
// scripts/ci-cross.sh leave out CliLarge.*).
class CliLarge : public Cli {};

}  // namespace cli_test
