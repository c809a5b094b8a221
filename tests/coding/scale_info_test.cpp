// SPDX-License-Identifier: BSD-2-Clause
// Scale factor fields: which subbands and channels carry them, in what
// order, and which parts each scfsi transmits.
#include "coding/scale_info.h"

#include <gtest/gtest.h>

#include "coding_fixture.h"

namespace {

using codingtest::make_encoder;
using codingtest::pack_reference;
using codingtest::test_output;
using codingtest::written_bits;

using fields = std::vector<std::pair<uint32_t, int>>;

// Distinct 6-bit indices for every channel, part and subband.
void fill_indices(codingtest::coding_stream &enc) {
    for (int ch = 0; ch < 2; ++ch)
        for (int part = 0; part < 3; ++part)
            for (int sb = 0; sb < 32; ++sb)
                enc.scale_index[ch][part][sb] = (sb * 3 + part + ch * 7) % 63;
}

uint32_t idx(const codingtest::coding_stream &enc, int ch, int part, int sb) {
    return uint32_t(enc.scale_index[ch][part][sb]);
}

// Layer I: part 0 index of every allocated subband of every channel,
// subband outer, channel inner.
TEST(ScaleFactorFields, LayerIAllocatedOnly) {
    auto enc = make_encoder({1, 0, 14, 48000, 0});
    test_output out;
    codingtest::attach_writer(*enc, out, 4096);
    fill_indices(*enc);
    enc->allocation[1][0] = 3;
    enc->allocation[0][5] = 1;
    enc->allocation[1][5] = 14;
    enc->allocation[0][31] = 2;
    mpaenc::write_scale_factors_l1_core(&enc->writer, enc->scale_index, enc->allocation,
                                        &enc->info);
    const fields expected{{idx(*enc, 1, 0, 0), 6},
                          {idx(*enc, 0, 0, 5), 6},
                          {idx(*enc, 1, 0, 5), 6},
                          {idx(*enc, 0, 0, 31), 6}};
    EXPECT_EQ(enc->writer.bit_count, 24u);
    EXPECT_EQ(written_bits(*enc, out), pack_reference(expected));
}

// Layer II joint stereo with bound 8: first the 2-bit scfsi of every
// allocated subband and channel (two in a shared subband), then the scale
// factors each scfsi transmits: 0 parts 0, 1, 2; 1 parts 0, 2; 2 part 0;
// 3 parts 0, 2. Unallocated entries carry nothing.
TEST(ScaleFactorFields, LayerIIScfsiThenScaleFactors) {
    auto enc = make_encoder({2, 1, 10, 44100, 0});
    ASSERT_EQ(enc->info.sblimit, 30);
    enc->info.bound = 8;
    test_output out;
    codingtest::attach_writer(*enc, out, 4096);
    fill_indices(*enc);
    struct entry {
        int ch, sb, alloc, scfsi;
    };
    const entry entries[] = {{0, 0, 1, 0}, {1, 0, 0, 3}, {0, 3, 4, 1},  {1, 3, 2, 2},
                             {0, 8, 2, 3}, {1, 8, 2, 0}, {0, 29, 1, 2}, {1, 29, 1, 1}};
    for (const entry &e : entries) {
        enc->allocation[e.ch][e.sb] = e.alloc;
        enc->scfsi[e.ch][e.sb] = e.scfsi;
    }
    mpaenc::write_scale_info_l2_core(&enc->writer, enc->allocation, enc->scfsi, enc->scale_index,
                                     &enc->info);
    const codingtest::coding_stream &m = *enc;
    const fields expected{
        {0, 2},
        {1, 2},
        {2, 2},
        {3, 2},
        {0, 2},
        {2, 2},
        {1, 2},
        {idx(m, 0, 0, 0), 6},
        {idx(m, 0, 1, 0), 6},
        {idx(m, 0, 2, 0), 6},  // sb 0, scfsi 0
        {idx(m, 0, 0, 3), 6},
        {idx(m, 0, 2, 3), 6},  // sb 3 ch 0, 1
        {idx(m, 1, 0, 3), 6},  // sb 3 ch 1, 2
        {idx(m, 0, 0, 8), 6},
        {idx(m, 0, 2, 8), 6},  // sb 8 ch 0, 3
        {idx(m, 1, 0, 8), 6},
        {idx(m, 1, 1, 8), 6},
        {idx(m, 1, 2, 8), 6},   // sb 8 ch 1, 0
        {idx(m, 0, 0, 29), 6},  // sb 29 ch 0, 2
        {idx(m, 1, 0, 29), 6},
        {idx(m, 1, 2, 29), 6},  // sb 29 ch 1, 1
    };
    EXPECT_EQ(enc->writer.bit_count, 7u * 2 + 14u * 6);
    EXPECT_EQ(written_bits(*enc, out), pack_reference(expected));
}

}  // namespace
