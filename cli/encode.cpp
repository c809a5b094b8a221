// SPDX-License-Identifier: BSD-2-Clause
#include "encode.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "console.h"
#include "host_policy.h"
#include "mono_rule.h"
#include "mpaenc.h"
#include "output_file.h"
#include "parallel_encode.h"
#include "pcm_source.h"

namespace cli {

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int valid_rates[] = {32000, 44100, 48000};
constexpr sf_count_t chunk_frames = 4096;
constexpr int32_t lend_size = 16384;  // larger than any Layer I/II frame
constexpr int max_input_channels = 8;

bool is_valid_rate(int rate) {
    for (int r : valid_rates)
        if (r == rate) return true;
    return false;
}

int nearest_valid_rate(int rate) {
    int best = valid_rates[0];
    for (int r : valid_rates)
        if (std::abs(r - rate) <= std::abs(best - rate)) best = r;
    return best;
}

std::string plural(long long n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---------------------------------------------------------------- input

std::string sample_format_name(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return "8-bit";
    case SF_FORMAT_PCM_16: return "16-bit";
    case SF_FORMAT_PCM_24: return "24-bit";
    case SF_FORMAT_PCM_32: return "32-bit";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    case SF_FORMAT_ULAW: return "u-law";
    case SF_FORMAT_ALAW: return "A-law";
    case SF_FORMAT_VORBIS: return "Vorbis";
    case SF_FORMAT_OPUS: return "Opus";
    }
    return "compressed";
}

std::string channels_name(int channels) {
    if (channels == 1) return "mono";
    if (channels == 2) return "stereo";
    return std::to_string(channels) + " channels";
}

// ---------------------------------------------------------------- downmix

// Input with 3 to 8 channels becomes stereo by ITU-R BS.775 (Table 2):
// Lo = L + 0.7071 C + 0.7071 Ls, Ro = R + 0.7071 C + 0.7071 Rs; the LFE
// channel is dropped. Positions come from the file's channel mask where it
// has one, else from the usual order for the count (WAVE and FLAC).
struct downmix {
    int channels = 0;
    double left[max_input_channels] = {}, right[max_input_channels] = {};
    std::string layout;  // "FL FR FC LFE BL BR"
};

bool position_gains(int position, double &l, double &r, const char *&name) {
    const double m3 = std::sqrt(0.5);  // -3 dB
    switch (position) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT: l = 1.0, r = 0.0, name = "FL"; return true;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT: l = 0.0, r = 1.0, name = "FR"; return true;
    case SF_CHANNEL_MAP_MONO:
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER: l = m3, r = m3, name = "FC"; return true;
    case SF_CHANNEL_MAP_LFE: l = 0.0, r = 0.0, name = "LFE"; return true;
    case SF_CHANNEL_MAP_REAR_LEFT: l = m3, r = 0.0, name = "BL"; return true;
    case SF_CHANNEL_MAP_REAR_RIGHT: l = 0.0, r = m3, name = "BR"; return true;
    case SF_CHANNEL_MAP_REAR_CENTER: l = m3, r = m3, name = "BC"; return true;
    case SF_CHANNEL_MAP_SIDE_LEFT: l = m3, r = 0.0, name = "SL"; return true;
    case SF_CHANNEL_MAP_SIDE_RIGHT: l = 0.0, r = m3, name = "SR"; return true;
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: l = m3, r = 0.0, name = "FLC"; return true;
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: l = 0.0, r = m3, name = "FRC"; return true;
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT: l = m3, r = 0.0, name = "TFL"; return true;
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT: l = 0.0, r = m3, name = "TFR"; return true;
    case SF_CHANNEL_MAP_TOP_REAR_LEFT: l = m3, r = 0.0, name = "TBL"; return true;
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT: l = 0.0, r = m3, name = "TBR"; return true;
    case SF_CHANNEL_MAP_TOP_CENTER: l = m3, r = m3, name = "TC"; return true;
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER: l = m3, r = m3, name = "TFC"; return true;
    case SF_CHANNEL_MAP_TOP_REAR_CENTER: l = m3, r = m3, name = "TBC"; return true;
    }
    return false;
}

downmix make_downmix(SNDFILE *sf, int channels) {
    static const int defaults[][max_input_channels] = {
        {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_CENTER},
        {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_REAR_LEFT,
         SF_CHANNEL_MAP_REAR_RIGHT},
        {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_CENTER,
         SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT},
        {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_CENTER,
         SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT},
        {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_CENTER,
         SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_CENTER, SF_CHANNEL_MAP_SIDE_LEFT,
         SF_CHANNEL_MAP_SIDE_RIGHT},
        {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_CENTER,
         SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
         SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT},
    };
    downmix d;
    d.channels = channels;
    int map[max_input_channels] = {};
    bool from_file = sf_command(sf, SFC_GET_CHANNEL_MAP_INFO, map, sizeof(int) * static_cast<size_t>(channels)) == SF_TRUE;
    for (int c = 0; from_file && c < channels; ++c) {
        double l, r;
        const char *name;
        if (!position_gains(map[c], l, r, name)) from_file = false;
    }
    const int *positions = from_file ? map : defaults[channels - 3];
    for (int c = 0; c < channels; ++c) {
        const char *name = "?";
        position_gains(positions[c], d.left[c], d.right[c], name);
        if (c) d.layout += ' ';
        d.layout += name;
    }
    return d;
}

// ---------------------------------------------------------------- settings


struct plan {
    mpeg_a_settings settings{};
    const char *format_description = nullptr;
    int in_rate = 0, out_rate = 0;
    int in_channels = 0;   // as in the file
    int mix_channels = 0;  // after a multichannel downmix: 1 or 2
    int out_channels = 0;
    int kbps = 0;
    bool mono_duplicated = false;  // by the rule, not by -m
    // The psychoacoustic model: the settings' 1 or 2, or 3 (this encoder's
    // own), chosen through mpegOutAudioSetParam.
    int psy_model = 0;
};

int kbps_of(const mpeg_a_settings &s) { return host::kbps_of(s.layer, s.bitrate_code); }

std::string describe(const plan &p) {
    std::string s = format_string("Layer %s, %d kbps, %s, %d Hz, psychoacoustic model %d",
                                  p.settings.layer == 1 ? "I" : "II", p.kbps,
                                  host::mode_name(p.settings.mode), p.out_rate,
                                  p.psy_model);
    s += p.settings.crc ? ", CRC" : ", no CRC";
    if (p.settings.emphasis == 1) s += ", emphasis 50/15 us";
    if (p.settings.emphasis == 3) s += ", emphasis CCITT J.17";
    if (p.settings.private_bit) s += ", private";
    if (p.settings.copyright) s += ", copyright";
    if (p.settings.original) s += ", original";
    return s;
}

// Derives the settings and the rates from the options and the input, then
// validates them with every rule of the video format. Answers an exit status.
int make_plan(const options &o, int in_rate, int in_channels, plan &p) {
    mpeg_a_settings &s = p.settings;
    const std::string &label = this_thread_context().label;
    p.format_description = mpegOutAudioDefaults(&s, o.format.code);
    p.in_rate = in_rate;
    p.in_channels = in_channels;
    p.mix_channels = in_channels == 1 ? 1 : 2;

    if (o.layer) s.layer = *o.layer;
    // Model 3 is no settings value; the settings keep the standard's default.
    p.psy_model = o.psy ? *o.psy : host::default_psy_model;
    if (p.psy_model <= 2) s.psych_model = p.psy_model;
    if (o.emphasis) s.emphasis = *o.emphasis;
    if (o.crc) s.crc = 1;
    if (o.private_bit) s.private_bit = 1;
    if (o.copyright) s.copyright = 1;
    if (o.original) s.original = 1;
    if (o.mode) s.mode = *o.mode;
    else if (in_channels == 1) s.mode = MPEG_A_MODE_SINGLE_CHANNEL;

    if (o.rate && !o.raw) p.out_rate = *o.rate;
    else if (o.format.required_rate) p.out_rate = o.format.required_rate;
    else if (is_valid_rate(in_rate)) p.out_rate = in_rate;
    else p.out_rate = nearest_valid_rate(in_rate);

    if (o.bitrate_kbps) {
        const int code = host::bitrate_code_of(s.layer, *o.bitrate_kbps);
        if (code != 0) s.bitrate_code = code;
    } else if (s.mode == MPEG_A_MODE_SINGLE_CHANNEL && s.layer == 2 && s.bitrate_code > 10) {
        // The default bitrate is meant for two channels; a single channel
        // gets the standard's top rate for it, 192 kbps, unless the video
        // format prescribes another.
        mpeg_a_settings single = s;
        single.bitrate_code = 10;
        if (mpegOutAudioCheckSettings(&single, o.format.code, p.out_rate) == MPEG_A_RESULT_OK)
            s = single;
    }
    const int wanted_kbps = o.bitrate_kbps ? *o.bitrate_kbps : kbps_of(s);
    if (in_channels == 1 && s.mode == MPEG_A_MODE_SINGLE_CHANNEL &&
        mono_input_duplicated_to_stereo(o.mode.has_value(), s.layer, wanted_kbps)) {
        s.mode = MPEG_A_MODE_STEREO;
        p.mono_duplicated = true;
    }
    p.out_channels = s.mode == MPEG_A_MODE_SINGLE_CHANNEL ? 1 : 2;

    if (o.bitrate_kbps) {
        const std::string refused = host::bitrate_refusal(*o.bitrate_kbps, s.layer, s.mode);
        if (!refused.empty()) {
            print_error(label + refused);
            return exit_settings;
        }
    }
    p.kbps = kbps_of(s);
    // Stereo input at low rates: joint stereo, where the format allows it.
    if (!o.mode) s = host::default_joint_stereo(s, o.format.code, p.out_rate, in_channels);

    // DVD in dual channel: the DVD rule set that admits it.
    const int format_code = o.format.code == MPEG_A_FORMAT_DVD && s.mode == MPEG_A_MODE_DUAL_CHANNEL
                                ? MPEG_A_FORMAT_DVD_DUAL
                                : o.format.code;
    int32_t rc = mpegOutAudioChkSettings(&lookup, &s, format_code, p.out_rate,
                                         MPEG_A_FLAG_REPORT_ALL, 0);
    if (rc != MPEG_A_RESULT_OK) {
        print_error(label + format_string("settings refused (%s), nothing encoded",
                                          o.format.code ? o.format.name : "encoder limits"));
        return exit_settings;
    }
    if (s.layer == 2 && s.mode == MPEG_A_MODE_SINGLE_CHANNEL &&
        p.kbps > layer2_single_channel_max_kbps)
        print_error(label + format_string(
            "warning: Layer II single channel at %d kbps lies outside ISO/IEC 11172-3 "
            "(at most 192 kbps); some decoders refuse it",
            p.kbps));
    return exit_ok;
}

// ---------------------------------------------------------------- host stream

struct host_stream {
    mpeg_a_host_stream base;  // first: the library passes &base
    output_file *out = nullptr;
    output_file *reports = nullptr;
    std::vector<uint8_t> lend;
    int64_t frames = 0;
    int64_t bytes = 0;
    int64_t first_frame = 0;  // --frames: the reports count from FIRST
};

host_stream *self_of(mpeg_a_host_stream *s) { return reinterpret_cast<host_stream *>(s); }

uint8_t *hs_get_buffer(mpeg_a_host_stream *s, int32_t size) {
    host_stream *h = self_of(s);
    if (size > 0 && static_cast<size_t>(size) > h->lend.size()) h->lend.resize(static_cast<size_t>(size));
    return h->lend.data();
}

int32_t hs_commit(mpeg_a_host_stream *s, int32_t n) {
    host_stream *h = self_of(s);
    if (n <= 0 || static_cast<size_t>(n) > h->lend.size()) return 0;
    if (!h->out->write(h->lend.data(), static_cast<size_t>(n))) {
        this_thread_context().write_failed = true;
        return 0;
    }
    return n;
}

int32_t hs_buffer_size(mpeg_a_host_stream *) { return lend_size; }

int32_t hs_put_info(mpeg_a_host_stream *s, int32_t, uint32_t id, const void *record, int32_t size) {
    host_stream *h = self_of(s);
    if (id != MPEG_A_INFO_FRAME_REPORT || !record || size < static_cast<int32_t>(sizeof(mpeg_a_frame_report)))
        return 0;
    mpeg_a_frame_report r;
    std::memcpy(&r, record, sizeof r);
    if (h->reports) {
        std::string line = format_string("%lld,%d,%lld,%.6f\n",
                                         static_cast<long long>(h->first_frame + h->frames),
                                         static_cast<int>(r.frame_bytes),
                                         static_cast<long long>(r.time_27mhz),
                                         static_cast<double>(r.time_27mhz) / 27.0e6);
        if (!h->reports->write(reinterpret_cast<const uint8_t *>(line.data()), line.size()))
            this_thread_context().write_failed = true;
    }
    h->frames += 1;
    h->bytes += r.frame_bytes;
    return 0;
}

// ---------------------------------------------------------------- PCM path

struct encoder_deleter {
    void operator()(mpeg_a_encoder *e) const { mpegOutAudioFree(e); }
};
struct soxr_deleter {
    void operator()(soxr *r) const { soxr_delete(r); }
};

// Samples that are not numbers become 0 and infinities full scale (a cast
// of either to an integer is undefined); both count as clipped, once.
int64_t make_finite(double *data, size_t count) {
    int64_t bad = 0;
    for (size_t i = 0; i < count; ++i) {
        if (std::isnan(data[i])) {
            data[i] = 0.0;
            ++bad;
        } else if (std::isinf(data[i])) {
            data[i] = data[i] > 0 ? 32767.0 / 32768.0 : -1.0;
            ++bad;
        }
    }
    return bad;
}

// Channel mapping, conversion to 16-bit with rounding and clipping, and
// hand-over to the encoder.
struct pcm_feeder {
    mpeg_a_encoder *encoder;
    int in_channels, out_channels;
    std::vector<uint8_t> bytes;
    int64_t clipped = 0;
    int64_t frames_fed = 0;
    bool failed = false;
    parallel_encoder *parallel = nullptr;  // --threads, --frames: the segments take the PCM
    bool stop_after_range = false;         // --frames on a file: leave the rest unread

    bool enough() const { return stop_after_range && !parallel_wants_more(*parallel); }

    bool put_bytes(const uint8_t *data, size_t n) {
        if (parallel) return parallel_put(*parallel, data, n);
        return mpegOutAudioPutBytes(encoder, data, static_cast<int32_t>(n)) == 0;
    }

    static int16_t to16(double v, int64_t &clipped) {
        double scaled = std::nearbyint(v * 32768.0);
        if (scaled > 32767.0) {
            ++clipped;
            return 32767;
        }
        if (scaled < -32768.0) {
            ++clipped;
            return -32768;
        }
        if (!(scaled == scaled)) {  // not a number: silence
            ++clipped;
            return 0;
        }
        return static_cast<int16_t>(scaled);
    }

    void put(int16_t v, size_t &k) {
        uint16_t u = static_cast<uint16_t>(v);
        bytes[k++] = static_cast<uint8_t>(u & 0xff);
        bytes[k++] = static_cast<uint8_t>(u >> 8);
    }

    void feed(const double *data, size_t frames) {
        if (frames == 0 || failed) return;
        bytes.resize(frames * static_cast<size_t>(out_channels) * 2);
        size_t k = 0;
        for (size_t i = 0; i < frames; ++i) {
            if (in_channels == out_channels) {
                for (int c = 0; c < in_channels; ++c)
                    put(to16(data[i * static_cast<size_t>(in_channels) + static_cast<size_t>(c)], clipped), k);
            } else if (out_channels == 1) {
                put(to16((data[2 * i] + data[2 * i + 1]) * 0.5, clipped), k);
            } else {
                int16_t v = to16(data[i], clipped);
                put(v, k);
                put(v, k);
            }
        }
        frames_fed += static_cast<int64_t>(frames);
        // Whole chunks well below 2 GiB: chunk_frames bounds each call.
        if (!put_bytes(bytes.data(), k)) failed = true;
    }

    // 16-bit input with the output's channels: the samples go on as they are
    // (the same values the double path gives, s / 32768 scaled back and
    // rounded being s again; nothing can clip).
    void feed16(const int16_t *data, size_t frames) {
        if (frames == 0 || failed) return;
        const size_t count = frames * static_cast<size_t>(out_channels);
        bytes.resize(count * 2);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(bytes.data(), data, count * 2);
        } else {
            size_t k = 0;
            for (size_t i = 0; i < count; ++i) put(data[i], k);
        }
        frames_fed += static_cast<int64_t>(frames);
        if (!put_bytes(bytes.data(), count * 2)) failed = true;
    }

    // The same, read straight into a segment's buffer (parallel_room).
    void wrote16(size_t frames) {
        frames_fed += static_cast<int64_t>(frames);
        if (!parallel_wrote(*parallel, frames * static_cast<size_t>(out_channels) * 2)) failed = true;
    }
};

std::string default_label(const std::string &input) {
    return input == "-" ? std::string("standard input") : shown_name(input);
}

std::string truncation_warning(const std::string &shown, double announced, double held) {
    return format_string("warning: %s: truncated: the header announces %.2f s of audio, the input "
                         "holds %.2f s",
                         shown.c_str(), announced, held);
}

// Refuses, before anything is read or written, an input, output and
// reports of which two are the same file under any spelling ("-" being the
// standard input or output itself, a pipe included; a character device such
// as /dev/null never counts), whatever --force says.
int refuse_same_files(const options &o, const std::string &input, const std::string &output,
                      bool batch) {
    // A missing input is reported by the attempt to open it.
    const bool input_exists = input == "-" || path_exists(input);
    const std::string shown_out = output == "-" ? std::string("standard output") : shown_name(output);
    if (input_exists && same_file(input, STDIN_FILENO, output, STDOUT_FILENO)) {
        print_error(shown_out + (batch ? ": is the input itself" : ": is the input itself; give another OUTPUT"));
        return exit_io;
    }
    if (!o.reports.empty() &&
        ((input_exists && same_file(o.reports, STDOUT_FILENO, input, STDIN_FILENO)) ||
         same_file(o.reports, STDOUT_FILENO, output, STDOUT_FILENO))) {
        print_error(shown_name(o.reports) + ": the reports need a file of their own");
        return exit_usage;
    }
    return exit_ok;
}

// ---------------------------------------------------------------- one file

// An input opened and planned: what is known before anything is written.
struct job {
    pcm_source in;
    plan p;
    std::string shown_in, shown_out;  // the input and output as messages name them
    double in_seconds = -1.0;         // the input's length; -1 when unknown
    std::unique_ptr<downmix> mix;     // more than two input channels
    std::vector<std::string> notices; // what happens to the input on its way
    double share = 1.0;               // the share of the announced length held
    bool truncated = false;
};

// Opens the input and derives the plan, the downmix and the notices.
int prepare_job(const options &o, const std::string &input, const std::string &output, job &j) {
    std::string error;
    if (!j.in.open(input, o, error)) {
        print_error(error);
        return exit_io;
    }
    plan &p = j.p;
    if (int rc = make_plan(o, j.in.info().samplerate, j.in.info().channels, p); rc != exit_ok) return rc;
    j.shown_in = default_label(input);
    j.shown_out = output == "-" ? std::string("standard output") : shown_name(output);
    const int64_t known_frames = j.in.known_frames();
    j.in_seconds = known_frames >= 0 ? static_cast<double>(known_frames) / p.in_rate : -1.0;

    if (p.in_channels > 2) j.mix = std::make_unique<downmix>(make_downmix(j.in.header(), p.in_channels));

    // What happens to the input on its way, said before encoding (and by
    // --check).
    const char *shown_in = j.shown_in.c_str();
    if (j.in.no_length())
        j.notices.push_back(j.shown_in +
                            ": the header gives no length (a placeholder); reading to the end of the input");
    if (j.mix)
        j.notices.push_back(format_string(
            "%s: downmixing %d channels (%s) to %s (ITU-R BS.775: centre and surrounds at -3 dB, "
            "LFE dropped)",
            shown_in, p.in_channels, j.mix->layout.c_str(),
            p.out_channels == 1 ? "mono" : "stereo"));
    if (p.in_channels == 2 && p.out_channels == 1)
        j.notices.push_back(j.shown_in + ": downmixing stereo to a single channel");
    if (p.mono_duplicated)
        j.notices.push_back(format_string(
            "%s: mono input duplicated to both channels (stereo): a Layer II single channel "
            "allows at most %d kbps, this stream has %d kbps (-m m keeps one channel)",
            shown_in, layer2_single_channel_max_kbps, p.kbps));
    else if (p.in_channels == 1 && p.out_channels == 2)
        j.notices.push_back(format_string("%s: mono input duplicated to both channels (%s)",
                                          shown_in, host::mode_name(p.settings.mode)));
    j.share = j.in.held_share();
    j.truncated = j.share < 1.0 && j.in_seconds >= 0.0;
    return exit_ok;
}

// --check: the warnings, the notices and the settings; nothing is written.
void report_check(const job &j) {
    if (j.truncated)
        print_error(truncation_warning(j.shown_in, j.in_seconds / j.share, j.in_seconds));
    for (const std::string &n : j.notices) print_notice(n);
    std::string line = j.shown_in + ": settings valid: " + describe(j.p);
    if (j.p.in_rate != j.p.out_rate)
        line += format_string("; the input will be resampled from %d Hz", j.p.in_rate);
    print_notice(line);
}

// The reports CSV's first lines: a comment with what a multiplexer needs
// that the rows do not say, then the column names.
constexpr char reports_head[] = "frame,bytes,time_27mhz,seconds";

std::string reports_comment(const plan &p) {
    const int delay = p.settings.layer == 1 ? 545 : 481;
    const double ms = 1000.0 * delay / p.out_rate;
    return format_string("# mpaenc: the decoded audio runs %d samples per channel (%.2f ms) behind "
                         "the input; subtract %.1f ticks from time_27mhz, or give mplex -O %.0f\n",
                         delay, ms, 27.0e6 * delay / p.out_rate, ms);
}

// Opens the output and, with --reports, the reports with their head lines.
int open_outputs(const options &o, const plan &p, const std::string &output, output_file &out,
                 output_file &reports) {
    std::string error;
    if (!out.open(output, o.force, error)) {
        print_error(error);
        return exit_io;
    }
    if (!o.reports.empty()) {
        // --force replaces the audio output; an existing reports file only
        // when it is one that mpaenc wrote (a name given by mistake, a
        // music file, stays).
        struct stat st;
        if (o.force && o.reports != "-" && ::stat(o.reports.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && !file_starts_with_line(o.reports, reports_head)) {
            print_error(shown_name(o.reports) +
                        ": exists and is not a reports file of mpaenc; --force does not replace it");
            return exit_io;
        }
        if (!reports.open(o.reports, o.force, error)) {
            print_error(error);
            return exit_io;
        }
        const std::string head = reports_comment(p) + reports_head + "\n";
        reports.write(reinterpret_cast<const uint8_t *>(head.data()), head.size());
    }
    return exit_ok;
}

// One line of what goes in and what comes out, as lame and twolame say it,
// then the warnings and notices.
void announce(const job &j) {
    const plan &p = j.p;
    const char *shown_in = j.shown_in.c_str();
    print_notice(format_string("%s: %d Hz, %s, %s, %s -> %s: %s", shown_in, p.in_rate,
                               channels_name(p.in_channels).c_str(),
                               sample_format_name(j.in.info().format).c_str(),
                               j.in_seconds >= 0.0 ? format_string("%.2f s", j.in_seconds).c_str()
                                                   : "length unknown",
                               j.shown_out.c_str(), describe(p).c_str()));
    if (j.truncated)
        print_error(truncation_warning(j.shown_in, j.in_seconds / j.share, j.in_seconds));
    if (p.in_rate != p.out_rate)
        print_notice(
            format_string("%s: resampling %d Hz to %d Hz", shown_in, p.in_rate, p.out_rate));
    for (const std::string &n : j.notices) print_notice(n);
}

// A resampler from the input's rate to the output's, when they differ.
int make_resampler(const plan &p, std::unique_ptr<soxr, soxr_deleter> &resampler) {
    if (p.in_rate == p.out_rate) return exit_ok;
    soxr_error_t err = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    resampler.reset(soxr_create(p.in_rate, p.out_rate, static_cast<unsigned>(p.mix_channels), &err,
                                &io, &q, nullptr));
    if (!resampler || err) {
        print_error(std::string("cannot set up the resampler: ") + (err ? err : "unknown error"));
        return exit_io;
    }
    return exit_ok;
}

// The host stream over the output (and the reports, when wanted), and an
// encoder started on it.
int start_encoder(const plan &p, output_file &out, output_file *reports, host_stream &hs,
                  std::unique_ptr<mpeg_a_encoder, encoder_deleter> &encoder) {
    std::memset(&hs.base, 0, sizeof hs.base);
    hs.base.get_buffer = hs_get_buffer;
    hs.base.commit = hs_commit;
    hs.base.buffer_size = hs_buffer_size;
    hs.base.put_info = hs_put_info;
    hs.out = &out;
    hs.reports = reports;
    hs.lend.resize(lend_size);

    encoder.reset(mpegOutAudioNew(&lookup, &p.settings, 0, 0, p.out_rate));
    if (!encoder) {
        print_error("the encoder refused the settings");
        return exit_settings;
    }
    if (p.psy_model != p.settings.psych_model &&
        mpegOutAudioSetParam(encoder.get(), MPEG_A_PARAM_PSYCH_MODEL, p.psy_model) != 0) {
        print_error("the encoder refused the settings");
        return exit_settings;
    }
    if (mpegOutAudioInit(encoder.get(), &hs.base) != MPEG_A_RESULT_OK) {
        print_error("the encoder could not be started");
        return exit_io;
    }
    return exit_ok;
}

// The progress line after `frames_read` input frames: share, speed and
// time left when the length is known, else what has been done.
void show_job_progress(const job &j, int64_t frames_read, clock_type::time_point started,
                       clock_type::time_point now) {
    double elapsed = std::chrono::duration<double>(now - started).count();
    double audio = static_cast<double>(frames_read) / j.p.in_rate;
    double speed = elapsed > 0.0 ? audio / elapsed : 0.0;
    if (j.in_seconds > 0.0) {
        show_progress(format_string("%3.0f%%  %.1fx real time  %s left",
                                    std::min(100.0, 100.0 * audio / j.in_seconds), speed,
                                    clock_text(speed > 0.0 ? (j.in_seconds - audio) / speed : -1.0).c_str()));
    } else {
        // A length that is unknown or cannot be trusted (a pipe): what has
        // been done, no share and no estimate.
        show_progress(format_string("%s elapsed  %.1f s of audio  %.1fx real time",
                                    clock_text(elapsed).c_str(), audio, speed));
    }
}

// `frames` frames of `in_ch` channels mixed down to stereo.
void mix_down(const downmix &mix, const double *in, size_t frames, size_t in_ch, double *out) {
    for (size_t i = 0; i < frames; ++i) {
        double l = 0.0, r = 0.0;
        for (size_t c = 0; c < in_ch; ++c) {
            l += mix.left[c] * in[i * in_ch + c];
            r += mix.right[c] * in[i * in_ch + c];
        }
        out[2 * i] = l;
        out[2 * i + 1] = r;
    }
}

struct read_result {
    int64_t frames_read = 0;
    int64_t frames_skipped = 0;  // --frames: before the range's warm-up, sought past
    bool range_read = false;     // --frames: stopped once the range had its samples
    bool error = false;
};

// Reads the input chunk by chunk and feeds it to the encoder: 16-bit input
// with the output's channels as it is, anything else as doubles through the
// downmix and the resampler (flushed at the end). Stops at the end of the
// input, a read error or a failed encoder.
read_result read_and_feed(job &j, soxr *resampler, pcm_feeder &feeder, job_progress &progress,
                          clock_type::time_point started) {
    const plan &p = j.p;
    const downmix *mix = j.mix.get();
    pcm_source &in = j.in;
    const size_t in_ch = static_cast<size_t>(p.in_channels);
    const size_t mix_ch = static_cast<size_t>(p.mix_channels);
    const bool direct16 = !resampler && !mix && p.in_channels == p.out_channels &&
                          (in.info().format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    std::vector<double> buf(direct16 ? 0 : static_cast<size_t>(chunk_frames) * in_ch);
    std::vector<double> mixed(mix ? static_cast<size_t>(chunk_frames) * mix_ch : 0);
    std::vector<int16_t> buf16(direct16 ? static_cast<size_t>(chunk_frames) * in_ch : 0);
    const double ratio = static_cast<double>(p.out_rate) / p.in_rate;
    std::vector<double> resampled(
        (static_cast<size_t>(std::ceil(chunk_frames * ratio)) + 256) * mix_ch);
    const size_t resampled_frames = resampled.size() / mix_ch;
    read_result result;
    auto last_progress = started;

    auto resample_and_feed = [&](const double *data, size_t frames) {
        size_t done = 0;
        do {
            size_t idone = 0, odone = 0;
            soxr_process(resampler, data ? data + done * mix_ch : nullptr, frames - done,
                         data ? &idone : nullptr, resampled.data(), resampled_frames, &odone);
            feeder.feed(resampled.data(), odone);
            done += idone;
            if (!data && odone == 0) break;  // flushed
            if (data && idone == 0 && odone == 0) break;
        } while (!data || done < frames);
    };

    // Segments on little-endian hosts take 16-bit input as it is read.
    const bool into_segments = direct16 && feeder.parallel && std::endian::native == std::endian::little;
    const size_t frame_size = in_ch * 2;

    while (!feeder.failed && !feeder.enough() && !stop_requested()) {
        size_t room = 0;
        uint8_t *to = into_segments ? parallel_room(*feeder.parallel, room) : nullptr;
        if (room < frame_size) to = nullptr;
        const int64_t got =
            to ? in.read(reinterpret_cast<int16_t *>(to),
                         std::min<int64_t>(chunk_frames, static_cast<int64_t>(room / frame_size)))
            : direct16 ? in.read(buf16.data(), chunk_frames)
                       : in.read(buf.data(), chunk_frames);
        if (got <= 0) {
            if (in.failed()) result.error = true;
            break;
        }
        result.frames_read += got;
        const size_t n = static_cast<size_t>(got);
        if (to) {
            feeder.wrote16(n);
        } else if (direct16) {
            feeder.feed16(buf16.data(), n);
        } else {
            feeder.clipped += make_finite(buf.data(), n * in_ch);
            const double *data = buf.data();
            if (mix) {
                mix_down(*mix, buf.data(), n, in_ch, mixed.data());
                data = mixed.data();
            }
            if (resampler) resample_and_feed(data, n);
            else feeder.feed(data, n);
        }
        if (got < chunk_frames && in.failed()) {
            result.error = true;
            break;
        }

        if (progress.audio_us) progress.audio_us->fetch_add(got * 1000000 / p.in_rate);
        auto now = clock_type::now();
        if (progress.own_progress_line && now - last_progress > std::chrono::milliseconds(200)) {
            last_progress = now;
            show_job_progress(j, result.frames_read, started, now);
        }
    }
    if (resampler && !result.error && !feeder.failed) resample_and_feed(nullptr, 0);
    result.range_read = feeder.enough();
    return result;
}

// After the stream has ended: reports the first failure of the input, the
// encoder or an output, else commits the reports and the output.
int commit_outputs(const options &o, const job &j,
                   const read_result &read, const pcm_feeder &feeder, const host_stream &hs,
                   bool done_failed, output_file &out, output_file &reports) {
    if (read.error) {
        // How far it got, and a way round libsndfile's limits.
        print_error(format_string("%s: read error after %.2f s: %s; nothing written (ffmpeg reads "
                                  "more formats: ffmpeg -i IN -f wav - | mpaenc - OUT)",
                                  j.shown_in.c_str(),
                                  static_cast<double>(read.frames_read) / j.p.in_rate,
                                  j.in.failure().c_str()));
        return exit_io;
    }
    if (read.frames_read == 0) {
        // An input that held something but gave no audio is no empty input.
        const int64_t bytes = j.in.bytes_after_header();
        if (bytes > 0) {
            print_error(format_string("%s: %s of audio data but not one whole sample frame "
                                      "(%s of %s samples); nothing written",
                                      j.shown_in.c_str(), plural(bytes, "byte", "bytes").c_str(),
                                      plural(j.p.in_channels, "channel", "channels").c_str(),
                                      sample_format_name(j.in.info().format).c_str()));
            return exit_io;
        }
        const int64_t announced = std::max(j.in.announced_frames(), j.in.known_frames());
        if (announced > 0) {
            print_error(format_string("%s: the header announces %.2f s of audio but none could be "
                                      "read; nothing written",
                                      j.shown_in.c_str(),
                                      static_cast<double>(announced) / j.p.in_rate));
            return exit_io;
        }
    }
    if (out.failed() || feeder.failed || done_failed) {
        print_error(out.failed() ? out.failure() : "the encoder could not write " + j.shown_out);
        return exit_io;
    }
    if (reports.failed()) {
        print_error(reports.failure());
        return exit_io;
    }
    // A --frames range past the end is an empty part, not a failure.
    if (hs.frames == 0 && feeder.frames_fed > 0 && o.frames_count < 0) {
        print_error(j.shown_out + ": the encoder produced no frames; nothing written");
        return exit_io;
    }
    // The reports follow the output's fate: written out first, put in place
    // only once the output is; when anything fails an existing file stays.
    std::string error;
    if (!o.reports.empty() && !reports.finish(error)) {
        print_error(error);
        return exit_io;
    }
    if (!out.commit(error)) {
        print_error(error);
        return exit_io;
    }
    if (!o.reports.empty() && !reports.commit(error)) {
        print_error(error);
        return exit_io;
    }
    return exit_ok;
}

// What the encoding came to: a pipe shorter than its header said, an empty
// input, clipping, and the summary line of the output.
void report_result(const job &j, const read_result &read, const pcm_feeder &feeder,
                   const host_stream &hs, clock_type::time_point started) {
    const plan &p = j.p;
    // A stream or a compressed file whose header announced a length (not a
    // placeholder) and that ended before it.
    const int64_t announced = j.in.announced_frames();
    // A range of it need not be read to the end.
    if (!j.truncated && announced > 0 && !read.range_read &&
        read.frames_skipped + read.frames_read < announced && !stop_requested())
        print_error(truncation_warning(j.shown_in, static_cast<double>(announced) / p.in_rate,
                                       static_cast<double>(read.frames_read) / p.in_rate));
    if (feeder.frames_fed == 0)
        print_notice(j.shown_in + ": no audio in the input; the output is empty");
    if (feeder.clipped > 0)
        print_notice(format_string("%s: %s clipped", j.shown_in.c_str(),
                                   plural(feeder.clipped, "sample", "samples").c_str()));
    double elapsed = std::chrono::duration<double>(clock_type::now() - started).count();
    const int spf = p.settings.layer == 1 ? 384 : 1152;
    double duration = static_cast<double>(feeder.frames_fed) / p.out_rate;
    double coded = static_cast<double>(hs.frames) * spf / p.out_rate;
    double kbps = coded > 0.0 ? static_cast<double>(hs.bytes) * 8.0 / coded / 1000.0 : 0.0;
    double speed = elapsed > 0.0 ? duration / elapsed : 0.0;
    print_notice(format_string("%s: %s, %.2f s, %.1f kbps average, %.1fx real time",
                               j.shown_out.c_str(), plural(hs.frames, "frame", "frames").c_str(),
                               duration, kbps, speed));
}

// The library's closing information line (-v) for a stream the segments'
// silent instances encoded, from the frames written: the same values in
// the same double operations as one instance's mpegOutAudioDone.
void report_averages(const plan &p, const host_stream &hs) {
    const auto inf = reinterpret_cast<mpeg_a_message_sink>(lookup("inf_printf"));
    if (!inf) return;
    if (hs.frames == 0) {
        inf("Avg slots/frame = no frame encoded");
        return;
    }
    const double bits = static_cast<double>(hs.bytes * 8);
    const double frames = static_cast<double>(hs.frames);
    const double slots = bits / (frames * (p.settings.layer == 1 ? 32.0 : 8.0));
    const double b = bits / (frames * (p.settings.layer == 1 ? 384.0 : 1152.0));
    inf("Avg slots/frame = %.3f; b/smp = %.2f; br = %.3f kbps.", slots, b, b * (p.out_rate / 1000.0));
}

// Threads for one input: --threads, else 1 beside other files (-j) or for
// an input known to be shorter than a minute, else one per core.
int threads_for(const options &o, const job &j, const job_progress &progress) {
    if (o.threads > 0) return o.threads;
    if (progress.batch && o.jobs > 1) return 1;
    if (j.in_seconds >= 0.0 && j.in_seconds < 60.0) return 1;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

double input_seconds(const options &o, const std::string &input) {
    struct stat st;
    if (input == "-" || ::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1.0;
    std::string error;
    pcm_source in;
    if (!in.open(input, o, error)) return -1.0;
    const int64_t frames = in.known_frames();
    return frames < 0 ? -1.0 : static_cast<double>(frames) / in.info().samplerate;
}

int encode_file(const options &o, const std::string &input, const std::string &output,
                job_progress &progress) {
    const auto started = clock_type::now();
    if (int rc = refuse_same_files(o, input, output, progress.batch); rc != exit_ok) return rc;
    if (o.skip_existing && !o.check && output != "-") {
        struct stat st;
        if (::stat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            print_notice(shown_name(output) + ": exists; skipped (--skip-existing)");
            return exit_ok;
        }
    }
    job j;
    if (int rc = prepare_job(o, input, output, j); rc != exit_ok) return rc;
    if (o.verbose)  // the settings themselves are in the summary line
        print_notice(format_string("%s: settings from %s", j.shown_in.c_str(),
                                   j.p.format_description ? j.p.format_description : "no format"));
    if (o.check) {
        report_check(j);
        return exit_ok;
    }

    output_file out, reports;
    if (int rc = open_outputs(o, j.p, output, out, reports); rc != exit_ok) return rc;
    announce(j);
    std::unique_ptr<soxr, soxr_deleter> resampler;
    if (int rc = make_resampler(j.p, resampler); rc != exit_ok) return rc;
    host_stream hs;
    std::unique_ptr<mpeg_a_encoder, encoder_deleter> encoder;
    if (int rc = start_encoder(j.p, out, o.reports.empty() ? nullptr : &reports, hs, encoder);
        rc != exit_ok)
        return rc;

    pcm_feeder feeder{encoder.get(), j.p.mix_channels, j.p.out_channels, {}, 0, 0, false};
    // Several threads, or a range of frames: segments of the converted PCM,
    // each on an instance of its own; the encoder above only checked the
    // settings.
    const int threads = threads_for(o, j, progress);
    std::unique_ptr<parallel_encoder, parallel_deleter> parallel;
    sf_count_t skip = 0;
    if (threads > 1 || o.frames_count >= 0) {
        segment_plan sp;
        sp.threads = threads;
        sp.first_frame = o.frames_count >= 0 ? o.frames_first : 0;
        sp.frame_count = o.frames_count;
        sp.psy_model = j.p.psy_model;
        hs.first_frame = sp.first_frame;
        parallel = start_parallel(j.p.settings, j.p.out_rate, j.p.out_channels, sp, &hs.base);
        feeder.parallel = parallel.get();
        // A range of a file in PCM, float or FLAC (where libsndfile seeks
        // to the sample) that is not resampled (the resampler's state
        // hangs on every sample before): the samples before its warm-up
        // are skipped, those after it left unread.
        const int sub = j.in.info().format & SF_FORMAT_SUBMASK;
        const bool exact_seek = (sub >= SF_FORMAT_PCM_S8 && sub <= SF_FORMAT_DOUBLE) ||
                                sub == SF_FORMAT_ULAW || sub == SF_FORMAT_ALAW;
        if (o.frames_count >= 0 && j.in.regular() && !resampler && exact_seek) {
            feeder.stop_after_range = true;
            skip = parallel_unneeded_samples(*parallel);
            if (skip > 0 && j.in.seek(skip) == skip) parallel_skipped(*parallel, skip);
            else skip = 0;
        }
    }
    read_result reading = read_and_feed(j, resampler.get(), feeder, progress, started);
    reading.frames_skipped = skip;

    const bool abort = out.failed() || reports.failed() || feeder.failed || reading.error;
    // Done answers nonzero when it could not write the last frames.
    bool done_failed;
    if (parallel) {
        done_failed = parallel_finish(*parallel, abort) != 0 && !abort;
        parallel.reset();
        if (!abort) report_averages(j.p, hs);
        mpegOutAudioDone(encoder.get(), 1);
    } else {
        done_failed = mpegOutAudioDone(encoder.get(), abort ? 1 : 0) != 0 && !abort;
    }
    encoder.reset();
    if (progress.own_progress_line) clear_progress();

    if (int rc = commit_outputs(o, j, reading, feeder, hs, done_failed, out, reports);
        rc != exit_ok)
        return rc;
    report_result(j, reading, feeder, hs, started);
    return exit_ok;
}

}  // namespace cli
