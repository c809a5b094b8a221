// SPDX-License-Identifier: BSD-2-Clause
#include "pcm_source.h"

#include "console.h"
#include "options.h"
#include "output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace cli {

namespace {

constexpr int max_input_channels = 8;
// A stream's chunks before its data chunk are held in memory up to this
// size; a header larger than that is left to libsndfile.
constexpr int64_t max_stream_header = int64_t{16} << 20;
constexpr int64_t unbounded = int64_t{1} << 60;

// libsndfile reading a descriptor of ours. When it cannot open a file it
// closes the descriptor it was given, even when told to leave it open
// (libsndfile 1.2); closing it again later would close whatever another
// job's thread opened under that number meanwhile. So it gets a duplicate of
// its own (sharing the file position), which sf_close or the failure closes.
SNDFILE *open_sndfile_on(int fd, SF_INFO *info) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    return sf_open_fd(own, SFM_READ, info, SF_TRUE);
}

uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t le64(const uint8_t *p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

// Reads up to `n` bytes, retrying after signals and short reads; answers the
// count (short only at the end of the input) or -1.
ssize_t read_fully(int fd, uint8_t *p, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t k = ::read(fd, p + done, n - done);
        if (k < 0 && errno == EINTR) {
            if (stop_requested()) break;  // --keep-partial: the input ends here
            continue;
        }
        if (k < 0) return -1;
        if (k == 0) break;
        done += static_cast<size_t>(k);
    }
    return static_cast<ssize_t>(done);
}

ssize_t pread_fully(int fd, uint8_t *p, size_t n, int64_t at) {
    size_t done = 0;
    while (done < n) {
        ssize_t k =
            ::pread(fd, p + done, n - done, static_cast<off_t>(at + static_cast<int64_t>(done)));
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return -1;
        if (k == 0) break;
        done += static_cast<size_t>(k);
    }
    return static_cast<ssize_t>(done);
}

// The input's first bytes: a regular file read where asked, a stream read
// ahead into `prefix` (which then holds every byte taken from it).
struct header_bytes {
    int fd;
    bool regular;
    std::vector<uint8_t> prefix;
    bool read_error = false;

    // Up to `n` bytes at `at` into `out`; answers the count.
    size_t fetch(int64_t at, size_t n, uint8_t *out) {
        if (regular) {
            ssize_t k = pread_fully(fd, out, n, at);
            if (k < 0) read_error = true;
            return k < 0 ? 0 : static_cast<size_t>(k);
        }
        const int64_t end = at + static_cast<int64_t>(n);
        if (end > static_cast<int64_t>(prefix.size())) {
            const size_t old = prefix.size();
            prefix.resize(static_cast<size_t>(end));
            ssize_t k = read_fully(fd, prefix.data() + old, prefix.size() - old);
            if (k < 0) read_error = true;
            prefix.resize(old + static_cast<size_t>(k < 0 ? 0 : k));
        }
        if (at >= static_cast<int64_t>(prefix.size())) return 0;
        const size_t got = std::min(n, prefix.size() - static_cast<size_t>(at));
        std::memcpy(out, prefix.data() + at, got);
        return got;
    }
};

// Where a RIFF/WAVE or RF64 stream's data chunk starts and the size its
// header declares (RF64: the ds64 chunk's), found by walking the chunks.
struct riff_data {
    bool found = false;
    int64_t offset = 0;  // of the first sample byte
    uint64_t size = 0;   // as declared
};

riff_data find_riff_data(header_bytes &h) {
    riff_data r;
    uint8_t b[24];
    if (h.fetch(0, 12, b) != 12) return r;
    const bool rf64 = std::memcmp(b, "RF64", 4) == 0;
    if ((!rf64 && std::memcmp(b, "RIFF", 4) != 0) || std::memcmp(b + 8, "WAVE", 4) != 0) return r;
    int64_t at = 12;
    uint64_t ds64_data = 0;
    bool have_ds64 = false;
    for (int chunks = 0; chunks < 256; ++chunks) {
        if (!h.regular && at > max_stream_header) return r;
        if (h.fetch(at, 8, b) != 8) return r;
        const uint32_t size = le32(b + 4);
        if (std::memcmp(b, "data", 4) == 0) {
            r.found = true;
            r.offset = at + 8;
            r.size = rf64 && size == 0xFFFFFFFFu && have_ds64 ? ds64_data : size;
            return r;
        }
        if (std::memcmp(b, "ds64", 4) == 0 && size >= 24) {
            uint8_t d[24];
            if (h.fetch(at + 8, 24, d) != 24) return r;
            ds64_data = le64(d + 8);
            have_ds64 = true;
        }
        at += 8 + static_cast<int64_t>(size) + (size & 1);
    }
    return r;
}

// Eight bytes that start a chunk: a four-character code of printable ASCII
// and, in a file, a size that fits what follows.
bool looks_like_chunk(const uint8_t *b, size_t n, bool regular, int64_t room) {
    if (n < 8) return false;
    bool letter = false;
    for (int i = 0; i < 4; ++i) {
        if (b[i] < 0x20 || b[i] > 0x7E) return false;
        letter = letter || (b[i] >= 'A' && b[i] <= 'Z') || (b[i] >= 'a' && b[i] <= 'z');
    }
    return letter && (!regular || static_cast<int64_t>(le32(b + 4)) <= room - 8 + 1);
}

// A declared data size that only holds the place of one (the writer could
// not seek back to fill it in): ffmpeg's 0xFFFFFFFF (RF64: all ones), sox's
// 0x7FFFF000 where the input holds less, and 0 with audio after it rather
// than a chunk or nothing.
bool is_placeholder(header_bytes &h, const riff_data &r, int64_t file_size) {
    if (r.size == 0xFFFFFFFFu || r.size == ~uint64_t{0}) return true;
    if (r.size == 0x7FFFF000u)
        return !h.regular || r.offset + static_cast<int64_t>(r.size) > file_size;
    if (r.size != 0) return false;
    uint8_t next[8];
    const size_t n = h.fetch(r.offset, 8, next);
    if (n == 0) return false;  // a header and nothing else: an empty input
    return !looks_like_chunk(next, n, h.regular, file_size - r.offset);
}

// Sample encodings that libsndfile's headerless reader decodes as a WAVE
// data chunk stores them.
bool headerless_readable(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return true;
    }
    return false;
}

int bytes_per_frame(const SF_INFO &info) {
    int b = 2;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: b = 1; break;
    case SF_FORMAT_PCM_24: b = 3; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: b = 4; break;
    case SF_FORMAT_DOUBLE: b = 8; break;
    }
    return b * info.channels;
}

int raw_sndfile_format(raw_sample_kind kind) {
    switch (kind) {
    case raw_s16le: return SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    case raw_s16be: return SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG;
    case raw_s24le: return SF_FORMAT_RAW | SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE;
    case raw_s32le: return SF_FORMAT_RAW | SF_FORMAT_PCM_32 | SF_ENDIAN_LITTLE;
    case raw_f32le: return SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    }
    return 0;
}

// A header that announces more audio data than the file holds: libsndfile
// notes "data : 1920000 (should be 999956)" (RIFF/WAV, RF64), "SSND : ..."
// (AIFF) or, where only the container's size says it (W64), "riff : ..." in
// its log, and reads what is there. Answers the share of the announced data
// that is present, or 1.
double truncated_share(SNDFILE *sf) {
    char log[8192];
    log[0] = '\0';
    sf_command(sf, SFC_GET_LOG_INFO, log, sizeof log);
    double container = 1.0;
    for (const char *line = log; *line;) {
        const char *nl = std::strchr(line, '\n');
        std::string l = nl ? std::string(line, nl) : std::string(line);
        line = nl ? nl + 1 : line + std::strlen(line);
        size_t k = l.find_first_not_of(' ');
        if (k == std::string::npos) continue;
        l = l.substr(k);
        const bool data = l.rfind("data :", 0) == 0 || l.rfind("SSND :", 0) == 0;
        if (!data && l.rfind("riff :", 0) != 0) continue;
        long long claimed = 0, actual = 0;
        if (std::sscanf(l.c_str() + 6, "%lld (should be %lld)", &claimed, &actual) == 2 &&
            actual >= 0 && claimed > actual) {
            const double share = static_cast<double>(actual) / static_cast<double>(claimed);
            if (data) return share;
            container = share;
        }
    }
    return container;
}

// Compressed formats whose header's length is a claim that reading checks.
bool compressed(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32: return true;
    }
    return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
}

// A header held in memory, for libsndfile to read.
struct memory_file {
    const uint8_t *data;
    int64_t size, pos;
};

sf_count_t mem_length(void *u) { return static_cast<memory_file *>(u)->size; }
sf_count_t mem_seek(sf_count_t off, int whence, void *u) {
    memory_file *m = static_cast<memory_file *>(u);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->size;
    if (base + off < 0) return -1;
    m->pos = base + off;
    return m->pos;
}
sf_count_t mem_read(void *p, sf_count_t n, void *u) {
    memory_file *m = static_cast<memory_file *>(u);
    if (m->pos >= m->size || n <= 0) return 0;
    const int64_t k = std::min<int64_t>(n, m->size - m->pos);
    std::memcpy(p, m->data + m->pos, static_cast<size_t>(k));
    m->pos += k;
    return k;
}
sf_count_t mem_tell(void *u) { return static_cast<memory_file *>(u)->pos; }

}  // namespace

// The bytes after a header, for libsndfile's headerless reader: first those
// already read ahead, then the input itself (a file from an offset, a
// stream as it comes), at most `limit` of them. The reader sees a file of
// `limit` bytes, or an endless one, and reads until the input ends.
struct pcm_source::byte_stream {
    int fd = -1;
    bool positional = false;  // a regular file: read at `offset`
    int64_t base = 0;         // a regular file: the offset of the stream's first byte
    int64_t offset = 0;
    std::vector<uint8_t> ahead;
    size_t ahead_at = 0;
    int64_t limit = -1;
    int64_t delivered = 0;
    int error = 0;

    static sf_count_t length(void *u) {
        const byte_stream *s = static_cast<byte_stream *>(u);
        return s->limit >= 0 ? s->limit : unbounded;
    }
    static sf_count_t seek(sf_count_t off, int whence, void *u) {
        byte_stream *s = static_cast<byte_stream *>(u);
        if (s->positional) {
            // A regular file: anywhere in it.
            const int64_t to = whence == SEEK_SET   ? off
                               : whence == SEEK_CUR ? s->delivered + off
                                                    : length(u) + off;
            if (to < 0 || (s->limit >= 0 && to > s->limit)) return -1;
            s->delivered = to;
            s->offset = s->base + to;
            return to;
        }
        // A stream only where it stands: the reader starts at 0 and reads on.
        if ((whence == SEEK_CUR && off == 0) || (whence == SEEK_SET && off == s->delivered))
            return s->delivered;
        return -1;
    }
    static sf_count_t tell(void *u) { return static_cast<byte_stream *>(u)->delivered; }
    static sf_count_t read(void *p, sf_count_t n, void *u) {
        byte_stream *s = static_cast<byte_stream *>(u);
        if (s->limit >= 0) n = std::min<sf_count_t>(n, s->limit - s->delivered);
        if (n <= 0 || s->error) return 0;
        uint8_t *out = static_cast<uint8_t *>(p);
        size_t want = static_cast<size_t>(n), got = 0;
        const size_t from_ahead = std::min(want, s->ahead.size() - s->ahead_at);
        if (from_ahead > 0) std::memcpy(out, s->ahead.data() + s->ahead_at, from_ahead);
        s->ahead_at += from_ahead;
        got = from_ahead;
        if (got < want) {
            ssize_t k = s->positional ? pread_fully(s->fd, out + got, want - got, s->offset)
                                      : read_fully(s->fd, out + got, want - got);
            if (k < 0) {
                s->error = errno;
            } else {
                got += static_cast<size_t>(k);
                s->offset += k;
            }
        }
        s->delivered += static_cast<int64_t>(got);
        return static_cast<sf_count_t>(got);
    }

    SNDFILE *open_headerless(SF_INFO &info) {
        static SF_VIRTUAL_IO io = {length, seek, read, nullptr, tell};
        return sf_open_virtual(&io, SFM_READ, &info, this);
    }
};

pcm_source::pcm_source() = default;

pcm_source::~pcm_source() {
    if (samples_) sf_close(samples_);
    if (container_) sf_close(container_);
    if (own_fd_ && fd_ >= 0) ::close(fd_);
}

SNDFILE *pcm_source::header() const { return container_ ? container_ : samples_; }

bool pcm_source::open(const std::string &path, const options &o, std::string &error) {
    std::memset(&info_, 0, sizeof info_);
    const std::string shown = path == "-" ? std::string("standard input") : shown_name(path);
    struct stat st;
    if (path == "-") {
        fd_ = STDIN_FILENO;
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error = "cannot open " + shown + ": " + std::strerror(errno);
            return false;
        }
        own_fd_ = true;
    }
    if (::fstat(fd_, &st) != 0) st.st_mode = 0;
    if (S_ISDIR(st.st_mode)) {
        error = shown + ": is a directory";
        return false;
    }
    // Pipes, FIFOs and character devices (/dev/zero) are streams: read as
    // they come, to their end.
    regular_ = S_ISREG(st.st_mode);
    const int64_t file_size = regular_ ? static_cast<int64_t>(st.st_size) : -1;

    bool opened = false;
    if (o.raw) {
        info_.format = raw_sndfile_format(o.raw_sample.kind);
        info_.samplerate = *o.rate;
        info_.channels = o.raw_channels.value_or(2);
        if (regular_) {
            container_ = open_sndfile_on(fd_, &info_);
            known_frames_ = container_ ? info_.frames : -1;
        } else {
            stream_ = std::make_unique<byte_stream>();
            stream_->fd = fd_;
            samples_ = stream_->open_headerless(info_);
        }
        opened = container_ || samples_;
    } else {
        header_bytes h{fd_, regular_, {}};
        const riff_data riff = find_riff_data(h);
        const bool to_end = riff.found && is_placeholder(h, riff, file_size);
        if (regular_) {
            container_ = open_sndfile_on(fd_, &info_);
            if (container_ && to_end && headerless_readable(info_.format)) {
                // The samples from the data chunk to the end of the file.
                stream_ = std::make_unique<byte_stream>();
                stream_->fd = fd_;
                stream_->positional = true;
                stream_->base = stream_->offset = riff.offset;
                stream_->limit = file_size - riff.offset;
                SF_INFO raw{};
                raw.format = SF_FORMAT_RAW | (info_.format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
                raw.channels = info_.channels;
                raw.samplerate = info_.samplerate;
                samples_ = stream_->open_headerless(raw);
                no_length_ = samples_ != nullptr;
                known_frames_ = stream_->limit / bytes_per_frame(info_);
            } else if (container_) {
                known_frames_ =
                    info_.frames > 0 && info_.frames < SF_COUNT_MAX / 2 ? info_.frames : -1;
                held_share_ = truncated_share(container_);
                if (compressed(info_.format) && info_.frames > 0) announced_frames_ = info_.frames;
            }
            opened = container_ != nullptr;
        } else if (riff.found && static_cast<int64_t>(h.prefix.size()) >= riff.offset) {
            // The header from memory, the samples as the stream goes on.
            memory_file mem{h.prefix.data(), riff.offset, 0};
            static SF_VIRTUAL_IO io = {mem_length, mem_seek, mem_read, nullptr, mem_tell};
            container_ = sf_open_virtual(&io, SFM_READ, &info_, &mem);
            if (container_ && headerless_readable(info_.format)) {
                stream_ = std::make_unique<byte_stream>();
                stream_->fd = fd_;
                stream_->ahead.assign(h.prefix.begin() + riff.offset, h.prefix.end());
                stream_->limit =
                    to_end ? -1 : static_cast<int64_t>(std::min<uint64_t>(riff.size, unbounded));
                SF_INFO raw{};
                raw.format = SF_FORMAT_RAW | (info_.format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
                raw.channels = info_.channels;
                raw.samplerate = info_.samplerate;
                samples_ = stream_->open_headerless(raw);
                no_length_ = to_end;
                if (!to_end) announced_frames_ = stream_->limit / bytes_per_frame(info_);
                opened = samples_ != nullptr;
            } else {
                if (container_) sf_close(container_);
                container_ = nullptr;
                opened = open_piped(h.prefix);
            }
        } else {
            opened = open_piped(h.prefix);
        }
        if (h.read_error && !opened) {
            error = "cannot read " + shown + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!opened) {
        error = path == "-"
                    ? std::string("standard input: not a stream this program can read (") +
                          sf_strerror(nullptr) +
                          "); standard input takes a WAV stream, or headerless PCM with --raw"
                    : shown + ": not an audio file this program can read (" + sf_strerror(nullptr) +
                          "); ffmpeg reads more: ffmpeg -i " + shell_word(path) +
                          " -f wav - | mpaenc - OUT";
        return false;
    }
    if (info_.channels < 1 || info_.channels > max_input_channels) {
        error = shown + ": " + std::to_string(info_.channels) +
                " channels; at most 8 channels can be encoded (downmixed to stereo)";
        return false;
    }
    if (info_.samplerate < 1000 || info_.samplerate > 1000000) {
        error = shown + ": unusable sample rate " + std::to_string(info_.samplerate) + " Hz";
        return false;
    }
    return true;
}

// A stream in another container (AIFF, AU, ...), or a WAVE stream in an
// encoding the headerless reader does not decode: libsndfile reads it from a
// pipe that gets the bytes already read and then the rest of the input.
bool pcm_source::open_piped(const std::vector<uint8_t> &prefix) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    struct pump_state {
        std::vector<uint8_t> prefix;
        int in, out;
        bool own_in;
    };
    auto *state = new pump_state{prefix, fd_, p[1], own_fd_};
    own_fd_ = false;  // the pump closes a file it was given
    // The pump takes no signals: they go to the threads that handle them.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread([state] {
        int err = 0;
        bool ok = write_all(state->out, state->prefix.data(), state->prefix.size(), err);
        std::vector<uint8_t> buf(65536);
        while (ok) {
            ssize_t k = ::read(state->in, buf.data(), buf.size());
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) break;
            ok = write_all(state->out, buf.data(), static_cast<size_t>(k), err);
        }
        ::close(state->out);
        if (state->own_in) ::close(state->in);
        delete state;
    }).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // libsndfile closes the pipe's end when it fails as when it is closed.
    container_ = sf_open_fd(p[0], SFM_READ, &info_, SF_TRUE);
    // A header's length on a stream is a claim that reading checks.
    if (container_ && info_.frames > 0 && info_.frames < SF_COUNT_MAX / 2)
        announced_frames_ = info_.frames;
    return container_ != nullptr;
}

int64_t pcm_source::read(double *data, int64_t frames) {
    SNDFILE *sf = samples_ ? samples_ : container_;
    sf_count_t got = sf_readf_double(sf, data, frames);
    return got < 0 ? 0 : got;
}

int64_t pcm_source::read(int16_t *data, int64_t frames) {
    SNDFILE *sf = samples_ ? samples_ : container_;
    sf_count_t got = sf_readf_short(sf, data, frames);
    return got < 0 ? 0 : got;
}

bool pcm_source::failed() const {
    if (stream_ && stream_->error) return true;
    return sf_error(samples_ ? samples_ : container_) != SF_ERR_NO_ERROR;
}

std::string pcm_source::failure() const {
    if (stream_ && stream_->error) return std::strerror(stream_->error);
    return sf_strerror(samples_ ? samples_ : container_);
}

int64_t pcm_source::seek(int64_t frame) {
    if (!regular_) return -1;
    const sf_count_t at = sf_seek(samples_ ? samples_ : container_, frame, SEEK_SET);
    return at < 0 ? -1 : at;
}

int64_t pcm_source::bytes_after_header() const { return stream_ ? stream_->delivered : -1; }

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

}  // namespace cli
