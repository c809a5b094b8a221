// SPDX-License-Identifier: BSD-2-Clause
// Quantization codes and the packing of sample codes into the writer.
#include "coding/quantize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "coding_fixture.h"
#include "tables/scale_tables.h"

namespace {

using codingtest::config;
using codingtest::make_encoder;
using codingtest::pack_reference;
using codingtest::stored_bytes;
using codingtest::test_output;

// Quantizes one sample x in subband `sb` of a single channel stream with
// allocation b and returns its code.
int32_t code_of(const config &c, int sb, int b, double x) {
    auto enc = make_encoder(c);
    enc->allocation[0][sb] = b;
    enc->subband_samples[0][0][0][sb] = x;
    if (c.layer == 1)
        mpaenc::quantize_l1_core(&enc->quantizer, enc->scale_index, enc->subband_samples,
                                 enc->joint_scale_index, &enc->joint_samples, enc->allocation,
                                 enc->sample_code, &enc->info);
    else
        mpaenc::quantize_l2_scalar(enc->scale_reciprocal, enc->scale_index, enc->subband_samples,
                                   enc->joint_scale_index, &enc->joint_samples, enc->allocation,
                                   enc->sample_code, &enc->info);
    return enc->sample_code[0][0][0][sb];
}

// x = +1.0 (a sample equal to its scale factor) is limited to the largest
// valid code instead of the excluded all-ones code (Layer I) or `steps`
// (Layer II).
TEST(Quantizer, CodesByLayerAndAllocation) {
    const config l1{1, 3, 8, 48000, 0};
    const config l2{2, 3, 14, 48000, 0};  // table B.2a
    struct row {
        config c;
        int sb, b;
        double x;
        int32_t code;
    };
    const row rows[] = {
        // Layer I, b = 1: 2-bit codes 0..2.
        {l1, 0, 1, -1.0, 0},
        {l1, 0, 1, 0.0, 1},
        {l1, 0, 1, 0.5, 2},
        {l1, 0, 1, 1.0, 2},
        // Layer I, b = 14: 15-bit codes 0..32766; the sign is the top bit.
        {l1, 5, 14, -1.0, 0},
        {l1, 5, 14, 1.0, 32766},
        {l1, 5, 14, 0.0, 16383},
        {l1, 5, 14, 1e-4, 16385},
        // Layer II, 3 levels (subband 0, entry 1).
        {l2, 0, 1, -1.0, 0},
        {l2, 0, 1, 0.0, 1},
        {l2, 0, 1, 0.9, 2},
        {l2, 0, 1, 1.0, 2},
        // Layer II, 65535 levels (subband 0, entry 15).
        {l2, 0, 15, -1.0, 0},
        {l2, 0, 15, 0.0, 32767},
        {l2, 0, 15, 1.0, 65534},
        // Layer II, 9 levels (subband 3, entry 4).
        {l2, 3, 4, 0.5, 6},
        {l2, 3, 4, 1.0, 8},
    };
    for (const row &r : rows)
        EXPECT_EQ(code_of(r.c, r.sb, r.b, r.x), r.code)
            << "layer " << r.c.layer << " sb " << r.sb << " b " << r.b << " x " << r.x;
}

// Below the bound each channel is normalised by its own scale factor; from
// the bound on channel 0 alone carries the joint samples with the joint
// scale factors, and channel 1 is left alone.
TEST(Quantizer, JointStereoCodesFromJointSamples) {
    for (int layer : {1, 2}) {
        auto enc = make_encoder({layer, 1, 10, 48000, 0});
        enc->info.bound = 8;
        enc->scale_reciprocal[20] = 2.0;
        enc->scale_reciprocal[30] = 0.5;
        for (auto &part : enc->sample_code[1])
            for (auto &t : part)
                for (int &v : t) v = -7;
        // Layer I: 2-bit codes; Layer II (table B.2a): 7 levels in subband 2,
        // 5 levels in subband 10.
        const int b = layer == 1 ? 1 : 2;
        for (int ch = 0; ch < 2; ++ch) {
            enc->allocation[ch][2] = b;
            enc->allocation[ch][10] = b;
            enc->scale_index[ch][0][2] = ch == 0 ? 20 : 3;
            enc->scale_index[ch][0][10] = 20;
            enc->subband_samples[ch][0][0][2] = 0.3;
            enc->subband_samples[ch][0][0][10] = 0.9;
        }
        enc->joint_scale_index[0][10] = 30;
        enc->joint_samples[0][0][10] = -0.9;  // normalised: -0.45
        if (layer == 1) {
            mpaenc::quantize_l1_core(&enc->quantizer, enc->scale_index, enc->subband_samples,
                                     enc->joint_scale_index, &enc->joint_samples, enc->allocation,
                                     enc->sample_code, &enc->info);
            EXPECT_EQ(enc->sample_code[0][0][0][2], 2);   // x = 0.6
            EXPECT_EQ(enc->sample_code[1][0][0][2], 1);   // x = 0.3
            EXPECT_EQ(enc->sample_code[0][0][0][10], 0);  // x = -0.45
        } else {
            mpaenc::quantize_l2_scalar(enc->scale_reciprocal, enc->scale_index,
                                       enc->subband_samples, enc->joint_scale_index,
                                       &enc->joint_samples, enc->allocation, enc->sample_code,
                                       &enc->info);
            EXPECT_EQ(enc->sample_code[0][0][0][2], 5);   // (0.6 + 1) * 3.5
            EXPECT_EQ(enc->sample_code[1][0][0][2], 4);   // (0.3 + 1) * 3.5
            EXPECT_EQ(enc->sample_code[0][0][0][10], 1);  // (-0.45 + 1) * 2.5
        }
        EXPECT_EQ(enc->sample_code[1][0][0][10], -7) << "layer " << layer;
    }
}

TEST(Quantizer, LayerIICodesFromSblimitOnAreZero) {
    auto enc = make_encoder({2, 0, 4, 44100, 0});  // table B.2c
    ASSERT_EQ(enc->info.sblimit, 8);
    for (auto &channel : enc->sample_code)
        for (auto &part : channel)
            for (auto &t : part)
                for (int &v : t) v = 5;
    mpaenc::quantize_l2_scalar(enc->scale_reciprocal, enc->scale_index, enc->subband_samples,
                               enc->joint_scale_index, &enc->joint_samples, enc->allocation,
                               enc->sample_code, &enc->info);
    for (int ch = 0; ch < 2; ++ch)
        for (int part = 0; part < 3; ++part)
            for (int t = 0; t < 12; ++t) {
                EXPECT_EQ(enc->sample_code[ch][part][t][7], 5);
                for (int sb = 8; sb < 32; ++sb) ASSERT_EQ(enc->sample_code[ch][part][t][sb], 0);
            }
}

void write_samples(codingtest::coding_stream &enc) {
    if (enc.settings.layer == 1)
        mpaenc::write_samples_l1_core(&enc.writer, enc.frame_bits, enc.sample_code, enc.allocation,
                                      &enc.info);
    else
        mpaenc::write_samples_l2_core(&enc.writer, enc.frame_bits, enc.sample_code, enc.allocation,
                                      &enc.info);
}

// Three 3-level codes share one 5-bit codeword c0 + 3 c1 + 9 c2; 7-level
// codes go out one by one in 3 bits. The codes continue a byte that the
// side information left half full.
TEST(SamplePacking, GroupedAndSingleCodesContinuePendingByte) {
    auto enc = make_encoder({2, 3, 14, 48000, 0});  // table B.2a
    test_output out;
    codingtest::attach_writer(*enc, out, 4096);
    enc->writer.byte_reg = 0x5;  // pending bits 101
    enc->writer.bits_free = 5;
    enc->writer.bit_count = 3;
    enc->allocation[0][0] = 1;  // 3 levels, grouped in 5 bits
    enc->allocation[0][1] = 2;  // 7 levels, 3 bits each
    enc->sample_code[0][0][0][0] = 2;
    enc->sample_code[0][0][1][0] = 0;
    enc->sample_code[0][0][2][0] = 1;
    enc->sample_code[0][0][0][1] = 6;
    enc->sample_code[0][0][1][1] = 3;
    enc->sample_code[0][0][2][1] = 5;
    enc->frame_bits = 7;
    write_samples(*enc);

    std::vector<std::pair<uint32_t, int>> fields{{5, 3}, {11, 5}, {6, 3}, {3, 3}, {5, 3}};
    // The other eleven granules hold zero codes.
    for (int g = 1; g < 12; ++g) {
        fields.push_back({0, 5});
        fields.push_back({0, 9});
    }
    const std::vector<uint8_t> expected = pack_reference(fields);  // 3 + 168 bits
    std::vector<uint8_t> got = stored_bytes(*enc, out);
    EXPECT_EQ(enc->writer.bit_count, 3u + 168u);
    EXPECT_EQ(enc->writer.bits_free, 5);  // 171 bits: 21 bytes and 3 pending
    ASSERT_EQ(got.size(), 21u);
    got.push_back(uint8_t((enc->writer.byte_reg & 0x7u) << 5));
    EXPECT_EQ(got, expected);
}

// Layer I codes of b + 1 bits, sample time outer, subband and channel
// inner; a 3-bit tail of side information is continued without a gap.
TEST(SamplePacking, LayerICodeOrder) {
    auto enc = make_encoder({1, 0, 14, 48000, 0});
    test_output out;
    codingtest::attach_writer(*enc, out, 4096);
    enc->writer.byte_reg = 0x3;  // pending bits 011
    enc->writer.bits_free = 5;
    enc->allocation[0][4] = 1;
    enc->allocation[1][4] = 3;
    enc->allocation[1][31] = 14;
    std::vector<std::pair<uint32_t, int>> fields{{3, 3}};
    for (int t = 0; t < 12; ++t) {
        enc->sample_code[0][0][t][4] = t % 3;
        enc->sample_code[1][0][t][4] = 14 - t;
        enc->sample_code[1][0][t][31] = 1000 * t + 7;
        fields.push_back({uint32_t(t % 3), 2});
        fields.push_back({uint32_t(14 - t), 4});
        fields.push_back({uint32_t(1000 * t + 7), 15});
    }
    enc->frame_bits = 5;
    write_samples(*enc);
    const std::vector<uint8_t> expected = pack_reference(fields);  // 3 + 252 bits
    std::vector<uint8_t> got = stored_bytes(*enc, out);
    ASSERT_EQ(got.size(), 31u);
    EXPECT_EQ(enc->writer.bits_free, 1);
    got.push_back(uint8_t((enc->writer.byte_reg & 0x7Fu) << 1));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(enc->writer.bit_count, 252u);
}

// Random allocations and codes in range, packed by the direct path (one
// reservation) and, with buffers too small for the reservation, code by
// code through put_bits: the bytes and the writer's state agree.
TEST(SamplePacking, DirectPathEqualsPutBits) {
    const config configs[] = {{1, 1, 14, 32000, 0},
                              {1, 3, 8, 44100, 1},
                              {2, 1, 14, 32000, 1},
                              {2, 0, 10, 44100, 0},
                              {2, 3, 14, 48000, 0}};
    std::mt19937 rng(99);
    for (const config &c : configs) {
        auto direct = make_encoder(c);
        if (c.mode == 1) direct->info.bound = 8;
        const mpaenc::frame_info &info = direct->info;
        for (int ch = 0; ch < info.channels; ++ch)
            for (int sb = 0; sb < info.sblimit; ++sb) {
                const int top = c.layer == 1 ? 14 : (1 << info.alloc->rows[sb][0].bits) - 1;
                int a = int(rng() % unsigned(top + 1));
                if (sb >= info.bound && ch == 1) a = direct->allocation[0][sb];
                direct->allocation[ch][sb] = a;
                if (a == 0) continue;
                const uint32_t limit =
                    c.layer == 1 ? (2u << a) - 1 : uint32_t(info.alloc->rows[sb][a].steps);
                for (int part = 0; part < 3; ++part)
                    for (int t = 0; t < 12; ++t)
                        direct->sample_code[ch][part][t][sb] = int32_t(rng() % limit);
            }
        direct->frame_bits = 13;
        auto by_bits = make_encoder(c);
        by_bits->info = direct->info;
        by_bits->info.header = &by_bits->header;
        std::copy(&direct->allocation[0][0], &direct->allocation[0][0] + 64,
                  &by_bits->allocation[0][0]);
        std::copy(&direct->sample_code[0][0][0][0], &direct->sample_code[0][0][0][0] + 2 * 1152,
                  &by_bits->sample_code[0][0][0][0]);
        by_bits->frame_bits = direct->frame_bits;

        test_output out_direct, out_bits;
        codingtest::attach_writer(*direct, out_direct, 8192);
        mpaenc::put_bits(&direct->writer, 0x1ABCD, 21);
        write_samples(*direct);
        codingtest::attach_writer(*by_bits, out_bits, 16);
        mpaenc::put_bits(&by_bits->writer, 0x1ABCD, 21);
        write_samples(*by_bits);

        EXPECT_EQ(stored_bytes(*direct, out_direct), stored_bytes(*by_bits, out_bits))
            << "layer " << c.layer << " mode " << c.mode;
        EXPECT_GT(out_bits.exchanges, 2);
        EXPECT_EQ(direct->writer.bit_count, by_bits->writer.bit_count);
        EXPECT_EQ(direct->writer.bits_free, by_bits->writer.bits_free);
        EXPECT_EQ(direct->writer.byte_reg & 0xFFu, by_bits->writer.byte_reg & 0xFFu);
    }
}

// A writer in error stores nothing and the direct path leaves its fields
// as they were.
TEST(SamplePacking, WriterInErrorStoresNothing) {
    auto enc = make_encoder({2, 3, 14, 48000, 0});
    test_output out;
    codingtest::attach_writer(*enc, out, 4096);
    codingtest::collect_next_buffer(&enc->writer);
    enc->writer.error = 1;
    enc->writer.bits_free = 6;
    enc->writer.bit_count = 2;
    enc->allocation[0][0] = 15;
    for (int t = 0; t < 12; ++t) enc->sample_code[0][0][t][0] = 0xFFFF - 1;
    write_samples(*enc);
    EXPECT_EQ(enc->writer.fill, 0);
    EXPECT_EQ(enc->writer.bits_free, 6);
    EXPECT_EQ(enc->writer.bit_count, 2u);
    EXPECT_EQ(out.buffer[0], 0);
}

}  // namespace
