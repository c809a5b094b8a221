// SPDX-License-Identifier: BSD-2-Clause
// Model 2's kernels and the Hartley transform's: every entry of their tables
// at every level this build and processor run gives the scalar entry's bits
// in every output (filled with another value beforehand, so that a value
// the scalar entry leaves alone must be left alone too), on drawn inputs and
// on zeros, subnormals and the largest values the stage sees, at every
// sample rate where the kernel reads the rate's partitions.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel_check.h"
#include "psycho2/hartley.h"
#include "psycho2/model2.h"

namespace {

using kernel_check::kind_name;
using kernel_check::level_name;
using kernel_check::same_bits;
using kernel_check::values;
using kernel_check::wide_levels;

constexpr int kinds = 5;  // drawn, zeros, subnormals, extremes, mixed
constexpr int32_t rates[] = {32000, 44100, 48000};

// The largest windowed sample, and the largest value of a 1024-point
// spectrum of such samples.
constexpr double sample_peak = 32768.0;
constexpr double spectrum_peak = sample_peak * 1024.0;

// A set-up model 2 state with its scratch.
struct model2_stage {
    mpaenc::model2_state m;
    mpaenc::model2_scratch work;
};

std::unique_ptr<model2_stage> make_stage(int32_t rate, int32_t layer) {
    auto s = std::make_unique<model2_stage>();
    mpaenc::model2_setup_core(&s->m, &s->work, rate, layer);
    return s;
}

// values() with every value made non-negative (energies, magnitudes,
// thresholds).
std::vector<double> magnitudes(size_t n, int kind, double scale) {
    std::vector<double> v = values(n, kind, scale);
    for (double &x : v) x = x < 0.0 ? -x : x;
    return v;
}

TEST(Model2Kernels, EveryLevelFillsEveryEntry) {
    for (int32_t level = mpaenc::simd_scalar; level <= mpaenc::simd_avx512; ++level) {
        if (!mpaenc::simd_level_usable(level)) continue;
        SCOPED_TRACE(level_name(level));
        const mpaenc::model2_kernels k = mpaenc::model2_kernels_for(level);
        EXPECT_TRUE(k.unpred_lines && k.spread_sums && k.window_pair && k.partition_thresholds &&
                    k.line_thresholds && k.subband_ratios);
        const mpaenc::hartley_kernels h = mpaenc::hartley_kernels_for(level);
        EXPECT_TRUE(h.transform_1024 && h.transform_pair);
    }
}

// The single transform and the pair transform; the scalar pair gives each
// input the single scalar transform's bits.
TEST(Model2Kernels, HartleyTransformsGiveTheScalarBits) {
    auto plan = std::make_unique<mpaenc::hartley_plan>();
    mpaenc::hartley_setup(plan.get(), 1024);
    const mpaenc::hartley_kernels scalar = mpaenc::hartley_kernels_for(mpaenc::simd_scalar);
    for (int kind = 0; kind < kinds; ++kind) {
        SCOPED_TRACE(kind_name(kind));
        const std::vector<double> a = values(1024, kind, sample_peak);
        const std::vector<double> b = values(1024, kind == 1 ? 0 : kind, sample_peak);
        std::vector<double> pair(2048);
        for (size_t i = 0; i < 1024; ++i) {
            pair[2 * i] = a[i];
            pair[2 * i + 1] = b[i];
        }
        std::vector<double> want_a = a, want_b = b, want0(1024), want1(1024);
        scalar.transform_1024(plan.get(), want_a.data());
        scalar.transform_1024(plan.get(), want_b.data());
        std::vector<double> work = pair;
        scalar.transform_pair(plan.get(), work.data(), want0.data(), want1.data());
        ASSERT_TRUE(same_bits(want0, want_a));
        ASSERT_TRUE(same_bits(want1, want_b));
        for (int32_t level : wide_levels()) {
            SCOPED_TRACE(level_name(level));
            const mpaenc::hartley_kernels k = mpaenc::hartley_kernels_for(level);
            std::vector<double> got = a;
            k.transform_1024(plan.get(), got.data());
            EXPECT_TRUE(same_bits(got, want_a)) << "transform_1024";
            std::vector<double> got0(1024, -1.0), got1(1024, -1.0);
            work = pair;
            k.transform_pair(plan.get(), work.data(), got0.data(), got1.data());
            EXPECT_TRUE(same_bits(got0, want0)) << "transform_pair, first";
            EXPECT_TRUE(same_bits(got1, want1)) << "transform_pair, second";
        }
    }
}

// Lines 1..511's energy and unpredictability and the new slot: the past
// blocks' magnitudes with zeros in any lane of a group (no previous block,
// or none before it, alone or together) in the mixed inputs, silent lines
// (a zero denominator) in the zero inputs. Lines 0 and 512 stay untouched.
TEST(Model2Kernels, UnpredictabilityGivesTheScalarBits) {
    if (wide_levels().empty()) GTEST_SKIP() << "no level above scalar in this build and processor";
    const auto scalar = mpaenc::model2_kernels_for(mpaenc::simd_scalar).unpred_lines;
    for (int kind = 0; kind < kinds; ++kind) {
        SCOPED_TRACE(kind_name(kind));
        for (int round = 0; round < (kind == 4 ? 12 : 2); ++round) {
            const std::vector<double> block = values(1024, kind, spectrum_peak);
            const std::vector<double> r1 = magnitudes(513, kind, spectrum_peak),
                                      r2 = magnitudes(513, kind, spectrum_peak);
            const std::vector<double> p1 = values(513, kind, spectrum_peak),
                                      q1 = values(513, kind, spectrum_peak),
                                      p2 = values(513, kind, spectrum_peak),
                                      q2 = values(513, kind, spectrum_peak);
            auto run = [&](auto kernel, std::vector<double> *out) {
                for (int a = 0; a < 5; ++a) out[a].assign(513, -1.0);
                const mpaenc::model2_line_memory lm{out[2].data(), out[3].data(), out[4].data(),
                                                    r1.data(),     q1.data(),     p1.data(),
                                                    r2.data(),     q2.data(),     p2.data()};
                kernel(block.data(), lm, out[0].data(), out[1].data());
            };
            std::vector<double> want[5], got[5];
            run(scalar, want);
            for (int32_t level : wide_levels()) {
                SCOPED_TRACE(level_name(level));
                run(mpaenc::model2_kernels_for(level).unpred_lines, got);
                const char *names[] = {"energy", "unpredictability", "magnitude", "H[k]",
                                       "H[1024 - k]"};
                for (int a = 0; a < 5; ++a) EXPECT_TRUE(same_bits(got[a], want[a])) << names[a];
            }
        }
    }
}

// The spread sums of every rate (their runs differ; 32 kHz has values
// outside some runs) from non-negative partition sums.
TEST(Model2Kernels, SpreadSumsGiveTheScalarBits) {
    if (wide_levels().empty()) GTEST_SKIP() << "no level above scalar in this build and processor";
    for (int32_t rate : rates) {
        SCOPED_TRACE(rate);
        auto st = make_stage(rate, 2);
        const auto scalar = mpaenc::model2_kernels_for(mpaenc::simd_scalar).spread_sums;
        for (int kind = 0; kind < kinds; ++kind) {
            SCOPED_TRACE(kind_name(kind));
            const std::vector<double> drawn = magnitudes(126, kind, 1e15);
            double sums[63][2], want[63][2], got[63][2];
            std::memcpy(sums, drawn.data(), sizeof sums);
            std::memset(want, 0xff, sizeof want);
            scalar(&st->m, sums, want);
            for (int32_t level : wide_levels()) {
                SCOPED_TRACE(level_name(level));
                std::memset(got, 0xff, sizeof got);
                mpaenc::model2_kernels_for(level).spread_sums(&st->m, sums, got);
                EXPECT_TRUE(same_bits(got[0], want[0], 126));
            }
        }
    }
}

// Layer II's two windowed blocks and the history they leave, with
// full-scale samples of both signs in the frame and in the history.
TEST(Model2Kernels, WindowPairGivesTheScalarBlocksAndHistory) {
    if (wide_levels().empty()) GTEST_SKIP() << "no level above scalar in this build and processor";
    auto st = make_stage(48000, 2);
    const auto scalar = mpaenc::model2_kernels_for(mpaenc::simd_scalar).window_pair;
    auto sample = [](int kind, size_t i) -> int16_t {
        switch (kind == 4 ? kernel_check::uniform_int(0, 3) : kind) {
        case 0: return static_cast<int16_t>(kernel_check::uniform_int(-32768, 32767));
        case 1: return 0;
        case 2: return static_cast<int16_t>(i % 2 ? -1 : 1);  // the smallest samples
        default: return static_cast<int16_t>(i % 2 ? -32768 : 32767);
        }
    };
    for (int kind = 0; kind < kinds; ++kind) {
        SCOPED_TRACE(kind_name(kind));
        std::vector<int16_t> frame(1152), history(1056);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = sample(kind, i);
        for (size_t i = 0; i < history.size(); ++i) history[i] = sample(kind, i + 1);
        std::vector<double> want(2048, -1.0);
        std::vector<int16_t> history_want = history;
        scalar(&st->m, frame.data(), history_want.data(), want.data());
        for (int32_t level : wide_levels()) {
            SCOPED_TRACE(level_name(level));
            std::vector<int16_t> history_got = history;
            std::vector<double> got(2048, -1.0);
            mpaenc::model2_kernels_for(level).window_pair(&st->m, frame.data(), history_got.data(),
                                                          got.data());
            EXPECT_TRUE(same_bits(got, want));
            EXPECT_EQ(history_got, history_want);
        }
    }
}

// The partition thresholds of every rate (their partitions differ) from
// non-negative spread sums (zero energies and weights among them), then
// the line thresholds of both layers from them (Layer I reads the last
// block's), against quiet lines above and below them.
TEST(Model2Kernels, PartitionAndLineThresholdsGiveTheScalarBits) {
    if (wide_levels().empty()) GTEST_SKIP() << "no level above scalar in this build and processor";
    const mpaenc::model2_kernels scalar = mpaenc::model2_kernels_for(mpaenc::simd_scalar);
    for (int32_t rate : rates) {
        SCOPED_TRACE(rate);
        auto st = make_stage(rate, 2);
        mpaenc::model2_state &m = st->m;
        mpaenc::model2_scratch &w = st->work;
        for (int kind = 0; kind < kinds; ++kind) {
            SCOPED_TRACE(kind_name(kind));
            const std::vector<double> drawn = magnitudes(126, kind, 1e15);
            double sums[63][2];
            std::memcpy(sums, drawn.data(), sizeof sums);
            const std::vector<double> last = magnitudes(513, kind, 1e12);

            // [0]: the scalar kernels' results, [1]: a level's.
            double spread[2][63], unpred[2][63], ratio[2][63], threshold[2][63];
            double line[2][513], kept[2][513];
            auto run = [&](const mpaenc::model2_kernels &k, int slot, int32_t layer) {
                std::memset(&w, 0xff, sizeof w);
                k.partition_thresholds(&m, sums);
                std::memcpy(spread[slot], w.part_spread, sizeof spread[slot]);
                std::memcpy(unpred[slot], w.part_unpred, sizeof unpred[slot]);
                std::memcpy(ratio[slot], w.part_ratio, sizeof ratio[slot]);
                std::memcpy(threshold[slot], w.part_threshold, sizeof threshold[slot]);
                std::memcpy(m.last_threshold[1], last.data(), sizeof m.last_threshold[1]);
                k.line_thresholds(&m, 1, layer);
                std::memcpy(line[slot], w.line_threshold, sizeof line[slot]);
                std::memcpy(kept[slot], m.last_threshold[1], sizeof kept[slot]);
            };
            for (int32_t layer : {1, 2}) {
                SCOPED_TRACE(layer == 1 ? "Layer I" : "Layer II");
                run(scalar, 0, layer);
                for (int32_t level : wide_levels()) {
                    SCOPED_TRACE(level_name(level));
                    run(mpaenc::model2_kernels_for(level), 1, layer);
                    EXPECT_TRUE(same_bits(spread[1], spread[0], 63)) << "part_spread";
                    EXPECT_TRUE(same_bits(unpred[1], unpred[0], 63)) << "part_unpred";
                    EXPECT_TRUE(same_bits(ratio[1], ratio[0], 63)) << "part_ratio";
                    EXPECT_TRUE(same_bits(threshold[1], threshold[0], 63)) << "part_threshold";
                    EXPECT_TRUE(same_bits(line[1], line[0], 513)) << "line_threshold";
                    EXPECT_TRUE(same_bits(kept[1], kept[0], 513)) << "last_threshold";
                }
            }
        }
    }
}

// The subband ratios from line energies (below the floor of 0.5 and far
// above it) and positive thresholds.
TEST(Model2Kernels, SubbandRatiosGiveTheScalarBits) {
    if (wide_levels().empty()) GTEST_SKIP() << "no level above scalar in this build and processor";
    auto st = make_stage(48000, 2);
    const auto scalar = mpaenc::model2_kernels_for(mpaenc::simd_scalar).subband_ratios;
    for (int kind = 0; kind < kinds; ++kind) {
        SCOPED_TRACE(kind_name(kind));
        for (int round = 0; round < 3; ++round) {
            const std::vector<double> energy = magnitudes(513, kind, 1e12);
            const std::vector<double> thr = magnitudes(513, kind == 1 ? 0 : kind, 1e9);
            std::memcpy(st->work.line_energy, energy.data(), sizeof(double) * 513);
            for (size_t k = 0; k < 513; ++k)
                st->work.line_threshold[k] = thr[k] + kernel_check::smallest_normal;
            double want[32], got[32];
            scalar(&st->m, want);
            for (int32_t level : wide_levels()) {
                SCOPED_TRACE(level_name(level));
                std::memset(got, 0xff, sizeof got);
                mpaenc::model2_kernels_for(level).subband_ratios(&st->m, got);
                EXPECT_TRUE(same_bits(got, want, 32));
            }
        }
    }
}

}  // namespace
