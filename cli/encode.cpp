#include "encode.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "console.h"
#include "mpaenc.h"
#include "output_file.h"

namespace cli {

std::atomic<bool> interrupted{false};
std::atomic<int> reading_stdin{0};

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int valid_rates[] = {32000, 44100, 48000};
constexpr sf_count_t chunk_frames = 4096;
constexpr int32_t lend_size = 16384;  // larger than any Layer I/II frame

const char *mode_name(int mode) {
    switch (mode) {
    case 0: return "stereo";
    case 1: return "joint stereo";
    case 2: return "dual channel";
    case 3: return "single channel";
    }
    return "?";
}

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

// ---------------------------------------------------------------- input

struct input_file {
    SNDFILE *sf = nullptr;
    SF_INFO info{};
    ~input_file() {
        if (sf) sf_close(sf);
    }
};

bool open_input(const std::string &path, const options &o, input_file &in, std::string &error) {
    std::memset(&in.info, 0, sizeof in.info);
    if (o.raw) {
        in.info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
        in.info.samplerate = *o.rate;
        in.info.channels = o.raw_channels.value_or(2);
    }
    const std::string shown = path == "-" ? std::string("standard input") : path;
    if (path == "-") {
        in.sf = sf_open_fd(STDIN_FILENO, SFM_READ, &in.info, SF_FALSE);
    } else {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot open " + shown + ": " + std::strerror(errno);
            return false;
        }
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            error = shown + ": is a directory";
            return false;
        }
        in.sf = sf_open_fd(fd, SFM_READ, &in.info, SF_TRUE);
        if (!in.sf) ::close(fd);
    }
    if (!in.sf) {
        error = shown + ": not an audio file this program can read (" + sf_strerror(nullptr) + ")";
        return false;
    }
    if (in.info.channels < 1 || in.info.channels > 2) {
        error = shown + ": " + std::to_string(in.info.channels) +
                " channels; only mono and stereo input can be encoded";
        return false;
    }
    if (in.info.samplerate < 1000 || in.info.samplerate > 1000000) {
        error = shown + ": unusable sample rate " + std::to_string(in.info.samplerate) + " Hz";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- settings

struct plan {
    mpeg_a_settings settings{};
    const char *format_description = nullptr;
    int in_rate = 0, out_rate = 0;
    int in_channels = 0, out_channels = 0;
    int kbps = 0;
};

std::string kbps_list(int layer) {
    std::string s;
    const auto &table = bitrates_of_layer(layer);
    for (size_t i = 1; i < table.size(); ++i) {
        if (i > 1) s += ", ";
        s += std::to_string(table[i]);
    }
    return s;
}

std::string describe(const plan &p) {
    std::string s = format_string("Layer %s, %d kbps, %s, %d Hz, psychoacoustic model %d",
                                  p.settings.layer == 1 ? "I" : "II", p.kbps,
                                  mode_name(p.settings.mode), p.out_rate,
                                  static_cast<int>(p.settings.psych_model));
    if (p.settings.crc) s += ", CRC";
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
    p.format_description = mpegOutAudioDefaults(&s, o.format.code);
    p.in_rate = in_rate;
    p.in_channels = in_channels;

    if (o.layer) s.layer = *o.layer;
    if (o.psy) s.psych_model = *o.psy;
    if (o.emphasis) s.emphasis = *o.emphasis;
    if (o.crc) s.crc = 1;
    if (o.private_bit) s.private_bit = 1;
    if (o.copyright) s.copyright = 1;
    if (o.original) s.original = 1;
    if (o.mode) s.mode = *o.mode;
    else if (in_channels == 1) s.mode = 3;
    p.out_channels = s.mode == 3 ? 1 : 2;

    if (o.rate && !o.raw) p.out_rate = *o.rate;
    else if (o.format.required_rate) p.out_rate = o.format.required_rate;
    else if (is_valid_rate(in_rate)) p.out_rate = in_rate;
    else p.out_rate = nearest_valid_rate(in_rate);

    if (o.bitrate_kbps) {
        const auto &table = bitrates_of_layer(s.layer);
        int code = 0;
        for (size_t i = 1; i < table.size(); ++i)
            if (table[i] == *o.bitrate_kbps) code = static_cast<int>(i);
        if (code == 0) {
            print_error(this_thread_context().label +
                        format_string("invalid bitrate %d kbps for Layer %s; valid values: %s",
                                      *o.bitrate_kbps, s.layer == 1 ? "I" : "II",
                                      kbps_list(s.layer).c_str()));
            return exit_settings;
        }
        s.bitrate_code = code;
    } else if (s.mode == 3 && s.layer == 2 && s.bitrate_code > 10) {
        // The default bitrate is meant for two channels; a single channel
        // gets the standard's top rate for it, 192 kbps, unless the video
        // format prescribes another.
        mpeg_a_settings single = s;
        single.bitrate_code = 10;
        if (mpegOutAudioCheckSettings(&single, o.format.code, p.out_rate) == 0) s = single;
    }
    p.kbps = s.layer >= 1 && s.layer <= 2 && s.bitrate_code >= 1 && s.bitrate_code <= 14
                 ? bitrates_of_layer(s.layer)[static_cast<size_t>(s.bitrate_code)]
                 : 0;

    int32_t rc = mpegOutAudioChkSettings(&lookup, &s, o.format.code, p.out_rate,
                                         MPEG_A_FLAG_REPORT_ALL, 0);
    if (rc != 0) {
        print_error(this_thread_context().label +
                    format_string("settings refused (%s), nothing encoded",
                                  o.format.code ? o.format.name : "encoder limits"));
        return exit_settings;
    }
    if (s.layer == 2 && s.mode == 3 && p.kbps > 192)
        print_error(this_thread_context().label + format_string(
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
        std::string line = format_string("%lld,%d,%lld,%.6f\n", static_cast<long long>(h->frames),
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

// Channel mapping, conversion to 16-bit with rounding and clipping, and
// hand-over to the encoder.
struct pcm_feeder {
    mpeg_a_encoder *encoder;
    int in_channels, out_channels;
    std::vector<uint8_t> bytes;
    int64_t clipped = 0;
    int64_t frames_fed = 0;
    bool failed = false;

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
        if (mpegOutAudioPutBytes(encoder, bytes.data(), static_cast<int32_t>(k)) != 0) failed = true;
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
        if (mpegOutAudioPutBytes(encoder, bytes.data(), static_cast<int32_t>(count * 2)) != 0)
            failed = true;
    }
};

std::string clock_text(double seconds) {
    if (!(seconds >= 0.0) || seconds > 359999.0) return "--:--";
    long s = std::lround(seconds);
    if (s >= 3600) return format_string("%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return format_string("%ld:%02ld", s / 60, s % 60);
}

std::string default_label(const std::string &input) {
    return input == "-" ? std::string("standard input") : input;
}

}  // namespace

int encode_file(const options &o, const std::string &input, const std::string &output,
                job_progress &progress) {
    const auto started = clock_type::now();
    std::string error;
    input_file in;
    if (!open_input(input, o, in, error)) {
        print_error(error);
        return exit_io;
    }

    plan p;
    if (int rc = make_plan(o, in.info.samplerate, in.info.channels, p); rc != exit_ok) return rc;
    const std::string shown_in = default_label(input);
    if (o.verbose)
        print_notice(format_string("%s: %s (%s)", shown_in.c_str(), describe(p).c_str(),
                                   p.format_description ? p.format_description : "no format"));
    if (o.check) {
        print_notice(format_string("%s: settings valid: %s", shown_in.c_str(), describe(p).c_str()));
        return exit_ok;
    }

    if (input != "-" && output != "-" && same_file(input, output)) {
        print_error(output + ": is the input itself; give another OUTPUT");
        return exit_io;
    }
    if (!o.reports.empty() && o.reports != "-" &&
        (o.reports == output || same_file(o.reports, input) ||
         (output != "-" && same_file(o.reports, output)))) {
        print_error(o.reports + ": the reports need a file of their own");
        return exit_usage;
    }
    output_file out, reports;
    if (!out.open(output, o.force, error)) {
        print_error(error);
        return exit_io;
    }
    if (!o.reports.empty()) {
        if (!reports.open(o.reports, o.force, error)) {
            print_error(error);
            return exit_io;
        }
        const char head[] = "frame,bytes,time_27mhz,seconds\n";
        reports.write(reinterpret_cast<const uint8_t *>(head), sizeof head - 1);
    }

    if (p.in_rate != p.out_rate)
        print_notice(format_string("%s: resampling %d Hz to %d Hz", shown_in.c_str(), p.in_rate,
                                   p.out_rate));
    if (p.in_channels == 2 && p.out_channels == 1)
        print_notice(shown_in + ": downmixing stereo to a single channel");
    if (p.in_channels == 1 && p.out_channels == 2)
        print_notice(format_string("%s: mono input duplicated to both channels (%s)",
                                   shown_in.c_str(), mode_name(p.settings.mode)));

    std::unique_ptr<soxr, soxr_deleter> resampler;
    if (p.in_rate != p.out_rate) {
        soxr_error_t err = nullptr;
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        resampler.reset(soxr_create(p.in_rate, p.out_rate, static_cast<unsigned>(p.in_channels),
                                    &err, &io, &q, nullptr));
        if (!resampler || err) {
            print_error(std::string("cannot set up the resampler: ") + (err ? err : "unknown error"));
            return exit_io;
        }
    }

    host_stream hs;
    std::memset(&hs.base, 0, sizeof hs.base);
    hs.base.get_buffer = hs_get_buffer;
    hs.base.commit = hs_commit;
    hs.base.buffer_size = hs_buffer_size;
    hs.base.put_info = hs_put_info;
    hs.out = &out;
    hs.reports = o.reports.empty() ? nullptr : &reports;
    hs.lend.resize(lend_size);

    std::unique_ptr<mpeg_a_encoder, encoder_deleter> encoder(
        mpegOutAudioNew(&lookup, &p.settings, 0, 0, p.out_rate));
    if (!encoder) {
        print_error("the encoder refused the settings");
        return exit_settings;
    }
    if (mpegOutAudioInit(encoder.get(), &hs.base) != 0) {
        print_error("the encoder could not be started");
        return exit_io;
    }

    pcm_feeder feeder{encoder.get(), p.in_channels, p.out_channels, {}, 0, 0, false};
    const size_t in_ch = static_cast<size_t>(p.in_channels);
    const bool direct16 = !resampler && p.in_channels == p.out_channels &&
                          (in.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    std::vector<double> buf(direct16 ? 0 : static_cast<size_t>(chunk_frames) * in_ch);
    std::vector<int16_t> buf16(direct16 ? static_cast<size_t>(chunk_frames) * in_ch : 0);
    const double ratio = static_cast<double>(p.out_rate) / p.in_rate;
    std::vector<double> resampled(
        (static_cast<size_t>(std::ceil(chunk_frames * ratio)) + 256) * in_ch);
    const size_t resampled_frames = resampled.size() / in_ch;
    const bool total_known = in.info.frames > 0 && in.info.frames < SF_COUNT_MAX / 2;
    int64_t frames_read = 0;
    auto last_progress = started;
    bool read_error = false;

    auto resample_and_feed = [&](const double *data, size_t frames) {
        size_t done = 0;
        do {
            size_t idone = 0, odone = 0;
            soxr_process(resampler.get(), data ? data + done * in_ch : nullptr, frames - done,
                         data ? &idone : nullptr, resampled.data(), resampled_frames, &odone);
            feeder.feed(resampled.data(), odone);
            done += idone;
            if (!data && odone == 0) break;  // flushed
            if (data && idone == 0 && odone == 0) break;
        } while (!data || done < frames);
    };

    while (!feeder.failed && !interrupted.load()) {
        if (input == "-") reading_stdin.fetch_add(1);
        sf_count_t got = direct16 ? sf_readf_short(in.sf, buf16.data(), chunk_frames)
                                  : sf_readf_double(in.sf, buf.data(), chunk_frames);
        if (input == "-") reading_stdin.fetch_sub(1);
        if (got <= 0) {
            if (sf_error(in.sf) != SF_ERR_NO_ERROR) read_error = true;
            break;
        }
        frames_read += got;
        if (direct16) feeder.feed16(buf16.data(), static_cast<size_t>(got));
        else if (resampler) resample_and_feed(buf.data(), static_cast<size_t>(got));
        else feeder.feed(buf.data(), static_cast<size_t>(got));
        if (got < chunk_frames && sf_error(in.sf) != SF_ERR_NO_ERROR) {
            read_error = true;
            break;
        }

        if (progress.audio_us) progress.audio_us->fetch_add(got * 1000000 / p.in_rate);
        auto now = clock_type::now();
        if (progress.own_progress_line && now - last_progress > std::chrono::milliseconds(200)) {
            last_progress = now;
            double elapsed = std::chrono::duration<double>(now - started).count();
            double audio = static_cast<double>(frames_read) / p.in_rate;
            double speed = elapsed > 0.0 ? audio / elapsed : 0.0;
            if (total_known) {
                double total = static_cast<double>(in.info.frames) / p.in_rate;
                show_progress(format_string("%3.0f%%  %.1fx real time  %s left",
                                            100.0 * audio / total, speed,
                                            clock_text(speed > 0.0 ? (total - audio) / speed : -1.0).c_str()));
            } else {
                show_progress(format_string("%s  %.1fx real time", clock_text(audio).c_str(), speed));
            }
        }
    }
    if (resampler && !read_error && !interrupted.load() && !feeder.failed)
        resample_and_feed(nullptr, 0);

    const bool write_failed = out.failed() || reports.failed() || feeder.failed;
    mpegOutAudioDone(encoder.get(), write_failed || read_error || interrupted.load() ? 1 : 0);
    encoder.reset();
    if (progress.own_progress_line) clear_progress();

    if (interrupted.load()) {
        print_error("interrupted; " + (out.is_stdout() ? std::string("output incomplete")
                                                       : output + " not written"));
        return exit_interrupted;
    }
    if (read_error) {
        print_error(shown_in + ": read error: " + sf_strerror(in.sf));
        return exit_io;
    }
    if (out.failed() || feeder.failed) {
        print_error(out.failed() ? out.failure() : "the encoder could not write " + output);
        return exit_io;
    }
    if (reports.failed()) {
        print_error(reports.failure());
        return exit_io;
    }
    if (hs.frames == 0 && feeder.frames_fed > 0) {
        print_error(output + ": the encoder produced no frames; nothing written");
        return exit_io;
    }
    if (!o.reports.empty() && !reports.commit(error)) {
        print_error(error);
        return exit_io;
    }
    if (!out.commit(error)) {
        print_error(error);
        return exit_io;
    }

    if (feeder.frames_fed == 0) print_notice(shown_in + ": no audio in the input; the output is empty");
    if (feeder.clipped > 0)
        print_notice(format_string("%s: %lld samples clipped", shown_in.c_str(),
                                   static_cast<long long>(feeder.clipped)));
    double elapsed = std::chrono::duration<double>(clock_type::now() - started).count();
    const int spf = p.settings.layer == 1 ? 384 : 1152;
    double duration = static_cast<double>(feeder.frames_fed) / p.out_rate;
    double coded = static_cast<double>(hs.frames) * spf / p.out_rate;
    double kbps = coded > 0.0 ? static_cast<double>(hs.bytes) * 8.0 / coded / 1000.0 : 0.0;
    double speed = elapsed > 0.0 ? duration / elapsed : 0.0;
    print_notice(format_string("%s: %lld frames, %.2f s, %.1f kbps average, %.1fx real time",
                               output == "-" ? "standard output" : output.c_str(),
                               static_cast<long long>(hs.frames), duration, kbps, speed));
    return exit_ok;
}

}  // namespace cli
