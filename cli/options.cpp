// SPDX-License-Identifier: BSD-2-Clause
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <iterator>
#include <thread>
#include <cstdlib>
#include <cstring>

#include "mpaenc.h"
#include "video_formats.h"

namespace cli {

namespace {

// Parses the command line and renders the help text and manual page from one option table.
// parse_options splits the arguments into words, looks each option up by its long or short name,
// and passes it with its value to apply, which checks the value and stores it in the options.
// help_text and man_page walk the same table in order, with section rows as headings, so a new
// option needs an id here, a table row and a case in apply. Combinations of options are not judged
// here; the caller does that after parsing.
enum option_id {
    opt_section,  // a heading in --help, not an option
    opt_raw,
    opt_raw_format,
    opt_rate,
    opt_channels,
    opt_format,
    opt_layer,
    opt_mode,
    opt_bitrate,
    opt_psy,
    opt_protect,
    opt_emphasis,
    opt_private,
    opt_copyright,
    opt_original,
    opt_outdir,
    opt_jobs,
    opt_threads,
    opt_frames,
    opt_skip_existing,
    opt_force,
    opt_keep_partial,
    opt_reports,
    opt_check,
    opt_quiet,
    opt_verbose,
    opt_help,
    opt_version
};

// The arg field does double duty: the parser takes a value exactly when it is set, and the help
// prints it after the name. A null help makes help_of build the text from the video formats
// instead, so just the format option may leave it out.
struct option_def {
    option_id id;
    char short_name;  // 0: long form only
    const char *long_name;
    const char *arg;   // nullptr: a flag
    const char *help;  // lines separated by '\n'
};

// The one table behind the parser, --help and the manual page.
const option_def option_table[] = {
    {opt_section, 0, nullptr, nullptr, "Input:"},
    {opt_raw, 'r', "raw", nullptr,
     "read headerless PCM (needs -s; -N gives the channels,\n"
     "--raw-format the samples; default s16le)"},
    {opt_raw_format, 0, "raw-format", "FMT",
     "samples of headerless input, implies --raw: s16le,\n"
     "s16be, s24le, s32le (signed integers, little or big\n"
     "endian) or f32le (float, full scale 1.0)"},
    {opt_rate, 's', "rate", "HZ",
     "sample rate in Hz, or in kHz below 1000 (44.1): of the\n"
     "output, or with --raw of the input; input at a rate\n"
     "other than 32, 44.1 or 48 kHz is resampled to the\n"
     "nearest of them (or to -s)"},
    {opt_channels, 'N', "channels", "1..8", "channels of raw input (default 2)"},
    {opt_section, 0, nullptr, nullptr,
     "Settings (options given override the video format's defaults):"},
    // Its help comes from the hosts' table of video formats (help_of).
    {opt_format, 'f', "format", "NAME", nullptr},
    {opt_layer, 'l', "layer", "1|2", "MPEG-1 Audio layer (default 2)"},
    {opt_mode, 'm', "mode", "s|j|d|m",
     "stereo, joint stereo, dual channel or mono (default:\n"
     "mono for mono input, else stereo, or joint stereo\n"
     "at 160 kbps and less where the format allows);\n"
     "input with more channels is downmixed for m, mono\n"
     "input duplicated for s, j, d; mono input is also\n"
     "duplicated to stereo when -m is not given and the\n"
     "bit rate exceeds the 192 kbps of a Layer II single\n"
     "channel"},
    {opt_bitrate, 'b', "bitrate", "KBPS",
     "bit rate in kbit/s, 224 or 224k (default 224, Layer I\n"
     "352, mono 192 where the format allows; mmv 256, hdv\n"
     "384):\n"
     "Layer II stereo, joint stereo, dual channel: 64, 96,\n"
     "  112, 128, 160, 192, 224, 256, 320, 384\n"
     "Layer II mono: 32, 48, 56, 64, 80, 96, 112, 128, 160,\n"
     "  192; 224, 256, 320, 384 with a warning (outside\n"
     "  ISO/IEC 11172-3)\n"
     "Layer I stereo, joint stereo, dual channel: 128 to 448\n"
     "  in steps of 32\n"
     "Layer I mono: 96 to 448 in steps of 32"},
    {opt_psy, 'P', "psy", "1|2|3",
     "psychoacoustic model: 1 or 2 (ISO/IEC 11172-3's),\n"
     "3 (mpaenc's own) (default 2)"},
    {opt_protect, 'p', "protect", nullptr, "protect every frame with a CRC"},
    {opt_emphasis, 'e', "emphasis", "n|5|c", "emphasis: none, 50/15 us or CCITT J.17"},
    {opt_private, 0, "private", nullptr, "set the private bit"},
    {opt_copyright, 'c', "copyright", nullptr, "set the copyright bit"},
    {opt_original, 0, "original", nullptr, "mark the stream as an original"},
    {opt_section, 0, nullptr, nullptr, "Output:"},
    {opt_outdir, 'd', "outdir", "DIR",
     "batch mode: encode every INPUT into DIR, each output\n"
     "named after its input"},
    {opt_jobs, 'j', "jobs", "N",
     "encode up to N inputs at once (default 1); auto: one\n"
     "job per processor core"},
    {opt_threads, 0, "threads", "N",
     "encode each input on N threads (1 to 256), the\n"
     "same bytes as on one (default: one per core for an\n"
     "input of a minute or more, or of unknown length;\n"
     "1 for a shorter one and with -j above 1)"},
    {opt_frames, 0, "frames", "FIRST:COUNT",
     "encode only COUNT frames from frame FIRST (counted\n"
     "from 0), started on the frames before it, so that\n"
     "parts concatenate into the whole stream's bytes"},
    {opt_skip_existing, 0, "skip-existing", nullptr,
     "leave an output that exists as it is and go on (for\n"
     "re-running a batch)"},
    {opt_force, 0, "force", nullptr,
     "replace an existing regular output file (keeping its\n"
     "permissions), and an existing --reports file only when\n"
     "mpaenc wrote it; never an input"},
    {opt_keep_partial, 0, "keep-partial", nullptr,
     "on SIGINT or SIGTERM, end the stream where the input\n"
     "stopped and keep it (whole frames) under the output\n"
     "name; a second signal ends the run at once"},
    {opt_reports, 0, "reports", "FILE",
     "write the frame reports as CSV: a comment line with\n"
     "the encoder delay (481 samples, Layer I 545) and the\n"
     "mplex -O offset in ms, then frame (from 0; with\n"
     "--frames from FIRST), bytes, time_27mhz, seconds; put\n"
     "in place only with the output"},
    {opt_check, 0, "check", nullptr,
     "check the settings for INPUT and report, encode\n"
     "nothing"},
    {opt_section, 0, nullptr, nullptr, "General:"},
    {opt_quiet, 'q', "quiet", nullptr, "no progress, notices or summary"},
    {opt_verbose, 'v', "verbose", nullptr, "also show the encoder's information messages"},
    {opt_help, 'h', "help", nullptr, "show this help and exit"},
    {opt_version, 'V', "version", nullptr, "show the version and exit"},
};

// man_page cuts the leading "mpaenc " off these lines by its length and prints the name in bold
// itself, so a new line has to begin with that word and a space.
const char *const usage_lines[] = {
    "mpaenc [options] INPUT [OUTPUT]",
    "mpaenc [options] [-j N] -d OUTDIR INPUT...",
};

// The description under the usage lines: paragraphs separated by "\n\n".
const char description[] =
    "Encodes audio to MPEG-1 Audio Layer II or Layer I (ISO/IEC 11172-3).\n"
    "INPUT is any file libsndfile reads (WAV, AIFF, FLAC, W64, CAF, ...) with\n"
    "16-bit, 24-bit, 32-bit or float samples, or - for a WAV stream on standard\n"
    "input. Input with 3 to 8 channels (5.1, 7.1, ...) is downmixed to stereo\n"
    "with the ITU-R BS.775 coefficients (centre and surrounds at -3 dB, LFE\n"
    "dropped). OUTPUT defaults to INPUT with the extension .mp2 (Layer II) or\n"
    ".mp1 (Layer I); - writes to standard output. A new or regular OUTPUT is\n"
    "written to a temporary file beside it (beside the target of a symbolic\n"
    "link) that replaces it only once encoding has succeeded; an existing FIFO\n"
    "or device is written in place. Pipes, FIFOs and devices are read to their\n"
    "end; a WAV or RF64 header whose sizes are a placeholder (0xFFFFFFFF as\n"
    "ffmpeg writes on a pipe, 0x7FFFF000 as sox does, 0 with audio after it)\n"
    "is read to the end of the input, with a notice; an input shorter than its\n"
    "header's genuine length is encoded with a warning; one that holds bytes\n"
    "but not one sample frame fails (status 3).\n"
    "\n"
    "Encoder delay: the decoded audio runs 481 samples per channel behind the\n"
    "input in Layer II and 545 in Layer I (10.02 and 11.35 ms at 48 kHz, 10.91\n"
    "and 12.36 ms at 44.1 kHz). To keep it in step with the video, subtract\n"
    "samples x 27000000 / rate from the frame reports' 27 MHz times, or give\n"
    "mplex the offset: mplex -O 10 for Layer II at 48 kHz. The --reports CSV\n"
    "states both for its stream in its first line.\n";

struct example_def {
    const char *command;
    const char *comment;
};

const example_def examples[] = {
    {"mpaenc song.wav", "song.mp2, Layer II, 224 kbps"},
    {"mpaenc -b 384 -m j concert.flac", "joint stereo at 384 kbps"},
    {"mpaenc -f dvd -b 256 film.w64 film.mp2", "DVD rules: 48 kHz, CRC on"},
    {"mpaenc -f vcd --check track.aiff", "only check the settings for VCD"},
    {"mpaenc -l 1 -b 384 speech.wav", "speech.mp1, Layer I"},
    {"mpaenc -r -s 44.1 -N 2 pcm.raw out.mp2", "headerless 16-bit PCM"},
    {"mpaenc --raw-format f32le -s 48 f.raw", "headerless 32-bit float PCM"},
    {"mpaenc -m m surround.wav", "5.1 downmixed to mono"},
    {"sox in.ogg -t wav - | mpaenc - - > out.mp2", "a pipe in and out"},
    {"mpaenc -j 4 -d encoded *.wav", "four at a time into encoded/"},
    {"mpaenc --threads 8 film.w64", "one input on eight threads"},
    {"mpaenc --frames 2000:2000 film.wav p2.mp2", "frames 2000 to 3999 only"},
    {"mpaenc --reports frames.csv demo.wav", "per-frame lengths, 27 MHz times"},
};

struct exit_def {
    int status;
    const char *meaning;
};

// The order matters for the output: exit_summary joins the rows with commas and puts the full stop
// after the last one.
const exit_def exit_statuses[] = {
    {exit_ok, "success"},
    {exit_usage, "usage error"},
    {exit_settings, "invalid settings"},
    {exit_io, "input or output error"},
    {exit_interrupted, "interrupted (SIGINT)"},
    {exit_terminated, "terminated (SIGTERM; SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, "
                      "SIGVTALRM, SIGPROF and SIGXCPU likewise end a run as 128 + the signal's "
                      "number, the temporary files removed)"},
};

// Width of the left column in --help. With help_width beside it a line reaches 78 characters,
// which fits an 80-column terminal.
constexpr size_t help_column = 25;
constexpr size_t help_width = 53;  // the widest line of an option's help

// Reads a whole decimal number within lo to hi. On failure out keeps its old value. Trailing
// characters are refused, so "12x" fails, while strtol itself skips leading blanks and takes a
// sign.
bool parse_int(const std::string &text, long lo, long hi, int &out) {
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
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
    // With a suffix the number is scaled whatever its size; without one, just values below 1000
    // count as kHz. So "44.1" and "44.1k" both give 44100, "44100" stays as it is, and "48000k"
    // becomes 48 million and is refused below.
    if (rest == "k" || rest == "kHz" || rest == "khz") {
        v *= 1000.0;
    } else if (!rest.empty()) {
        return false;
    } else if (v < 1000.0) {
        v *= 1000.0;
    }
    // strtod also accepts "inf" and "nan". A NaN compares false with both limits and would slip
    // through without the isfinite test. The lower limit also catches "0.5", which has become 500
    // by now.
    if (!std::isfinite(v) || v < 1000.0 || v > 1.0e6) return false;
    // Rounded rather than cut, because a decimal such as 44.1 has no exact binary form and its
    // product could fall just under the whole number.
    out = static_cast<int>(std::lround(v));
    return true;
}

// "default, vcd, ... or hdv": the names -f takes, from the hosts' table.
std::string format_names() {
    std::string names;
    const auto formats = host::video_formats();
    // The separator goes before each name: none before the first, " or " before the last, and a
    // comma otherwise, which gives "a, b or c" for three names.
    for (size_t i = 0; i < formats.size(); ++i)
        names += std::string(i == 0                    ? ""
                             : i + 1 == formats.size() ? " or "
                                                       : ", ") +
                 formats[i].name;
    return names;
}

// Prefers the long form, so an error about -b 0 speaks of --bitrate.
std::string option_name(const option_def &d) {
    if (d.long_name) return std::string("--") + d.long_name;
    return std::string("-") + d.short_name;
}

// Checks one value and stores it. On a bad value it sets error and answers false, leaving that
// option's field as it was. Fields are simply assigned, so when an option is given twice the later
// one wins.
bool apply(const option_def &d, const std::string &value, options &o, std::string &error) {
    // Answers false in every case, so that a case below can report and leave with a single return.
    auto bad = [&](const char *expect) {
        error =
            "invalid value '" + value + "' for " + option_name(d) + " (expected " + expect + ")";
        return false;
    };
    // Scratch for the numeric cases: a field in o is assigned after the parse has succeeded.
    int n = 0;
    switch (d.id) {
    // Not reached from the parser, because find_long and find_short both skip section rows.
    case opt_section: break;
    case opt_raw: o.raw = true; break;
    case opt_raw_format: {
        for (const raw_format &f : raw_formats()) {
            if (value == f.name) {
                // Naming a sample format turns on raw input as well, so --raw-format works without
                // -r.
                o.raw = true;
                o.raw_sample = f;
                return true;
            }
        }
        return bad("s16le, s16be, s24le, s32le or f32le");
    }
    case opt_rate:
        if (!parse_rate(value, n)) return bad("a rate in Hz or kHz");
        o.rate = n;
        break;
    case opt_channels:
        if (!parse_int(value, 1, 8, n)) return bad("1 to 8");
        o.raw_channels = n;
        break;
    case opt_format:
        if (const host::video_format *f = host::video_format_named(value)) {
            o.format = f->code;
            return true;
        }
        return bad(format_names().c_str());
    case opt_layer:
        if (!parse_int(value, 1, 2, n)) return bad("1 or 2");
        o.layer = n;
        break;
    case opt_mode:
        if (value == "s")
            o.mode = MPEG_A_MODE_STEREO;
        else if (value == "j")
            o.mode = MPEG_A_MODE_JOINT_STEREO;
        else if (value == "d")
            o.mode = MPEG_A_MODE_DUAL_CHANNEL;
        else if (value == "m")
            o.mode = MPEG_A_MODE_SINGLE_CHANNEL;
        else
            return bad("s, j, d or m");
        break;
    case opt_bitrate: {
        // "224k" and "224kbps" as other encoders spell it mean 224.
        std::string kbps = value;
        // At most one suffix is removed: "224kbps" and "224k" both become "224". The size test
        // leaves a bare "k" alone, which parse_int then refuses. Whether the layer and mode allow
        // the rate is not decided here; the limit below just keeps the number in a workable range.
        for (const char *suffix : {"kbps", "k"})
            if (kbps.size() > std::strlen(suffix) &&
                kbps.compare(kbps.size() - std::strlen(suffix), std::string::npos, suffix) == 0) {
                kbps.resize(kbps.size() - std::strlen(suffix));
                break;
            }
        if (!parse_int(kbps, 1, 100000, n)) return bad("a bitrate in kbps");
        o.bitrate_kbps = n;
        break;
    }
    case opt_psy:
        if (!parse_int(value, 1, 3, n)) return bad("1, 2 or 3");
        o.psy = n;
        break;
    case opt_protect: o.crc = true; break;
    case opt_emphasis:
        // These are the two-bit emphasis codes of the MPEG audio frame header, in which 2 is
        // reserved. That is why the values jump from 1 to 3.
        if (value == "n")
            o.emphasis = 0;
        else if (value == "5")
            o.emphasis = 1;
        else if (value == "c")
            o.emphasis = 3;
        else
            return bad("n, 5 or c");
        break;
    case opt_private: o.private_bit = true; break;
    case opt_copyright: o.copyright = true; break;
    case opt_original: o.original = true; break;
    case opt_outdir:
        // An empty folder name is refused because an empty outdir means that batch mode is off.
        if (value.empty()) return bad("a folder");
        o.outdir = value;
        break;
    case opt_jobs:
        if (value == "auto") {
            // hardware_concurrency may answer 0 when the count is unknown; the clamp turns that
            // into one job. The upper end matches the limit for a number given by hand.
            n = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 256u));
        } else if (!parse_int(value, 1, 256, n)) {
            return bad("a count from 1 to 256, or auto");
        }
        o.jobs = n;
        break;
    case opt_skip_existing: o.skip_existing = true; break;
    case opt_keep_partial: o.keep_partial = true; break;
    case opt_threads:
        if (!parse_int(value, 1, 256, n)) return bad("a count from 1 to 256");
        o.threads = n;
        break;
    case opt_frames: {
        const size_t colon = value.find(':');
        int first = 0, count = 0;
        // The colon test has to come first. Without a colon, npos + 1 wraps to 0 and both
        // substrings would be the whole text, so "2000" would pass as 2000:2000. The upper limit
        // of two billion still fits a 32-bit int.
        if (colon == std::string::npos ||
            !parse_int(value.substr(0, colon), 0, 2000000000, first) ||
            !parse_int(value.substr(colon + 1), 1, 2000000000, count))
            return bad("FIRST:COUNT, frames from 0 and a count from 1");
        o.frames_first = first;
        o.frames_count = count;
        break;
    }
    case opt_force: o.force = true; break;
    case opt_reports:
        // An empty name is refused because an empty reports field stands for no reports file.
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

// Matches whole names; abbreviations are not accepted. The null test comes first because section
// rows have no long name and comparing a string with a null pointer is undefined.
const option_def *find_long(const std::string &name) {
    for (const option_def &d : option_table)
        if (d.long_name && name == d.long_name) return &d;
    return nullptr;
}

// Options without a short form hold 0 here, which cannot match a character taken from inside an
// argument word.
const option_def *find_short(char c) {
    for (const option_def &d : option_table)
        if (d.id != opt_section && d.short_name == c) return &d;
    return nullptr;
}

}  // namespace

// Built on the first call and kept for the rest of the run, so the reference stays valid. apply
// compares against these names, and its error text repeats them by hand, so a new format must be
// added there too.
const std::vector<raw_format> &raw_formats() {
    static const std::vector<raw_format> formats = {
        {"s16le", raw_s16le}, {"s16be", raw_s16be}, {"s24le", raw_s24le},
        {"s32le", raw_s32le}, {"f32le", raw_f32le},
    };
    return formats;
}

// Options and inputs may be mixed in any order. Parsing stops at the first error, and o then holds
// whatever was set before it, so it should not be used after a false answer.
bool parse_options(int argc, char **argv, options &o, std::string &error) {
    bool only_positional = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A lone "-" is an input or output name, not an option, and so is anything after "--". The
        // size test also takes in the empty word and makes the look at a[1] below valid.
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
            // Split at the first equals sign, so the value may contain more of them:
            // "--reports=a=b.csv" names the file "a=b.csv".
            if (auto eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
                // Kept apart from the value because "--outdir=" does give a value, an empty one.
                // It must not swallow the next word, and for a flag it is still an error.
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
                // The next word is taken as it stands, even if it starts with a dash, and the
                // increment keeps the outer loop from reading it again.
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
            // Flags can be bundled, and the loop goes on to the next letter. In "-qvb224", q and v
            // are applied here and b then takes "224".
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
            // The rest of the word was the value, or the word ended here, so no letters are left
            // to read as options.
            break;
        }
    }
    return true;
}

namespace {

// Words of `text` filled into lines of at most `width` characters.
std::string fill(const std::string &text, size_t width) {
    std::string out, line, word;
    auto flush_word = [&] {
        // Runs of blanks and newlines end up here with an empty word, which collapses them into
        // one separator.
        if (word.empty()) return;
        // The extra 1 is the space between words. At width 10, "one two" has 7 characters and
        // "three" would make 13, so it starts a new line. The test for an empty line lets a word
        // longer than the width stand alone instead of producing a blank line before it.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == '\n')
            flush_word();
        else
            word += c;
    }
    // The last word has no blank after it, so it is still waiting when the loop ends.
    flush_word();
    if (!line.empty()) out += line + "\n";
    return out;
}

std::string exit_summary() {
    std::string s = "Exit status:";
    for (const exit_def &e : exit_statuses) {
        s += ' ';
        s += std::to_string(e.status);
        s += ' ';
        s += e.meaning;
        // The last row is recognised by its address, which works because e is a reference into the
        // array and not a copy.
        s += &e == &exit_statuses[std::size(exit_statuses) - 1] ? "." : ",";
    }
    return s;
}

// The help of an option: the table's, or for -f the formats' names and
// defaults from the hosts' table, filled as the table's lines are.
std::string help_of(const option_def &d) {
    if (d.help) return d.help;
    std::string text = fill(format_names() + ": start from that format's defaults (" +
                                host::video_formats_summary("kbps") +
                                ") and check its rules (dvd with -m d: the DVD rules that admit "
                                "dual channel)",
                            help_width);
    // Callers add the line ends themselves, and the table's own texts have none at the end. The
    // text starts with fixed words, so there is a newline to remove.
    text.pop_back();  // the last line's newline
    return text;
}

// Gives "-b, --bitrate KBPS", or "--frames FIRST:COUNT" without a short form. The long name must
// not be null, so callers deal with section rows first.
std::string option_spelling(const option_def &d) {
    std::string s = d.short_name ? std::string("-") + d.short_name + ", " : std::string();
    s += std::string("--") + d.long_name;
    if (d.arg) s += std::string(" ") + d.arg;
    return s;
}

// Text for roff: backslashes and hyphens escaped, control characters at
// the start of a line neutralised.
std::string roff(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // A dot or apostrophe at the start of a line would be read as a roff request; the zero-width
    // \& in front prevents that. Just the start of the whole text is checked, so callers pass one
    // output line at a time.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

}  // namespace

std::string help_text() {
    std::string out;
    // The seven spaces are as wide as "Usage: ", so the later usage lines align under the first.
    for (const char *u : usage_lines)
        out += std::string(out.empty() ? "Usage: " : "       ") + u + "\n";
    out += "\n";
    out += description;
    for (const option_def &d : option_table) {
        if (d.id == opt_section) {
            out += "\n";
            out += help_of(d);
            out += "\n";
            continue;
        }
        // Six spaces take the place of "  -b, ", so long names line up whether or not there is a
        // short one.
        const std::string left = (d.short_name ? "  " : "      ") + option_spelling(d);
        const std::string help = help_of(d);
        const char *text = help.c_str();
        bool first = true;
        while (*text) {
            const char *nl = std::strchr(text, '\n');
            std::string line = nl ? std::string(text, nl) : std::string(text);
            std::string head = first ? left : std::string();
            // The text column needs at least one space before it. "      --frames FIRST:COUNT" has
            // 26 characters and gets a line of its own, with its help starting below; "
            // --raw-format FMT" has 22 and shares the line.
            if (head.size() + 1 > help_column) {
                out += head + "\n";
                head.clear();
            }
            // Pads the left side to the text column. It cannot cut anything, because longer heads
            // were cleared just above, and on later lines head is empty and becomes pure
            // indentation.
            head.resize(help_column, ' ');
            out += head + line + "\n";
            first = false;
            text = nl ? nl + 1 : text + std::strlen(text);
        }
    }
    out += "\nExamples:\n";
    for (const example_def &e : examples) {
        std::string line = std::string("  ") + e.command;
        // Comments start at column 45, or two spaces after a command too long for that.
        line.resize(std::max<size_t>(line.size() + 2, 45), ' ');
        out += line + "# " + e.comment + "\n";
    }
    out += "\n" + fill(exit_summary(), 76);
    return out;
}

std::string man_page() {
    std::string out = ".\\\" SPDX-License-Identifier: BSD-2-Clause\n"
                      ".TH MPAENC 1 \"\" \"mpaenc " MPAENC_VERSION_STRING "\" \"User Commands\"\n"
                      ".SH NAME\n"
                      "mpaenc \\- MPEG\\-1 Audio Layer II and Layer I encoder\n"
                      ".SH SYNOPSIS\n";
    for (const char *u : usage_lines) {
        std::string line = u;
        out += ".B mpaenc\n" + roff(line.substr(std::strlen("mpaenc "))) + "\n.br\n";
    }
    out += ".SH DESCRIPTION\n";
    std::string para = description;
    // The width is far beyond the length of the text, so fill puts the description on a single
    // line. roff's check of the first character is then enough, and the formatter does the
    // wrapping.
    out += roff(fill(para, 1u << 30));
    for (const option_def &d : option_table) {
        if (d.id == opt_section) {
            std::string heading = help_of(d);
            if (!heading.empty() && heading.back() == ':') heading.pop_back();
            // The OPTIONS heading is written with the first table row, which therefore has to be a
            // section for the heading to appear.
            out += std::string(&d == &option_table[0] ? ".SH OPTIONS\n" : "") + ".SS " +
                   roff(heading) + "\n";
            continue;
        }
        out += ".TP\n.B " + roff(option_spelling(d)) + "\n";
        // Lines of the help text that --help indents continue the line above;
        // the others start a new line.
        const std::string help = help_of(d);
        const char *text = help.c_str();
        bool first = true;
        while (*text) {
            const char *nl = std::strchr(text, '\n');
            std::string line = nl ? std::string(text, nl) : std::string(text);
            bool continues = line.rfind("  ", 0) == 0;
            if (continues) line = line.substr(2);
            // A break is put before a later line that begins with a capital; other lines flow on.
            // In the bit rate help "Layer II mono: ..." starts anew, while "  192; 224, ..."
            // continues it. The cast is needed because isupper is undefined for negative char
            // values.
            if (!first && !continues && std::isupper(static_cast<unsigned char>(line[0])))
                out += ".br\n";
            out += roff(line) + "\n";
            first = false;
            // Steps past the newline, or onto the terminating zero after the last line, which ends
            // the loop.
            text = nl ? nl + 1 : text + std::strlen(text);
        }
    }
    out += ".SH EXIT STATUS\n";
    for (const exit_def &e : exit_statuses)
        out += ".TP\n.B " + std::to_string(e.status) + "\n" + roff(e.meaning) + "\n";
    out += ".SH EXAMPLES\n";
    for (const example_def &e : examples)
        out += ".TP\n.B " + roff(e.command) + "\n" + roff(e.comment) + "\n";
    out += ".SH SEE ALSO\n.BR sox (1),\n.BR ffmpeg (1),\n.BR mpg123 (1)\n";
    return out;
}

}  // namespace cli
