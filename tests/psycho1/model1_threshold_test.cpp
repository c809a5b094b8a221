// SPDX-License-Identifier: BSD-2-Clause
// Model 1 masking thresholds, minimum threshold per subband, SMR and the
// per-frame entries.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "model1_fixture.h"

namespace {

using namespace mpaenc;
using model1_test::fill_lines;
using model1_test::make_list;
using model1_test::state;
using model1_test::stream;

// The standard's masking function and indices, written from Annex D.
double standard_vf(double dz, double x) {
    // The pieces meet at their joints: at dz = -1 both neighbours give -(0.4x + 6), at 0 both give
    // 0 and at 1 both give -17. With x = 60 and dz = -3 this branch gives 17 * -2 - 30 = -64 dB.
    // The function does not limit dz, so the caller applies -3 <= dz < 8 itself.
    if (dz < -1) return 17 * (dz + 1) - (0.4 * x + 6);
    if (dz < 0) return (0.4 * x + 6) * dz;
    if (dz < 1) return -17 * dz;
    // Above the component the slope flattens as the level rises: at x = 60 it is 17 - 9 = 8 dB per
    // Bark, so dz = 4 gives -3 * 8 - 17 = -41 dB.
    return -(dz - 1) * (17 - 0.15 * x) - 17;
}

// A hand-made table whose rates are exact: one component row (10 Bark)
// and rows at chosen distances dz = z(row) - 10.
const threshold_row test_rows[] = {
    {0, 0.0, 0.0},       {10, 10.0, -200.0},  // the component's row, dz = 0
    {11, 7.0, -200.0},                        // dz = -3: contributes
    {12, 6.99, -200.0},                       // dz < -3: nothing
    {13, 18.0, -200.0},                       // dz = 8: nothing
    {14, 17.99, -200.0},                      // dz just below 8
    {15, 8.5, -200.0},                        // -3 <= dz < -1
    {16, 9.5, -200.0},                        // -1 <= dz < 0
    {17, 10.5, -200.0},                       // 0 <= dz < 1
    {18, 11.0, -200.0},                       // dz = 1
    {19, 14.0, -200.0},                       // 1 <= dz < 8
    {0, 0.0, 0.0},
};
// Counts the zero entries at both ends, so the rows with data are 1 to 10 and loops over them stop
// at test_row_count - 1.
constexpr int32_t test_row_count = 12;

TEST(Model1GlobalThreshold, MaskingFunctionAndRange) {
    for (int32_t kind : {kind_tonal, kind_noise}) {
        SCOPED_TRACE(kind);
        state s(2, 0);
        model1_state &st = s.st();
        st.thresholds = test_rows;
        st.row_count = test_row_count;
        // The table is swapped in after the state was built, and its rates are not ascending (10,
        // 7, 6.99, 18, ...), so the ordering has to see the new table before a threshold is
        // computed.
        model1_order_rows(&st);
        fill_lines(st, 512, level_absent);
        const double x = 60.0;
        st.lines[40].level_db = x;
        // Row 1 puts the component at 10 Bark; the line number 40 plays no part in the expected
        // values.
        st.lines[40].row = 1;
        const int32_t head = make_list(st, {40}, kind);
        const bool tonal = kind == kind_tonal;
        // link_end stands for an empty list, so the component is passed as one kind only and a
        // single term reaches each row.
        model1_global_threshold(&st, tonal ? head : link_end, tonal ? link_end : head, 64);
        // At 10 Bark the index is -8.775 dB for a tonal component and -3.775 dB for noise.
        const double av =
            kind == kind_tonal ? -1.525 - 0.275 * 10 - 4.5 : -1.525 - 0.175 * 10 - 0.5;
        // Two powers of 1e-20 add up, so an unmasked row ends near -196.99 dB, not at -200.
        const double none = 10 * std::log10(2e-20);  // quiet -200 dB plus nothing
        for (int32_t i = 1; i < test_row_count - 1; ++i) {
            const double dz = test_rows[i].rate_bark - 10.0;
            const bool masks = dz >= -3 && dz < 8;
            // The -200 dB floor can be left out where the component masks: the smallest such
            // value, about -21.7 dB at dz = 7.99, is still far above it.
            const double expect = masks ? x + av + standard_vf(dz, x) : none;
            EXPECT_NEAR(st.global_db[i], expect, 1e-9) << "dz " << dz;
        }
        // Row 2 once more without standard_vf: at dz = -3 a tonal component gives 60 - 8.775 - 34
        // - 30 = -12.775 dB, which pins the lower limit as inclusive.
        EXPECT_NEAR(st.global_db[2], x + av - 34 - (0.4 * x + 6), 1e-9);
    }
}

TEST(Model1GlobalThreshold, ComponentsSumInPower) {
    state s(2, 0);
    model1_state &st = s.st();
    st.thresholds = test_rows;
    st.row_count = test_row_count;
    model1_order_rows(&st);
    fill_lines(st, 512, level_absent);
    // Both components sit on row 1, so dz = 0 there and the masking function adds nothing; only
    // level and index remain.
    for (int32_t k : {40, 41}) {
        st.lines[k].level_db = 50.0;
        st.lines[k].row = 1;
    }
    const int32_t tonal = make_list(st, {40}, kind_tonal);
    const int32_t noise = make_list(st, {41}, kind_noise);
    model1_global_threshold(&st, tonal, noise, 64);
    const double t = 50 - 1.525 - 0.275 * 10 - 4.5;
    const double n = 50 - 1.525 - 0.175 * 10 - 0.5;
    // 41.225 dB and 46.225 dB combine to about 47.42 dB; taking the larger or adding the decibels
    // would miss this.
    EXPECT_NEAR(st.global_db[1], 10 * std::log10(std::pow(10, t / 10) + std::pow(10, n / 10)),
                1e-9);
}

// Every row's global threshold is the plain chain of its terms, one at a
// time in list order, each partial sum back in dB: many components of
// random levels and rows in both lists, among them levels so low or high
// that the exponential leaves its plain range. (The kernels of every
// level against the scalar ones: tests/kernels.)
TEST(Model1GlobalThreshold, EveryRowIsThePlainChainOfItsTerms) {
    // The fixed seed makes each run draw the same components, so a failing trial can be repeated.
    std::mt19937 rng(15);
    for (int32_t layer : {1, 2}) {
        for (int32_t trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE(testing::Message() << "layer " << layer << " trial " << trial);
            state s(layer, trial % 3);
            model1_state &st = s.st();
            fill_lines(st, 512, level_absent);
            std::vector<int32_t> tonal, noise;
            const int32_t lines = layer == 1 ? 256 : 512;
            // Steps of 1 to 9 keep k ascending, so no line is used twice and both lists are in
            // line order.
            for (int32_t k = 1; k < lines; k += 1 + static_cast<int32_t>(rng() % 9)) {
                const double level = std::uniform_real_distribution<double>(-40.0, 110.0)(rng);
                // In every tenth trial the lines divisible by 7 get an extreme level: 3000 dB if k
                // is odd, -4000 dB if it is even.
                st.lines[k].level_db =
                    trial % 10 == 9 && k % 7 == 0 ? (k % 2 ? 3000.0 : -4000.0) : level;
                (rng() % 3 == 0 ? tonal : noise).push_back(k);
            }
            const int32_t th = make_list(st, tonal, kind_tonal);
            const int32_t nh = make_list(st, noise, kind_noise);
            model1_global_threshold(&st, th, nh, 64);
            for (int32_t i = 1; i < st.row_count; ++i) {
                double g = level_absent;
                // Tonal terms come before noise terms. Each db_sum rounds, so another order could
                // change the last bits and fail the exact comparison below.
                for (const auto *list : {&tonal, &noise}) {
                    for (int32_t m : *list) {
                        const double x = st.lines[m].level_db;
                        const double zm = st.thresholds[st.lines[m].row].rate_bark;
                        const double dz = st.thresholds[i].rate_bark - zm;
                        if (dz < -3.0 || dz >= 8.0) continue;
                        // The constants are already summed, 1.525 + 4.5 = 6.025 and 1.525 + 0.5 =
                        // 2.025, because a different grouping could round differently.
                        const double av =
                            list == &tonal ? -(0.275 * zm + 6.025) : -(0.175 * zm + 2.025);
                        double vf;
                        if (dz < -1.0)
                            vf = 17.0 * (dz + 1.0) - (0.4 * x + 6.0);
                        else if (dz < 0.0)
                            vf = (0.4 * x + 6.0) * dz;
                        else if (dz < 1.0)
                            vf = -17.0 * dz;
                        else
                            vf = -(dz - 1.0) * (17.0 - 0.15 * x) - 17.0;
                        g = db_sum(g, x + av + vf);
                    }
                }
                // The threshold in quiet joins last, as the first argument, after both lists are
                // used up.
                g = db_sum(st.thresholds[i].quiet_db, g);
                // Comparing bit patterns allows no tolerance and also tells 0.0 from -0.0.
                ASSERT_EQ(std::bit_cast<uint64_t>(st.global_db[i]), std::bit_cast<uint64_t>(g))
                    << "row " << i;
            }
        }
    }
}

// Silence through the whole entry: no component, so the global threshold
// is the threshold in quiet, lowered by 12 dB from 96 kbit/s per channel.
TEST(Model1Analyse, SilenceGivesThresholdInQuiet) {
    struct rate_case {
        int32_t layer, sfreq, bitrate_index, mode;
        bool lowered;
    };
    const rate_case cases[] = {
        {2, 0, 10, 0, true},  // stereo 192: 96 per channel
        {2, 1, 6, 3, true},   // mono 96
        {2, 2, 9, 0, false},  // stereo 160: 80 per channel
        {2, 0, 5, 3, false},  // mono 80
        {1, 1, 6, 2, true},   // Layer I stereo 192
        {1, 0, 3, 0, false},  // Layer I stereo 96: 48 per channel
        {1, 2, 3, 3, true},   // Layer I mono 96
        {2, 0, 0, 0, false},  // free format: 0 kbit/s
    };
    for (const rate_case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "layer " << c.layer << " index " << c.bitrate_index << " mode " << c.mode);
        stream s(c.layer, c.sfreq, c.bitrate_index, c.mode);
        model1_state &st = s.st();
        static const int16_t pcm[2][1152] = {};
        double max_sf[2][32];
        double smr[2][32];
        // Even the smallest of these, 1e-5, gives about -19.7 dB in the formula below, so the
        // scale factor outweighs the constant level in each subband.
        for (int32_t ch = 0; ch < 2; ++ch)
            for (int32_t n = 0; n < 32; ++n) max_sf[ch][n] = 1e-5 * (n + 1);
        if (c.layer == 1)
            model1_analyse_layer1(s.enc.get(), pcm, max_sf, smr, &s.info);
        else
            model1_analyse_layer2(s.enc.get(), pcm, max_sf, smr, &s.info);
        const double drop = c.lowered ? 12.0 : 0.0;
        for (int32_t i = 1; i < st.row_count - 1; ++i)
            ASSERT_NEAR(st.global_db[i], st.thresholds[i].quiet_db - drop, 1e-9) << "row " << i;
        // Minimum over the rows of each subband; 0 dB above the last row.
        const int32_t m = c.layer == 1 ? 8 : 16;
        const int32_t subbands = s.info.sblimit;
        const double level = c.layer == 1 ? -100.660 : -97.650;
        for (int32_t n = 0; n < subbands; ++n) {
            double lowest = 0.0;
            // The flag lets the first row replace the initial 0; a plain minimum starting at 0
            // would hide thresholds above 0 dB.
            bool any = false;
            for (int32_t i = 1; i < st.row_count - 1; ++i) {
                if (st.thresholds[i].fft_line / m != n) continue;
                const double q = st.thresholds[i].quiet_db - drop;
                lowest = any ? std::fmin(lowest, q) : q;
                any = true;
            }
            const double a = std::fmax(20 * std::log10(max_sf[0][n] * 32768) - 10, level);
            EXPECT_NEAR(smr[0][n], a - lowest, 1e-3) << "subband " << n;
            // Both channels get the same samples and scale factors, so their ratios must be equal
            // exactly.
            if (s.info.channels == 2) {
                EXPECT_EQ(smr[1][n], smr[0][n]) << "subband " << n;
            }
        }
    }
}

TEST(Model1Analyse, WritesOnlyThePresentChannelsAndCodedSubbands) {
    struct write_case {
        int32_t layer, sfreq, bitrate_index, mode, sblimit;
    };
    // Layer II: each allocation table once (B.2a..B.2d), as Init picks it.
    const write_case cases[] = {
        {2, 0, 4, 3, 27}, {2, 0, 4, 0, 8},  {2, 2, 4, 0, 12},
        {2, 0, 8, 3, 30}, {1, 0, 8, 3, 32}, {1, 0, 8, 1, 32},
    };
    for (const write_case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "layer " << c.layer << " mode " << c.mode << " sblimit " << c.sblimit);
        stream s(c.layer, c.sfreq, c.bitrate_index, c.mode);
        // The expected write range below rests on this limit, so a mismatch ends the test here.
        ASSERT_EQ(s.info.sblimit, c.sblimit);
        static const int16_t pcm[2][1152] = {};
        double max_sf[2][32];
        double smr[2][32];
        for (int32_t ch = 0; ch < 2; ++ch) {
            for (int32_t n = 0; n < 32; ++n) {
                max_sf[ch][n] = 0.5;
                // A marker value no real ratio comes near; an entry still holding it afterwards
                // was not written.
                smr[ch][n] = 12345.0;
            }
        }
        if (c.layer == 1)
            model1_analyse_layer1(s.enc.get(), pcm, max_sf, smr, &s.info);
        else
            model1_analyse_layer2(s.enc.get(), pcm, max_sf, smr, &s.info);
        const int32_t channels = c.mode == 3 ? 1 : 2;
        for (int32_t ch = 0; ch < 2; ++ch) {
            for (int32_t n = 0; n < 32; ++n) {
                const bool written = ch < channels && n < c.sblimit;
                // Checks both directions: coded entries must have changed, and the others must be
                // untouched.
                EXPECT_EQ(smr[ch][n] != 12345.0, written) << "channel " << ch << " subband " << n;
            }
        }
    }
}

TEST(Model1MinThreshold, SubbandsAboveTheLastRowGetZero) {
    struct top_case {
        int32_t sfreq, first_empty;
    };
    for (const top_case &c : {top_case{0, 30}, top_case{1, 28}, top_case{2, 31}}) {
        state s(1, c.sfreq);
        model1_state &st = s.st();
        // Values run from 50 to 60 in a scrambled order (57, 53, 60, 56 from row 1), so taking a
        // subband's first or last row instead of its minimum would show. None is 0, which is left
        // to the empty subbands.
        for (int32_t i = 0; i < st.row_count; ++i) st.global_db[i] = 50.0 + (i * 7) % 11;
        double out[32];
        model1_min_threshold(&st, model1_form_l1, out, 32);
        for (int32_t n = 0; n < 32; ++n) {
            double lowest = 1e9;
            for (int32_t i = 1; i < st.row_count - 1; ++i)
                if (st.thresholds[i].fft_line / 8 == n) lowest = std::fmin(lowest, st.global_db[i]);
            const double expect = n >= c.first_empty ? 0.0 : lowest;
            EXPECT_EQ(out[n], expect) << "sfreq " << c.sfreq << " subband " << n;
        }
    }
}

TEST(Model1Smr, LargerOfScaleFactorLevelAndLineEnergy) {
    // The array is both input and output: it enters with the minimum thresholds and leaves with
    // the ratios. Row 0 becomes 80.309 - 10 = 70.309, row 1 becomes 70 - 0 because its scale
    // factor reaches only 40.309, and row 2 becomes -13.671 + 5 = -8.671.
    double row[3] = {10.0, 0.0, -5.0};
    const double level[3] = {50.0, 70.0, -97.65};
    const double max_sf[3] = {1.0, 0.01, 2.0e-5};
    model1_smr(row, level, max_sf, 3);
    EXPECT_NEAR(row[0], 20 * std::log10(32768.0) - 10 - 10.0, 1e-12);  // scale factor wins
    EXPECT_EQ(row[1], 70.0);                                           // line energy wins
    EXPECT_NEAR(row[2], 20 * std::log10(2.0e-5 * 32768) - 10 + 5.0, 1e-12);
}

// A loud tone in subband 6 of Layer II stands far above its masking
// threshold; the empty subbands far from it do not.
TEST(Model1Analyse, ToneStandsAboveItsThreshold) {
    stream s(2, 1, 10, 3);
    static int16_t pcm[2][1152];
    double max_sf[2][32];
    double smr[2][32];
    const double pi = 3.14159265358979323846;
    int64_t t0 = 0;
    for (int frame = 0; frame < 3; ++frame) {
        for (int32_t t = 0; t < 1152; ++t, ++t0)
            pcm[0][t] = static_cast<int16_t>(
                std::lround(20000.0 * std::sin(2.0 * pi * 100.5 * t0 / 1024.0)));
        // The scale factors are set by hand to agree with the tone: 0.7 gives about 77.2 dB, 1e-4
        // about 0.3 dB.
        for (int32_t n = 0; n < 32; ++n) max_sf[0][n] = n == 6 ? 0.7 : 1e-4;
        model1_analyse_layer2(s.enc.get(), pcm, max_sf, smr, &s.info);
    }
    EXPECT_GT(smr[0][6], 20.0);
    // Subbands 7 to 11 are left unchecked, as the tone's neighbours may be affected by it.
    for (int32_t n = 12; n < 27; ++n) EXPECT_LT(smr[0][n], smr[0][6] - 20.0) << n;
}

}  // namespace
