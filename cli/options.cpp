#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mpaenc.h"

namespace cli {

namespace {

enum option_id {
    opt_section,  // a heading in --help, not an option
    opt_raw, opt_rate, opt_channels,
    opt_format, opt_layer, opt_mode, opt_bitrate, opt_psy, opt_protect,
    opt_emphasis, opt_private, opt_copyright, opt_original,
    opt_outdir, opt_jobs, opt_force, opt_reports, opt_check,
    opt_quiet, opt_verbose, opt_help, opt_version
};

struct option_def {
    option_id id;
    char short_name;       // 0: long form only
    const char *long_name;
    const char *arg;       // nullptr: a flag
    const char *help;      // lines separated by '\n'
};

// The one table behind the parser and --help.
const option_def option_table[] = {
    {opt_section, 0, nullptr, nullptr, "Input:"},
    {opt_raw, 'r', "raw", nullptr,
     "read headerless signed 16-bit little-endian PCM\n"
     "(needs -s; -N gives the channels)"},
    {opt_rate, 's', "rate", "HZ",
     "sample rate in Hz, or in kHz below 1000 (44.1): of the\n"
     "output, or with --raw of the input; input at a rate\n"
     "other than 32, 44.1 or 48 kHz is resampled to the\n"
     "nearest of them (or to -s)"},
    {opt_channels, 'N', "channels", "1|2", "channels of raw input (default 2)"},
    {opt_section, 0, nullptr, nullptr,
     "Settings (options given override the video format's defaults):"},
    {opt_format, 'f', "format", "NAME",
     "default, vcd, svcd, dvd, dvb, mmv, dvhs or hdv: start\n"
     "from that format's defaults (CRC on; mmv 256 kbps,\n"
     "hdv 384 kbps; vcd and svcd at 44.1 kHz, dvd, mmv and\n"
     "hdv at 48 kHz) and check its rules"},
    {opt_layer, 'l', "layer", "1|2", "MPEG-1 Audio layer (default 2)"},
    {opt_mode, 'm', "mode", "s|j|d|m",
     "stereo, joint stereo, dual channel or mono (default:\n"
     "mono for mono input, else stereo); stereo input is\n"
     "downmixed for m, mono input duplicated for s, j, d"},
    {opt_bitrate, 'b', "bitrate", "KBPS",
     "Layer I: 32 to 448 in steps of 32; Layer II: 32, 48,\n"
     "56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384\n"
     "(default 224, Layer I 352; mono 192 where the format\n"
     "allows)"},
    {opt_psy, 'P', "psy", "1|2", "psychoacoustic model (default 2)"},
    {opt_protect, 'p', "protect", nullptr, "protect every frame with a CRC"},
    {opt_emphasis, 'e', "emphasis", "n|5|c", "emphasis: none, 50/15 us or CCITT J.17"},
    {opt_private, 0, "private", nullptr, "set the private bit"},
    {opt_copyright, 'c', "copyright", nullptr, "set the copyright bit"},
    {opt_original, 0, "original", nullptr, "mark the stream as an original"},
    {opt_section, 0, nullptr, nullptr, "Output:"},
    {opt_outdir, 'd', "outdir", "DIR",
     "batch mode: encode every INPUT into DIR, each output\n"
     "named after its input"},
    {opt_jobs, 'j', "jobs", "N", "encode up to N inputs at once (default 1)"},
    {opt_force, 0, "force", nullptr, "overwrite an existing output file"},
    {opt_reports, 0, "reports", "FILE",
     "write the frame reports as CSV: frame (from 0),\n"
     "bytes, time_27mhz, seconds"},
    {opt_check, 0, "check", nullptr,
     "check the settings for INPUT and report, encode\n"
     "nothing"},
    {opt_section, 0, nullptr, nullptr, "General:"},
    {opt_quiet, 'q', "quiet", nullptr, "no progress, notices or summary"},
    {opt_verbose, 'v', "verbose", nullptr, "also show the encoder's information messages"},
    {opt_help, 'h', "help", nullptr, "show this help and exit"},
    {opt_version, 'V', "version", nullptr, "show the version and exit"},
};

const char help_head[] =
    "Usage: mpaenc [options] INPUT [OUTPUT]\n"
    "       mpaenc [options] [-j N] -d OUTDIR INPUT...\n"
    "\n"
    "Encodes audio to MPEG-1 Audio Layer II or Layer I (ISO/IEC 11172-3).\n"
    "INPUT is any file libsndfile reads (WAV, AIFF, FLAC, W64, CAF, ...) with\n"
    "16-bit, 24-bit, 32-bit or float samples, or - for a WAV stream on standard\n"
    "input. OUTPUT defaults to INPUT with the extension .mp2 (Layer II) or .mp1\n"
    "(Layer I); - writes to standard output. The output is written to a\n"
    "temporary file that replaces OUTPUT only once encoding has succeeded.\n";

const char help_tail[] =
    "\n"
    "Exit status: 0 success, 1 usage error, 2 invalid settings, 3 input or\n"
    "output error, 130 interrupted.\n";

constexpr size_t help_column = 25;

bool parse_int(const std::string &text, long lo, long hi, int &out) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

// "44100", "44.1" (kHz below 1000) or "44.1k".
bool parse_rate(const std::string &text, int &out) {
    if (text.empty()) return false;
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    std::string rest = end;
    if (rest == "k" || rest == "kHz" || rest == "khz") {
        v *= 1000.0;
    } else if (!rest.empty()) {
        return false;
    } else if (v < 1000.0) {
        v *= 1000.0;
    }
    if (!std::isfinite(v) || v < 1000.0 || v > 1.0e6) return false;
    out = static_cast<int>(std::lround(v));
    return true;
}

std::string option_name(const option_def &d) {
    if (d.long_name) return std::string("--") + d.long_name;
    return std::string("-") + d.short_name;
}

bool apply(const option_def &d, const std::string &value, options &o, std::string &error) {
    auto bad = [&](const char *expect) {
        error = "invalid value '" + value + "' for " + option_name(d) + " (expected " + expect + ")";
        return false;
    };
    int n = 0;
    switch (d.id) {
    case opt_section: break;
    case opt_raw: o.raw = true; break;
    case opt_rate:
        if (!parse_rate(value, n)) return bad("a rate in Hz or kHz");
        o.rate = n;
        break;
    case opt_channels:
        if (!parse_int(value, 1, 2, n)) return bad("1 or 2");
        o.raw_channels = n;
        break;
    case opt_format: {
        for (const video_format &f : video_formats()) {
            if (value == f.name) {
                o.format = f;
                return true;
            }
        }
        return bad("default, vcd, svcd, dvd, dvb, mmv, dvhs or hdv");
    }
    case opt_layer:
        if (!parse_int(value, 1, 2, n)) return bad("1 or 2");
        o.layer = n;
        break;
    case opt_mode:
        if (value == "s") o.mode = 0;
        else if (value == "j") o.mode = 1;
        else if (value == "d") o.mode = 2;
        else if (value == "m") o.mode = 3;
        else return bad("s, j, d or m");
        break;
    case opt_bitrate:
        if (!parse_int(value, 1, 100000, n)) return bad("a bitrate in kbps");
        o.bitrate_kbps = n;
        break;
    case opt_psy:
        if (!parse_int(value, 1, 2, n)) return bad("1 or 2");
        o.psy = n;
        break;
    case opt_protect: o.crc = true; break;
    case opt_emphasis:
        if (value == "n") o.emphasis = 0;
        else if (value == "5") o.emphasis = 1;
        else if (value == "c") o.emphasis = 3;
        else return bad("n, 5 or c");
        break;
    case opt_private: o.private_bit = true; break;
    case opt_copyright: o.copyright = true; break;
    case opt_original: o.original = true; break;
    case opt_outdir:
        if (value.empty()) return bad("a folder");
        o.outdir = value;
        break;
    case opt_jobs:
        if (!parse_int(value, 1, 256, n)) return bad("a count from 1 to 256");
        o.jobs = n;
        break;
    case opt_force: o.force = true; break;
    case opt_reports:
        if (value.empty()) return bad("a file name");
        o.reports = value;
        break;
    case opt_check: o.check = true; break;
    case opt_quiet: o.quiet = true; break;
    case opt_verbose: o.verbose = true; break;
    case opt_help: o.help = true; break;
    case opt_version: o.version = true; break;
    }
    return true;
}

const option_def *find_long(const std::string &name) {
    for (const option_def &d : option_table)
        if (d.long_name && name == d.long_name) return &d;
    return nullptr;
}

const option_def *find_short(char c) {
    for (const option_def &d : option_table)
        if (d.id != opt_section && d.short_name == c) return &d;
    return nullptr;
}

}  // namespace

const std::vector<video_format> &video_formats() {
    static const std::vector<video_format> formats = {
        {"default", MPEG_A_FORMAT_DEFAULT, 0}, {"vcd", MPEG_A_FORMAT_VCD, 44100},
        {"svcd", MPEG_A_FORMAT_SVCD, 44100},   {"dvd", MPEG_A_FORMAT_DVD, 48000},
        {"dvb", MPEG_A_FORMAT_DVB, 0},         {"mmv", MPEG_A_FORMAT_MMV, 48000},
        {"dvhs", MPEG_A_FORMAT_DVHS, 0},       {"hdv", MPEG_A_FORMAT_HDV, 48000},
    };
    return formats;
}

const std::vector<int> &bitrates_of_layer(int layer) {
    // ISO/IEC 11172-3 Table 3-B.1 bitrate_index 0..14 (0 is free format).
    static const std::vector<int> layer1 = {0, 32, 64, 96, 128, 160, 192, 224,
                                            256, 288, 320, 352, 384, 416, 448};
    static const std::vector<int> layer2 = {0, 32, 48, 56, 64, 80, 96, 112,
                                            128, 160, 192, 224, 256, 320, 384};
    return layer == 1 ? layer1 : layer2;
}

bool parse_options(int argc, char **argv, options &o, std::string &error) {
    bool only_positional = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (only_positional || a == "-" || a.size() < 2 || a[0] != '-') {
            o.positional.push_back(a);
            continue;
        }
        if (a == "--") {
            only_positional = true;
            continue;
        }
        if (a[1] == '-') {
            std::string name = a.substr(2), value;
            bool has_value = false;
            if (auto eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
                has_value = true;
            }
            const option_def *d = find_long(name);
            if (!d) {
                error = "unknown option '--" + name + "'";
                return false;
            }
            if (d->arg && !has_value) {
                if (i + 1 >= argc) {
                    error = "option '--" + name + "' needs a value";
                    return false;
                }
                value = argv[++i];
            } else if (!d->arg && has_value) {
                error = "option '--" + name + "' takes no value";
                return false;
            }
            if (!apply(*d, value, o, error)) return false;
            continue;
        }
        // One or more short options; one that takes a value takes the rest
        // of the word or the next word.
        for (size_t k = 1; k < a.size(); ++k) {
            const option_def *d = find_short(a[k]);
            if (!d) {
                error = std::string("unknown option '-") + a[k] + "'";
                return false;
            }
            if (!d->arg) {
                if (!apply(*d, "", o, error)) return false;
                continue;
            }
            std::string value;
            if (k + 1 < a.size()) {
                value = a.substr(k + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                error = std::string("option '-") + a[k] + "' needs a value";
                return false;
            }
            if (!apply(*d, value, o, error)) return false;
            break;
        }
    }
    return true;
}

std::string help_text() {
    std::string out = help_head;
    for (const option_def &d : option_table) {
        if (d.id == opt_section) {
            out += "\n";
            out += d.help;
            out += "\n";
            continue;
        }
        std::string left = "  ";
        left += d.short_name ? std::string("-") + d.short_name + ", " : std::string("    ");
        left += std::string("--") + d.long_name;
        if (d.arg) left += std::string(" ") + d.arg;
        const char *text = d.help;
        bool first = true;
        while (*text) {
            const char *nl = std::strchr(text, '\n');
            std::string line = nl ? std::string(text, nl) : std::string(text);
            std::string head = first ? left : std::string();
            if (head.size() + 1 > help_column) {
                out += head + "\n";
                head.clear();
            }
            head.resize(help_column, ' ');
            out += head + line + "\n";
            first = false;
            text = nl ? nl + 1 : text + std::strlen(text);
        }
    }
    out += help_tail;
    return out;
}

}  // namespace cli
