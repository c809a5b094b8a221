// SPDX-License-Identifier: BSD-2-Clause
// mpaenc: the command-line MPEG-1 Audio Layer I/II encoder.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "console.h"
#include "encode.h"
#include "mpaenc.h"
#include "options.h"
#include "output_file.h"

namespace {

using namespace cli;

// SIGINT, SIGTERM, SIGHUP and the other signals that end a process end the
// program at once, wherever a thread is blocked (opening a FIFO, reading a
// pipe or the WAV header from it, writing to a stalled pipe): the temporary
// files go, the progress line is cleared, one line says why (only if
// standard error takes it without waiting), and the signal is raised again
// with its default action, so that the status is the shell's 128 + n and a
// shell loop around mpaenc stops too. Everything here is async-signal-safe.
std::atomic<bool> keep_partial{false};

// One line on standard error, only if it takes it without waiting.
void signal_message(const char *text, size_t size) {
    static const char clear[] = "\r\033[K";
    struct pollfd p = {STDERR_FILENO, POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0) {
        ssize_t ignored = 0;
        if (progress_line_shown()) ignored = ::write(STDERR_FILENO, clear, sizeof clear - 1);
        ignored = ::write(STDERR_FILENO, text, size);
        (void)ignored;
    }
}

void reraise(int sig) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    // Pending until the handler returns (the signal is blocked in it), then
    // fatal; should it not be, the status still says which signal it was.
    ::raise(sig);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    ::_exit(128 + sig);
}

void on_signal(int sig) {
    if (keep_partial.load() && (sig == SIGINT || sig == SIGTERM) && stop_requested() == 0) {
        // The reading stops (a blocked read returns: no SA_RESTART) and the
        // stream ends there, committed as at the end of the input.
        request_stop(sig);
        static const char text[] =
            "mpaenc: interrupted; keeping what was encoded (again to end at once)\n";
        signal_message(text, sizeof text - 1);
        return;
    }
    remove_temporaries_now();
    static const char text[] = "mpaenc: interrupted\n";
    signal_message(text, sizeof text - 1);
    reraise(sig);
}

// After a run that --keep-partial let end by itself: the status of the signal.
int finish_run(int status) {
    if (int sig = stop_requested()) reraise(sig);
    return status;
}

void install_signals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigfillset(&sa.sa_mask);  // one handler at a time
    sa.sa_flags = 0;
    size_t count = 0;
    const int *signals = cleaned_signals(count);
    for (size_t i = 0; i < count; ++i) sigaction(signals[i], &sa, nullptr);
    // Write failures (a closed pipe, a file size limit) come back as errors.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

int usage_error(const std::string &message) {
    print_error(message + " (see mpaenc --help)");
    return exit_usage;
}

std::string base_name(const std::string &path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// INPUT with its extension replaced by the layer's.
std::string output_name_for(const std::string &input, const char *ext) {
    auto slash = input.find_last_of('/');
    auto dot = input.find_last_of('.');
    bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_ext ? input.substr(0, dot) : input) + ext;
}

int run_batch(const options &o, const char *ext) {
    for (const std::string &in : o.positional)
        if (in == "-") return usage_error("standard input cannot be part of a batch (-d)");
    if (!o.reports.empty() && o.positional.size() > 1)
        return usage_error("--reports takes a single INPUT");

    struct job {
        std::string input, output;
        int status = exit_ok;
    };
    std::vector<job> jobs;
    std::map<std::string, std::string> taken;
    for (const std::string &in : o.positional) {
        std::string out = o.outdir + "/" + base_name(output_name_for(in, ext));
        if (auto it = taken.find(out); it != taken.end()) {
            // Outputs are named after their inputs (see -d, --outdir).
            print_error("inputs " + shown_name(it->second) + " and " + shown_name(in) +
                        " would both write " + shown_name(out) +
                        "; encode them in separate runs (see -d, --outdir in mpaenc --help)");
            return exit_usage;
        }
        taken[out] = in;
        jobs.push_back({in, out});
    }
    if (!o.check) {
        struct stat st;
        if (::stat(o.outdir.c_str(), &st) != 0) {
            if (::mkdir(o.outdir.c_str(), 0777) != 0) {
                print_error("cannot create " + shown_name(o.outdir) + ": " + std::strerror(errno));
                return exit_io;
            }
        } else if (!S_ISDIR(st.st_mode)) {
            print_error(shown_name(o.outdir) + ": not a directory");
            return exit_io;
        }
    }

    // The inputs' total length, for the share done and an estimate; known
    // only when every input is a regular file with a trustworthy length.
    double total_seconds = 0.0;
    if (console().progress) {
        for (const job &j : jobs) {
            const double s = input_seconds(o, j.input);
            if (s < 0.0) {
                total_seconds = -1.0;
                break;
            }
            total_seconds += s;
        }
    }

    std::atomic<size_t> next{0}, done{0}, workers_done{0};
    std::atomic<int64_t> audio_us{0};
    auto worker = [&] {
        struct count_out {
            std::atomic<size_t> &n;
            ~count_out() { n.fetch_add(1); }
        } counted{workers_done};
        for (size_t i; !stop_requested() && (i = next.fetch_add(1)) < jobs.size();) {
            this_thread_context() = thread_context{};
            this_thread_context().label = shown_name(jobs[i].input) + ": ";
            job_progress progress;
            progress.batch = true;
            progress.audio_us = &audio_us;
            jobs[i].status = encode_file(o, jobs[i].input, jobs[i].output, progress);
            done.fetch_add(1);
        }
    };
    const auto started = std::chrono::steady_clock::now();
    size_t nthreads = std::min<size_t>(static_cast<size_t>(o.jobs), jobs.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < nthreads; ++t) threads.emplace_back(worker);
    if (console().progress) {
        // Until every job is done, or (--keep-partial stopping) every worker.
        while (done.load() < jobs.size() && workers_done.load() < nthreads) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            double audio = static_cast<double>(audio_us.load()) / 1e6;
            double speed = elapsed > 0 ? audio / elapsed : 0.0;
            std::string line = format_string("%zu/%zu files", done.load(), jobs.size());
            if (total_seconds > 0.0) {
                double left = speed > 0.0 ? (total_seconds - audio) / speed : -1.0;
                line += format_string("  %3.0f%%  %.1fx real time  %s left",
                                      std::min(100.0, 100.0 * audio / total_seconds), speed,
                                      clock_text(left).c_str());
            } else {
                line += format_string("  %.1f s of audio  %.1fx real time", audio, speed);
            }
            show_progress(line);
        }
    }
    for (std::thread &t : threads) t.join();
    clear_progress();

    int status = exit_ok;
    size_t failed = 0;
    for (const job &j : jobs) {
        if (j.status != exit_ok) ++failed;
        status = std::max(status, j.status);
    }
    if (jobs.size() > 1 && !stop_requested()) {
        if (failed)
            print_error(format_string("%zu of %zu inputs failed", failed, jobs.size()));
        else
            print_notice(
                format_string("%zu inputs %s", jobs.size(), o.check ? "checked" : "encoded"));
    }
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    // A closed standard descriptor would be the next file opened, and the
    // stream or the messages would land in each other: give it /dev/null,
    // as system tools do.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null_fd != fd) return exit_io;  // the lowest free descriptor is fd
    }
    options o;
    std::string error;
    if (!parse_options(argc, argv, o, error)) return usage_error(error);
    if (o.help) {
        std::fputs(help_text().c_str(), stdout);
        return std::fflush(stdout) == 0 ? exit_ok : exit_io;
    }
    if (o.version) {
        std::printf("mpaenc %s\n", MPAENC_VERSION_STRING);
        return exit_ok;
    }
    if (o.quiet && o.verbose) return usage_error("--quiet and --verbose exclude each other");
    if (o.force && o.skip_existing)
        return usage_error("--force and --skip-existing exclude each other");
    keep_partial.store(o.keep_partial);
    if (o.raw && !o.rate) return usage_error("--raw needs the input's sample rate (-s)");
    if (o.raw_channels && !o.raw) return usage_error("-N/--channels applies to --raw input only");
    if (o.positional.empty()) return usage_error("no INPUT given");

    console_config cc;
    cc.quiet = o.quiet;
    cc.verbose = o.verbose;
    cc.progress = !o.quiet && ::isatty(STDERR_FILENO);
    console_setup(cc);
    output_files_setup();
    install_signals();

    const char *ext = o.layer.value_or(2) == 1 ? ".mp1" : ".mp2";
    if (!o.outdir.empty()) return finish_run(run_batch(o, ext));

    if (o.positional.size() > 2)
        return usage_error("too many arguments (encode several inputs with -d OUTDIR)");
    const std::string input = o.positional[0];
    std::string output = o.positional.size() > 1 ? o.positional[1]
                         : input == "-"          ? std::string("-")
                                                 : output_name_for(input, ext);
    if (input == "-" && ::isatty(STDIN_FILENO))
        return usage_error("refusing to read audio from a terminal");
    if (output == "-" && o.reports == "-")
        return usage_error("the stream and --reports cannot both go to standard output");
    if (output == "-" && !o.check && ::isatty(STDOUT_FILENO))
        return usage_error("refusing to write the encoded stream to a terminal");
    job_progress progress;
    progress.own_progress_line = true;
    return finish_run(encode_file(o, input, output, progress));
}
