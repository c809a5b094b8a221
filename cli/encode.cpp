// SPDX-License-Identifier: BSD-2-Clause
#include "encode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <thread>
#include <vector>

#include "console.h"
#include "host_policy.h"
#include "host_stream.h"
#include "job.h"
#include "options.h"
#include "output_file.h"
#include "parallel_encode.h"
#include "pcm_feeder.h"
#include "resampler.h"

namespace cli {

namespace {

constexpr sf_count_t chunk_frames = 4096;

// Refuses, before anything is read or written, an input, output and
// reports of which two are the same file under any spelling ("-" being the
// standard input or output itself, a pipe included; a character device such
// as /dev/null never counts), whatever --force says.
int refuse_same_files(const options &o, const std::string &input, const std::string &output,
                      bool batch) {
    // A missing input is reported by the attempt to open it.
    const bool input_exists = input == "-" || path_exists(input);
    const std::string shown_out =
        output == "-" ? std::string("standard output") : shown_name(output);
    if (input_exists && same_file(input, STDIN_FILENO, output, STDOUT_FILENO)) {
        print_error(shown_out + (batch ? ": is the input itself"
                                       : ": is the input itself; give another OUTPUT"));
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
            print_error(
                shown_name(o.reports) +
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
read_result read_and_feed(job &j, resampler &resample, pcm_feeder &feeder, job_progress &progress,
                          clock_type::time_point started) {
    const plan &p = j.p;
    const downmix *mix = j.mix.get();
    pcm_source &in = j.in;
    const size_t in_ch = static_cast<size_t>(p.file_channels);
    const size_t mix_ch = static_cast<size_t>(p.in_channels);
    const bool direct16 = !resample.active() && !mix && p.file_channels == p.out_channels &&
                          (in.info().format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    std::vector<double> buf(direct16 ? 0 : static_cast<size_t>(chunk_frames) * in_ch);
    std::vector<double> mixed(mix ? static_cast<size_t>(chunk_frames) * mix_ch : 0);
    std::vector<int16_t> buf16(direct16 ? static_cast<size_t>(chunk_frames) * in_ch : 0);
    read_result result;
    auto last_progress = started;

    // Segments on little-endian hosts take 16-bit input as it is read.
    const bool into_segments =
        direct16 && feeder.parallel && std::endian::native == std::endian::little;
    const size_t frame_size = in_ch * 2;

    while (!feeder.failed && !feeder.enough() && !stop_requested()) {
        size_t room = 0;
        uint8_t *to = into_segments ? parallel_room(*feeder.parallel, room) : nullptr;
        if (room < frame_size) to = nullptr;
        const int64_t got =
            to         ? in.read(reinterpret_cast<int16_t *>(to),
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
            if (resample.active())
                resample.process(data, n, feeder);
            else
                feeder.feed(data, n);
        }
        if (got < chunk_frames && in.failed()) {
            result.error = true;
            break;
        }

        if (progress.audio_us) progress.audio_us->fetch_add(got * 1000000 / p.in_rate);
        auto now = clock_type::now();
        if (progress.own_progress_line && now - last_progress > std::chrono::milliseconds(200)) {
            last_progress = now;
            show_job_progress(j.in_seconds, p.in_rate, result.frames_read, started, now);
        }
    }
    if (resample.active() && !result.error && !feeder.failed) resample.process(nullptr, 0, feeder);
    result.range_read = feeder.enough();
    return result;
}

// After the stream has ended: reports the first failure of the input, the
// encoder or an output, else commits the reports and the output.
int commit_outputs(const options &o, const job &j, const read_result &read,
                   const pcm_feeder &feeder, const host_stream &hs, bool done_failed,
                   output_file &out, output_file &reports) {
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
                                      plural(j.p.file_channels, "channel", "channels").c_str(),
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
    const int spf = host::samples_per_frame(p.settings.layer);
    double duration = static_cast<double>(feeder.frames_fed) / p.rate;
    double coded = static_cast<double>(hs.frames) * spf / p.rate;
    double kbps = coded > 0.0 ? static_cast<double>(hs.bytes) * 8.0 / coded / 1000.0 : 0.0;
    double speed = elapsed > 0.0 ? duration / elapsed : 0.0;
    print_notice(format_string("%s: %s, %.2f s, %.1f kbps average, %.1fx real time",
                               j.shown_out.c_str(), plural(hs.frames, "frame", "frames").c_str(),
                               duration, kbps, speed));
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
    resampler resample;
    if (j.p.in_rate != j.p.rate) {
        std::string error;
        if (!resample.open(j.p.in_rate, j.p.rate, j.p.in_channels, chunk_frames, error)) {
            print_error(error);
            return exit_io;
        }
    }
    host_stream hs;
    std::unique_ptr<mpeg_a_encoder, encoder_deleter> encoder;
    if (int rc = start_encoder(j.p, out, o.reports.empty() ? nullptr : &reports, hs, encoder);
        rc != exit_ok)
        return rc;

    pcm_feeder feeder{encoder.get(), j.p.in_channels, j.p.out_channels, {}, 0, 0, false};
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
        parallel = start_parallel(j.p.settings, j.p.rate, j.p.out_channels, sp, &hs.base);
        feeder.parallel = parallel.get();
        // A range of a file in PCM, float or FLAC (where libsndfile seeks
        // to the sample) that is not resampled (the resampler's state
        // hangs on every sample before): the samples before its warm-up
        // are skipped, those after it left unread.
        const int sub = j.in.info().format & SF_FORMAT_SUBMASK;
        const bool exact_seek = (sub >= SF_FORMAT_PCM_S8 && sub <= SF_FORMAT_DOUBLE) ||
                                sub == SF_FORMAT_ULAW || sub == SF_FORMAT_ALAW;
        if (o.frames_count >= 0 && j.in.regular() && !resample.active() && exact_seek) {
            feeder.stop_after_range = true;
            skip = parallel_unneeded_samples(*parallel);
            if (skip > 0 && j.in.seek(skip) == skip)
                parallel_skipped(*parallel, skip);
            else
                skip = 0;
        }
    }
    read_result reading = read_and_feed(j, resample, feeder, progress, started);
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
