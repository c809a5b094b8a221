// SPDX-License-Identifier: BSD-2-Clause
// Analysis filterbank: agreement with the standard's direct formula, the
// window table of ISO/IEC 11172-3 Table C.1, reconstruction through the
// standard's synthesis filterbank, and the reset of a second set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "analysis/filterbank.h"
#include "tables/filter_tables.h"

namespace {

using mpaenc::analysis_window;

// A filterbank set up for the level the encoder runs (the kernel tests
// prove every level equal).
std::unique_ptr<mpaenc::filterbank_state> make_filterbank() {
    auto f = std::make_unique<mpaenc::filterbank_state>();
    mpaenc::analysis_setup_core(f.get(), mpaenc::simd_best_level());
    return f;
}

// The standard's analysis step in long double: X[i] is the sample i steps
// before the newest, divided by 32768; Z = C X, Y[i] = sum over j of
// Z[i + 64j], S[k] = sum over i of cos((2k + 1)(i - 16) pi / 64) Y[i].
struct direct_filter {
    std::vector<long double> x = std::vector<long double>(512, 0.0L);  // x[0] newest

    void step(const int16_t *samples, long double *s) {
        for (int i = 511; i >= 32; --i) x[size_t(i)] = x[size_t(i - 32)];
        for (int i = 0; i < 32; ++i) x[size_t(i)] = samples[31 - i] / 32768.0L;
        long double y[64];
        for (int i = 0; i < 64; ++i) {
            y[i] = 0.0L;
            for (int j = 0; j < 8; ++j) y[i] += analysis_window[i + 64 * j] * x[size_t(i + 64 * j)];
        }
        const long double pi = std::acos(-1.0L);
        for (int k = 0; k < 32; ++k) {
            s[k] = 0.0L;
            for (int i = 0; i < 64; ++i) s[k] += std::cos((2 * k + 1) * (i - 16) * pi / 64) * y[i];
        }
    }
};

// Runs analysis steps of one channel over all of `pcm`, collecting the
// subband samples (32 per step of 32 input samples).
std::vector<double> analyse(mpaenc::filterbank_state *f, const std::vector<int16_t> &pcm,
                            int32_t ch) {
    std::vector<double> out(pcm.size());
    const int16_t *pos = pcm.data();
    for (size_t t = 0; t < pcm.size() / 32; ++t) {
        mpaenc::analysis_step_core(f, &pos, ch, &out[t * 32]);
        EXPECT_EQ(pos, pcm.data() + (t + 1) * 32);
    }
    return out;
}

TEST(Filterbank, MatchesDirectFormulaOverConsecutiveSteps) {
    auto enc = make_filterbank();
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> dist(-32768, 32767);
    // Two channels with different signals, interleaved step by step, so that
    // each channel's FIFO must carry its own history.
    std::vector<int16_t> pcm[2];
    for (auto &row : pcm) {
        row.resize(32 * 40);
        for (auto &s : row) s = int16_t(dist(rng));
    }
    direct_filter ref[2];
    const int16_t *pos[2] = {pcm[0].data(), pcm[1].data()};
    for (int t = 0; t < 40; ++t) {
        for (int ch = 0; ch < 2; ++ch) {
            double out[32];
            long double expect[32];
            ref[ch].step(pos[ch], expect);
            mpaenc::analysis_step_core(enc.get(), &pos[ch], ch, out);
            for (int k = 0; k < 32; ++k) {
                ASSERT_NEAR(out[k], double(expect[k]), 1e-14)
                    << "step " << t << " ch " << ch << " k " << k;
            }
        }
    }
    EXPECT_EQ(pos[0], pcm[0].data() + 32 * 40);
}

TEST(Filterbank, SilenceGivesExactZero) {
    auto enc = make_filterbank();
    const std::vector<int16_t> silence(32 * 20, 0);
    for (int ch = 0; ch < 2; ++ch) {
        for (double v : analyse(enc.get(), silence, ch)) EXPECT_EQ(v, 0.0);
    }
}

// A second set-up empties both channels' history: the steps after it give
// a new filterbank's bits, the tables built by the first still in use.
TEST(Filterbank, SecondSetupStartsAFreshStream) {
    auto used = make_filterbank();
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> dist(-32768, 32767);
    std::vector<int16_t> noise(32 * 20), tone(32 * 20);
    for (auto &s : noise) s = int16_t(dist(rng));
    for (size_t n = 0; n < tone.size(); ++n)
        tone[n] = int16_t(std::lround(9000.0 * std::sin(0.05 * double(n))));
    analyse(used.get(), noise, 0);
    analyse(used.get(), noise, 1);
    mpaenc::analysis_setup_core(used.get(), mpaenc::simd_best_level());
    auto fresh = make_filterbank();
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<double> got = analyse(used.get(), tone, ch),
                                  want = analyse(fresh.get(), tone, ch);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(double) * got.size()), 0)
            << "channel " << ch;
    }
}

// The window is a symmetric prototype lowpass with the sign inverted in the
// odd 64-coefficient blocks: with h[i] = C[i] (-1)^(i / 64), h[i] = h[512 - i].
std::vector<double> prototype() {
    std::vector<double> h(512);
    for (int i = 0; i < 512; ++i)
        h[size_t(i)] = (i / 64) % 2 ? -analysis_window[i] : analysis_window[i];
    return h;
}

TEST(AnalysisWindow, PrintedValuesAndBlockwiseSymmetry) {
    EXPECT_EQ(analysis_window[0], 0.0);
    EXPECT_EQ(analysis_window[1], -0.000000477);
    EXPECT_EQ(analysis_window[256], 0.035780907);
    EXPECT_EQ(analysis_window[511], 0.000000477);
    for (int i = 1; i < 512; ++i) {
        const double expect = i % 64 ? -analysis_window[512 - i] : analysis_window[512 - i];
        EXPECT_EQ(analysis_window[i], expect) << "i = " << i;
    }
    // Every printed value is a multiple of 2^-21 rounded to nine decimals.
    for (int i = 0; i < 512; ++i) {
        const double units = std::round(analysis_window[i] * 2097152.0);
        EXPECT_NEAR(analysis_window[i], units / 2097152.0, 0.5e-9) << "i = " << i;
    }
}

std::vector<std::complex<double>> dft(const std::vector<double> &v) {
    const size_t n = v.size();
    const double pi = std::acos(-1.0);
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += v[i] * std::polar(1.0, -2.0 * pi * double(k * i % n) / double(n));
        out[k] = sum;
    }
    return out;
}

TEST(AnalysisWindow, PrototypeIsASmoothLowpass) {
    const std::vector<double> h = prototype();
    const std::vector<std::complex<double>> spectrum = dft(h);

    // Gain 2 at DC, 3 dB down at the band edge pi/64 (bin 4), and a stopband
    // more than 100 dB down from twice the band edge (bin 8) on.
    EXPECT_NEAR(std::abs(spectrum[0]), 2.0, 1e-4);
    EXPECT_NEAR(std::abs(spectrum[4]), std::sqrt(2.0), 1e-4);
    for (size_t k = 8; k <= 256; ++k) {
        EXPECT_LT(20.0 * std::log10(std::abs(spectrum[k]) / 2.0), -100.0) << "bin " << k;
    }

    // A transcription error shows as a spike: remove everything above pi/8
    // and what remains of the coefficients, in units of 2^-21, is the
    // rounding to that grid (at most about half a unit).
    std::vector<double> high(512);
    const double pi = std::acos(-1.0);
    for (size_t n = 0; n < 512; ++n) {
        std::complex<double> low = 0.0;
        for (size_t k = 0; k < 512; ++k) {
            if (k <= 32 || k >= 512 - 32)
                low += spectrum[k] * std::polar(1.0, 2.0 * pi * double(k * n % 512) / 512.0);
        }
        EXPECT_LT(std::fabs(h[n] - low.real() / 512.0) * 2097152.0, 0.8) << "i = " << n;
    }
}

// The standard's synthesis filterbank (ISO/IEC 11172-3, 2.4.3.5) with its
// window D = 32 C, in long double.
struct synthesis_filter {
    std::vector<long double> v = std::vector<long double>(1024, 0.0L);

    void step(const double *s, long double *pcm) {
        for (int i = 1023; i >= 64; --i) v[size_t(i)] = v[size_t(i - 64)];
        const long double pi = std::acos(-1.0L);
        for (int i = 0; i < 64; ++i) {
            v[size_t(i)] = 0.0L;
            for (int k = 0; k < 32; ++k)
                v[size_t(i)] += std::cos((16 + i) * (2 * k + 1) * pi / 64) * s[k];
        }
        for (int j = 0; j < 32; ++j) {
            pcm[j] = 0.0L;
            for (int i = 0; i < 8; ++i) {
                pcm[j] += v[size_t(128 * i + j)] * 32.0L * analysis_window[64 * i + j];
                pcm[j] += v[size_t(128 * i + 96 + j)] * 32.0L * analysis_window[64 * i + 32 + j];
            }
        }
    }
};

TEST(Filterbank, WhiteNoiseEnergyAndReconstruction) {
    auto enc = make_filterbank();
    std::mt19937 rng(99);
    std::normal_distribution<double> noise(0.0, 6000.0);
    const int steps = 400;
    std::vector<int16_t> pcm(32 * steps);
    for (auto &s : pcm)
        s = int16_t(std::lround(std::fmax(-32768.0, std::fmin(32767.0, noise(rng)))));
    const std::vector<double> sub = analyse(enc.get(), pcm, 0);

    // Subband energy is the input energy (X = sample / 32768) over 32.
    double in_energy = 0.0, sub_energy = 0.0;
    for (int i = 32 * 16; i < 32 * steps; ++i) {
        in_energy += (pcm[size_t(i)] / 32768.0) * (pcm[size_t(i)] / 32768.0);
        sub_energy += sub[size_t(i)] * sub[size_t(i)];
    }
    EXPECT_NEAR(10.0 * std::log10(sub_energy * 32.0 / in_energy), 0.0, 0.1);

    // Analysis followed by synthesis returns the input 481 samples later.
    // The bank is a pseudo-QMF, not perfect reconstruction: the power
    // complementarity of the prototype holds to about 1e-4, which leaves an
    // error near -84 dB.
    synthesis_filter syn;
    std::vector<long double> rebuilt(pcm.size());
    for (int t = 0; t < steps; ++t) syn.step(&sub[size_t(32 * t)], &rebuilt[size_t(32 * t)]);
    double signal = 0.0, error = 0.0;
    for (size_t n = 1024; n < pcm.size(); ++n) {
        const double x = pcm[n - 481] / 32768.0;
        const double e = double(rebuilt[n]) - x;
        signal += x * x;
        error += e * e;
    }
    EXPECT_GT(10.0 * std::log10(signal / error), 80.0);
}

TEST(Filterbank, SineAtBandCentreStaysInItsSubband) {
    const double pi = std::acos(-1.0);
    for (int band : {0, 5, 17, 31}) {
        auto enc = make_filterbank();
        const double amplitude = 16384.0;
        std::vector<int16_t> pcm(32 * 200);
        for (size_t n = 0; n < pcm.size(); ++n) {
            pcm[n] = int16_t(
                std::lround(amplitude * std::sin((2 * band + 1) * pi / 64.0 * double(n) + 0.3)));
        }
        const std::vector<double> sub = analyse(enc.get(), pcm, 1);
        double in_band = 0.0, outside = 0.0;
        for (int t = 16; t < 200; ++t) {
            for (int k = 0; k < 32; ++k) {
                const double s = sub[size_t(32 * t + k)];
                (k == band ? in_band : outside) += s * s;
            }
        }
        // The band carries the sine at its amplitude (0.5 after scaling),
        // the rest stays more than 80 dB below it.
        const double rms = std::sqrt(in_band / 184.0);
        EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.5 / std::sqrt(2.0) * 0.01) << "band " << band;
        EXPECT_LT(10.0 * std::log10(outside / in_band), -80.0) << "band " << band;
    }
}

}  // namespace
