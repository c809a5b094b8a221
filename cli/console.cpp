// SPDX-License-Identifier: BSD-2-Clause
#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace cli {

namespace {

// Read without a lock by print_notice, show_progress and lookup, so console_setup has to run
// before other threads use them.
console_config config_;
// Keeps erasing the progress line, writing the text and updating progress_shown together, so
// output from several threads does not mix.
std::mutex stderr_mutex;
// Written under stderr_mutex; atomic for the signal handler's reading.
std::atomic<bool> progress_shown{false};

// Columns of the terminal on standard error (COLUMNS, then 80 when the
// terminal does not say).
size_t terminal_width() {
    struct winsize ws;
    // A successful call can still report 0 columns; that case falls through to COLUMNS.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    if (const char *c = std::getenv("COLUMNS")) {
        long n = std::strtol(c, nullptr, 10);
        if (n > 0 && n < 10000) return static_cast<size_t>(n);
    }
    return 80;
}

std::string vformat(const char *format, va_list ap) {
    va_list copy;
    // Formatting consumes a va_list, so the first pass works on a copy and leaves `ap` for the
    // second pass into the larger buffer.
    va_copy(copy, ap);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    // n leaves out the terminating null: 511 characters still fit in `small`, while 512 take the
    // second pass with 513 bytes.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, ap);
    return std::string(big.data(), static_cast<size_t>(n));
}

void write_line(const std::string &text) {
    std::string line = "mpaenc: " + text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line += '\n';
    std::lock_guard<std::mutex> lock(stderr_mutex);
    if (progress_shown) {
        // The progress line has no newline, so the cursor is still on it: return to column 0 and
        // erase to the end before the message takes its place. It stays away until the next
        // show_progress.
        std::fputs("\r\033[K", stderr);
        progress_shown = false;
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// The library's error sink: every coded message, as the library words it.
int error_sink(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vformat(format, ap);
    va_end(ap);
    // A failed write is reported by the host with its cause; the library's
    // own A002 line would only repeat it.
    if (this_thread_context().write_failed && text.rfind("A002:", 0) == 0) return 0;
    // The label belongs to the calling thread, so messages from parallel encodes can be told
    // apart. The quiet setting is not consulted here.
    write_line(this_thread_context().label + text);
    return 0;
}

int info_sink(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vformat(format, ap);
    va_end(ap);
    write_line(this_thread_context().label + text);
    return 0;
}

}  // namespace

void console_setup(const console_config &config) { config_ = config; }
const console_config &console() { return config_; }

std::string format_string(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = vformat(format, ap);
    va_end(ap);
    return s;
}

void print_error(const std::string &text) { write_line(text); }

void print_notice(const std::string &text) {
    if (!config_.quiet) write_line(text);
}

void show_progress(const std::string &text) {
    if (!config_.progress) return;
    // One column short of the width: a full line would wrap on some
    // terminals and leave every update on a line of its own.
    std::string line = "mpaenc: " + text;
    const size_t width = terminal_width();
    // With a width of 80, a line of 80 or more bytes is cut to 79.
    if (line.size() >= width) line.resize(width > 1 ? width - 1 : 0);
    std::lock_guard<std::mutex> lock(stderr_mutex);
    // The new text overwrites the old one first, and the erase then removes what is left of a
    // longer previous line.
    std::fputs(("\r" + line + "\033[K").c_str(), stderr);
    std::fflush(stderr);
    progress_shown = true;
}

void clear_progress() {
    std::lock_guard<std::mutex> lock(stderr_mutex);
    if (progress_shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        progress_shown = false;
    }
}

std::string clock_text(double seconds) {
    // The negated comparison turns away NaN as well as negative values. The upper limit, 359999,
    // is 99:59:59.
    if (!(seconds >= 0.0) || seconds > 359999.0) return "--:--";
    // Rounding comes before the split into fields, so 3599.6 gives 1:00:00 and not 59:60.
    long s = std::lround(seconds);
    if (s >= 3600) return format_string("%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return format_string("%ld:%02ld", s / 60, s % 60);
}

bool progress_line_shown() { return progress_shown.load(); }

namespace {
// 0 means that no stop was requested; otherwise this holds the number of the latest signal.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");
}  // namespace

int stop_requested() { return stop_signal.load(); }
void request_stop(int sig) { stop_signal.store(sig); }

thread_context &this_thread_context() {
    // Each thread gets its own context on its first call, and it ends with the thread. A label or
    // write_failed set on one thread is therefore not seen by sinks running on another.
    thread_local thread_context context;
    return context;
}

// Null tells the caller that a name has no function here. inf_printf is found only if verbose is
// already set at the time of the call. The sinks are variadic, so a returned pointer must be cast
// back to the matching type before it is called.
mpeg_a_func lookup(const char *name) {
    if (std::strcmp(name, "err_printf") == 0) return reinterpret_cast<mpeg_a_func>(&error_sink);
    if (config_.verbose && std::strcmp(name, "inf_printf") == 0)
        return reinterpret_cast<mpeg_a_func>(&info_sink);
    return nullptr;
}

namespace {

// The length of the valid UTF-8 sequence at `s[i]` that is no control
// character (C0, DEL, C1), or 0.
size_t printable_at(const std::string &s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return c >= 0x20 && c != 0x7f ? 1 : 0;
    size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    // A sequence cut off by the end of the string counts as unprintable, and the check keeps the
    // loop below within the string.
    if (n == 0 || i + n > s.size()) return 0;
    uint32_t cp = c & (n == 2 ? 0x1f : n == 3 ? 0x0f : 0x07);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xc0) != 0x80) return 0;
        cp = cp << 6 | (d & 0x3f);
    }
    // Smallest code point for each length, which rules out overlong forms: E0 80 AF decodes to
    // 0x2F, below the 0x800 that three bytes require. Surrogates are refused as well.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    if (cp >= 0x80 && cp < 0xa0) return 0;  // C1 controls
    return n;
}

}  // namespace

namespace {

// `name` for the shell: printable runs in '...', everything else as $'\n'
// or $'\ooo'.
std::string shell_quoted(const std::string &name) {
    // Adjacent quoted pieces join into one shell word. For a, newline, b the loop opens a quote
    // for a, closes it, adds the escape and opens another for b, giving 'a'$'\n''b'.
    std::string out;
    bool in_quotes = false;
    for (size_t i = 0; i < name.size();) {
        const size_t n = printable_at(name, i);
        if (n > 0) {
            if (!in_quotes) out += '\'';
            in_quotes = true;
            // An apostrophe cannot stand inside single quotes, so the quote is closed, an escaped
            // one added and the quote reopened; in_quotes stays true.
            if (name[i] == '\'')
                out += "'\\''";
            else
                out.append(name, i, n);
            i += n;
            continue;
        }
        if (in_quotes) out += '\'';
        in_quotes = false;
        // Advances by one byte only, so the bytes after a rejected one are examined afresh. A lone
        // 0x80 comes out as $'\200'.
        const unsigned char c = static_cast<unsigned char>(name[i++]);
        switch (c) {
        case '\a': out += "$'\\a'"; break;
        case '\b': out += "$'\\b'"; break;
        case '\t': out += "$'\\t'"; break;
        case '\n': out += "$'\\n'"; break;
        case '\v': out += "$'\\v'"; break;
        case '\f': out += "$'\\f'"; break;
        case '\r': out += "$'\\r'"; break;
        case 0x1b: out += "$'\\E'"; break;
        default: out += format_string("$'\\%03o'", c);
        }
    }
    if (in_quotes) out += '\'';
    return out;
}

}  // namespace

std::string shown_name(const std::string &name) {
    bool plain = true;
    for (size_t i = 0; i < name.size() && plain;) {
        const size_t n = printable_at(name, i);
        plain = n > 0;
        // n is 0 for an unprintable byte, but `plain` is then false and ends the loop.
        i += n;
    }
    return plain ? name : shell_quoted(name);
}

std::string shell_word(const std::string &name) {
    // Stricter than shown_name, as the result is meant for a command line: a space or an
    // apostrophe is printable, yet it makes the word need quotes. A name such as a b becomes 'a
    // b'.
    bool plain = !name.empty();
    for (const char c : name)
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) != 0 ||
                          std::strchr("_./+-:,@%=", c) != nullptr);
    return plain ? name : shell_quoted(name);
}

std::string plural(long long n, const char *one, const char *many) {
    // Only exactly 1 takes the singular; 0 and negative counts use `many`.
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace cli
