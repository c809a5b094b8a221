// SPDX-License-Identifier: BSD-2-Clause
// Decoding our bitstreams with the installed reference decoders (ffmpeg,
// mpg123, madplay) and comparing the result with the input PCM.
//
// Every decoder writes a WAV file that is read back here, so all three give
// the same kind of result. A decode counts as failed when the decoder exits
// non-zero or prints any warning or error text: mpg123 runs without -q so its
// resync notes are seen, madplay checks CRCs by default, ffmpeg can be told
// to treat CRC and bitstream faults as fatal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct decode_result {
    bool ok = false;               // decoder succeeded and said nothing alarming
    std::vector<int16_t> samples;  // decoded PCM, interleaved
    int channels = 0;
    int sample_rate = 0;
    std::string stderr_text;  // everything the decoder printed on stderr

    // Sample frames (per channel) decoded.
    size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

// Directory for temporary files: $MPAENC_TEST_TMPDIR, else the build's
// MPAENC_TEST_TMPDIR, else /tmp.
std::string temp_dir();
// A fresh path in temp_dir() ending in `suffix` (e.g. ".mp2").
std::string temp_path(const std::string &suffix);
bool write_file(const std::string &path, const std::vector<uint8_t> &bytes);

// True when the named decoder ("ffmpeg", "mpg123", "madplay") can be run.
bool have_decoder(const std::string &name);

// strict: -err_detect crccheck+bitstream+explode (CRC errors become fatal).
// Beware: ffmpeg's Layer I CRC check ignores the joint stereo bound and
// rejects valid joint stereo Layer I frames; its demuxer may also drop
// leading frames whose mode differs from later ones.
decode_result decode_ffmpeg(const std::string &path, bool strict = false);
decode_result decode_mpg123(const std::string &path);
// madplay checks CRCs; it refuses Layer II single channel above 192 kbit/s.
// Dual channel streams (mode of the first header) are decoded to both channels.
decode_result decode_madplay(const std::string &path);

// Writes `bytes` to a temporary file and decodes it with the named decoder
// (strict applies to ffmpeg only). The file is removed afterwards unless
// keep is set.
decode_result decode_bytes(const std::string &decoder, const std::vector<uint8_t> &bytes,
                           bool strict = false, bool keep = false);

// Reads a RIFF WAVE file of 16-bit PCM.
bool read_wav(const std::string &path, decode_result &out);

struct snr_result {
    double db = 0.0;      // signal-to-noise ratio at the best lag
    int lag = 0;          // decoded sample frames that precede the input's first
    size_t compared = 0;  // sample frames compared
};

// SNR in dB of `decoded` against `input` (both interleaved with `channels`
// channels), trying the decoded signal delayed by 0..max_lag sample frames
// and keeping the best. The search runs on a window of the signal, the final
// figure on the whole overlap. Identical signals give +infinity; a silent
// input gives -infinity unless the output is silent too.
snr_result snr_db(const std::vector<int16_t> &input, const std::vector<int16_t> &decoded,
                  int channels, int max_lag = 2000);

}  // namespace e2e
