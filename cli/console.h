// SPDX-License-Identifier: BSD-2-Clause
// Standard error shared by every encoding thread: whole lines under one
// mutex, a progress line that messages clear first, and the library's
// message sinks and resource lookup.
#pragma once

#include <string>

#include "mpaenc.h"

namespace cli {

struct console_config {
    bool quiet = false;     // no progress, notices or summary
    bool verbose = false;   // the library's information messages too
    bool progress = false;  // stderr is a terminal and not quiet
};

// Set once before any thread starts.
void console_setup(const console_config &config);
const console_config &console();

// One line to stderr, "mpaenc: " first; a trailing newline is supplied.
// The library's messages also carry the calling thread's label (the input
// in batch mode).
void print_error(const std::string &text);
// Notices and summaries: suppressed by --quiet.
void print_notice(const std::string &text);
// Unprefixed text (help, version) goes to stdout, not here.

// Replaces the progress line (terminal only), cut to the terminal's width.
void show_progress(const std::string &text);
void clear_progress();
// "m:ss" or "h:mm:ss"; "--:--" when unknown (negative) or absurd.
std::string clock_text(double seconds);
// Whether a progress line stands on the terminal; async-signal-safe.
bool progress_line_shown();

// The calling thread's state the context-free sinks read.
struct thread_context {
    std::string label;          // "" or "INPUT: "
    bool write_failed = false;  // the host already reports the write error
};
thread_context &this_thread_context();

// The resource lookup for the library: "err_printf" always, "inf_printf"
// with --verbose, nothing else (the runtime allocator serves).
mpeg_a_func lookup(const char *name);

// A stop asked for by SIGINT or SIGTERM under --keep-partial: the signal's
// number, or 0. The reading ends as at the end of the input; both calls are
// async-signal-safe.
int stop_requested();
void request_stop(int sig);

// A file name as messages show it: unchanged when it is printable text
// (valid UTF-8 without control characters), else quoted for the shell as
// coreutils quotes it ('a'$'\n''b').
std::string shown_name(const std::string &name);

// A file name as one word of a shell command that a message suggests:
// unchanged when it holds only characters the shell takes as they are,
// else quoted as above ('my song.ogg').
std::string shell_word(const std::string &name);

std::string format_string(const char *format, ...) __attribute__((format(printf, 1, 2)));

// "1 frame", "2 frames".
std::string plural(long long n, const char *one, const char *many);

}  // namespace cli
