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
using model2_test::make_stage;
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
            auto st = make_stage(rate, layer);
            const int ri = st->m.rate_index;
            double out[32];
            for (int f = 0; f < 3; ++f) analyse(st.get(), 0, layer, out);

            const mpaenc::model2_state &m = st->m;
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
        auto st = make_stage(rate, 2);
        for (int32_t f = 0; f < 3; ++f) {
            fill_row(st->frame[0], 2, f, noise(11u, 12000));
            double out[32];
            analyse(st.get(), 0, 2, out);
        }
        const mpaenc::model2_state &m = st->m;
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
        auto st = make_stage(rate, 1);
        fill_row(st->frame[0], 1, 0, noise(3, 20000));
        double out[32];
        analyse(st.get(), 0, 1, out);
        const mpaenc::model2_state &m = st->m;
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
    auto st = make_stage(48000, 2);
    fill_row(st->frame[0], 2, 0, [](int32_t) { return int16_t{1000}; });
    double out[32];
    analyse(st.get(), 0, 2, out);
    analyse(st.get(), 0, 2, out);
    const mpaenc::model2_state &m = st->m;
    EXPECT_NEAR(m.work->line_unpred[0], sqrt2 / 8.0, 1e-9);
    EXPECT_EQ(m.work->line_unpred[512], 0.0);
    analyse(st.get(), 0, 2, out);
    EXPECT_NEAR(m.work->line_unpred[0], sqrt2 / 8.0, 1e-9);
}

TEST(Model2Analyse, SteadyToneIsPredictable) {
    // 1100 Hz at 48 kHz: the phase advances by a non-integer number of turns
    // per block, so the prediction has to extrapolate it.
    for (int layer : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "layer " << layer);
        auto st = make_stage(48000, layer);
        const auto signal = tone(1100.0, 48000.0, 20000.0);
        double out[32];
        for (int f = 0; f < 8; ++f) {
            fill_row(st->frame[0], layer, f, signal);
            analyse(st.get(), 0, layer, out);
        }
        const mpaenc::model2_state &m = st->m;
        int peak = 1;
        for (int k = 1; k < 512; ++k)
            if (m.work->line_energy[k] > m.work->line_energy[peak]) peak = k;
        EXPECT_NEAR(peak, 1100.0 * 1024.0 / 48000.0, 1.0);
        for (int k = peak - 1; k <= peak + 1; ++k)
            EXPECT_LT(m.work->line_unpred[k], 1e-3) << "line " << k;

        const int b = m.line_partition[peak];
        EXPECT_EQ(m.work->part_unpred[b], 0.05);  // fully tonal
        const double snr =
            std::fmax(m.tonal_snr[b], mpaenc::min_snr[static_cast<int>(m.partition_bark[b] + 0.5)]);
        EXPECT_NEAR(m.work->part_ratio[b], std::pow(10.0, -snr / 10.0), 1e-12);
        // The tone's subband stands well above its mask, the empty top far below.
        EXPECT_GT(out[peak / 16], 20.0);
        EXPECT_LT(out[31], 0.0);
    }
}

TEST(Model2Analyse, LayerOneStereoSharesTheSlotFlipOfChannelZero) {
    auto st = make_stage(48000, 1);
    const auto signal = tone(1100.0, 48000.0, 20000.0);
    double out0[32], out1[32];
    for (int f = 0; f < 6; ++f) {
        fill_row(st->frame[0], 1, f, signal);
        fill_row(st->frame[1], 1, f, signal);
        analyse(st.get(), 0, 1, out0);
        EXPECT_EQ(st->m.slot_new, (f + 1) % 2);
        EXPECT_EQ(st->m.slot_old, f % 2);
        analyse(st.get(), 1, 1, out1);
        EXPECT_EQ(st->m.slot_new, (f + 1) % 2) << "channel 1 must not flip";
        EXPECT_EQ(st->m.slot_oldest, st->m.slot_new);
        for (int sb = 0; sb < 32; ++sb) EXPECT_EQ(out0[sb], out1[sb]) << "frame " << f;
    }
    // Both channels predicted the tone from their own past blocks.
    const mpaenc::model2_state &m = st->m;
    const int peak = static_cast<int>(std::lround(1100.0 * 1024.0 / 48000.0));
    EXPECT_LT(m.work->line_unpred[peak], 1e-3);
}

TEST(Model2Analyse, PreEchoControlLimitsLayerOneOnset) {
    // A quiet first frame, then loud noise: Layer I holds the lines of the
    // onset's block at 32 times the silent block's threshold (the threshold
    // in quiet), and lets them follow the noise a block later; Layer II does
    // not hold them back.
    for (int layer : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "layer " << layer);
        auto st = make_stage(44100, layer);
        const double *quiet = mpaenc::quiet_energy[st->m.rate_index];
        const mpaenc::model2_state &m = st->m;
        double out[32];
        analyse(st.get(), 0, layer, out);  // silence
        // Layer I: all 448 samples of the row are new except its first 64.
        auto loud = noise(11, 30000);
        auto limited_lines = [&] {
            int limited = 0;
            for (int k = 0; k < 513; ++k) {
                const double unlimited =
                    std::fmax(m.work->part_threshold[m.line_partition[k]], quiet[k]);
                EXPECT_LE(m.work->line_threshold[k], unlimited) << "line " << k;
                if (m.work->line_threshold[k] < unlimited) ++limited;
            }
            return limited;
        };
        for (int j = 0; j < 1152; ++j) st->frame[0][j] = loud(j);
        analyse(st.get(), 0, layer, out);
        const int onset = limited_lines();
        if (layer == 1) {
            // Never above 32 times the silent block's threshold, but for the
            // floor of 0.00316 times the unlimited one.
            for (int k = 0; k < 513; ++k) {
                const double unlimited =
                    std::fmax(m.work->part_threshold[m.line_partition[k]], quiet[k]);
                const double bound = std::fmax(32.0 * quiet[k], 0.00316 * unlimited);
                EXPECT_LE(m.work->line_threshold[k], bound) << "line " << k;
            }
        }
        for (double v : out) EXPECT_TRUE(std::isfinite(v));

        for (int j = 0; j < 1152; ++j) st->frame[0][j] = loud(1152 + j);
        analyse(st.get(), 0, layer, out);
        const int after = limited_lines();
        if (layer == 1) {
            EXPECT_GT(onset, 100);
            EXPECT_LT(after, onset / 4);
        } else {
            EXPECT_EQ(onset, 0);
            EXPECT_EQ(after, 0);
        }
    }
}

// Step 9 from its definition, for every kernel level and both layers at
// every rate: subband sb's ratio is 10 log10 of its energy (lines 16 sb ..
// 16 sb + 16, at least 0.5) over its noise level, which for subbands 0 ..
// 12 is 17 times the least threshold of those lines and for subbands 13 ..
// 31 the sum of their thresholds. Worked out here in long double from the
// block's line energies and thresholds.
TEST(Model2Analyse, SubbandRatiosFollowTheirDefinition) {
    for (int32_t level = mpaenc::simd_scalar; level <= mpaenc::simd_avx512; ++level) {
        if (!mpaenc::simd_level_usable(level)) continue;
        for (int layer : {1, 2}) {
            for (int rate : {32000, 44100, 48000}) {
                SCOPED_TRACE(testing::Message()
                             << "level " << level << " layer " << layer << " rate " << rate);
                auto st = make_stage(rate, layer);
                st->m.kernels = mpaenc::model2_kernels_for(level);
                const auto signal = tone(rate * 13.3 / 64.0, rate, 8000.0);  // in subband 13
                auto hiss = noise(17u, 3000);
                double out[32];
                for (int f = 0; f < 3; ++f) {
                    fill_row(st->frame[0], layer, f,
                             [&](int32_t t) { return static_cast<int16_t>(signal(t) + hiss(t)); });
                    analyse(st.get(), 0, layer, out);
                }
                const mpaenc::model2_scratch &w = *st->m.work;
                const double *smr = w.block_smr[layer == 2 ? 1 : 0];  // the last block's
                bool rules_differ[32] = {};
                for (int sb = 0; sb < 32; ++sb) {
                    long double energy = 0.0L, least = w.line_threshold[16 * sb], total = 0.0L;
                    for (int k = 16 * sb; k <= 16 * sb + 16; ++k) {
                        energy += w.line_energy[k];
                        least = std::fmin(least, static_cast<long double>(w.line_threshold[k]));
                        total += w.line_threshold[k];
                    }
                    if (energy < 0.5L) energy = 0.5L;
                    const long double noise_level = sb < 13 ? 17.0L * least : total;
                    const double expected =
                        static_cast<double>(10.0L * std::log10(energy / noise_level));
                    EXPECT_NEAR(smr[sb], expected, 1e-9) << "subband " << sb;
                    rules_differ[sb] = 17.0L * least < total * (1.0L - 1e-3L);
                }
                // The fixture tells the two rules apart on both sides of
                // the boundary.
                EXPECT_TRUE(rules_differ[12] && rules_differ[13]);
            }
        }
    }
}

TEST(Model2Analyse, LayerTwoTakesTheLouderBlock) {
    // Silence in the first half of the frame, noise in the second: block 0
    // (samples up to 575) is silent, block 1 holds the burst.
    auto st = make_stage(48000, 2);
    auto burst = noise(5, 10000);
    for (int j = 0; j < 1152; ++j) st->frame[0][j] = j < 576 ? 0 : burst(j);
    double out[32];
    analyse(st.get(), 0, 2, out);
    const mpaenc::model2_state &m = st->m;
    for (int sb = 0; sb < 32; ++sb) {
        EXPECT_LT(m.work->block_smr[0][sb], m.work->block_smr[1][sb]) << "subband " << sb;
        EXPECT_EQ(out[sb], m.work->block_smr[1][sb]);
    }

    // Now the burst in the first half only, of the next frame: block 0 of
    // that call sees it, so the output follows the louder block in each band.
    for (int j = 0; j < 1152; ++j) st->frame[0][j] = j < 576 ? burst(j) : 0;
    analyse(st.get(), 0, 2, out);
    for (int sb = 0; sb < 32; ++sb)
        EXPECT_EQ(out[sb], std::fmax(m.work->block_smr[0][sb], m.work->block_smr[1][sb]));
}

TEST(Model2Analyse, FullScaleInputStaysFinite) {
    for (int layer : {1, 2}) {
        auto st = make_stage(32000, layer);
        double out[32];
        for (int f = 0; f < 4; ++f) {
            for (int j = 0; j < 1152; ++j)
                st->frame[0][j] = ((j / 3 + f) % 2) ? int16_t{32767} : int16_t{-32768};
            analyse(st.get(), 0, layer, out);
            for (int sb = 0; sb < 32; ++sb) ASSERT_TRUE(std::isfinite(out[sb])) << sb;
        }
    }
}

}  // namespace
