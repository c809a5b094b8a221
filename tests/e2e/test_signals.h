// SPDX-License-Identifier: BSD-2-Clause
// Deterministic test signals for the stream tests.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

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
    const double top = 4000.0;    // chirp end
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

}  // namespace e2e
