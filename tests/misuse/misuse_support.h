// SPDX-License-Identifier: BSD-2-Clause
// Shared pieces of the misuse tests: signals, settings and a stream encode
// that reports problems as text instead of failing the test, so that it can
// run on any thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mpaenc.h"
#include "support/test_host.h"

namespace misuse {

inline mpeg_a_settings settings_of(int32_t layer, int32_t mode, int32_t bitrate_code,
                                   int32_t model = 2, int32_t crc = 1) {
    return mpeg_a_settings{mode, layer, model, bitrate_code, 0, 0, crc, 0, 0};
}

inline std::vector<uint8_t> to_bytes(const std::vector<int16_t> &pcm) {
    std::vector<uint8_t> bytes(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        const auto v = static_cast<uint16_t>(pcm[i]);
        bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return bytes;
}

struct encode_result {
    std::vector<uint8_t> bytes;
    std::string problem;  // empty when every call answered as promised
    int frames = 0;       // frame reports seen
    bool guards_intact = true;
};

// One stream through the test host on the calling thread: New with the
// test lookup, Init, PutBytes in chunks of `chunk` bytes (0: one chunk),
// Done, Free. Checks every result and that the host's block was released.
// `sizes`, when given, are the host's buffer_size answers in turn.
inline encode_result encode_stream(const mpeg_a_settings &s, int32_t rate,
                                   const std::vector<uint8_t> &bytes, size_t chunk,
                                   int32_t buffer_size = 1 << 20,
                                   const std::vector<int32_t> &sizes = {}) {
    encode_result r;
    testhost::reset();
    testhost::recording_stream out;
    out.size = buffer_size;
    out.sizes = sizes;
    mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 0, 0, rate);
    if (!enc) {
        r.problem = "New refused the settings";
        return r;
    }
    if (mpegOutAudioInit(enc, out.host()) != 0) r.problem += "Init failed; ";
    const size_t step = chunk ? chunk : (bytes.empty() ? 1 : bytes.size());
    for (size_t pos = 0; pos < bytes.size(); pos += step) {
        const size_t n = bytes.size() - pos < step ? bytes.size() - pos : step;
        if (mpegOutAudioPutBytes(enc, bytes.data() + pos, static_cast<int32_t>(n)) != 0)
            r.problem += "PutBytes failed; ";
    }
    if (mpegOutAudioDone(enc, 0) != 0) r.problem += "Done failed; ";
    mpegOutAudioFree(enc);
    if (testhost::state().live_blocks != 0) r.problem += "block not freed; ";
    if (!testhost::messages_of("err_printf").empty())
        r.problem += "error messages: " + testhost::all_messages();
    r.guards_intact = out.guards_intact();
    if (!r.guards_intact) r.problem += "a buffer was written past its end; ";
    r.frames = static_cast<int>(out.reports().size());
    r.bytes = out.output;
    return r;
}

}  // namespace misuse
