// SPDX-License-Identifier: BSD-2-Clause
// Frame header word with its information record, the CRC-16 and what it
// protects, and the allocation fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bitstream/output_stream.h"
#include "coding/frame_format.h"
#include "coding_fixture.h"
#include "support/test_host.h"
#include "tables/stream_tables.h"

namespace {

// A zero-filled stream whose writer is bound to a recording stream.
struct bound_encoder {
    testhost::recording_stream out;
    std::unique_ptr<codingtest::coding_stream> enc = codingtest::bare_stream(0, 0, 0);

    bound_encoder() { mpaenc::writer_bind(&enc->writer, out.host()); }
    std::vector<uint8_t> close() {
        enc->writer.close(&enc->writer);
        return out.output;
    }
};

struct header_case {
    const char *name;
    mpeg_a_frame_header header;
    std::vector<uint8_t> bytes;
};

class HeaderWord : public ::testing::TestWithParam<header_case> {};

TEST_P(HeaderWord, BytesAndRecord) {
    const header_case &c = GetParam();
    bound_encoder b;
    b.enc->header = c.header;
    mpaenc::put_bits(&b.enc->writer, 0x1, 3);  // a partial byte: the header starts aligned
    mpaenc::write_header_core(&b.enc->writer, &b.enc->info);
    std::vector<uint8_t> expected{0x20};
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(b.close(), expected);

    const auto headers = b.out.headers();
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(std::memcmp(&headers[0], &c.header, sizeof c.header), 0);
    // The record comes at the header's byte offset, before its bytes are stored.
    EXPECT_EQ(b.out.trace(), "B C0 B G H@1 C5");
}

const header_case header_cases[] = {
    // Layer II, CRC on, 192 kbit/s at 44.1 kHz, joint stereo extension 2, original.
    {"layer2_crc_joint_stereo", {1, 2, 1, 11, 0, 0, 0, 1, 2, 0, 1, 0}, {0xFF, 0xFC, 0xB0, 0x64}},
    // Layer I, no CRC, 448 kbit/s at 32 kHz, padded, private, mono, copyright, CCITT J.17.
    {"layer1_no_crc_mono", {1, 1, 0, 14, 2, 1, 1, 3, 0, 1, 0, 3}, {0xFF, 0xFF, 0xEB, 0xCB}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HeaderWord, ::testing::ValuesIn(header_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Crc16, CheckValueOfNineDigits) {
    uint32_t crc = 0xFFFF;
    for (uint32_t c = 0x31; c <= 0x39; ++c) mpaenc::crc16_feed(8, c, &crc);
    EXPECT_EQ(crc, 0xAEE7u);
}

TEST(Crc16, BitwiseFeedingEqualsBytewiseAndZeroWidthFeedsNothing) {
    uint32_t bytewise = 0xFFFF, bitwise = 0xFFFF;
    const uint32_t value = 0xC0FFEE;
    mpaenc::crc16_feed(24, value, &bytewise);
    for (int i = 23; i >= 0; --i) mpaenc::crc16_feed(1, value >> i, &bitwise);
    EXPECT_EQ(bitwise, bytewise);
    const uint32_t before = bitwise;
    mpaenc::crc16_feed(0, 0xFFFFFFFF, &bitwise);
    EXPECT_EQ(bitwise, before);
}

// Computes the CRC of a bit string given as (value, width) fields.
uint32_t crc_of(const std::vector<std::pair<uint32_t, int>> &fields) {
    uint32_t crc = 0xFFFF;
    for (auto [v, n] : fields) mpaenc::crc16_feed(n, v, &crc);
    return crc;
}

// Layer I: the CRC is the CRC of the header's last 16 bits followed by the
// allocation fields exactly as they are written.
TEST(FrameCrc, LayerOneCoversHeaderTailAndWrittenAllocation) {
    for (const int mode : {0, 1, 3}) {
        bound_encoder b;
        b.enc->header = {1, 1, 1, 12, 1, 0, 0, mode, 1, 0, 1, 0};
        b.enc->info.channels = mode == 3 ? 1 : 2;
        b.enc->info.bound = mode == 1 ? 8 : 32;
        b.enc->info.sblimit = 32;
        for (int ch = 0; ch < 2; ++ch)
            for (int sb = 0; sb < 32; ++sb) b.enc->allocation[ch][sb] = (sb * 7 + ch * 3) % 15;
        uint32_t crc = 0;
        mpaenc::frame_crc_l1(&b.enc->info, b.enc->allocation, &crc);
        mpaenc::write_header_core(&b.enc->writer, &b.enc->info);
        mpaenc::write_allocation_l1_core(&b.enc->writer, b.enc->allocation, &b.enc->info);
        const int nfields = mode == 3 ? 32 : mode == 1 ? 8 * 2 + 24 : 64;
        EXPECT_EQ(b.enc->writer.bit_count, 32u + 4u * nfields) << "mode " << mode;
        const std::vector<uint8_t> bytes = b.close();
        std::vector<std::pair<uint32_t, int>> fields;
        for (size_t i = 2; i < bytes.size(); ++i) fields.push_back({bytes[i], 8});
        EXPECT_EQ(crc, crc_of(fields)) << "mode " << mode;
    }
}

// Layer II joint stereo with bound 8 (table B.2a): above the bound one
// allocation field serves both channels, but both channels' scfsi enter the
// CRC where allocated; unallocated subbands contribute no scfsi.
TEST(FrameCrc, LayerTwoJointStereoFields) {
    mpeg_a_frame_header header{1, 2, 1, 11, 0, 0, 0, 1, 1, 0, 1, 0};
    mpaenc::frame_info info{};
    info.header = &header;
    info.configured_mode = 1;
    info.alloc = mpaenc::alloc_tables[0];
    info.table_index = 0;
    info.channels = 2;
    info.bound = 8;
    info.sblimit = 27;
    int32_t allocation[2][32] = {};
    int32_t scfsi[2][32] = {};
    allocation[0][3] = 5;
    allocation[1][3] = 2;
    allocation[0][10] = allocation[1][10] = 3;
    scfsi[0][3] = 1;
    scfsi[1][3] = 2;
    scfsi[0][10] = 3;
    scfsi[1][10] = 1;

    auto crc = [&] {
        uint32_t c = 0;
        mpaenc::frame_crc_l2(&info, allocation, scfsi, &c);
        return c;
    };
    // The expected bit string: header tail, allocation fields, scfsi.
    std::vector<std::pair<uint32_t, int>> fields{{11, 4}, {0, 2}, {0, 1}, {0, 1}, {1, 2},
                                                 {1, 2},  {0, 1}, {1, 1}, {0, 2}};
    for (int sb = 0; sb < 27; ++sb) {
        const int nbal = info.alloc->rows[sb][0].bits;
        for (int ch = 0; ch < (sb < 8 ? 2 : 1); ++ch)
            fields.push_back({static_cast<uint32_t>(allocation[ch][sb]), nbal});
    }
    for (auto [ch, sb] : {std::pair{0, 3}, {1, 3}, {0, 10}, {1, 10}})
        fields.push_back({static_cast<uint32_t>(scfsi[ch][sb]), 2});
    const uint32_t base = crc();
    EXPECT_EQ(base, crc_of(fields));

    scfsi[1][10] = 2;  // the second channel's scfsi above the bound counts
    EXPECT_NE(crc(), base);
    scfsi[1][10] = 1;
    scfsi[0][4] = 3;  // no allocation, no scfsi
    EXPECT_EQ(crc(), base);
    allocation[1][12] = 1;  // above the bound the second channel's field is not sent
    scfsi[1][12] = 0;
    EXPECT_NE(crc(), base);  // ... but its scfsi is, once allocated
    allocation[1][12] = 0;
    header.mode_extension = 2;  // the frame's own mode extension is protected
    EXPECT_NE(crc(), base);
}

TEST(AllocationFields, LayerTwoWidthsFollowTheTable) {
    for (const int32_t bound : {27, 8}) {
        bound_encoder b;
        b.enc->header = {1, 2, 0, 11, 0, 0, 0, bound == 8 ? 1 : 0, 1, 0, 0, 0};
        b.enc->info.alloc = mpaenc::alloc_tables[0];
        b.enc->info.channels = 2;
        b.enc->info.bound = bound;
        b.enc->info.sblimit = 27;
        for (int sb = 0; sb < 27; ++sb) {
            const int nbal = mpaenc::alloc_tables[0]->rows[sb][0].bits;
            b.enc->allocation[0][sb] = (1 << nbal) - 1;  // all ones
            b.enc->allocation[1][sb] = 0;
        }
        mpaenc::write_allocation_l2_core(&b.enc->writer, b.enc->allocation, &b.enc->info);
        // B.2a: 3 subbands of 4 bits, 8 of 4, 12 of 3, 4 of 2 = 88 bits per
        // channel; with bound 8 only subbands 0..7 (4 bits each) have two.
        EXPECT_EQ(b.enc->writer.bit_count, bound == 27 ? 176u : 88u + 32u);
        mpaenc::align(&b.enc->writer);
        const std::vector<uint8_t> bytes = b.close();
        // Channel 0 then channel 1 per subband: 1111 0000 1111 0000 ...
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes[0], 0xF0);
        EXPECT_EQ(bytes[1], 0xF0);
    }
}

}  // namespace
