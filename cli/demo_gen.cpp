// SPDX-License-Identifier: BSD-2-Clause
// mpaenc-demo-gen: writes a deterministic 10-second test piece as a
// 16-bit 48 kHz stereo WAV file: chords, a sweep, noise bursts and
// speech-like bursts, each 2.5 s, so that every part of the encoder (tonal
// and noisy masking, transients, stereo differences) gets exercised.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Four generators add their signals into two zeroed buffers of doubles, one per channel, which
// main then turns into interleaved 16-bit samples behind a header built by hand. The generators
// fill consecutive stretches of 120000 samples and share nothing but the buffers, so their order
// does not matter. They index without bounds checks: shortening `seconds` would make them write
// past the end. The file is opened only once its whole content stands in memory.
constexpr int rate = 48000;
constexpr int seconds = 10;
constexpr int frames = rate * seconds;
constexpr double pi = 3.14159265358979323846;

// A fixed linear congruential generator: the same noise on every run.
struct noise {
    uint32_t state = 12345u;
    // The state wraps modulo 2^32, which unsigned arithmetic guarantees. Dropping the low 8 bits
    // leaves 0 to 16777215; divided by 2^23 that is 0 to just under 2, hence the half-open range.
    double next() {  // uniform in [-1, 1)
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// A two-pole resonator, the building block of the formants.
struct resonator {
    double a1 = 0, a2 = 0, gain = 0, y1 = 0, y2 = 0;
    // The bandwidth sets the pole radius r, which stays below 1 for any positive bandwidth, so the
    // filter decays: 60 Hz gives about 0.996. Only the coefficients change; y1 and y2 carry on, so
    // retuning in mid-signal does not restart the ringing.
    void set(double freq, double bandwidth) {
        double r = std::exp(-pi * bandwidth / rate);
        a1 = 2.0 * r * std::cos(2.0 * pi * freq / rate);
        a2 = -r * r;
        gain = 1.0 - r;
    }
    double step(double x) {
        double y = gain * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Raised-cosine fade over `fade` seconds at both ends of [0, length).
double envelope(double t, double length, double fade) {
    // Callers rely on the zero outside the range: speech_bursts passes a negative t until the
    // vowel begins.
    if (t < 0.0 || t >= length) return 0.0;
    if (t < fade) return 0.5 - 0.5 * std::cos(pi * t / fade);
    if (length - t < fade) return 0.5 - 0.5 * std::cos(pi * (length - t) / fade);
    return 1.0;
}

void chords(std::vector<double> &l, std::vector<double> &r) {
    // C major, A minor, F major, G major: 0.625 s each, with harmonics.
    const double roots[4][3] = {{261.63, 329.63, 392.00},
                                {220.00, 261.63, 329.63},
                                {174.61, 220.00, 261.63},
                                {196.00, 246.94, 293.66}};
    for (int i = 0; i < rate * 5 / 2; ++i) {
        double t = static_cast<double>(i) / rate;
        // 0.625 is exact in binary and the last t lies just below 2.5, so c never goes past 3, the
        // last row of roots.
        int c = static_cast<int>(t / 0.625);
        double tc = t - c * 0.625;
        double env = envelope(tc, 0.625, 0.02) * std::exp(-1.5 * tc);
        double left = 0, right = 0;
        for (int n = 0; n < 3; ++n) {
            for (int h = 1; h <= 4; ++h) {
                // The phase runs on t, not tc, so it does not restart with a chord; the envelope
                // is near zero at the change and hides the jump in pitch. Harmonic h has amplitude
                // 1/h². With the weights below, one side sums to at most 1.424 * 2.6 = 3.70, which
                // the factor 0.18 brings to 0.67, below full scale.
                double v = std::sin(2.0 * pi * roots[c][n] * h * t) / (h * h);
                left += v * (n == 2 ? 0.6 : 1.0);
                right += v * (n == 0 ? 0.6 : 1.0);
            }
        }
        l[static_cast<size_t>(i)] += 0.18 * env * left;
        r[static_cast<size_t>(i)] += 0.18 * env * right;
    }
}

void sweep(std::vector<double> &l, std::vector<double> &r) {
    // Logarithmic sweep 40 Hz to 18 kHz, right channel a quarter turn behind.
    const int start = rate * 5 / 2, length = rate * 5 / 2;
    const double f0 = 40.0, f1 = 18000.0, len = static_cast<double>(length) / rate;
    const double k = std::log(f1 / f0) / len;
    for (int i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / rate;
        // This is the integral of the frequency f0 * exp(k * t). Using sin(2 * pi * f(t) * t)
        // instead would sweep too fast. At t = len the exponential reaches f1 / f0 = 450, so the
        // frequency ends at 18 kHz.
        double phase = 2.0 * pi * f0 * (std::exp(k * t) - 1.0) / k;
        double env = 0.5 * envelope(t, len, 0.05);
        l[static_cast<size_t>(start + i)] += env * std::sin(phase);
        r[static_cast<size_t>(start + i)] += env * std::cos(phase);
    }
}

void noise_bursts(std::vector<double> &l, std::vector<double> &r) {
    // Eight bursts of 150 ms: white, then low-passed, alternately panned.
    noise gen;
    const int start = rate * 5;
    double lp = 0.0;
    for (int b = 0; b < 8; ++b) {
        // Multiplying before dividing keeps the spacing exact at 15000 samples (312.5 ms). The
        // last burst starts at 105000 and ends at 112200, inside the 120000 of this stretch.
        int at = start + b * rate * 5 / 16;
        int length = rate * 15 / 100;
        for (int i = 0; i < length; ++i) {
            double t = static_cast<double>(i) / rate;
            double env = envelope(t, 0.15, 0.002) * std::exp(-8.0 * t);
            double x = gen.next();
            // The low-pass runs during the white bursts too and is not reset between bursts, so
            // its state depends on all the noise drawn so far.
            lp += 0.1 * (x - lp);
            double v = (b % 2 ? 3.0 * lp : x) * 0.45 * env;
            // The pan steps through 0, 1/3, 2/3 and 1, then repeats. The left gain falls from 1.0
            // to 0.3 while the right one rises from 0.3 to 1.0, so neither side goes silent.
            double pan = (b % 4) / 3.0;
            l[static_cast<size_t>(at + i)] += v * (1.0 - 0.7 * pan);
            r[static_cast<size_t>(at + i)] += v * (0.3 + 0.7 * pan);
        }
    }
}

void speech_bursts(std::vector<double> &l, std::vector<double> &r) {
    // Syllables of a glottal pulse train through three formant resonators,
    // with unvoiced fricative onsets; vowels cycle through /a/, /i/, /u/, /e/.
    const double formants[4][3] = {
        {730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240}, {530, 1840, 2480}};
    noise gen;
    gen.state = 777u;
    const int start = rate * 15 / 2, length = rate * 5 / 2;
    resonator f[3];
    double phase = 0.0;
    for (int i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / rate;
        int syllable = static_cast<int>(t / 0.25);
        double ts = t - syllable * 0.25;
        // Retuning every 10 ms is enough, as a syllable is 12000 samples, or 25 such steps, and
        // its start falls on one. The pass at i = 0 sets the coefficients before the first step().
        if (i % 480 == 0) {
            const double *fm = formants[syllable % 4];
            for (int n = 0; n < 3; ++n) f[n].set(fm[n], 60.0 + 40.0 * n);
        }
        double pitch =
            110.0 + 20.0 * std::sin(2.0 * pi * 0.7 * t) + 3.0 * std::sin(2.0 * pi * 5.5 * t);
        // The phase counts pitch periods. The pitch stays between 87 and 133 Hz, so one sample
        // adds far less than 1 and a single subtraction suffices; keeping the remainder stops
        // rounding to whole samples from drifting the pitch.
        phase += pitch / rate;
        double pulse = 0.0;
        if (phase >= 1.0) {
            phase -= 1.0;
            pulse = 1.0;
        }
        // The vowel lasts from 40 to 200 ms of the syllable and overlaps the last 10 ms of the
        // fricative, which only odd syllables have.
        double voiced = envelope(ts - 0.04, 0.16, 0.03);
        double fricative = envelope(ts, 0.05, 0.01) * (syllable % 2 ? 1.0 : 0.0);
        double x = pulse * 40.0 * voiced;
        double v = f[0].step(x) + 0.6 * f[1].step(x) + 0.3 * f[2].step(x);
        v += 0.08 * fricative * gen.next();
        l[static_cast<size_t>(start + i)] += 0.12 * v;
        r[static_cast<size_t>(start + i)] += 0.1 * v;
    }
}

// Writes the low byte first whatever the host's byte order, as WAV requires; bits above 16 are
// dropped. Through put32, 48000 (0xBB80) becomes 80 BB 00 00.
void put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "Usage: mpaenc-demo-gen OUTPUT.wav\n"
                             "Writes a 10 s, 48 kHz, 16-bit stereo test piece.\n");
        return argc == 2 ? 0 : 1;
    }
    std::vector<double> l(frames, 0.0), r(frames, 0.0);
    chords(l, r);
    sweep(l, r);
    noise_bursts(l, r);
    speech_bursts(l, r);

    const uint32_t data_bytes = frames * 4u;
    std::vector<uint8_t> wav;
    wav.reserve(44 + data_bytes);
    for (char c : std::string_view("RIFF")) wav.push_back(static_cast<uint8_t>(c));
    // The RIFF size leaves out its own 8 bytes of tag and length: 44 + 1920000 - 8 = 1920036.
    put32(wav, 36 + data_bytes);
    for (char c : std::string_view("WAVEfmt ")) wav.push_back(static_cast<uint8_t>(c));
    put32(wav, 16);
    put16(wav, 1);  // PCM
    put16(wav, 2);  // channels
    put32(wav, rate);
    put32(wav, rate * 4);  // bytes per second
    put16(wav, 4);         // block align
    put16(wav, 16);        // bits per sample
    for (char c : std::string_view("data")) wav.push_back(static_cast<uint8_t>(c));
    put32(wav, data_bytes);
    for (int i = 0; i < frames; ++i) {
        for (double v : {l[static_cast<size_t>(i)], r[static_cast<size_t>(i)]}) {
            double s = std::nearbyint(v * 32767.0);
            // The clamp must come before the cast, since converting a double outside the range of
            // int16_t is undefined. The step through int16_t to uint16_t keeps the two's
            // complement bits, so -1 is stored as FF FF.
            s = s > 32767.0 ? 32767.0 : s < -32768.0 ? -32768.0 : s;
            put16(wav, static_cast<uint16_t>(static_cast<int16_t>(s)));
        }
    }

    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f) {
        std::fprintf(stderr, "mpaenc-demo-gen: cannot create %s: %s\n", argv[1],
                     std::strerror(errno));
        return 3;
    }
    bool ok = std::fwrite(wav.data(), 1, wav.size(), f) == wav.size();
    // fclose stands first so that the file is closed even after a short write; it also reports
    // buffered data that could not be written out. A failure of either kind removes the partial
    // file.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "mpaenc-demo-gen: cannot write %s\n", argv[1]);
        std::remove(argv[1]);
        return 3;
    }
    return 0;
}
