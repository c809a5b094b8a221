// SPDX-License-Identifier: BSD-2-Clause
// Model 2 set-up: partitions, spreading matrix and its runs, tonal SNR,
// block parameters and the cleared memory.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "model2_support.h"
#include "tables/model2_tables.h"

namespace {

using model2_test::make_stage;

// Each pair is a value followed by its repeat count, so {2, 18}, {3, 9} becomes eighteen 2s and
// then nine 3s. The order of the pairs is kept, since a position in the result is a partition
// number.
std::vector<int> expand(std::vector<std::pair<int, int>> runs) {
    std::vector<int> out;
    for (auto [value, count] : runs) out.insert(out.end(), count, value);
    return out;
}

struct rate_case {
    int rate;
    // Counts only partitions that hold lines. 32 kHz has 59, and its closing {0, 4} run pads the
    // list to 63.
    int partitions;
    std::vector<int> lines;  // partition_lines of all 63 partitions
    // Compared at 32 kHz only; the other two rates leave zeros here as filler.
    double first_centres[3];
    double last_centre;
};

// In each row the run counts add up to 63 and the products of value and count to 513. An edit to
// one run has to be balanced by another, or the size and total checks fail.
std::vector<rate_case> rate_cases() {
    return {
        {32000,
         59,
         expand({{2, 18},
                 {3, 9},
                 {4, 3},
                 {5, 5},
                 {6, 3},
                 {8, 3},
                 {10, 3},
                 {12, 2},
                 {13, 1},
                 {14, 2},
                 {16, 1},
                 {20, 2},
                 {23, 1},
                 {27, 2},
                 {32, 1},
                 {37, 3},
                 {0, 4}}),
         {0.15625, 0.78125, 1.40625},
         23.96},
        {44100,
         63,
         expand({{1, 15},
                 {2, 13},
                 {3, 7},
                 {4, 3},
                 {5, 3},
                 {6, 2},
                 {7, 3},
                 {9, 3},
                 {10, 2},
                 {11, 1},
                 {14, 2},
                 {15, 1},
                 {20, 2},
                 {21, 1},
                 {27, 2},
                 {36, 1},
                 {73, 1},
                 {66, 1}}),
         {0.0, 0.0, 0.0},
         24.54},
        {48000,
         63,
         expand({{1, 16},
                 {2, 13},
                 {3, 5},
                 {4, 5},
                 {5, 3},
                 {6, 1},
                 {7, 2},
                 {8, 3},
                 {10, 3},
                 {13, 2},
                 {14, 1},
                 {18, 2},
                 {20, 1},
                 {25, 2},
                 {35, 1},
                 {67, 2},
                 {32, 1}}),
         {0.0, 0.0, 0.0},
         24.82},
    };
}

TEST(Model2Setup, PartitionsPerRate) {
    for (const rate_case &rc : rate_cases()) {
        SCOPED_TRACE(rc.rate);
        auto st = make_stage(rc.rate, 2);
        const mpaenc::model2_state &m = st->m;
        // Fatal on purpose: the loop below indexes rc.lines up to 62.
        ASSERT_EQ(rc.lines.size(), 63u);

        int used = 0, total = 0;
        for (int b = 0; b < 63; ++b) {
            EXPECT_EQ(m.partition_lines[b], rc.lines[b]) << "partition " << b;
            if (m.partition_lines[b] > 0) ++used;
            total += m.partition_lines[b];
        }
        EXPECT_EQ(used, rc.partitions);
        // 513 is 1024 / 2 + 1, the lines of a 1024-point transform from 0 up to half the sample
        // rate.
        EXPECT_EQ(total, 513);

        // Lines run through the partitions in order, partition_lines of each.
        int k = 0;
        for (int b = 0; b < 63; ++b)
            for (int i = 0; i < m.partition_lines[b]; ++i, ++k)
                ASSERT_EQ(m.line_partition[k], b) << "line " << k;

        if (rc.rate == 32000) {
            for (int b = 0; b < 3; ++b) EXPECT_DOUBLE_EQ(m.partition_bark[b], rc.first_centres[b]);
        } else {
            EXPECT_EQ(m.partition_bark[0], 0.0);  // line 0 alone
            EXPECT_EQ(m.partition_lines[0], 1);
        }
        // The expected centres are given to two decimals, hence a tolerance of half a unit in the
        // last place.
        EXPECT_NEAR(m.partition_bark[rc.partitions - 1], rc.last_centre, 0.005);
        // Runs only at 32 kHz, for partitions 59 to 62. Their centre of 0 puts them beside
        // partition 0 in Bark, although they are last by index.
        for (int b = rc.partitions; b < 63; ++b) EXPECT_EQ(m.partition_bark[b], 0.0);
    }
}

TEST(Model2Setup, SpreadingMatrixRunsAndNorms) {
    for (const rate_case &rc : rate_cases()) {
        SCOPED_TRACE(rc.rate);
        auto st = make_stage(rc.rate, 2);
        const mpaenc::model2_state &m = st->m;
        int rows_outside_run = 0;
        for (int b = 0; b < 63; ++b) {
            EXPECT_LE(m.work->spread[b][b], 1.0);
            EXPECT_GT(m.work->spread[b][b], 1.0 - 2e-8) << "row " << b;

            const int first = m.spread_first[b], end = m.spread_end[b];
            // The end is exclusive, so this demands at least one column in every row's run.
            ASSERT_LT(first, end);
            bool outside = false;
            for (int j = 0; j < 63; ++j) {
                EXPECT_GE(m.work->spread[b][j], 0.0);
                if (j >= first && j < end) {
                    EXPECT_GT(m.work->spread[b][j], 0.0);
                }
                // Non-zero entries beyond the run are recorded rather than failed, because 32 kHz
                // has them legitimately.
                if ((j < first || j >= end) && m.work->spread[b][j] != 0.0) outside = true;
            }
            // Counts rows, not entries: a row with several entries outside its run adds one.
            if (outside) ++rows_outside_run;
        }
        // Only the empty partitions at 0 Bark of 32 kHz leave the run.
        EXPECT_EQ(rows_outside_run, rc.rate == 32000 ? 25 : 0);
    }
}

// Row 0 has its run in columns 0 to 7 and further weight in the empty columns 59 to 62. The norm
// must include both parts, so summing over the run alone would miss some of it.
TEST(Model2Setup, EmptyPartitionsAt32kHz) {
    auto st = make_stage(32000, 2);
    const mpaenc::model2_state &m = st->m;
    EXPECT_EQ(m.spread_first[0], 0);
    EXPECT_EQ(m.spread_end[0], 8);
    double run = 0.0, empty = 0.0;
    for (int j = 0; j < 8; ++j) run += m.work->spread[0][j];
    for (int j = 59; j < 63; ++j) empty += m.work->spread[0][j];
    EXPECT_GT(empty, 0.0);
    // The factor 2 matches the two lines of partition 0, just as the zero norms below match
    // partitions without lines.
    EXPECT_NEAR(m.spread_norm[0], 2.0 * (run + empty), 1e-12);
    for (int b = 59; b < 63; ++b) EXPECT_EQ(m.spread_norm[b], 0.0) << "row " << b;
}

TEST(Model2Setup, TonalSnrFollowsPartitionCentre) {
    for (int rate : {32000, 44100, 48000}) {
        auto st = make_stage(rate, 2);
        const mpaenc::model2_state &m = st->m;
        for (int b = 0; b < 63; ++b) {
            const double bark = m.partition_bark[b];
            // Both branches give 24.5 at 9 Bark (9 + 15.5), so the curve has no jump there. Empty
            // partitions, centred at 0, take the constant.
            const double expected = bark <= 9.0 ? 24.5 : bark + 15.5;
            EXPECT_EQ(m.tonal_snr[b], expected) << rate << " partition " << b;
        }
    }
}

TEST(Model2Setup, BlockParametersSlotsAndMemory) {
    struct layer_case {
        int layer, shift, keep, history;
    };
    // Keep plus shift is 576 + 384 = 960 in Layer I, 64 less than the history, and 480 + 576 =
    // 1056 in Layer II, equal to it.
    for (layer_case lc : {layer_case{1, 384, 576, 1024}, layer_case{2, 576, 480, 1056}}) {
        for (int rate : {32000, 44100, 48000}) {
            auto st = make_stage(rate, lc.layer);
            const mpaenc::model2_state &m = st->m;
            EXPECT_EQ(m.shift_len, lc.shift);
            EXPECT_EQ(m.keep_len, lc.keep);
            EXPECT_EQ(m.history_len, lc.history);
            // This order differs from the sampling frequency code of the stream header, where
            // 44100 is 0, 48000 is 1 and 32000 is 2.
            EXPECT_EQ(m.rate_index, rate == 32000 ? 0 : rate == 44100 ? 1 : 2);
            EXPECT_EQ(m.slot_new, 0);
            EXPECT_EQ(m.slot_old, 1);
            // Two slots serve three roles, so the oldest shares slot 0 with the new one.
            EXPECT_EQ(m.slot_oldest, 0);
        }
    }

    // A second set-up clears what a stream left behind.
    auto st = make_stage(48000, 2);
    // make_stage value-initialises the stage, so a first set-up shows little about clearing. These
    // writes spread over channels, slots and lines, including the last line, 512.
    st->m.magnitude[1][1][100] = 5.0;
    st->m.hartley_mirror[0][1][0] = 5.0;
    st->m.last_threshold[1][512] = 1.0;
    st->m.slot_new = 1;
    mpaenc::model2_setup_core(&st->m, &st->work, 48000, 2);
    const mpaenc::model2_state &m = st->m;
    for (int ch = 0; ch < 2; ++ch) {
        for (int k = 0; k < 513; ++k) {
            // The thresholds restart from this large value, not from zero like the spectra below.
            EXPECT_EQ(m.last_threshold[ch][k], 60802371420160.0);
            for (int s = 0; s < 2; ++s) {
                EXPECT_EQ(m.magnitude[ch][s][k], 0.0);
                EXPECT_EQ(m.hartley_k[ch][s][k], 0.0);
                EXPECT_EQ(m.hartley_mirror[ch][s][k], 0.0);
            }
        }
    }
    EXPECT_EQ(m.slot_new, 0);
}

TEST(Model2Setup, WindowIsCentredHalfASampleLate) {
    auto st = make_stage(44100, 1);
    const double *w = st->m.hann_window;
    // Centred between samples 512 and 513: w[i] = w[1025 - i] up to the stored
    // angle step, and w[0] = w[1] exactly.
    EXPECT_EQ(w[0], w[1]);
    // With w[i] = 0.5 * (1 - cos(2 pi (i - 0.5) / 1024)), positions 0 and 1 lie half a sample
    // either side of the minimum and share the angle pi / 1024.
    EXPECT_NEAR(w[0], 0.5 * (1.0 - std::cos(3.14159265358979323846 / 1024.0)), 1e-15);
    // Starts at 2 because position 1 would pair with 1024, one past the window's end.
    for (int i = 2; i < 1024; ++i) EXPECT_NEAR(w[i], w[1025 - i], 1e-9) << "position " << i;
    EXPECT_NEAR(w[512], w[513], 1e-12);
    // The peak falls between two samples, so w[512] misses 1 by about 2.35e-6, just inside the
    // bound.
    EXPECT_GT(w[512], 1.0 - 3e-6);
}

TEST(Model2Tables, QuietEnergyGroups) {
    // Spot values: 10^((T + 41.837375)/10) for the listed thresholds T.
    struct spot {
        int rate_index, line;
        double T;
    };
    const spot spots[] = {
        {0, 0, 58.23},   {0, 47, 1.71},   {0, 48, 1.49},  {0, 49, 1.49},  {0, 191, 2.08},
        {0, 479, 51.03}, {0, 480, 96.0},  {0, 512, 96.0}, {1, 0, 45.05},  {1, 367, 63.48},
        {1, 368, 69.13}, {1, 463, 69.13}, {1, 464, 96.0}, {2, 16, 4.21},  {2, 327, 56.29},
        {2, 328, 61.94}, {2, 331, 61.94}, {2, 332, 68.0}, {2, 427, 68.0}, {2, 428, 96.0},
    };
    // The comparison is exact, so the table entries must equal this expression to the last bit.
    for (const spot &s : spots)
        EXPECT_EQ(mpaenc::quiet_energy[s.rate_index][s.line],
                  std::pow(10.0, (s.T + 41.837375) / 10.0))
            << "table " << s.rate_index << " line " << s.line;
}

}  // namespace
