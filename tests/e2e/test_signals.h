// Deterministic test signals for the stream tests, and a walker over the
// frames of an encoded stream.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mpaenc.h"

namespace e2e {

// A few seconds of music-like interleaved 16-bit PCM: per channel a chord of
// tones with vibrato and a slow tremolo, a chirp rising from 100 Hz to 4 kHz,
// and decaying bursts of low-passed noise twice a second. The two channels
// play different chords and the bursts alternate between them, so joint
// stereo has something to lose. Nearly all energy lies below 5.5 kHz, the
// lowest band limit of the Layer II tables, so every configuration can
// code the whole signal.
inline std::vector<int16_t> music_signal(int channels, int rate, double seconds) {
    const double pi = 3.14159265358979323846;
    const size_t frames = size_t(seconds * rate);
    std::vector<int16_t> pcm(frames * size_t(channels));
    const double chords[2][3] = {{220.0, 659.3, 1760.0}, {329.6, 987.8, 2637.0}};
    uint32_t noise = 0x12345678u;
    const double top = 4000.0;  // chirp end
    double lp1 = 0.0, lp2 = 0.0;  // two one-pole low-pass stages, about 2 kHz
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // Instantaneous frequency 100 Hz + (top - 100 Hz) * t / seconds.
        const double chirp =
            0.08 * std::sin(2.0 * pi * (100.0 * t + 0.5 * (top - 100.0) * t * t / seconds));
        const double in_burst = std::fmod(t, 0.5);
        const int burst_ch = int(t / 0.5) % 2;
        noise = noise * 1664525u + 1013904223u;
        const double white = (double(noise >> 8) / double(1u << 24)) * 2.0 - 1.0;
        const double a = 12000.0 / rate;
        lp1 += a * (white - lp1);
        lp2 += a * (lp1 - lp2);
        const double burst = in_burst < 0.08 ? 0.6 * lp2 * std::exp(-in_burst * 40.0) : 0.0;
        for (int ch = 0; ch < channels; ++ch) {
            const double *f = chords[ch % 2];
            const double vibrato = 1.0 + 0.003 * std::sin(2.0 * pi * 5.0 * t);
            const double tremolo = 0.75 + 0.25 * std::sin(2.0 * pi * (0.7 + ch * 0.3) * t);
            double v = 0.0;
            for (int k = 0; k < 3; ++k)
                v += (0.16 / (k + 1)) * std::sin(2.0 * pi * f[k] * vibrato * t + k);
            v = v * tremolo + chirp;
            if (channels == 1 || ch == burst_ch) v += burst;
            pcm[i * size_t(channels) + size_t(ch)] = int16_t(std::lround(v * 32767.0));
        }
    }
    return pcm;
}

// A full-scale square wave of `freq` Hz on every channel (+32767 / -32768).
inline std::vector<int16_t> square_signal(int channels, int rate, double seconds, double freq) {
    const size_t frames = size_t(seconds * rate);
    std::vector<int16_t> pcm(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i) {
        const bool high = std::fmod(double(i) * freq / rate, 1.0) < 0.5;
        for (int ch = 0; ch < channels; ++ch)
            pcm[i * size_t(channels) + size_t(ch)] = high ? int16_t(32767) : int16_t(-32768);
    }
    return pcm;
}

// Walks an MPEG-1 Layer I/II stream frame by frame, checking each header
// against the expected stream parameters and each frame's length against
// the bitrate and padding bit.
struct stream_walk {
    bool ok = false;
    std::string problem;  // first problem found
    size_t frames = 0;
    size_t stereo_frames = 0;           // joint stereo stream: frames coded as stereo
    size_t joint_frames[4] = {0, 0, 0, 0};  // by mode_extension
};

inline stream_walk walk_stream(const std::vector<uint8_t> &s, int layer, int mode, int crc,
                               int rate, int bitrate_code) {
    static const int kbps[2][15] = MPEG_A_BITRATE_KBPS;
    const int freq_code = rate == 44100 ? 0 : rate == 48000 ? 1 : 2;
    stream_walk w;
    size_t pos = 0;
    auto fail = [&](const std::string &why) {
        w.problem = "frame " + std::to_string(w.frames) + " at byte " + std::to_string(pos) +
                    ": " + why;
        return w;
    };
    while (pos < s.size()) {
        if (pos + 4 > s.size()) return fail("truncated header");
        const uint32_t h = uint32_t(s[pos]) << 24 | uint32_t(s[pos + 1]) << 16 |
                           uint32_t(s[pos + 2]) << 8 | s[pos + 3];
        if ((h >> 20) != 0xFFF) return fail("no sync word");
        if (((h >> 19) & 1) != 1) return fail("ID is not MPEG-1");
        if (int((h >> 17) & 3) != 4 - layer) return fail("wrong layer");
        if (int((h >> 16) & 1) != (crc ? 0 : 1)) return fail("wrong protection bit");
        if (int((h >> 12) & 15) != bitrate_code) return fail("wrong bitrate index");
        if (int((h >> 10) & 3) != freq_code) return fail("wrong sampling frequency");
        const int padding = int((h >> 9) & 1);
        const int frame_mode = int((h >> 6) & 3);
        const int ext = int((h >> 4) & 3);
        if (mode == 1) {
            if (frame_mode == 0 && ext == 0)
                ++w.stereo_frames;
            else if (frame_mode == 1)
                ++w.joint_frames[ext];
            else
                return fail("joint stereo stream frame with mode " + std::to_string(frame_mode));
        } else if (frame_mode != mode || ext != 0) {
            return fail("wrong mode or mode extension");
        }
        if (padding && rate != 44100) return fail("padding at a whole-slot rate");
        const int k = kbps[layer - 1][bitrate_code];
        const size_t len = layer == 1 ? size_t((12 * k * 1000 / rate + padding) * 4)
                                      : size_t(144 * k * 1000 / rate + padding);
        if (pos + len > s.size()) return fail("truncated frame");
        pos += len;
        ++w.frames;
    }
    w.ok = w.frames > 0;
    if (!w.ok) w.problem = "empty stream";
    return w;
}

}  // namespace e2e
