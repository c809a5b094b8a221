// SPDX-License-Identifier: BSD-2-Clause
#include "bench_support.h"

#include <cmath>
#include <cstring>

namespace bench {

namespace {

// The cast works because `base` is the first member of null_stream. Each call lends the start of
// the same buffer, so new output overwrites what was committed before.
uint8_t *lend(mpeg_a_host_stream *self, int32_t) {
    return reinterpret_cast<null_stream *>(self)->buffer;
}

int32_t take(mpeg_a_host_stream *self, int32_t nbytes) {
    reinterpret_cast<null_stream *>(self)->committed += static_cast<uint64_t>(nbytes);
    return nbytes;
}

int32_t size_of_buffer(mpeg_a_host_stream *) {
    return static_cast<int32_t>(sizeof(null_stream::buffer));
}

int32_t ignore_info(mpeg_a_host_stream *, int32_t, uint32_t, const void *, int32_t) { return 0; }

// A 32-bit linear congruential generator (Numerical Recipes constants),
// mapped to [-1, 1).
struct noise {
    uint32_t state = 12345u;
    double next() {
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 0 to 16777215, which the division by 2^23 and the
        // subtraction bring into range. The first call reaches state 87628868, shifts it to 342300
        // and returns about -0.959.
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

int16_t to_pcm(double v) {
    // Rounds to nearest, halves upward. The clamps come before the cast because converting a
    // double outside the int16_t range is undefined.
    double s = std::floor(v * 32767.0 + 0.5);
    if (s > 32767.0) s = 32767.0;
    if (s < -32768.0) s = -32768.0;
    return static_cast<int16_t>(s);
}

}  // namespace

std::vector<int16_t> make_test_signal(int32_t seconds) {
    constexpr double pi = 3.14159265358979323846;
    // Root frequencies of the chords, one per half second, cycling.
    static const double roots[8] = {220.0, 174.61, 261.63, 196.0, 233.08, 146.83, 293.66, 164.81};
    static const double chord[3] = {1.0, 1.259921, 1.498307};  // root, major third, fifth
    const int64_t n = static_cast<int64_t>(seconds) * sample_rate;
    std::vector<int16_t> pcm(static_cast<size_t>(n) * 2);
    noise rng;
    // One phase per voice and harmonic, carried from sample to sample, so a chord change or the
    // vibrato alters the pitch without a jump in the waveform.
    double phase[3][4] = {};
    double lowpass = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sample_rate;
        const int64_t half = i / (sample_rate / 2);
        const double root = roots[half % 8];
        const double vibrato = 1.0 + 0.003 * std::sin(2.0 * pi * 5.0 * t);
        double tones_l = 0.0;
        double tones_r = 0.0;
        for (int v = 0; v < 3; ++v) {
            const double f = root * chord[v] * vibrato;
            for (int h = 0; h < 4; ++h) {
                phase[v][h] += 2.0 * pi * f * (h + 1) / sample_rate;
                // One subtraction is enough: the highest partial stays below 1800 Hz, so a step is
                // far less than a full turn.
                if (phase[v][h] > 2.0 * pi) phase[v][h] -= 2.0 * pi;
                const double a = 0.09 / (h + 1) * std::sin(phase[v][h]);
                // Voice 0 leans left, voice 2 right.
                tones_l += a * (v == 2 ? 0.4 : 1.0);
                tones_r += a * (v == 0 ? 0.4 : 1.0);
            }
        }
        // A burst of low-passed noise every quarter second, decaying in 60 ms.
        const double since = static_cast<double>(i % (sample_rate / 4)) / sample_rate;
        // The three draws per sample share one generator, so adding, dropping or reordering one
        // changes the whole signal.
        const double white = rng.next();
        lowpass += 0.3 * (white - lowpass);
        const double burst = 0.35 * std::exp(-since / 0.06) * lowpass;
        const double floor_l = 0.004 * rng.next();
        const double floor_r = 0.004 * rng.next();
        pcm[static_cast<size_t>(2 * i)] = to_pcm(tones_l + burst + floor_l);
        pcm[static_cast<size_t>(2 * i + 1)] = to_pcm(tones_r + 0.7 * burst + floor_r);
    }
    return pcm;
}

const std::vector<int16_t> &test_signal() {
    // Built during the first call, so a benchmark should fetch it before its timed loop.
    static const std::vector<int16_t> signal = make_test_signal(signal_seconds);
    return signal;
}

void null_stream_init(null_stream *s) {
    // Clears the byte count as well, so a stream can be reused; it has to precede the callback
    // assignments.
    std::memset(s, 0, sizeof *s);
    s->base.get_buffer = lend;
    s->base.commit = take;
    s->base.buffer_size = size_of_buffer;
    s->base.put_info = ignore_info;
}

mpeg_a_settings stream_settings(int32_t layer, int32_t model, int32_t mode) {
    mpeg_a_settings s;
    // The defaults go in first; called later, they could overwrite the choices below.
    mpegOutAudioDefaults(&s, MPEG_A_FORMAT_DEFAULT);
    s.layer = layer;
    s.psych_model = model;
    s.mode = mode;
    s.bitrate_code = layer == 1 ? 12 : 10;  // 384 and 192 kbit/s
    return s;
}

mpeg_a_encoder *open_encoder(const mpeg_a_settings &settings, null_stream *out) {
    mpeg_a_encoder *enc = mpegOutAudioNew(nullptr, &settings, 0, 0, sample_rate);
    if (enc == nullptr) return nullptr;
    // A nonzero result is a failure. The instance is freed here, so the caller owns an encoder
    // only when the result is not null.
    if (mpegOutAudioInit(enc, &out->base) != 0) {
        mpegOutAudioFree(enc);
        return nullptr;
    }
    return enc;
}

}  // namespace bench
