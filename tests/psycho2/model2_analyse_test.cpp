// SPDX-License-Identifier: BSD-2-Clause
// Model 2 analysis: silence, the unpredictability of first blocks, constant
// and tonal inputs, the slot handling of Layer I stereo, pre-echo control and
// the Layer II maximum over its two blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "psycho2/model2.h"

#include "model2_support.h"
#include "tables/model2_tables.h"

namespace {

using model2_test::analyse;
using model2_test::fill_row;
using model2_test::make_encoder;
using model2_test::tone;

const double sqrt2 = std::sqrt(2.0);

auto noise(unsigned seed, int amplitude) {
    return [seed, amplitude](int32_t t) {
        std::mt19937 gen(seed + 7919u * static_cast<unsigned>(t));
        std::uniform_int_distribution<int> dist(-amplitude, amplitude);
        return static_cast<int16_t>(dist(gen));
    };
}

TEST(Model2Analyse, SilenceGivesThresholdInQuiet) {
    for (int layer : {1, 2}) {
        for (int rate : {32000, 44100, 48000}) {
            SCOPED_TRACE(testing::Message() << "layer " << layer << " rate " << rate);
            auto enc = make_encoder(rate, layer);
            const int ri = enc->model2.rate_index;
            double out[32];
            for (int f = 0; f < 3; ++f) analyse(enc.get(), 0, layer, out);

            const mpaenc::model2_state &m = enc->model2;
            for (int k = 0; k < 513; ++k) {
                ASSERT_EQ(m.work->line_energy[k], 0.0);
                ASSERT_EQ(m.work->line_unpred[k], 0.0);
                ASSERT_EQ(m.work->line_threshold[k], mpaenc::quiet_energy[ri][k]) << "line " << k;
            }
            for (int sb = 0; sb < 32; ++sb) EXPECT_LT(out[sb], -30.0) << "subband " << sb;
            if (rate == 48000) {
                const double expected =
                    10.0 * std::log10(0.5 / (17.0 * std::pow(10.0, (4.21 + 41.837375) / 10.0)));
                EXPECT_NEAR(out[0], expected, 1e-6);
                EXPECT_NEAR(out[0], -61.4, 0.05);
            }
        }
    }
}

// The partition values of the last block against steps 6 and 7 written out
// term by term: the sums may be grouped for speed, but every partition must
// add exactly its own lines in line order and every row its own terms in
// column order (so the values are equal, not only close), at every rate, the
// empty 32 kHz partitions included.
TEST(Model2Analyse, PartitionValuesFollowTheirSpreadRows) {
    for (int rate : {32000, 44100, 48000}) {
        SCOPED_TRACE(rate);
        auto enc = make_encoder(rate, 2);
        for (int32_t f = 0; f < 3; ++f) {
            fill_row(enc->pcm_frame[0], 2, f, noise(11u, 12000));
            double out[32];
            analyse(enc.get(), 0, 2, out);
        }
        const mpaenc::model2_state &m = enc->model2;
        for (int b = 0; b < mpaenc::model2_partitions; ++b) {
            double eb = 0.0, cw = 0.0;
            for (int k = 0; k < mpaenc::model2_lines; ++k) {
                if (m.line_partition[k] != b) continue;
                eb += m.work->line_energy[k];
                cw += m.work->line_energy[k] * m.work->line_unpred[k];
            }
            EXPECT_EQ(m.work->part_energy[b], eb) << "partition " << b;
            EXPECT_EQ(m.work->part_weighted[b], cw) << "partition " << b;
        }
        for (int b = 0; b < mpaenc::model2_partitions; ++b) {
            double ecb = 0.0, ct = 0.0;
            for (int j = m.spread_first[b]; j < m.spread_end[b]; ++j) {
                ecb += m.spread_octets[b / 8][j][b % 8] * m.work->part_energy[j];
                ct += m.spread_octets[b / 8][j][b % 8] * m.work->part_weighted[j];
            }
            const double en = m.spread_norm[b] != 0.0 ? ecb / m.spread_norm[b] : 0.0;
            const double cb = std::fmin(std::fmax(ecb != 0.0 ? ct / ecb : 0.0, 0.05), 0.5);
            EXPECT_EQ(m.work->part_spread[b], en) << "partition " << b;
            EXPECT_EQ(m.work->part_unpred[b], cb) << "partition " << b;
        }
    }
}

TEST(Model2Analyse, FirstBlockIsFullyUnpredictable) {
    // Layer I analyses one block per call, so the first call leaves the
    // first block's unpredictability in the scratch arrays.
    for (int rate : {32000, 44100, 48000}) {
        SCOPED_TRACE(rate);
        auto enc = make_encoder(rate, 1);
        fill_row(enc->pcm_frame[0], 1, 0, noise(3, 20000));
        double out[32];
        analyse(enc.get(), 0, 1, out);
        const mpaenc::model2_state &m = enc->model2;
        for (int k = 1; k < 512; ++k) {
            ASSERT_GT(m.work->line_energy[k], 0.0);
            EXPECT_NEAR(m.work->line_unpred[k], 1.0, 1e-12) << "line " << k;
        }
        ASSERT_GT(m.work->line_energy[0], 0.0);
        ASSERT_GT(m.work->line_energy[512], 0.0);
        EXPECT_NEAR(m.work->line_unpred[0], sqrt2 / 2.0, 1e-12);
        EXPECT_NEAR(m.work->line_unpred[512], sqrt2 / 2.0, 1e-12);
        for (double v : out) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(Model2Analyse, ConstantInputFromTheThirdFullBlock) {
    // Layer II: block 1 of the first call is the first window holding only
    // the constant; block 1 of the second call is the third.
    auto enc = make_encoder(48000, 2);
    fill_row(enc->pcm_frame[0], 2, 0, [](int32_t) { return int16_t{1000}; });
    double out[32];
    analyse(enc.get(), 0, 2, out);
    analyse(enc.get(), 0, 2, out);
    const mpaenc::model2_state &m = enc->model2;
    EXPECT_NEAR(m.work->line_unpred[0], sqrt2 / 8.0, 1e-9);
    EXPECT_EQ(m.work->line_unpred[512], 0.0);
    analyse(enc.get(), 0, 2, out);
    EXPECT_NEAR(m.work->line_unpred[0], sqrt2 / 8.0, 1e-9);
}

TEST(Model2Analyse, SteadyToneIsPredictable) {
    // 1100 Hz at 48 kHz: the phase advances by a non-integer number of turns
    // per block, so the prediction has to extrapolate it.
    for (int layer : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "layer " << layer);
        auto enc = make_encoder(48000, layer);
        const auto signal = tone(1100.0, 48000.0, 20000.0);
        double out[32];
        for (int f = 0; f < 8; ++f) {
            fill_row(enc->pcm_frame[0], layer, f, signal);
            analyse(enc.get(), 0, layer, out);
        }
        const mpaenc::model2_state &m = enc->model2;
        int peak = 1;
        for (int k = 1; k < 512; ++k)
            if (m.work->line_energy[k] > m.work->line_energy[peak]) peak = k;
        EXPECT_NEAR(peak, 1100.0 * 1024.0 / 48000.0, 1.0);
        for (int k = peak - 1; k <= peak + 1; ++k)
            EXPECT_LT(m.work->line_unpred[k], 1e-3) << "line " << k;

        const int b = m.line_partition[peak];
        EXPECT_EQ(m.work->part_unpred[b], 0.05);  // fully tonal
        const double snr = std::fmax(
            m.tonal_snr[b], mpaenc::min_snr[static_cast<int>(m.partition_bark[b] + 0.5)]);
        EXPECT_NEAR(m.work->part_ratio[b], std::pow(10.0, -snr / 10.0), 1e-12);
        // The tone's subband stands well above its mask, the empty top far below.
        EXPECT_GT(out[peak / 16], 20.0);
        EXPECT_LT(out[31], 0.0);
    }
}

TEST(Model2Analyse, LayerOneStereoSharesTheSlotFlipOfChannelZero) {
    auto enc = make_encoder(48000, 1);
    const auto signal = tone(1100.0, 48000.0, 20000.0);
    double out0[32], out1[32];
    for (int f = 0; f < 6; ++f) {
        fill_row(enc->pcm_frame[0], 1, f, signal);
        fill_row(enc->pcm_frame[1], 1, f, signal);
        analyse(enc.get(), 0, 1, out0);
        EXPECT_EQ(enc->model2.slot_new, (f + 1) % 2);
        EXPECT_EQ(enc->model2.slot_old, f % 2);
        analyse(enc.get(), 1, 1, out1);
        EXPECT_EQ(enc->model2.slot_new, (f + 1) % 2) << "channel 1 must not flip";
        EXPECT_EQ(enc->model2.slot_oldest, enc->model2.slot_new);
        for (int sb = 0; sb < 32; ++sb) EXPECT_EQ(out0[sb], out1[sb]) << "frame " << f;
    }
    // Both channels predicted the tone from their own past blocks.
    const mpaenc::model2_state &m = enc->model2;
    const int peak = static_cast<int>(std::lround(1100.0 * 1024.0 / 48000.0));
    EXPECT_LT(m.work->line_unpred[peak], 1e-3);
}

TEST(Model2Analyse, PreEchoControlLimitsLayerOneOnset) {
    // A quiet first frame, then loud noise: Layer I caps each line at 32
    // times the previous block's threshold, Layer II does not.
    for (int layer : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "layer " << layer);
        auto enc = make_encoder(44100, layer);
        const int ri = enc->model2.rate_index;
        double out[32];
        analyse(enc.get(), 0, layer, out);  // silence
        // Layer I: all 448 samples of the row are new except its first 64.
        auto loud = noise(11, 30000);
        for (int j = 0; j < 1152; ++j) enc->pcm_frame[0][j] = loud(j);
        analyse(enc.get(), 0, layer, out);

        const mpaenc::model2_state &m = enc->model2;
        int limited = 0;
        for (int k = 0; k < 513; ++k) {
            const double t = std::fmax(m.work->part_threshold[m.line_partition[k]],
                                       mpaenc::quiet_energy[ri][k]);
            if (layer == 1) {
                const double previous = 32.0 * mpaenc::quiet_energy[ri][k];
                EXPECT_EQ(m.work->line_threshold[k],
                          std::fmax(std::fmin(t, previous), 0.00316 * t));
                if (m.work->line_threshold[k] < t) ++limited;
            } else {
                EXPECT_EQ(m.work->line_threshold[k], t);
            }
            EXPECT_EQ(m.last_threshold[0][k], 32.0 * t);
        }
        if (layer == 1) {
            EXPECT_GT(limited, 100);
        }
        for (double v : out) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(Model2Analyse, LayerTwoTakesTheLouderBlock) {
    // Silence in the first half of the frame, noise in the second: block 0
    // (samples up to 575) is silent, block 1 holds the burst.
    auto enc = make_encoder(48000, 2);
    auto burst = noise(5, 10000);
    for (int j = 0; j < 1152; ++j) enc->pcm_frame[0][j] = j < 576 ? 0 : burst(j);
    double out[32];
    analyse(enc.get(), 0, 2, out);
    const mpaenc::model2_state &m = enc->model2;
    for (int sb = 0; sb < 32; ++sb) {
        EXPECT_LT(m.work->block_smr[0][sb], m.work->block_smr[1][sb]) << "subband " << sb;
        EXPECT_EQ(out[sb], m.work->block_smr[1][sb]);
    }

    // Now the burst in the first half only, of the next frame: block 0 of
    // that call sees it, so the output follows the louder block in each band.
    for (int j = 0; j < 1152; ++j) enc->pcm_frame[0][j] = j < 576 ? burst(j) : 0;
    analyse(enc.get(), 0, 2, out);
    for (int sb = 0; sb < 32; ++sb)
        EXPECT_EQ(out[sb], std::fmax(m.work->block_smr[0][sb], m.work->block_smr[1][sb]));
}

TEST(Model2Analyse, FullScaleInputStaysFinite) {
    for (int layer : {1, 2}) {
        auto enc = make_encoder(32000, layer);
        double out[32];
        for (int f = 0; f < 4; ++f) {
            for (int j = 0; j < 1152; ++j)
                enc->pcm_frame[0][j] = ((j / 3 + f) % 2) ? int16_t{32767} : int16_t{-32768};
            analyse(enc.get(), 0, layer, out);
            for (int sb = 0; sb < 32; ++sb) ASSERT_TRUE(std::isfinite(out[sb])) << sb;
        }
    }
}

// Every form of the lines' unpredictability the machine runs (SSE2 two
// lines at a time, AVX2 four, AVX-512 eight) gives the scalar form's bits and stores the
// same new slot, on random blocks and memories with the edges mixed in:
// lines without a previous block or the one before (r1, r2 zero, alone and
// together, in any lane of a group), silent lines (zero denominator),
// signed zeros and large values.
TEST(Model2Lanes, EveryUnpredictabilityFormGivesTheScalarBits) {
    using form = void (*)(const double *, const mpaenc::model2_line_memory &, double *, double *);
    std::vector<form> forms;
#if MPAENC_USE_SSE2
    forms.push_back(mpaenc::unpred_lines_sse2);
#endif
#if MPAENC_USE_AVX2
    if (mpaenc::avx2_usable()) forms.push_back(mpaenc::unpred_lines_avx2);
#endif
#if MPAENC_USE_AVX512
    if (mpaenc::avx512_usable()) forms.push_back(mpaenc::unpred_lines_avx512);
#endif
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-20, 40);
    std::uniform_int_distribution<int> pick(0, 9);
    auto draw = [&] {
        switch (pick(rng)) {
            case 0: return 0.0;
            case 1: return -0.0;
            default: return std::ldexp(value(rng), scale(rng));
        }
    };
    for (int round = 0; round < 40; ++round) {
        std::vector<double> block(1024), past[6];
        for (double &v : block) v = draw();
        for (auto &row : past) {
            row.resize(513);
            for (double &v : row) v = draw();
        }
        // Magnitudes are never negative; a silent stretch of lines in some rounds.
        for (int s : {0, 3})
            for (double &v : past[size_t(s)]) v = std::fabs(v);
        if (round % 4 == 1)
            for (int k = 100; k < 140; ++k) block[size_t(k)] = block[size_t(1024 - k)] = past[0][size_t(k)] = past[3][size_t(k)] = 0.0;
        auto run = [&](form f, std::vector<double> *out) {
            for (int a = 0; a < 5; ++a) out[a].assign(513, -1.0);
            const mpaenc::model2_line_memory lm{out[2].data(), out[3].data(), out[4].data(),
                                                past[0].data(), past[1].data(), past[2].data(),
                                                past[3].data(), past[4].data(), past[5].data()};
            f(block.data(), lm, out[0].data(), out[1].data());
        };
        std::vector<double> want[5], got[5];
        run(mpaenc::unpred_lines_scalar, want);
        for (form f : forms) {
            run(f, got);
            for (int a = 0; a < 5; ++a)
                ASSERT_EQ(std::memcmp(want[a].data(), got[a].data(), 513 * sizeof(double)), 0)
                    << "round " << round << " array " << a;
        }
    }
}

// Every form of the spread sums the machine runs gives the scalar form's
// bits, at every rate (their runs differ; 32 kHz has values outside some
// runs), on random non-negative partition sums with zeros, tiny and large
// values mixed in.
TEST(Model2Lanes, EverySpreadFormGivesTheScalarBits) {
    using form = void (*)(const mpaenc::model2_state *, const double (*)[2], double (*)[2]);
    std::vector<form> forms;
#if MPAENC_USE_SSE2
    forms.push_back(mpaenc::spread_sums_sse2);
#endif
#if MPAENC_USE_AVX2
    if (mpaenc::avx2_usable()) forms.push_back(mpaenc::spread_sums_avx2);
#endif
#if MPAENC_USE_AVX512
    if (mpaenc::avx512_usable()) forms.push_back(mpaenc::spread_sums_avx512);
#endif
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::uniform_int_distribution<int> scale(-60, 60);
    std::uniform_int_distribution<int> pick(0, 7);
    for (int rate : {32000, 44100, 48000}) {
        auto enc = make_encoder(rate, 2);
        for (int round = 0; round < 20; ++round) {
            double sums[63][2], want[63][2], got[63][2];
            for (auto &row : sums)
                for (double &v : row) v = pick(rng) == 0 ? 0.0 : std::ldexp(value(rng), scale(rng));
            mpaenc::spread_sums_scalar(&enc->model2, sums, want);
            for (form f : forms) {
                std::memset(got, 0xff, sizeof got);
                f(&enc->model2, sums, got);
                ASSERT_EQ(std::memcmp(want, got, sizeof want), 0) << rate << " Hz, round " << round;
            }
        }
    }
}

// The wider forms of the partition, line and subband steps (AVX2, AVX-512)
// give the two-lane and scalar forms' bits, at every rate (their partitions
// differ), on random spread sums with zero energies and weights, tiny and
// large values mixed in, and on line energies and thresholds that take the
// ratios from below the floor to far above it.
TEST(Model2Lanes, EveryThresholdAndRatioFormGivesTheNarrowFormsBits) {
    using thresholds_form = void (*)(mpaenc::model2_state *, const double (*)[2]);
    using lines_form = void (*)(mpaenc::model2_state *, int32_t, int32_t);
    using ratios_form = void (*)(const mpaenc::model2_state *, double *);
    std::vector<thresholds_form> thresholds;
    std::vector<lines_form> lines;
    std::vector<ratios_form> ratios;
#if MPAENC_USE_AVX2
    if (mpaenc::avx2_usable()) {
        thresholds.push_back(mpaenc::partition_thresholds_avx2);
        lines.push_back(mpaenc::line_thresholds_avx2);
        ratios.push_back(mpaenc::subband_ratios_avx2);
    }
#endif
#if MPAENC_USE_AVX512
    if (mpaenc::avx512_usable()) {
        thresholds.push_back(mpaenc::partition_thresholds_avx512);
        lines.push_back(mpaenc::line_thresholds_avx512);
        ratios.push_back(mpaenc::subband_ratios_avx512);
    }
#endif
    if (thresholds.empty()) GTEST_SKIP() << "no wider form on this processor or in this build";
    std::mt19937 rng(91);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::uniform_int_distribution<int> scale(-70, 70);
    std::uniform_int_distribution<int> pick(0, 7);
    auto draw = [&] { return pick(rng) == 0 ? 0.0 : std::ldexp(value(rng), scale(rng)); };
    for (int rate : {32000, 44100, 48000}) {
        auto enc = make_encoder(rate, 2);
        mpaenc::model2_state &m = enc->model2;
        for (int round = 0; round < 20; ++round) {
            double sums[63][2];
            for (auto &row : sums)
                for (double &v : row) v = draw();
            mpaenc::model2_scratch want;
            mpaenc::partition_thresholds_x2(&m, sums);
            std::memcpy(&want, m.work, sizeof want);
            for (thresholds_form f : thresholds) {
                std::memset(m.work, 0xff, sizeof want);
                f(&m, sums);
                EXPECT_EQ(std::memcmp(want.part_spread, m.work->part_spread, sizeof want.part_spread), 0);
                EXPECT_EQ(std::memcmp(want.part_unpred, m.work->part_unpred, sizeof want.part_unpred), 0);
                EXPECT_EQ(std::memcmp(want.part_ratio, m.work->part_ratio, sizeof want.part_ratio), 0);
                ASSERT_EQ(std::memcmp(want.part_threshold, m.work->part_threshold, sizeof want.part_threshold), 0)
                    << rate << " Hz, round " << round;
            }

            // Line thresholds of both layers (Layer I reads the last block's),
            // from the partition thresholds just formed, against quiet lines
            // above and below them.
            for (lines_form f : lines) {
                for (int layer : {1, 2}) {
                    for (int k = 0; k < 513; ++k) m.last_threshold[1][k] = std::ldexp(value(rng), scale(rng));
                    std::memcpy(m.last_threshold[0], m.last_threshold[1], sizeof m.last_threshold[0]);
                    mpaenc::line_thresholds_scalar(&m, 0, layer);
                    std::memcpy(want.line_threshold, m.work->line_threshold, sizeof want.line_threshold);
                    std::memset(m.work->line_threshold, 0xff, sizeof want.line_threshold);
                    f(&m, 1, layer);
                    EXPECT_EQ(std::memcmp(want.line_threshold, m.work->line_threshold, sizeof want.line_threshold), 0)
                        << "layer " << layer;
                    ASSERT_EQ(std::memcmp(m.last_threshold[0], m.last_threshold[1], sizeof m.last_threshold[0]), 0)
                        << rate << " Hz, round " << round << ", layer " << layer;
                }
            }

            for (int k = 0; k < 513; ++k) {
                m.work->line_energy[k] = draw() * 1e4;
                m.work->line_threshold[k] = std::ldexp(0.5 + value(rng), scale(rng));
            }
            double smr_want[32], smr_got[32];
            mpaenc::subband_ratios_x2(&m, smr_want);
            for (ratios_form f : ratios) {
                f(&m, smr_got);
                ASSERT_EQ(std::memcmp(smr_want, smr_got, sizeof smr_want), 0) << rate << " Hz, round " << round;
            }
        }
    }
}

// Layer II's two windows in one AVX2 or AVX-512 pass give the plain form's
// blocks and leave the same history, with full-scale samples of both signs
// in the frame and in the history.
TEST(Model2Lanes, TheWindowPairFormsGiveTheSameBlocksAndHistory) {
    using form = void (*)(const mpaenc::model2_state *, const int16_t *, int16_t *, double *);
    std::vector<form> forms;
#if MPAENC_USE_AVX2
    if (mpaenc::avx2_usable()) forms.push_back(mpaenc::window_pair_avx2);
#endif
#if MPAENC_USE_AVX512
    if (mpaenc::avx512_usable()) forms.push_back(mpaenc::window_pair_avx512);
#endif
    if (forms.empty()) GTEST_SKIP() << "no wider form on this processor or in this build";
    auto enc = make_encoder(48000, 2);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    auto draw = [&] {
        const int v = sample(rng);
        return static_cast<int16_t>(v % 5 == 0 ? (v < 0 ? -32768 : 32767) : v);
    };
    for (int round = 0; round < 4; ++round) {
        std::vector<int16_t> frame(1152), history(1056);
        for (int16_t &v : frame) v = draw();
        for (int16_t &v : history) v = draw();
        std::vector<double> want(2048);
        std::vector<int16_t> history_want = history;
        mpaenc::window_pair_scalar(&enc->model2, frame.data(), history_want.data(), want.data());
        for (form f : forms) {
            std::vector<int16_t> history_got = history;
            std::vector<double> got(2048, -1.0);
            f(&enc->model2, frame.data(), history_got.data(), got.data());
            ASSERT_EQ(std::memcmp(want.data(), got.data(), 2048 * sizeof(double)), 0) << round;
            ASSERT_EQ(history_want, history_got) << round;
        }
    }
}

}  // namespace
