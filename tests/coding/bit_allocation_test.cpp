// SPDX-License-Identifier: BSD-2-Clause
// Bit allocation: joint stereo decision, greedy allocation limits and the
// bit accounting against the frame layout.
#include "coding/bit_allocation.h"

#include <gtest/gtest.h>

#include <random>

#include "coding_fixture.h"

namespace {

using codingtest::config;
using codingtest::frame_budget;
using codingtest::make_encoder;

constexpr int32_t scf_sent[4] = {3, 2, 1, 2};

int32_t nch_at(const mpaenc::frame_info &info, int sb) {
    return sb < info.bound ? info.channels : 1;
}

// Bits of header, CRC and side information plus samples that the frame
// layout needs for the allocation, counted field by field.
int32_t layout_bits(const codingtest::coding_stream &enc) {
    const mpaenc::frame_info &info = enc.info;
    int32_t bits = 32 + enc.setup.crc_bits;
    if (enc.settings.layer == 1) {
        for (int sb = 0; sb < 32; ++sb) {
            bits += 4 * nch_at(info, sb);
            for (int ch = 0; ch < info.channels; ++ch)
                if (enc.allocation[ch][sb]) bits += 6;
            for (int ch = 0; ch < nch_at(info, sb); ++ch)
                if (enc.allocation[ch][sb]) bits += 12 * (enc.allocation[ch][sb] + 1);
        }
        return bits;
    }
    for (int sb = 0; sb < info.sblimit; ++sb) {
        const auto &row = info.alloc->rows[sb];
        bits += row[0].bits * nch_at(info, sb);
        for (int ch = 0; ch < info.channels; ++ch)
            if (enc.allocation[ch][sb]) bits += 2 + 6 * scf_sent[enc.scfsi[ch][sb]];
        for (int ch = 0; ch < nch_at(info, sb); ++ch)
            if (int a = enc.allocation[ch][sb]) bits += 12 * row[a].group * row[a].bits;
    }
    return bits;
}

void allocate(codingtest::coding_stream &enc) {
    if (enc.settings.layer == 1)
        mpaenc::allocate_frame_l1_core(&enc.setup, enc.smr, enc.allocation, &enc.frame_bits,
                                       &enc.info);
    else
        mpaenc::allocate_frame_l2_core(&enc.setup, enc.smr, enc.scfsi, enc.allocation,
                                       &enc.frame_bits, &enc.info);
}

void fill_smr(codingtest::coding_stream &enc, double value) {
    for (auto &row : enc.smr)
        for (double &v : row) v = value;
}

// Random SMRs and scfsi, several frames per configuration: the allocation
// stays within its ranges and within the budget, the unspent bits plus the
// frame layout add up to the budget exactly, shared subbands agree, and in
// Layer II no further step would have fitted.
class AllocationBudget : public ::testing::TestWithParam<config> {};

TEST_P(AllocationBudget, SpendsWithinBudgetAndAccountsExactly) {
    const config c = GetParam();
    auto enc = make_encoder(c);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> smr_dist(-20.0, 70.0);
    std::uniform_int_distribution<int> scfsi_dist(0, 3);
    for (int frame = 0; frame < 25; ++frame) {
        for (auto &row : enc->smr)
            for (double &v : row) v = smr_dist(rng);
        for (auto &row : enc->scfsi)
            for (int &v : row) v = scfsi_dist(rng);
        for (auto &row : enc->allocation)
            for (int &v : row) v = 9;
        const int32_t budget = frame_budget(*enc);
        enc->frame_bits = budget;
        allocate(*enc);

        const mpaenc::frame_info &info = enc->info;
        ASSERT_GE(enc->frame_bits, 0) << "frame " << frame;
        EXPECT_EQ(layout_bits(*enc) + enc->frame_bits, budget) << "frame " << frame;
        if (c.mode == 1) {
            const auto &h = enc->header;
            if (h.mode == 0)
                EXPECT_EQ(info.bound, info.sblimit);
            else
                EXPECT_EQ(info.bound, 4 + 4 * h.mode_extension);
        } else {
            EXPECT_EQ(enc->header.mode, c.mode);
            EXPECT_EQ(info.bound, info.sblimit);
        }
        for (int sb = info.bound; sb < 32 && info.channels == 2; ++sb)
            EXPECT_EQ(enc->allocation[0][sb], enc->allocation[1][sb]) << "sb " << sb;
        for (int ch = 0; ch < info.channels; ++ch)
            for (int sb = 0; sb < 32; ++sb) {
                const int a = enc->allocation[ch][sb];
                if (c.layer == 1) {
                    EXPECT_LE(a, 14);
                    continue;
                }
                if (sb >= info.sblimit) {
                    EXPECT_EQ(a, 0) << "sb " << sb;
                    continue;
                }
                const auto &row = info.alloc->rows[sb];
                const int top = (1 << row[0].bits) - 1;
                ASSERT_LE(a, top);
                if (a == top) continue;
                // The next step of this entry must not fit what is left.
                int step =
                    12 * row[a + 1].group * row[a + 1].bits - 12 * row[a].group * row[a].bits;
                if (a == 0) {
                    const bool shared = sb >= info.bound && info.channels == 2;
                    step +=
                        shared ? 4 + 6 * (scf_sent[enc->scfsi[0][sb]] + scf_sent[enc->scfsi[1][sb]])
                               : 2 + 6 * scf_sent[enc->scfsi[ch][sb]];
                }
                EXPECT_GT(step, enc->frame_bits) << "ch " << ch << " sb " << sb;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Configs, AllocationBudget,
                         ::testing::Values(config{1, 3, 3, 32000, 0}, config{1, 0, 14, 48000, 1},
                                           config{1, 1, 4, 44100, 1}, config{1, 1, 9, 48000, 0},
                                           config{1, 2, 6, 32000, 0}, config{2, 3, 1, 48000, 0},
                                           config{2, 0, 4, 44100, 0}, config{2, 1, 10, 44100, 1},
                                           config{2, 1, 4, 32000, 0}, config{2, 1, 8, 48000, 1},
                                           config{2, 2, 14, 32000, 1}, config{2, 3, 14, 48000, 0}));

// With every SMR at or below 0 dB the estimate is the fixed part only, so a
// joint stereo stream codes a stereo frame; the budget is still spent.
TEST(JointStereoDecision, QuietFrameIsStereo) {
    for (int layer : {1, 2}) {
        auto enc = make_encoder({layer, 1, 8, 48000, 1});
        fill_smr(*enc, -3.0);
        enc->header.mode_extension = 2;
        enc->frame_bits = frame_budget(*enc);
        allocate(*enc);
        EXPECT_EQ(enc->header.mode, 0) << "layer " << layer;
        EXPECT_EQ(enc->header.mode_extension, 0);
        EXPECT_EQ(enc->info.bound, enc->info.sblimit);
        EXPECT_LT(enc->frame_bits, 40) << "layer " << layer;
    }
}

// Layer I, 20 dB everywhere: every coded subband needs allocation 3
// (25.28 dB), 48 sample bits and 6 bits per scale factor. Stereo needs
// 160 + 128 + 64 * 54 = 3744 bits; bound 16 needs 2912, bound 12 2704,
// bound 4 2288. At 48 kHz a Layer I frame has 8 bits per kbps.
TEST(JointStereoDecision, LayerITrialsFromBound16Down) {
    struct row {
        int32_t code;  // 416, 352 and 128 kbps
        int32_t mode, mode_extension, bound;
    };
    for (row r : {row{13, 1, 3, 16}, row{11, 1, 2, 12}, row{4, 1, 0, 4}}) {
        auto enc = make_encoder({1, 1, r.code, 48000, 0});
        fill_smr(*enc, 20.0);
        enc->frame_bits = frame_budget(*enc);
        allocate(*enc);
        EXPECT_EQ(enc->header.mode, r.mode) << "code " << r.code;
        EXPECT_EQ(enc->header.mode_extension, r.mode_extension) << "code " << r.code;
        EXPECT_EQ(enc->info.bound, r.bound) << "code " << r.code;
    }
}

TEST(RequiredBits, LayerILeavesOutCrcLayerIICountsIt) {
    auto l1 = make_encoder({1, 1, 13, 48000, 1});
    fill_smr(*l1, 20.0);
    l1->info.bound = 32;
    EXPECT_EQ(mpaenc::required_bits_l1_core(&l1->setup, l1->smr, &l1->info), 3744);
    l1->info.bound = 16;
    EXPECT_EQ(mpaenc::required_bits_l1_core(&l1->setup, l1->smr, &l1->info), 2912);

    auto with_crc = make_encoder({2, 1, 10, 48000, 1});
    auto without = make_encoder({2, 1, 10, 48000, 0});
    fill_smr(*with_crc, 30.0);
    fill_smr(*without, 30.0);
    EXPECT_EQ(mpaenc::required_bits_l2_core(&with_crc->setup, with_crc->smr, with_crc->scfsi,
                                            &with_crc->info),
              mpaenc::required_bits_l2_core(&without->setup, without->smr, without->scfsi,
                                            &without->info) +
                  16);
}

// When even bound 4 does not fit, the frame is joint stereo from subband 4.
TEST(JointStereoDecision, NothingFitsGivesBound4) {
    for (config c : {config{2, 1, 4, 48000, 0}, config{1, 1, 4, 32000, 1}}) {
        auto enc = make_encoder(c);
        fill_smr(*enc, 200.0);
        enc->frame_bits = frame_budget(*enc);
        allocate(*enc);
        EXPECT_EQ(enc->header.mode, 1) << "layer " << c.layer;
        EXPECT_EQ(enc->header.mode_extension, 0);
        EXPECT_EQ(enc->info.bound, 4);
        EXPECT_GE(enc->frame_bits, 0);
    }
}

// Layer I: subband 0 alone far below its mask rises to the largest
// allocation, 14; then the threshold that starts 1 dB above its MNR keeps
// every other subband out although bits are left.
TEST(GreedyLayerI, TopAllocationAndThresholdFromSubband0) {
    auto enc = make_encoder({1, 3, 14, 32000, 0});
    fill_smr(*enc, -100.0);
    enc->smr[0][0] = 200.0;
    const int32_t budget = frame_budget(*enc);
    enc->frame_bits = budget;
    allocate(*enc);
    EXPECT_EQ(enc->allocation[0][0], 14);
    for (int sb = 1; sb < 32; ++sb) EXPECT_EQ(enc->allocation[0][sb], 0) << "sb " << sb;
    EXPECT_EQ(enc->frame_bits, budget - 32 - 128 - (12 * 15 + 6));
}

// Layer II: a subband rises to the last entry of its row, 2^nbal - 1, and
// no further; the rest of the budget goes to the other subbands.
TEST(GreedyLayerII, TopEntryOfRow) {
    auto enc = make_encoder({2, 3, 14, 48000, 0});
    ASSERT_EQ(enc->info.sblimit, 27);
    fill_smr(*enc, -30.0);
    enc->smr[0][0] = 200.0;
    enc->smr[0][26] = 200.0;
    enc->frame_bits = frame_budget(*enc);
    allocate(*enc);
    EXPECT_EQ(enc->allocation[0][0], 15);
    EXPECT_EQ(enc->allocation[0][26], 3);
    EXPECT_GT(enc->allocation[0][13], 0);
    EXPECT_GE(enc->frame_bits, 0);
}

}  // namespace

// Equal MNRs everywhere and room for exactly two first steps of the same
// cost: Layer I scans subband outer, channel inner, so the second step goes
// to channel 1 of subband 0; Layer II scans channel outer, so it goes to
// subband 1 of channel 0.
TEST(GreedyTies, ScanOrderDecidesBetweenEqualEntries) {
    auto l1 = make_encoder({1, 0, 14, 48000, 0});
    fill_smr(*l1, 10.0);
    l1->frame_bits = 32 + 4 * 64 + 2 * (24 + 6);
    allocate(*l1);
    EXPECT_EQ(l1->allocation[0][0], 1);
    EXPECT_EQ(l1->allocation[1][0], 1);
    EXPECT_EQ(l1->allocation[0][1], 0);
    EXPECT_EQ(l1->frame_bits, 0);

    auto l2 = make_encoder({2, 0, 14, 48000, 0});  // table B.2a: 3 levels first
    fill_smr(*l2, 10.0);
    for (auto &row : l2->scfsi)
        for (int &v : row) v = 2;
    int32_t fields = 0;
    for (int sb = 0; sb < l2->info.sblimit; ++sb) fields += 2 * l2->info.alloc->rows[sb][0].bits;
    l2->frame_bits = 32 + fields + 2 * (12 * 5 + 2 + 6);
    allocate(*l2);
    EXPECT_EQ(l2->allocation[0][0], 1);
    EXPECT_EQ(l2->allocation[0][1], 1);
    EXPECT_EQ(l2->allocation[1][0], 0);
    EXPECT_EQ(l2->frame_bits, 0);
}

// A tie that arises only after a step, between the entry just raised and
// one scanned before it: the entry scanned first wins. Layer I stereo:
// channel 1 of subband 0 (MNR -17 dB) rises by 7 dB to the -10 dB of
// channel 0, scanned before it; Layer II mono: subband 1 rises to the MNR
// of subband 0. Room for exactly two first steps.
TEST(GreedyTies, TieAfterAStepGoesToTheEntryScannedFirst) {
    auto l1 = make_encoder({1, 0, 14, 48000, 0});
    fill_smr(*l1, -30.0);
    l1->smr[0][0] = 10.0;
    l1->smr[1][0] = 17.0;
    l1->frame_bits = 32 + 4 * 64 + 2 * (24 + 6);
    allocate(*l1);
    EXPECT_EQ(l1->allocation[1][0], 1);
    EXPECT_EQ(l1->allocation[0][0], 1);
    EXPECT_EQ(l1->frame_bits, 0);

    auto l2 = make_encoder({2, 3, 14, 48000, 0});  // table B.2a: 3 levels (7 dB) first
    fill_smr(*l2, -30.0);
    l2->smr[0][0] = 10.0;
    l2->smr[0][1] = 17.0;
    for (auto &row : l2->scfsi)
        for (int &v : row) v = 2;
    int32_t fields = 0;
    for (int sb = 0; sb < l2->info.sblimit; ++sb) fields += l2->info.alloc->rows[sb][0].bits;
    l2->frame_bits = 32 + fields + 2 * (12 * 5 + 2 + 6);
    allocate(*l2);
    EXPECT_EQ(l2->allocation[0][1], 1);
    EXPECT_EQ(l2->allocation[0][0], 1);
    EXPECT_EQ(l2->frame_bits, 0);
}

// Joint stereo from subband 12 in table B.2a has 135 bits of allocation
// fields, so the budget is odd. With room one bit short of the second step
// of subband 0, that step is not taken and nothing else fits: the bits
// short of it by one stay unspent.
TEST(GreedyLayerII, OddBudgetOneBitShortOfAStep) {
    auto enc = make_encoder({2, 1, 14, 48000, 0});
    ASSERT_EQ(enc->info.sblimit, 27);
    enc->info.bound = 12;
    enc->header.mode_extension = 2;
    int32_t fields = 0;
    for (int sb = 0; sb < enc->info.sblimit; ++sb)
        fields += enc->info.alloc->rows[sb][0].bits * nch_at(enc->info, sb);
    ASSERT_EQ(fields, 135);
    fill_smr(*enc, -30.0);
    enc->smr[0][0] = 100.0;
    for (auto &row : enc->scfsi)
        for (int &v : row) v = 0;  // three scale factors: 18 bits
    const auto &row = enc->info.alloc->rows[0];
    const int32_t first = 12 * row[1].group * row[1].bits + 2 + 18;
    const int32_t second = 12 * row[2].group * row[2].bits - 12 * row[1].group * row[1].bits;
    const int32_t budget = 32 + fields + first + second - 1;
    enc->frame_bits = budget;
    mpaenc::greedy_allocate_l2_core(&enc->setup, enc->smr, enc->scfsi, enc->allocation,
                                    &enc->frame_bits, &enc->info);
    EXPECT_EQ(enc->allocation[0][0], 1);
    EXPECT_EQ(enc->frame_bits, second - 1);
    EXPECT_EQ(layout_bits(*enc) + enc->frame_bits, budget);
    for (int ch = 0; ch < 2; ++ch)
        for (int sb = ch == 0 ? 1 : 0; sb < 32; ++sb)
            EXPECT_EQ(enc->allocation[ch][sb], 0) << "ch " << ch << " sb " << sb;
}
