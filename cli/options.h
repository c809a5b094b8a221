// SPDX-License-Identifier: BSD-2-Clause
// Command-line options of mpaenc: one table drives the parser and the
// --help text, the manual page mpaenc(1) and through --help the README's
// command-line section.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

// Exit statuses, documented in --help.
enum exit_status : int {
    exit_ok = 0,
    exit_usage = 1,          // bad command line
    exit_settings = 2,       // settings the encoder or the video format refuses
    exit_io = 3,             // unreadable input, output that cannot be written
    exit_interrupted = 130,  // SIGINT (128 + 2): nothing was left behind
    exit_terminated = 143    // SIGTERM (128 + 15); any signal n that ends a run gives 128 + n
};

// The sample layouts of headerless input.
enum raw_sample_kind { raw_s16le, raw_s16be, raw_s24le, raw_s32le, raw_f32le };
struct raw_format {
    const char *name;
    raw_sample_kind kind;
};
const std::vector<raw_format> &raw_formats();

struct options {
    bool help = false;
    bool version = false;

    // Input.
    bool raw = false;
    std::optional<int> rate;          // -s in Hz (raw: input rate; else output rate)
    std::optional<int> raw_channels;  // -N
    raw_format raw_sample{"s16le", raw_s16le};

    // Settings; an unset optional keeps the video format's default.
    int format = 0;  // MPEG_A_FORMAT_* of -f (host/video_formats.h)
    std::optional<int> layer;
    std::optional<int> mode;  // 0 stereo, 1 joint, 2 dual, 3 single channel
    std::optional<int> bitrate_kbps;
    std::optional<int> psy;
    std::optional<int> emphasis;  // 0, 1, 3
    bool crc = false;
    bool private_bit = false;
    bool copyright = false;
    bool original = false;

    // Behaviour.
    bool check = false;
    bool force = false;
    bool skip_existing = false;  // an existing output is left and skipped
    bool keep_partial = false;   // SIGINT/SIGTERM end the stream and keep it
    bool quiet = false;
    bool verbose = false;
    std::string reports;
    int jobs = 1;
    int threads = 0;              // --threads; 0: chosen by the input's length and -j
    long long frames_first = 0;   // --frames FIRST:COUNT
    long long frames_count = -1;  // -1: no --frames
    std::string outdir;           // batch mode when not empty

    std::vector<std::string> positional;
};

// Parses argv. On failure returns false with a one-line message in `error`.
bool parse_options(int argc, char **argv, options &out, std::string &error);

// The complete --help text, ending with a newline.
std::string help_text();
// The manual page mpaenc(1) in roff: the same usage, description, option
// table, examples and exit statuses as --help.
std::string man_page();

}  // namespace cli
