// SPDX-License-Identifier: BSD-2-Clause
// Analysis filterbank: agreement with the standard's direct formula, the
// window table of ISO/IEC 11172-3 Table C.1, reconstruction through the
// standard's synthesis filterbank, and the per-stream reset of the set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "analysis/filterbank.h"
#include "api/encoder.h"
#include "tables/coding_tables.h"
#include "tables/filter_tables.h"
#include "tables/scale_tables.h"

namespace {

using mpaenc::analysis_window;

std::unique_ptr<mpeg_a_encoder> make_filterbank(int32_t layer = 2, int32_t crc = 0) {
    auto enc = std::make_unique<mpeg_a_encoder>();
    enc->settings.layer = layer;
    enc->settings.crc = crc;
    mpaenc::analysis_setup(enc.get());
    return enc;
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
std::vector<double> analyse(mpeg_a_encoder *enc, const std::vector<int16_t> &pcm, int32_t ch) {
    std::vector<double> out(pcm.size());
    const int16_t *pos = pcm.data();
    for (size_t t = 0; t < pcm.size() / 32; ++t) {
        mpaenc::analysis_step(enc, &pos, ch, &out[t * 32]);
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
            mpaenc::analysis_step(enc.get(), &pos[ch], ch, out);
            for (int k = 0; k < 32; ++k) {
                ASSERT_NEAR(out[k], double(expect[k]), 1e-14) << "step " << t << " ch " << ch << " k " << k;
            }
        }
    }
    EXPECT_EQ(pos[0], pcm[0].data() + 32 * 40);
}

// Random values over many magnitudes, and the edges: zeros of both signs,
// full-scale samples, subnormal and huge products.
std::vector<double> lane_inputs(std::mt19937 &rng, size_t n) {
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> expo(-40, 40);
    const double edges[] = {0.0, -0.0, 32767.0, -32768.0, 4.9e-324, -2.2e-308, 1e300, -1e300, 1.0};
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = i % 7 == 3 ? edges[i % 9] : std::ldexp(mant(rng), expo(rng));
    return v;
}

bool same_bits(const double *a, const double *b, int n) { return std::memcmp(a, b, sizeof(double) * size_t(n)) == 0; }

// Every form of the filterbank's kernels the machine runs (the AVX2 and
// AVX-512 window sums, one channel or two, where the processor has them)
// gives the scalar form's bits, and the paired step (its fold and transform
// in SSE2 lanes) and every form of the paired run of steps (four steps of
// both channels in AVX-512 lanes) give the single step's.
TEST(FilterbankLanes, EveryFormGivesTheScalarBits) {
    auto enc = make_filterbank();
    std::mt19937 rng(99);
    using sums_fn = void (*)(const double *, const double *, double *);
    using pair_fn = void (*)(const double *, const double *, const double *, double *);
    std::vector<sums_fn> forms = {mpaenc::window_sums};
#if MPAENC_USE_AVX2
    if (mpaenc::avx2_usable()) forms.push_back(mpaenc::window_sums_avx2);
#endif
#if MPAENC_USE_AVX512
    if (mpaenc::avx512_usable()) forms.push_back(mpaenc::window_sums_avx512);
#endif
    for (int round = 0; round < 50; ++round) {
        const std::vector<double> fifo = lane_inputs(rng, 512), window = lane_inputs(rng, 512);
        double expect[64], got[64];
        mpaenc::window_sums(fifo.data(), window.data(), expect);
        for (sums_fn form : forms) {
            form(fifo.data(), window.data(), got);
            ASSERT_TRUE(same_bits(expect, got, 64)) << "round " << round;
        }
        // Both channels at once, interleaved.
        const std::vector<double> fifo1 = lane_inputs(rng, 512);
        double expect1[64], pair[128];
        mpaenc::window_sums(fifo1.data(), window.data(), expect1);
        std::vector<pair_fn> pair_forms = {mpaenc::window_sums_pair};
#if MPAENC_USE_AVX2
        if (mpaenc::avx2_usable()) pair_forms.push_back(mpaenc::window_sums_pair_avx2);
#endif
        for (pair_fn form : pair_forms) {
            form(fifo.data(), fifo1.data(), window.data(), pair);
            for (int n = 0; n < 64; ++n)
                ASSERT_TRUE(same_bits(&expect[n], &pair[2 * n], 1) && same_bits(&expect1[n], &pair[2 * n + 1], 1))
                    << "round " << round << ", sum " << n;
        }
    }
    // The paired step and runs of steps against the single step on real
    // samples, including full-scale ones, over enough steps for the FIFOs to
    // wrap.
    std::uniform_int_distribution<int> dist(-32768, 32767);
    constexpr int steps = 48;
    std::vector<int16_t> pcm[2];
    for (auto &row : pcm) {
        row.resize(32 * steps);
        for (size_t i = 0; i < row.size(); ++i) row[i] = i % 97 == 5 ? int16_t(-32768) : int16_t(dist(rng));
    }
    auto single = make_filterbank();
    const int16_t *pos[2] = {pcm[0].data(), pcm[1].data()};
    std::vector<double> want[2] = {std::vector<double>(32 * steps), std::vector<double>(32 * steps)};
    for (int t = 0; t < steps; ++t)
        for (int ch = 0; ch < 2; ++ch) mpaenc::analysis_step(single.get(), &pos[ch], ch, &want[ch][size_t(32 * t)]);
    const int16_t *pair_pos[2] = {pcm[0].data(), pcm[1].data()};
    for (int t = 0; t < steps; ++t) {
        double got0[32], got1[32];
        mpaenc::analysis_step_pair(enc.get(), pair_pos, got0, got1);
        ASSERT_TRUE(same_bits(&want[0][size_t(32 * t)], got0, 32) && same_bits(&want[1][size_t(32 * t)], got1, 32))
            << "step " << t;
    }
    EXPECT_EQ(pair_pos[0], pos[0]);
    EXPECT_EQ(pair_pos[1], pos[1]);
    using steps_fn = void (*)(mpeg_a_encoder *, const int16_t **, double (*)[32], double (*)[32], int32_t);
    std::vector<steps_fn> step_forms = {mpaenc::analysis_steps_pair_each};
#if MPAENC_USE_AVX512
    if (mpaenc::avx512_usable()) step_forms.push_back(mpaenc::analysis_steps_pair_avx512);
#endif
    for (steps_fn form : step_forms) {
        auto run = make_filterbank();
        const int16_t *run_pos[2] = {pcm[0].data(), pcm[1].data()};
        double got[2][steps][32];
        for (int t = 0; t < steps; t += 12) form(run.get(), run_pos, &got[0][t], &got[1][t], 12);
        EXPECT_TRUE(same_bits(want[0].data(), &got[0][0][0], 32 * steps) && same_bits(want[1].data(), &got[1][0][0], 32 * steps));
        EXPECT_EQ(run_pos[0], pos[0]);
        EXPECT_EQ(run_pos[1], pos[1]);
    }
}

TEST(Filterbank, SilenceGivesExactZero) {
    auto enc = make_filterbank();
    const std::vector<int16_t> silence(32 * 20, 0);
    for (int ch = 0; ch < 2; ++ch) {
        for (double v : analyse(enc.get(), silence, ch)) EXPECT_EQ(v, 0.0);
    }
}

TEST(Filterbank, SecondSetupKeepsTablesAndResetsStream) {
    auto enc = make_filterbank(1, 1);
    EXPECT_EQ(enc->filter.filter_tables_ready, 1);
    EXPECT_EQ(enc->crc_bits, 16);
    EXPECT_EQ(enc->header_bits, 32);
    EXPECT_EQ(enc->snr_table, mpaenc::snr_table_l1);
    EXPECT_EQ(enc->quant_a, mpaenc::quant_a_l1);
    EXPECT_EQ(enc->quant_b, mpaenc::quant_b_l1);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(enc->filter.scale_reciprocal[k], 1.0 / mpaenc::scale_factor_table[k]);
    }

    // Leave history in both FIFOs and state in the input, poke the tables.
    std::vector<int16_t> pcm(32 * 20, 1000);
    analyse(enc.get(), pcm, 0);
    analyse(enc.get(), pcm, 1);
    enc->input.input_pos = 7;
    enc->input.staging_fill = 9;
    enc->filter.matrix_cos[3] = 0.5;
    enc->filter.scale_reciprocal[10] = 2.0;

    enc->settings.layer = 2;
    enc->settings.crc = 0;
    mpaenc::analysis_setup(enc.get());
    EXPECT_EQ(enc->filter.matrix_cos[3], 0.5);
    EXPECT_EQ(enc->filter.scale_reciprocal[10], 2.0);
    for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < 512; ++i) ASSERT_EQ(enc->filter.filter_fifo[ch][i], 0) << ch << " " << i;
    }
    EXPECT_EQ(enc->input.input_pos, 0u);
    EXPECT_EQ(enc->input.staging_fill, 0u);
    EXPECT_EQ(enc->crc_bits, 0);
    EXPECT_EQ(enc->snr_table, mpaenc::snr_table_l2);
}

// The window is a symmetric prototype lowpass with the sign inverted in the
// odd 64-coefficient blocks: with h[i] = C[i] (-1)^(i / 64), h[i] = h[512 - i].
std::vector<double> prototype() {
    std::vector<double> h(512);
    for (int i = 0; i < 512; ++i) h[size_t(i)] = (i / 64) % 2 ? -analysis_window[i] : analysis_window[i];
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
        for (size_t i = 0; i < n; ++i) sum += v[i] * std::polar(1.0, -2.0 * pi * double(k * i % n) / double(n));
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
            if (k <= 32 || k >= 512 - 32) low += spectrum[k] * std::polar(1.0, 2.0 * pi * double(k * n % 512) / 512.0);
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
            for (int k = 0; k < 32; ++k) v[size_t(i)] += std::cos((16 + i) * (2 * k + 1) * pi / 64) * s[k];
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
    for (auto &s : pcm) s = int16_t(std::lround(std::fmax(-32768.0, std::fmin(32767.0, noise(rng)))));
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
            pcm[n] = int16_t(std::lround(amplitude * std::sin((2 * band + 1) * pi / 64.0 * double(n) + 0.3)));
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
