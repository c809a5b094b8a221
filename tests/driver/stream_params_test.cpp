// SPDX-License-Identifier: BSD-2-Clause
// Stream parameters: header and frame info derivation, Layer II table
// choice, bounds, the allocation tables' contents and the padding pattern.
#include "driver/stream_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "coding/subband_fields.h"
#include "support/test_host.h"
#include "tables/stream_tables.h"

namespace {

using namespace mpaenc;

// What the stream derivation reads and writes, under the instance's names.
struct stream_parts {
    mpeg_a_settings settings;
    int32_t sample_rate;
    mpeg_a_message_sink err_printf;
    // After a successful derivation info.header points at this very field, so a stream_parts must
    // stay at one address. That is why the tests hold it through a unique_ptr and pass pointers to
    // it.
    frame_header header;
    frame_info info;
    slot_state slots;
};

// The stream derivation on these fields, as init_stream runs it.
int32_t derive(stream_parts *enc) {
    // Returns 0 on success and 2 for a sample rate it does not know; callers assert 0 before they
    // read header, info or slots.
    return derive_stream(&enc->settings, enc->sample_rate, enc->err_printf, &enc->header,
                         &enc->info, &enc->slots);
}

std::unique_ptr<stream_parts> make_encoder(int32_t layer, int32_t mode, int32_t bitrate_code,
                                           int32_t rate) {
    auto enc = std::make_unique<stream_parts>();
    // The initialiser is positional and takes mode before layer, the reverse of this function's
    // parameters. Bitrate is a header code, not kbit/s: code 11 stands for 224 kbit/s in Layer II.
    enc->settings = mpeg_a_settings{mode, layer, 2, bitrate_code, 0, 0, 0, 0, 0};
    enc->sample_rate = rate;
    // The sink is found by name, and messages_of reads the log back under the same name, so both
    // strings have to match.
    enc->err_printf = reinterpret_cast<mpeg_a_message_sink>(testhost::lookup("err_printf"));
    return enc;
}

TEST(DeriveStream, CopiesSettingsIntoHeader) {
    testhost::reset();
    auto enc = std::make_unique<stream_parts>();
    // Built by hand rather than with make_encoder so that the flags and emphasis are nonzero: mode
    // 2, layer 2, bitrate code 9, emphasis 3, then four flags set to 1.
    enc->settings = mpeg_a_settings{2, 2, 1, 9, 3, 1, 1, 1, 1};
    enc->sample_rate = 32000;
    ASSERT_EQ(derive(enc.get()), 0);
    const frame_header &h = enc->header;
    EXPECT_EQ(h.id, 1);
    EXPECT_EQ(h.layer, 2);
    EXPECT_EQ(h.crc_on, 1);
    EXPECT_EQ(h.bitrate_index, 9);
    // This code comes from the sample rate of 32000, not from the settings.
    EXPECT_EQ(h.sampling_frequency, 2);
    // The bit starts at 0 and gets its per-frame value only when padding_decision runs.
    EXPECT_EQ(h.padding_bit, 0);
    EXPECT_EQ(h.private_bit, 1);
    EXPECT_EQ(h.mode, 2);
    EXPECT_EQ(h.mode_extension, 0);
    EXPECT_EQ(h.copyright, 1);
    EXPECT_EQ(h.original, 1);
    EXPECT_EQ(h.emphasis, 3);
    EXPECT_EQ(enc->info.header, &enc->header);
    EXPECT_EQ(enc->info.configured_mode, 2);
    EXPECT_TRUE(testhost::state().messages.empty());
}

TEST(DeriveStream, SamplingFrequencyCodes) {
    // The codes do not follow the numeric order of the rates: 44100 comes first and 32000 last.
    const std::pair<int32_t, int32_t> cases[] = {{44100, 0}, {48000, 1}, {32000, 2}};
    for (auto [rate, code] : cases) {
        auto enc = make_encoder(2, 0, 11, rate);
        ASSERT_EQ(derive(enc.get()), 0);
        EXPECT_EQ(enc->header.sampling_frequency, code) << rate;
    }
}

TEST(DeriveStream, UnknownRateFailsWithA001) {
    // The rate has to match exactly: 44101 is refused although it is one off a valid rate, as are
    // zero, a negative rate and half of 44100.
    for (int32_t rate : {0, 22050, 44101, -48000}) {
        // The check below compares the whole message list, so messages left from the previous rate
        // would make it fail.
        testhost::reset();
        auto enc = make_encoder(2, 0, 11, rate);
        EXPECT_EQ(derive(enc.get()), 2) << rate;
        EXPECT_EQ(testhost::messages_of("err_printf"),
                  std::vector<std::string>{"A001:Unknown audio sampling rate"});
    }
}

struct stream_case {
    int32_t layer, mode, bitrate_code, rate;
    int32_t table_index;  // -1 in Layer I
    int32_t sblimit, bound, channels;
    // whole_slots is the average frame length rounded down. For 192 kbit/s at 44.1 kHz, 1152 *
    // 192000 / 44100 / 8 = 626.94, so 626. A slot is 8 bits in Layer II and 32 bits in Layer I.
    int32_t whole_slots, bits_per_slot, samples_per_frame;
};

TEST(DeriveStream, FrameInfoTablesAndSlots) {
    // The table depends on the rate per channel, so stereo at 192 kbit/s and mono at 96 kbit/s
    // both give table 1 at 44.1 kHz. Bound equals sblimit except in joint stereo.
    const stream_case cases[] = {
        // Layer II stereo 128 kbps (64 per channel) at 48 kHz.
        {2, 0, 8, 48000, 0, 27, 27, 2, 384, 8, 1152},
        // Mono 384 kbps at 48 kHz: still table 0, never table 1 at 48 kHz.
        {2, 3, 14, 48000, 0, 27, 27, 1, 1152, 8, 1152},
        // 192 kbps stereo (96 per channel) at 44.1 kHz.
        {2, 0, 10, 44100, 1, 30, 30, 2, 626, 8, 1152},
        // 64 kbps stereo at 44.1 kHz and at 32 kHz.
        {2, 0, 4, 44100, 2, 8, 8, 2, 208, 8, 1152},
        {2, 0, 4, 32000, 3, 12, 12, 2, 288, 8, 1152},
        // Boundaries of table 0 at 44.1 kHz: 56 and 80 kbps per channel.
        {2, 2, 7, 44100, 0, 27, 27, 2, 365, 8, 1152},
        {2, 0, 9, 44100, 0, 27, 27, 2, 522, 8, 1152},
        // Mono at 44.1 kHz: 48 kbps table 2, 96 kbps table 1; 32 kHz 32 kbps table 3.
        {2, 3, 2, 44100, 2, 8, 8, 1, 156, 8, 1152},
        {2, 3, 6, 44100, 1, 30, 30, 1, 313, 8, 1152},
        {2, 3, 1, 32000, 3, 12, 12, 1, 144, 8, 1152},
        // 48 kHz mono: 48 kbps table 2, 56 kbps table 0.
        {2, 3, 2, 48000, 2, 8, 8, 1, 144, 8, 1152},
        {2, 3, 3, 48000, 0, 27, 27, 1, 168, 8, 1152},
        // Joint stereo starts with bound 4 in either layer.
        {2, 1, 11, 44100, 1, 30, 4, 2, 731, 8, 1152},
        {1, 1, 6, 32000, -1, 32, 4, 2, 72, 32, 384},
        // Layer I: 32 subbands, no table.
        {1, 0, 14, 32000, -1, 32, 32, 2, 168, 32, 384},
        {1, 3, 3, 48000, -1, 32, 32, 1, 24, 32, 384},
        // Layer II, 384 kbps at 48 and 32 kHz.
        {2, 0, 14, 48000, 0, 27, 27, 2, 1152, 8, 1152},
        {2, 0, 14, 32000, 1, 30, 30, 2, 1728, 8, 1152},
    };
    for (const stream_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "layer " << c.layer << " mode " << c.mode << " code "
                                        << c.bitrate_code << " rate " << c.rate);
        auto enc = make_encoder(c.layer, c.mode, c.bitrate_code, c.rate);
        ASSERT_EQ(derive(enc.get()), 0);
        const frame_info &info = enc->info;
        EXPECT_EQ(info.table_index, c.table_index);
        EXPECT_EQ(info.alloc, c.table_index < 0 ? nullptr : alloc_tables[c.table_index]);
        EXPECT_EQ(info.sblimit, c.sblimit);
        EXPECT_EQ(info.bound, c.bound);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.configured_mode, c.mode);
        EXPECT_EQ(enc->slots.whole_slots, c.whole_slots);
        EXPECT_EQ(enc->slots.bits_per_slot, c.bits_per_slot);
        EXPECT_EQ(enc->slots.samples_per_frame, c.samples_per_frame);
        // The lag starts one fraction behind: with an average of 731.43 slots it begins at about
        // -0.43. Padding decisions carry on from this value, so it must be set before the first
        // frame.
        EXPECT_EQ(enc->slots.slot_lag, -enc->slots.frac_slots);
        EXPECT_EQ(enc->slots.extra_slot, 0);
    }
}

TEST(PickAllocTable, KeepsAChoiceThatDoesNotChange) {
    auto enc = make_encoder(2, 0, 10, 44100);
    ASSERT_EQ(derive(enc.get()), 0);
    ASSERT_EQ(enc->info.table_index, 1);
    // The planted 17 serves as a marker: it survives only if the function returns early when the
    // table index already fits.
    enc->info.sblimit = 17;  // a changed choice would restore 30
    EXPECT_EQ(pick_alloc_table(&enc->info), 17);
    // A stale index forces a new choice. The stream still has 96 kbit/s per channel at 44.1 kHz,
    // so table 1 is picked again and its limit of 30 replaces the marker.
    enc->info.table_index = 2;
    EXPECT_EQ(pick_alloc_table(&enc->info), 30);
    EXPECT_EQ(enc->info.alloc, &alloc_table_b2b);
}

// The bound is 4 * (n + 1) for the second argument n. Entry 0 gives the 4 that joint stereo
// streams start with in FrameInfoTablesAndSlots.
TEST(BoundLookup, SameBoundsInBothLayers) {
    for (int32_t layer : {1, 2}) {
        EXPECT_EQ(bound_lookup(layer, 0), 4);
        EXPECT_EQ(bound_lookup(layer, 1), 8);
        EXPECT_EQ(bound_lookup(layer, 2), 12);
        EXPECT_EQ(bound_lookup(layer, 3), 16);
    }
}

// Frame lengths in bytes for the first frames of a stream.
std::vector<int32_t> frame_bytes(int32_t layer, int32_t bitrate_code, int32_t rate, int frames,
                                 std::vector<int32_t> *padding = nullptr) {
    // A fresh stereo stream for each call, so the padding pattern begins from the initial lag and
    // does not depend on earlier calls.
    auto enc = make_encoder(layer, 0, bitrate_code, rate);
    // EXPECT is used because the ASSERT macros return without a value and so cannot be used in a
    // function that returns a vector.
    EXPECT_EQ(derive(enc.get()), 0);
    std::vector<int32_t> out;
    for (int i = 0; i < frames; ++i) {
        // Each call settles one frame and updates both slots and header, so it has to run exactly
        // once per frame, in order. It returns the frame length in bits, padding included.
        const int32_t bits = padding_decision(&enc->slots, &enc->header);
        EXPECT_EQ(enc->header.padding_bit, enc->slots.extra_slot);
        if (padding) padding->push_back(enc->header.padding_bit);
        out.push_back(bits / 8);
    }
    return out;
}

TEST(PaddingDecision, Layer2At224kbps44k1) {
    auto enc = make_encoder(2, 0, 11, 44100);
    ASSERT_EQ(derive(enc.get()), 0);
    EXPECT_NEAR(enc->slots.avg_slots, 731.428571, 1e-6);
    EXPECT_EQ(enc->slots.whole_slots, 731);

    std::vector<int32_t> padding;
    const std::vector<int32_t> bytes = frame_bytes(2, 11, 44100, 12, &padding);
    // The fraction is 3/7, so seven frames need three padded ones: 7 * 731 + 3 = 5120 slots,
    // exactly seven times the average. The pattern therefore starts over at frame 8.
    EXPECT_EQ(padding, (std::vector<int32_t>{0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0}));
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 731 + padding[i]);
}

TEST(PaddingDecision, Layer2At192kbps44k1) {
    auto enc = make_encoder(2, 0, 10, 44100);
    ASSERT_EQ(derive(enc.get()), 0);
    EXPECT_EQ(enc->slots.whole_slots, 626);
    EXPECT_NEAR(enc->slots.frac_slots, 0.9388, 1e-4);

    std::vector<int32_t> padding;
    const std::vector<int32_t> bytes = frame_bytes(2, 10, 44100, 16, &padding);
    // With a fraction of 0.9388 nearly each frame is padded. After 16 frames the average asks for
    // 10031.02 slots, and 16 * 626 + 15 = 10031, so one frame goes without.
    EXPECT_EQ(padding, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(bytes[0], 627);
    EXPECT_EQ(bytes[15], 626);
}

TEST(PaddingDecision, WholeSlotRatesNeverPad) {
    struct whole_case {
        int32_t layer, bitrate_code, rate, bytes;
    };
    const whole_case cases[] = {
        {2, 14, 48000, 1152}, {2, 14, 32000, 1728}, {1, 14, 32000, 672},
        {2, 1, 48000, 96},    {1, 1, 48000, 32},    {2, 12, 48000, 768},
    };
    for (const whole_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.layer << "/" << c.bitrate_code << "/" << c.rate);
        auto enc = make_encoder(c.layer, 0, c.bitrate_code, c.rate);
        ASSERT_EQ(derive(enc.get()), 0);
        // An exact comparison is intended: these averages are whole numbers, and even a tiny
        // remainder could build up into a padded frame.
        EXPECT_EQ(enc->slots.frac_slots, 0.0);
        std::vector<int32_t> padding;
        const std::vector<int32_t> bytes =
            frame_bytes(c.layer, c.bitrate_code, c.rate, 40, &padding);
        EXPECT_EQ(bytes, std::vector<int32_t>(40, c.bytes));
        EXPECT_EQ(padding, std::vector<int32_t>(40, 0));
    }
}

// Over a long run at 44.1 kHz the slots handed out never drift from the
// average by a slot or more, in either layer and at every bitrate.
TEST(PaddingDecision, SlotsTrackTheAverage) {
    for (int32_t layer : {1, 2}) {
        // Codes 0 (free format) and 15 (forbidden) name no bitrate, so they are left out.
        for (int32_t code = 1; code <= 14; ++code) {
            SCOPED_TRACE(testing::Message() << "layer " << layer << " code " << code);
            auto enc = make_encoder(layer, 0, code, 44100);
            ASSERT_EQ(derive(enc.get()), 0);
            const double avg = enc->slots.avg_slots;
            double slots = 0.0;
            for (int n = 1; n <= 5000; ++n) {
                // Dividing by the slot size lets one limit serve both layers, whose slots differ
                // in length. The encoder is kept across all 5000 frames so that rounding errors in
                // the lag can add up.
                slots += padding_decision(&enc->slots, &enc->header) / enc->slots.bits_per_slot;
                ASSERT_LT(std::abs(slots - n * avg), 1.0) << "frame " << n;
            }
        }
    }
}

// ISO/IEC 11172-3 Tables B.2a..B.2d: field widths per subband.
TEST(AllocTables, FieldWidthsAndLimits) {
    std::vector<int32_t> expected[4];
    for (int32_t sb = 0; sb < 32; ++sb) {
        const int32_t b2a = sb < 11 ? 4 : sb < 23 ? 3 : sb < 27 ? 2 : 0;
        expected[0].push_back(b2a);
        // Same as the first table up to subband 26, then three more subbands of width 2, which
        // moves the limit from 27 to 30.
        expected[1].push_back(sb < 27 ? b2a : sb < 30 ? 2 : 0);
        expected[2].push_back(sb < 2 ? 4 : sb < 8 ? 3 : 0);
        expected[3].push_back(sb < 2 ? 4 : sb < 12 ? 3 : 0);
    }
    const int32_t sblimits[4] = {27, 30, 8, 12};
    for (int32_t t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(alloc_sblimit[t], sblimits[t]);
        std::vector<int32_t> nbal;
        mpaenc::frame_info info{};
        info.alloc = alloc_tables[t];
        // The qualified name is needed because the local vector nbal hides the function. Only
        // info.alloc is set, so the width must come from the table alone.
        for (int32_t sb = 0; sb < 32; ++sb) nbal.push_back(mpaenc::nbal(&info, sb));
        EXPECT_EQ(nbal, expected[t]);
    }
}

// The levels of every allocation value, row by row.
TEST(AllocTables, LevelsPerAllocationValue) {
    auto levels = [](const alloc_table &t, int32_t sb) {
        std::vector<int32_t> out;
        // Starts at 1 because entry 0 holds the width of the allocation field instead of a
        // quantiser.
        for (int32_t k = 1; k < 16; ++k) out.push_back(t.rows[sb][k].steps);
        return out;
    };
    // Value k gives 2^(k+1) - 1 levels here, from 3 at k = 1 to 65535 at k = 15.
    const std::vector<int32_t> low_ab = {3,    7,    15,   31,   63,    127,   255,  511,
                                         1023, 2047, 4095, 8191, 16383, 32767, 65535};
    // Adding 5 and 9 to the 15 available values leaves out 16383 and 32767, so the list jumps from
    // 8191 to 65535.
    const std::vector<int32_t> mid_ab = {3,   5,   7,    9,    15,   31,   63,   127,
                                         255, 511, 1023, 2047, 4095, 8191, 65535};
    // A 3-bit field reaches only value 7; the remaining entries of the row are zero.
    const std::vector<int32_t> upper_ab = {3, 5, 7, 9, 15, 31, 65535, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<int32_t> top_ab = {3, 5, 65535, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<int32_t> low_cd = {3,   5,    9,    15,   31,   63,    127,  255,
                                         511, 1023, 2047, 4095, 8191, 16383, 32767};
    const std::vector<int32_t> upper_cd = {3, 5, 9, 15, 31, 63, 127, 0, 0, 0, 0, 0, 0, 0, 0};
    // The subbands checked are the first and last of each group of equal field width, where a
    // misplaced row would show.
    for (const alloc_table *t : {&alloc_table_b2a, &alloc_table_b2b}) {
        EXPECT_EQ(levels(*t, 0), low_ab);
        EXPECT_EQ(levels(*t, 2), low_ab);
        EXPECT_EQ(levels(*t, 3), mid_ab);
        EXPECT_EQ(levels(*t, 10), mid_ab);
        EXPECT_EQ(levels(*t, 11), upper_ab);
        EXPECT_EQ(levels(*t, 22), upper_ab);
        EXPECT_EQ(levels(*t, 23), top_ab);
        EXPECT_EQ(levels(*t, 26), top_ab);
    }
    EXPECT_EQ(levels(alloc_table_b2b, 29), top_ab);
    for (const alloc_table *t : {&alloc_table_b2c, &alloc_table_b2d}) {
        EXPECT_EQ(levels(*t, 0), low_cd);
        EXPECT_EQ(levels(*t, 1), low_cd);
        EXPECT_EQ(levels(*t, 2), upper_cd);
        EXPECT_EQ(levels(*t, 7), upper_cd);
    }
    EXPECT_EQ(levels(alloc_table_b2d, 11), upper_cd);
}

// Every used entry carries Table B.4's class data; everything else is zero.
TEST(AllocTables, ClassDataAndZeroEntries) {
    for (int32_t t = 0; t < 4; ++t) {
        for (int32_t sb = 0; sb < 32; ++sb) {
            SCOPED_TRACE(testing::Message() << "table " << t << " subband " << sb);
            const alloc_entry *row = alloc_tables[t]->rows[sb];
            const int32_t nbal = row[0].bits;
            EXPECT_EQ(row[0].steps, 0);
            EXPECT_EQ(row[0].group, 0);
            EXPECT_EQ(row[0].quant, 0);
            // The width is zero exactly from the subband limit upward, which ties the rows to
            // alloc_sblimit.
            EXPECT_EQ(nbal == 0, sb >= alloc_sblimit[t]);
            for (int32_t k = 1; k < 16; ++k) {
                const alloc_entry &e = row[k];
                // A width of 3 allows values 1 to 7, so entries 8 to 15 must be blank. With width
                // 0 the limit is 1 and the whole rest of the row must be blank.
                if (k >= (1 << nbal)) {
                    EXPECT_EQ(e.steps | e.bits | e.group | e.quant, 0) << k;
                    continue;
                }
                // These two are ASSERTs because quant is used as an index just below; a value out
                // of range has to stop the test first.
                ASSERT_GE(e.quant, 0);
                ASSERT_LT(e.quant, 17);
                EXPECT_EQ(quant_class_levels[e.quant], e.steps) << k;
                // These classes pack three samples into one code word: 3, 5 and 9 levels give 27,
                // 125 and 729 combinations, which fit in 5, 7 and 10 bits.
                if (e.steps == 3 || e.steps == 5 || e.steps == 9) {
                    EXPECT_EQ(e.group, 1) << k;
                    EXPECT_EQ(e.bits, e.steps == 3 ? 5 : e.steps == 5 ? 7 : 10) << k;
                } else {
                    EXPECT_EQ(e.group, 3) << k;
                    // Other classes send three separate code words, each as wide as the level
                    // count in binary: 15 takes 4 bits and 65535 takes 16.
                    EXPECT_EQ(e.bits, e.steps == 7 ? 3 : 32 - __builtin_clz(e.steps)) << k;
                }
                // Levels grow with the allocation value.
                if (k > 1) {
                    EXPECT_GT(e.steps, row[k - 1].steps) << k;
                }
            }
        }
    }
}

}  // namespace
