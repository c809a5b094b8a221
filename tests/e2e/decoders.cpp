// SPDX-License-Identifier: BSD-2-Clause
#include "decoders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "support/shell_quote.h"

namespace e2e {
namespace {

using test_support::shell_quote;

// Reads the whole file in binary mode. A file that can't be opened gives an empty string, not an
// error, so callers must judge by the content: read_wav turns it down as too short, and run
// reports empty stderr text.
std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char holding a non-ASCII byte can be.
std::string lower(std::string s) {
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Runs `command` with stderr captured; returns the exit status.
int run(const std::string &command, std::string &err_text) {
    const std::string err_path = temp_path(".stderr");
    // The redirections are appended to the text, so `command` has to be one simple command whose
    // arguments are already quoted. Standard output is discarded; decoded audio comes back only
    // through the WAV file named in the command.
    const std::string full = command + " </dev/null >/dev/null 2>" + shell_quote(err_path);
    const int status = std::system(full.c_str());
    err_text = read_text(err_path);
    std::remove(err_path.c_str());
    // -1 means no shell could be started. A decoder that did not exit normally is mapped to 128,
    // so both cases are non-zero and finish counts them as failures.
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// True when a line of decoder chatter reports a problem.
bool alarming(const std::string &text) {
    // Entries must be lower case, since the text is lowered before the search. They match anywhere
    // in a line, and stems such as "skipp" cover both "skipping" and "skipped".
    static const char *const words[] = {"warning", "error", "note:",   "illegal",    "junk",
                                        "resync",  "skipp", "fail",    "invalid",    "lost",
                                        "crc",     "bad ",  "corrupt", "big change", "[src/"};
    std::istringstream lines(lower(text));
    std::string line;
    while (std::getline(lines, line)) {
        // Lines that merely name the file or directory.
        if (line.rfind("directory:", 0) == 0 ||
            line.find("playing mpeg stream") != std::string::npos ||
            line.find("decoding of") != std::string::npos)
            continue;
        for (const char *w : words)
            if (line.find(w) != std::string::npos) return true;
    }
    return false;
}

// WAV fields are little-endian. Building them from bytes works on any host byte order and at any
// alignment.
uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// Common end of the three decode functions. The WAV is read before it is deleted, and it is
// deleted on failure too. `check_text` applies the word filter; decode_ffmpeg turns it off because
// it has a stricter rule of its own.
decode_result finish(const std::string &wav, int status, std::string err_text, bool check_text) {
    decode_result r;
    r.stderr_text = std::move(err_text);
    const bool read = read_wav(wav, r);
    std::remove(wav.c_str());
    r.ok = status == 0 && read && !(check_text && alarming(r.stderr_text));
    return r;
}

}  // namespace

std::string temp_dir() {
    // A variable that is set but empty counts as unset.
    if (const char *env = std::getenv("MPAENC_TEST_TMPDIR"); env && *env) return env;
#ifdef MPAENC_TEST_TMPDIR
    return MPAENC_TEST_TMPDIR;
#else
    return "/tmp";
#endif
}

std::string temp_path(const std::string &suffix) {
    static std::atomic<unsigned> counter{0};
    const std::string dir = temp_dir();
    ::mkdir(dir.c_str(), 0777);  // may already exist
    // The process id separates test programs running side by side, and the atomic counter
    // separates threads, as the coding stream tests run decoders concurrently. Process 1234 gets
    // mpaenc_1234_0.wav, then mpaenc_1234_1.wav. Only the name is made here, not the file.
    return dir + "/mpaenc_" + std::to_string(::getpid()) + "_" +
           std::to_string(counter.fetch_add(1)) + suffix;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool have_decoder(const std::string &name) {
    // The name goes into a shell command unquoted, so only these three fixed words are let
    // through.
    if (name != "ffmpeg" && name != "mpg123" && name != "madplay") return false;
    const std::string cmd = "command -v " + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Walks the RIFF chunks until "data" is found, skipping those it doesn't know. On a false return
// `out` may already hold the channels and rate from "fmt ".
bool read_wav(const std::string &path, decode_result &out) {
    const std::string data = read_text(path);
    const auto *p = reinterpret_cast<const uint8_t *>(data.data());
    const size_t n = data.size();
    if (n < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return false;
    size_t pos = 12;
    int bits = 0;
    bool have_fmt = false;
    while (pos + 8 <= n) {
        const uint32_t len = le32(p + pos + 4);
        const size_t body = pos + 8;
        if (std::memcmp(p + pos, "fmt ", 4) == 0 && body + 16 <= n) {
            out.channels = le16(p + body + 2);
            out.sample_rate = int(le32(p + body + 4));
            bits = le16(p + body + 14);
            have_fmt = true;
        } else if (std::memcmp(p + pos, "data", 4) == 0) {
            // The sample layout comes from "fmt ", so that chunk has to precede "data".
            if (!have_fmt || bits != 16 || out.channels <= 0) return false;
            // A streamed WAV may carry 0 or 0xFFFFFFFF here: take the rest.
            size_t avail = n - body;
            size_t size = (len == 0 || len == 0xFFFFFFFFu || len > avail) ? avail : len;
            // Drops a trailing partial sample frame: with two channels a frame is 4 bytes, so 1003
            // bytes become 1000, or 500 samples.
            size -= size % (2 * size_t(out.channels));
            out.samples.resize(size / 2);
            for (size_t i = 0; i < out.samples.size(); ++i)
                out.samples[i] = int16_t(le16(p + body + 2 * i));
            return true;
        }
        // RIFF chunks are padded to even length and the pad byte is not counted in `len`: a 5-byte
        // chunk advances by 6.
        pos = body + len + (len & 1);
    }
    return false;
}

decode_result decode_ffmpeg(const std::string &path, bool strict) {
    const std::string wav = temp_path(".wav");
    std::string cmd = "ffmpeg -hide_banner -nostdin -loglevel error";
    if (strict) cmd += " -err_detect crccheck+bitstream+explode";
    // The input format is forced, so ffmpeg does not have to guess it from the content or the .mpa
    // suffix. -y keeps it from refusing to overwrite an existing output file.
    cmd += " -f mp3 -i " + shell_quote(path) + " -f wav -y " + shell_quote(wav);
    std::string err;
    const int status = run(cmd, err);
    // At this log level every line ffmpeg prints is a problem.
    decode_result r = finish(wav, status, err, false);
    if (!r.stderr_text.empty()) r.ok = false;
    return r;
}

decode_result decode_mpg123(const std::string &path) {
    const std::string wav = temp_path(".wav");
    const std::string cmd = "mpg123 -w " + shell_quote(wav) + " " + shell_quote(path);
    std::string err;
    const int status = run(cmd, err);
    return finish(wav, status, err, true);
}

decode_result decode_madplay(const std::string &path) {
    const std::string wav = temp_path(".wav");
    // madplay plays only the first channel of a dual channel stream unless
    // told to output stereo; the first frame header tells the mode.
    const std::string head = read_text(path).substr(0, 4);
    // Checks the twelve sync bits, then takes the mode from the top two bits of the fourth byte:
    // 0x80 >> 6 is 2, dual channel. A file shorter than four bytes counts as not dual.
    const bool dual = head.size() == 4 && static_cast<uint8_t>(head[0]) == 0xFF &&
                      (static_cast<uint8_t>(head[1]) & 0xF0) == 0xF0 &&
                      (static_cast<uint8_t>(head[3]) >> 6) == 2;
    const std::string cmd = std::string("madplay") + (dual ? " -S" : "") +
                            " -o wave:" + shell_quote(wav) + " " + shell_quote(path);
    std::string err;
    const int status = run(cmd, err);
    return finish(wav, status, err, true);
}

decode_result decode_bytes(const std::string &decoder, const std::vector<uint8_t> &bytes,
                           bool strict, bool keep) {
    const std::string path = temp_path(".mpa");
    decode_result r;
    if (!write_file(path, bytes)) {
        r.stderr_text = "cannot write " + path;
        return r;
    }
    if (decoder == "ffmpeg")
        r = decode_ffmpeg(path, strict);
    else if (decoder == "mpg123")
        r = decode_mpg123(path);
    else if (decoder == "madplay")
        r = decode_madplay(path);
    else
        r.stderr_text = "unknown decoder " + decoder;
    // The note about the kept file is added after `ok` has been decided, so it can't make a good
    // decode fail.
    if (!keep)
        std::remove(path.c_str());
    else
        r.stderr_text += "\n(kept " + path + ")";
    return r;
}

snr_result snr_db(const std::vector<int16_t> &input, const std::vector<int16_t> &decoded,
                  int channels, int max_lag) {
    snr_result best;
    if (channels <= 0) return best;
    const size_t ch = size_t(channels);
    const size_t in_frames = input.size() / ch;
    const size_t out_frames = decoded.size() / ch;

    // Error energy of input frame i against decoded frame i + lag, over
    // input frames [from, to).
    auto error = [&](size_t lag, size_t from, size_t to) {
        double e = 0.0;
        for (size_t i = from * ch; i < to * ch; ++i) {
            const double d = double(input[i]) - double(decoded[i + lag * ch]);
            e += d * d;
        }
        return e;
    };
    auto overlap = [&](size_t lag) {
        // The comparison comes first because the unsigned subtraction would wrap for a lag beyond
        // the decoded length.
        return out_frames > lag ? std::min(in_frames, out_frames - lag) : size_t(0);
    };

    // Pick the lag on a window of at most 16384 frames around the loudest
    // part of the first half second after the start, so the search stays
    // cheap for long signals.
    const size_t window = 16384;
    size_t start = 0;
    {
        double loudest = -1.0;
        for (size_t s = 0; s + window <= in_frames && s <= 48000; s += 4096) {
            double e = 0.0;
            // Samples one channel at every seventh frame, which is enough to rank windows by
            // loudness. Inputs shorter than one window skip the loop and keep start 0.
            for (size_t i = s * ch; i < (s + window) * ch; i += 7 * ch)
                e += double(input[i]) * input[i];
            if (e > loudest) {
                loudest = e;
                start = s;
            }
        }
    }
    double best_err = std::numeric_limits<double>::infinity();
    size_t best_lag = 0;
    for (size_t lag = 0; lag <= size_t(std::max(max_lag, 0)); ++lag) {
        const size_t n = overlap(lag);
        // Overlap never grows with the lag, so no later lag can have one either.
        if (n == 0) break;
        const size_t from = std::min(start, n);
        const size_t to = std::min(from + window, n);
        if (to <= from) continue;
        // Taken per frame, because the window shrinks near the end of the overlap and a raw sum
        // would favour lags that compare fewer frames. On a tie the smaller lag stays.
        const double e = error(lag, from, to) / double(to - from);
        if (e < best_err) {
            best_err = e;
            best_lag = lag;
        }
    }

    const size_t n = overlap(best_lag);
    // Signal and noise are summed over the same frames, so their ratio needs no division by
    // length: energies of 1e6 and 1e4 give 20 dB.
    double signal = 0.0;
    for (size_t i = 0; i < n * ch; ++i) signal += double(input[i]) * input[i];
    const double noise = error(best_lag, 0, n);
    best.lag = int(best_lag);
    best.compared = n;
    if (noise == 0.0)
        best.db = signal == 0.0 || n > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (signal == 0.0)
        best.db = -std::numeric_limits<double>::infinity();
    else
        best.db = 10.0 * std::log10(signal / noise);
    return best;
}

}  // namespace e2e
