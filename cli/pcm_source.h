// SPDX-License-Identifier: BSD-2-Clause
// The input side of an encoding: an audio file or stream opened and read as
// frames of samples, to its real end.
//
// libsndfile reads the containers and decodes the samples. What it does not
// do is read a RIFF/WAVE or RF64 stream whose header holds a placeholder
// where the sizes go (a writer that could not seek back: ffmpeg writes
// 0xFFFFFFFF, sox 0x7FFFF000, RF64 on a pipe 0) to the end of the input:
// on a pipe it stops at the placeholder (at 4 GiB, or at once) and RF64 on
// a pipe yields nothing. For those, this reader walks the RIFF chunks itself
// up to the data chunk, lets libsndfile read the header, and hands the
// samples after it to libsndfile's headerless (RAW) reader, which runs to
// the end of the input or to the header's genuine length.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cli {

struct options;

class pcm_source {
public:
    pcm_source();
    ~pcm_source();
    pcm_source(const pcm_source &) = delete;
    pcm_source &operator=(const pcm_source &) = delete;

    // Opens `path` ("-" for standard input) as `o` says (--raw and its
    // format, rate and channels). On failure answers false with a one-line
    // reason in `error`.
    bool open(const std::string &path, const options &o, std::string &error);

    // Sample rate, channels and sample format (SF_FORMAT_*).
    const SF_INFO &info() const { return info_; }
    // The handle that read the header: its channel map and its log.
    SNDFILE *header() const;
    // A regular file (not a pipe, FIFO or device).
    bool regular() const { return regular_; }

    // The frames the input holds, when known before reading; else -1.
    int64_t known_frames() const { return known_frames_; }
    // The header gave no length (a placeholder): the input is read to its end.
    bool no_length() const { return no_length_; }
    // The frames a header announces where the input may end before them
    // (a stream, or a compressed file), else -1; reading tells.
    int64_t announced_frames() const { return announced_frames_; }
    // A regular file's header announces more than the file holds: the share
    // of the announced audio present (1 when nothing is missing).
    double held_share() const { return held_share_; }

    // Reads up to `frames` frames; answers the count, 0 at the end or on a
    // read error.
    int64_t read(double *data, int64_t frames);
    int64_t read(int16_t *data, int64_t frames);
    // Moves a regular file's reading to frame `frame` (from the start of
    // the audio); answers the frame reached, or -1.
    int64_t seek(int64_t frame);
    bool failed() const;
    std::string failure() const;
    // Bytes read after the header (streams read by the headerless reader),
    // or -1 when not counted.
    int64_t bytes_after_header() const;

    struct byte_stream;

private:
    bool open_piped(const std::vector<uint8_t> &prefix);

    SF_INFO info_{};
    SNDFILE *container_ = nullptr;  // the container reader (header, or all)
    SNDFILE *samples_ = nullptr;    // the headerless reader, when it reads the samples
    std::unique_ptr<byte_stream> stream_;
    int fd_ = -1;
    bool own_fd_ = false;
    bool regular_ = false;
    bool no_length_ = false;
    int64_t known_frames_ = -1;
    int64_t announced_frames_ = -1;
    double held_share_ = 1.0;
};

// "16-bit", "32-bit float", "Vorbis", ... for libsndfile's SF_INFO format;
// "compressed" for a sample format without a name here.
std::string sample_format_name(int format);

// "mono", "stereo" or "6 channels".
std::string channels_name(int channels);

}  // namespace cli
