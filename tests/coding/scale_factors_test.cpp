// SPDX-License-Identifier: BSD-2-Clause
// Scale factor indices, joint stereo mean, max_sf and Layer II scfsi.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <cstring>
#include <random>
#include <vector>

#include "coding/scale_factors.h"
#include "coding_fixture.h"
#include "tables/scale_tables.h"

namespace {

using mpaenc::scale_factor_table;

// The coding state of a stream whose frame_info has the given channels and
// sblimit.
std::unique_ptr<codingtest::coding_stream> make_instance(int32_t channels, int32_t sblimit) {
    // The bound of 32 lies above the last subband, 31, so no subband counts as joint. Everything
    // else starts at zero, which the tests rely on for samples and indices they don't set.
    return codingtest::bare_stream(channels, sblimit, 32);
}

// Both layers' index for a part whose largest magnitude is `peak` (placed at
// sample time `where`, with a negative sign, among smaller samples).
void both_indices(double peak, int where, int32_t *l1, int32_t *l2) {
    // Both layers run on one stream holding the same samples in all three parts, so a difference
    // between the results can only come from the index search.
    auto enc = make_instance(1, 32);
    for (int p = 0; p < 3; ++p) {
        // The other samples are 0, a quarter or half of the peak, all non-negative. A search that
        // ignored the sign of the peak would find at most half of it and return too large an
        // index.
        for (int t = 0; t < 12; ++t) enc->subband_samples[0][p][t][4] = peak * 0.25 * (t % 3);
        enc->subband_samples[0][p][where][4] = -peak;
    }
    mpaenc::scale_index_l1(enc->subband_samples, enc->scale_index, 1);
    *l1 = enc->scale_index[0][0][4];
    // Layer II's index is taken from part 2, so the search must have reached the last part, while
    // Layer I's comes from part 0.
    mpaenc::scale_index_l2(enc->subband_samples, enc->scale_index, 1, 32);
    *l2 = enc->scale_index[0][2][4];
}

TEST(ScaleIndex, Cases) {
    // The expected index is the largest one whose table value still covers the peak. A peak of 1.0
    // gives 3, but 1.0000000001 no longer fits under that entry and moves to 2. The two values
    // near 0.0000012 lie on either side of the last step, between 61 and 62.
    struct {
        double peak;
        int32_t expect;
    } cases[] = {
        {0.0, 62},  // silence
        {2.5, 0},   // above the largest scale factor
        {2.0, 0},
        {1.0, 3},  // equal to a table value
        {1.0000000001, 2},
        {0.00000120155435, 62},
        {0.0000012015544, 61},
        {1e-30, 62},
    };
    for (const auto &c : cases) {
        int32_t l1 = -1, l2 = -1;
        both_indices(c.peak, 7, &l1, &l2);
        EXPECT_EQ(l1, c.expect) << "peak " << c.peak;
        EXPECT_EQ(l2, c.expect) << "peak " << c.peak;
    }
}

TEST(ScaleIndex, LayersAgreeOnRandomAndTableMagnitudes) {
    std::mt19937 rng(7);
    // Peaks run from about 2.4e-7 to 2.83, past both ends of the table, so the limits at index 0
    // and index 62 are exercised too.
    std::uniform_real_distribution<double> exponent(-22.0, 1.5);
    std::uniform_int_distribution<int> slot(0, 11);
    for (int i = 0; i < 2000; ++i) {
        const double peak = std::pow(2.0, exponent(rng));
        int32_t l1 = -1, l2 = -1;
        both_indices(peak, slot(rng), &l1, &l2);
        ASSERT_EQ(l1, l2) << "peak " << peak;
        // No entry covers a peak above 2.0, so there the check is reduced to one that always
        // holds.
        ASSERT_GE(scale_factor_table[l1], peak > 2.0 ? 0.0 : peak);
        // Index 62 also stands for everything smaller than its own table value, so only lower
        // indices can be shown to be the tightest fit.
        if (l1 < 62) {
            ASSERT_LT(scale_factor_table[l1 + 1], peak);
        }
    }
    // A magnitude exactly equal to an entry must map to that entry. The remainder moves the peak
    // through all twelve sample times.
    for (int j = 0; j < 63; ++j) {
        int32_t l1 = -1, l2 = -1;
        both_indices(scale_factor_table[j], j % 12, &l1, &l2);
        EXPECT_EQ(l1, j);
        EXPECT_EQ(l2, j);
    }
}

TEST(ScaleIndex, Layer2StopsAtSblimitAndCoversAllParts) {
    auto enc = make_instance(2, 8);
    for (int ch = 0; ch < 2; ++ch)
        for (int p = 0; p < 3; ++p)
            for (int sb = 0; sb < 32; ++sb) enc->scale_index[ch][p][sb] = -5;
    // The peak sits at the last sample time of the last subband below the limit, where a loop
    // ending one step early would miss it. Indices 0 to 2 and 10 to 12 tell channels and parts
    // apart.
    for (int ch = 0; ch < 2; ++ch)
        for (int p = 0; p < 3; ++p)
            enc->subband_samples[ch][p][11][7] = scale_factor_table[10 * ch + p];
    mpaenc::scale_index_l2(enc->subband_samples, enc->scale_index, 2, 8);
    for (int ch = 0; ch < 2; ++ch) {
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(enc->scale_index[ch][p][7], 10 * ch + p);
            EXPECT_EQ(enc->scale_index[ch][p][0], 62);
            for (int sb = 8; sb < 32; ++sb) EXPECT_EQ(enc->scale_index[ch][p][sb], -5);
        }
    }
}

TEST(JointMean, Layer1Part0AndLayer2BelowSblimit) {
    auto enc = make_instance(2, 30);
    for (int p = 0; p < 3; ++p)
        for (int t = 0; t < 12; ++t)
            for (int sb = 0; sb < 32; ++sb) {
                enc->subband_samples[0][p][t][sb] = 0.1 * t + 0.01 * sb;
                enc->subband_samples[1][p][t][sb] = -0.3 + 0.02 * p;
                // The value 9.0 marks entries that a call leaves unwritten; no mean of these
                // inputs comes near it.
                enc->joint_samples[p][t][sb] = 9.0;
            }
    auto mean = [&](int p, int t, int sb) {
        return (enc->subband_samples[0][p][t][sb] + enc->subband_samples[1][p][t][sb]) * 0.5;
    };
    mpaenc::combine_joint_l1(enc->subband_samples, &enc->joint_samples);
    for (int p = 0; p < 3; ++p)
        for (int t = 0; t < 12; ++t)
            for (int sb = 0; sb < 32; ++sb)
                ASSERT_EQ(enc->joint_samples[p][t][sb], p == 0 ? mean(p, t, sb) : 9.0)
                    << p << t << sb;

    // The joint samples are not reset between the two calls. Subbands 30 and 31 of part 0
    // therefore still hold Layer I's means, while in parts 1 and 2 they keep the marker.
    mpaenc::combine_joint_l2(enc->subband_samples, &enc->joint_samples, 30);
    for (int p = 0; p < 3; ++p)
        for (int t = 0; t < 12; ++t)
            for (int sb = 0; sb < 32; ++sb)
                ASSERT_EQ(enc->joint_samples[p][t][sb], p == 0 || sb < 30 ? mean(p, t, sb) : 9.0)
                    << p << t << sb;
}

TEST(MaxSf, Layer1TakesPart0) {
    auto enc = make_instance(2, 32);
    for (int sb = 0; sb < 32; ++sb) {
        enc->scale_index[0][0][sb] = sb;
        enc->scale_index[1][0][sb] = 62 - sb;
        // Index 0 is the largest scale factor, so taking the smallest index over all parts would
        // give 2.0 instead of the part 0 value.
        enc->scale_index[0][1][sb] = 0;  // parts 1 and 2 play no part
    }
    mpaenc::fill_max_sf_l1(enc->scale_index, &enc->info, enc->max_sf);
    for (int sb = 0; sb < 32; ++sb) {
        EXPECT_EQ(enc->max_sf[0][sb], scale_factor_table[sb]);
        EXPECT_EQ(enc->max_sf[1][sb], scale_factor_table[62 - sb]);
    }
}

TEST(MaxSf, Layer2SmallestIndexAndSilenceFromSblimitInBothRows) {
    auto enc = make_instance(1, 8);
    for (int sb = 0; sb < 32; ++sb) {
        enc->scale_index[0][0][sb] = 20;
        enc->scale_index[0][1][sb] = 20 - sb % 3 - 1;  // each part is the smallest once
        enc->scale_index[0][2][sb] = 30;
        enc->max_sf[0][sb] = 5.0;
        enc->max_sf[1][sb] = 7.0;
    }
    // Part 1 holds the smallest index, 17 to 19, in the other subbands; here part 2 wins with 3
    // against 20 and 19.
    enc->scale_index[0][2][6] = 3;
    mpaenc::fill_max_sf_l2(enc->scale_index, &enc->info, enc->max_sf);
    for (int sb = 0; sb < 8; ++sb) {
        const int32_t smallest = sb == 6 ? 3 : 20 - sb % 3 - 1;
        EXPECT_EQ(enc->max_sf[0][sb], scale_factor_table[smallest]) << sb;
        EXPECT_EQ(enc->max_sf[1][sb], 7.0) << sb;
    }
    // The second row is filled from the limit on even for one channel, although below the limit it
    // keeps its 7.0.
    for (int sb = 8; sb < 32; ++sb) {
        EXPECT_EQ(enc->max_sf[0][sb], 1e-20) << sb;
        EXPECT_EQ(enc->max_sf[1][sb], 1e-20) << sb;
    }
}

TEST(Scfsi, PatternsMergeIndices) {
    // The classes come from the differences s[0] - s[1] and s[1] - s[2]. For 10, 14, 12 these are
    // -4 and 2, classes 1 and 4. Pattern digits 1 to 3 name the part whose index is used, and 4
    // means the smallest of the three, so 0x133 gives 10, 12, 12.
    struct {
        int32_t s[3];
        int32_t scfsi;
        int32_t merged[3];
    } cases[] = {
        {{10, 14, 12}, 3, {10, 12, 12}},  // classes 1, 4: 0x133
        {{12, 14, 11}, 1, {12, 12, 11}},  // classes 2, 5: 0x113
        {{12, 13, 11}, 2, {11, 11, 11}},  // classes 2, 4: 0x444
        {{10, 10, 10}, 2, {10, 10, 10}},  // classes 3, 3: 0x111
        {{20, 10, 10}, 3, {20, 10, 10}},  // classes 5, 3: 0x122
        {{11, 10, 12}, 2, {10, 10, 10}},  // classes 4, 2: 0x222
        {{12, 11, 10}, 2, {10, 10, 10}},  // classes 4, 4: 0x333
        {{10, 20, 30}, 0, {10, 20, 30}},  // classes 1, 1: 0x123
        {{10, 20, 21}, 3, {10, 20, 20}},  // classes 1, 2: 0x122
        {{5, 6, 9}, 1, {5, 5, 9}},        // classes 2, 1: 0x113
    };
    for (const auto &c : cases) {
        // Each case needs a fresh stream because select_scfsi overwrites the indices in place.
        auto enc = make_instance(2, 30);
        for (int p = 0; p < 3; ++p) {
            enc->scale_index[1][p][29] = c.s[p];
            enc->scale_index[0][p][30] = c.s[p];  // above sblimit: untouched
        }
        enc->scfsi[0][30] = -1;
        mpaenc::select_scfsi(enc->scale_index, enc->scfsi, &enc->info);
        EXPECT_EQ(enc->scfsi[1][29], c.scfsi) << c.s[0] << "," << c.s[1] << "," << c.s[2];
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(enc->scale_index[1][p][29], c.merged[p])
                << c.s[0] << "," << c.s[1] << "," << c.s[2];
            EXPECT_EQ(enc->scale_index[0][p][30], c.s[p]);
        }
        EXPECT_EQ(enc->scfsi[0][30], -1);
        EXPECT_EQ(enc->scfsi[0][0], 2);  // silence in every part: 0x111
    }
}

TEST(Scfsi, MergedIndexNeverExceedsTheOriginal) {
    // Over all difference classes: every transmitted scale factor still
    // covers its part, and the parts that scfsi says share a factor do.
    const int32_t offsets[] = {-5, -3, -2, -1, 0, 1, 2, 3, 5};
    for (int32_t d1 : offsets) {
        for (int32_t d2 : offsets) {
            auto enc = make_instance(1, 1);
            // Built so that s[0] - s[1] is d1 and s[1] - s[2] is d2. The offsets reach both edges
            // of each class, and the indices stay within 20 to 40.
            const int32_t s[3] = {30, 30 - d1, 30 - d1 - d2};
            for (int p = 0; p < 3; ++p) enc->scale_index[0][p][0] = s[p];
            mpaenc::select_scfsi(enc->scale_index, enc->scfsi, &enc->info);
            const int32_t *m[3] = {&enc->scale_index[0][0][0], &enc->scale_index[0][1][0],
                                   &enc->scale_index[0][2][0]};
            // A smaller index means a larger scale factor, so merging may only lower an index.
            for (int p = 0; p < 3; ++p) EXPECT_LE(*m[p], s[p]) << d1 << " " << d2;
            const int32_t sfsi = enc->scfsi[0][0];
            // These range checks end the test before the value is used to index shape.
            ASSERT_GE(sfsi, 0);
            ASSERT_LE(sfsi, 3);
            const bool same01 = *m[0] == *m[1], same12 = *m[1] == *m[2];
            // Entry by scfsi value: 0 demands nothing, 1 that parts 0 and 1 share, 2 that all
            // three do, 3 that parts 1 and 2 do. With d1 = -5 and d2 = 1, indices 30, 35, 34 merge
            // to 30, 34, 34, which fits 3.
            const bool shape[4] = {true, same01, same01 && same12, same12};
            EXPECT_TRUE(shape[sfsi]) << d1 << " " << d2;
        }
    }
}

}  // namespace
