// SPDX-License-Identifier: BSD-2-Clause
// The bit writer bound to a recording host stream: packing order, bit
// counting, alignment, buffer exchanges and the sticky error flag.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bitstream/bit_writer.h"
#include "bitstream/output_stream.h"
#include "support/test_host.h"

namespace {

using mpaenc::bit_writer;

// Runs short scripts of writes against a host stream that records its calls, then compares the
// writer's fields, the call trace and the committed bytes with expected values. Each table row
// pairs one script with the state it must leave; a single parameterized test binds a fresh writer,
// runs the script, checks the live fields, closes, and only then compares the output. Two separate
// tests cover bytes stored straight into the borrowed buffer and the leftovers at close.
struct writer_case {
    const char *name;
    int32_t size;         // host buffer size
    int short_commit_at;  // -1: none
    std::function<void(bit_writer *)> ops;
    std::vector<uint8_t> bytes;  // committed after close
    uint64_t bit_count;
    int32_t bits_free;
    int32_t fill;  // before close
    int32_t error;
    const char *trace;  // before close; nullptr: not checked
};

// Matches what put_bytes writes for the same n: both keep only the low 8 bits of the index, so
// values wrap to 0 after 255.
std::vector<uint8_t> iota_bytes(int n) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return v;
}

void put_bytes(bit_writer *w, int n) {
    for (int i = 0; i < n; ++i) mpaenc::put_bits(w, static_cast<uint32_t>(i), 8);
}

const writer_case cases[] = {
    {"twelve_then_four_bits",
     100,
     -1,
     [](bit_writer *w) {
         // The first byte takes 0xFF and the leftover 1111 waits as the high half of the next; 0xD
         // then fills the low half, giving 0xFD.
         mpaenc::put_bits(w, 0xFFF, 12);
         mpaenc::put_bits(w, 0xD, 4);
     },
     {0xFF, 0xFD},
     16,
     8,
     2,
     0,
     "B C0 B G"},
    {"seven_bits_store_nothing",
     100,
     -1,
     [](bit_writer *w) {
         for (int i = 0; i < 7; ++i) mpaenc::put_bit(w, 1);
     },
     {},
     7,
     1,
     0,
     0,
     "B"},
    {"eight_bits_store_one_byte_msb_first",
     100,
     -1,
     [](bit_writer *w) {
         for (uint32_t b : {1u, 0u, 1u, 1u, 0u, 0u, 1u, 0u}) mpaenc::put_bit(w, b);
     },
     {0xB2},
     8,
     8,
     1,
     0,
     nullptr},
    {"only_low_bits_of_value_count",
     100,
     -1,
     [](bit_writer *w) {
         // The pieces 0, 0101 and 111 join to 0010 1111, which is 0x2F; unmasked high bits would
         // spill into bits already packed.
         mpaenc::put_bit(w, 0xFE);             // bit 0 of 0xFE is 0
         mpaenc::put_bits(w, 0xFFFFFFF5u, 4);  // 0101
         mpaenc::put_bits(w, 0x80000007u, 3);  // 111
     },
     {0x2F},
     8,
     8,
     1,
     0,
     nullptr},
    {"full_32_bit_value",
     100,
     -1,
     [](bit_writer *w) { mpaenc::put_bits(w, 0x89ABCDEFu, 32); },
     {0x89, 0xAB, 0xCD, 0xEF},
     32,
     8,
     4,
     0,
     nullptr},
    {"align_pads_three_zero_bits",
     100,
     -1,
     [](bit_writer *w) {
         mpaenc::put_bits(w, 0x15, 5);  // bits_free 3
         mpaenc::align(w);
     },
     {0xA8},
     8,
     8,
     1,
     0,
     nullptr},
    {"align_on_boundary_does_nothing",
     100,
     -1,
     [](bit_writer *w) {
         mpaenc::put_bits(w, 0xAB, 8);
         mpaenc::align(w);
     },
     {0xAB},
     8,
     8,
     1,
     0,
     nullptr},
    {"word32_most_significant_first",
     100,
     -1,
     [](bit_writer *w) { mpaenc::put_word32(w, 0xFFFD9000u); },
     {0xFF, 0xFD, 0x90, 0x00},
     32,
     8,
     4,
     0,
     "B C0 B G"},
    {"word32_after_bits",
     100,
     -1,
     [](bit_writer *w) {
         mpaenc::put_bits(w, 0x12, 8);
         mpaenc::put_word32(w, 0x3456789Au);
         mpaenc::put_bits(w, 0xB, 4);
         mpaenc::align(w);
     },
     {0x12, 0x34, 0x56, 0x78, 0x9A, 0xB0},
     48,
     8,
     6,
     0,
     nullptr},
    {"hundredth_byte_exchanges_at_once", 100, -1, [](bit_writer *w) { put_bytes(w, 100); },
     iota_bytes(100), 800, 8, 0, 0, "B C0 B G C100 B G"},
    {"reserve_reaching_capacity_exchanges", 100, -1,
     [](bit_writer *w) {
         put_bytes(w, 90);
         // Here fill + n is 90 + 10, equal to the size of 100, and equality already forces the
         // exchange. The next row asks for 9, reaches 99 and keeps its buffer, so storing the
         // reserved bytes there still leaves one free.
         EXPECT_EQ(mpaenc::reserve(w, 10), 0);
     },
     iota_bytes(90), 720, 8, 0, 0, "B C0 B G C90 B G"},
    {"reserve_below_capacity_keeps_buffer", 100, -1,
     [](bit_writer *w) {
         put_bytes(w, 90);
         EXPECT_EQ(mpaenc::reserve(w, 9), 0);
     },
     iota_bytes(90), 720, 8, 90, 0, "B C0 B G"},
    {"reserve_without_buffer_borrows",
     100,
     -1,
     [](bit_writer *w) { EXPECT_EQ(mpaenc::reserve(w, 1), 0); },
     {},
     0,
     8,
     0,
     0,
     "B C0 B G"},
    {"word32_into_four_byte_buffers",
     4,
     -1,
     [](bit_writer *w) {
         // Six bytes in buffers of 4 would leave 2 in the last one if each buffer were packed
         // full. The expected fill of 1 means 0x05 sits alone, so an exchange falls right after
         // the word's last byte.
         mpaenc::put_bits(w, 0xAA, 8);
         mpaenc::put_word32(w, 0x01020304u);
         mpaenc::put_bits(w, 0x05, 8);
     },
     {0xAA, 0x01, 0x02, 0x03, 0x04, 0x05},
     48,
     8,
     1,
     0,
     nullptr},
    {"word32_into_one_byte_buffers",
     1,
     -1,
     [](bit_writer *w) { mpaenc::put_word32(w, 0xFFFD9000u); },
     {0xFF, 0xFD, 0x90, 0x00},
     32,
     8,
     0,
     0,
     "B C0 B G C1 B G C1 B G C1 B G C1 B G"},
    {"error_freezes_buffer_but_bits_count", 10, 1,  // the commit of the full buffer is short
     [](bit_writer *w) {
         // Commits are numbered from 0 and the first is the empty C0, so index 1 is C10, which
         // delivers only 9 bytes. Afterwards bit_count still grows, 80 + 16 + 1 = 97, and align
         // rounds it up to 104, while fill stays 0.
         put_bytes(w, 10);
         EXPECT_EQ(w->error, 1);
         mpaenc::put_bits(w, 0xFFFF, 16);
         mpaenc::put_bit(w, 1);
         mpaenc::align(w);
         mpaenc::put_word32(w, 0x12345678u);  // neither stored nor counted
         EXPECT_NE(mpaenc::reserve(w, 1), 0);
     },
     iota_bytes(9), 104, 8, 0, 1, "B C0 B G C10 B G"},
    {"buffers_of_no_size_are_a_failure",
     0,
     -1,
     [](bit_writer *w) { put_bytes(w, 2); },
     {},
     16,
     8,
     0,
     1,
     nullptr},
};

class BitWriter : public ::testing::TestWithParam<writer_case> {};

TEST_P(BitWriter, StoresCountsAndExchanges) {
    const writer_case &c = GetParam();
    testhost::recording_stream out;
    out.size = c.size;
    out.short_commit_at = c.short_commit_at;
    bit_writer w;
    mpaenc::writer_bind(&w, out.host());
    c.ops(&w);
    // The fields and trace are read before close, because close clears stream and buf and may add
    // a commit of the remaining bytes.
    EXPECT_EQ(w.bit_count, c.bit_count);
    EXPECT_EQ(w.bits_free, c.bits_free);
    EXPECT_EQ(w.fill, c.fill);
    EXPECT_EQ(w.error, c.error);
    if (c.trace) {
        EXPECT_EQ(out.trace(), c.trace);
    }
    w.close(&w);
    EXPECT_EQ(out.output, c.bytes);
    EXPECT_TRUE(out.guards_intact());
    EXPECT_EQ(w.stream, nullptr);
    EXPECT_EQ(w.buf, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, BitWriter, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The direct path of the sample writers: reserve, store whole bytes at
// buf + fill continuing the pending bits, update the fields once.
TEST(BitWriterDirect, ContinuesPendingBitsAndMixesWithPutBits) {
    testhost::recording_stream out;
    out.size = 100;
    bit_writer w;
    mpaenc::writer_bind(&w, out.host());
    mpaenc::put_bits(&w, 0x5, 3);  // pending 101
    // The 3 pending and 13 new bits complete 2 bytes. This call may exchange the buffer, so buf
    // and fill are read only after it.
    ASSERT_EQ(mpaenc::reserve(&w, 2), 0);
    // Append 13 bits 1 0000 0000 0001 by hand: completes 2 bytes, leaves 0 pending.
    uint32_t acc = w.byte_reg & ((1u << (8 - w.bits_free)) - 1u);
    int32_t pending = 8 - w.bits_free;
    // The pending 101 shifted left by 13 is 0xA000; with 0x1001 it becomes 0xB001, 16 bits that
    // split into 0xB0 and 0x01.
    acc = (acc << 13) | 0x1001u;
    pending += 13;
    int32_t fill = w.fill;
    while (pending >= 8) {
        w.buf[fill++] = static_cast<uint8_t>(acc >> (pending - 8));
        pending -= 8;
    }
    // The next put_bits resumes from these fields, so they must agree before it runs; with pending
    // at 0, bits_free returns to 8 and byte_reg to 0.
    w.fill = fill;
    w.bits_free = 8 - pending;
    w.byte_reg = acc & ((1u << pending) - 1u);
    w.bit_count += 13;
    mpaenc::put_bits(&w, 0xFF, 8);
    EXPECT_EQ(w.bit_count, 24u);
    w.close(&w);
    EXPECT_EQ(out.output, (std::vector<uint8_t>{0xB0, 0x01, 0xFF}));
}

// close commits what is left unless the writer is in error, and drops
// pending bits.
TEST(BitWriterClose, CommitsRestAndDropsPendingBits) {
    testhost::recording_stream out;
    bit_writer w;
    mpaenc::writer_bind(&w, out.host());
    // 0xAB completes a byte and goes out as C1; the last four bits, 0xC, never reach the output.
    mpaenc::put_bits(&w, 0xABC, 12);
    w.close(&w);
    EXPECT_EQ(out.trace(), "B C0 B G C1");
    EXPECT_EQ(out.output, std::vector<uint8_t>{0xAB});

    testhost::recording_stream failed;
    failed.null_buffer_at = 0;
    mpaenc::writer_bind(&w, failed.host());
    mpaenc::put_bits(&w, 0xABCD, 16);
    EXPECT_NE(w.error, 0);
    w.close(&w);
    EXPECT_EQ(failed.trace(), "B C0 B G");
    EXPECT_TRUE(failed.output.empty());
}

}  // namespace
