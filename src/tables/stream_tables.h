// SPDX-License-Identifier: BSD-2-Clause
// Constant tables of the stream parameters: bitrates, sampling frequencies,
// slot arithmetic, joint stereo bounds and the Layer II allocation tables.
#pragma once
#include <cstdint>

#include "stream/stream_types.h"

namespace mpaenc {

// kbps by layer (rows Layer I, II, III: index layer - 1) and bitrate_index
// 0..14, ISO/IEC 11172-3 2.4.2.3 for ID = 1; index 0 (free format) is 0.
// The encoder codes Layers I and II only; the Layer III row serves the kbps
// shown by validation messages.
inline constexpr int32_t bitrate_table[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};

// Sampling frequency in kHz by the header's sampling_frequency code.
inline constexpr double sfreq_khz[3] = {44.1, 48.0, 32.0};

// Per layer (index layer - 1): frame length in slots = factor * kbps / kHz;
// a slot is four bytes in Layer I and one byte in Layer II.
inline constexpr int32_t slot_factor[2] = {12, 144};
inline constexpr int32_t bits_per_slot_table[2] = {32, 8};
inline constexpr int32_t samples_per_frame_table[2] = {384, 1152};

// First subband of intensity coding by mode_extension 0..3; the same in
// Layers I and II (ISO/IEC 11172-3 2.4.2.3).
inline constexpr int32_t bound_table[4] = {4, 8, 12, 16};

// First subband of intensity coding for a layer (1, 2) and mode_extension.
// The same bounds serve Layers I and II. A mode_extension outside 0..3
// does not exist; it gets no intensity coding at all.
inline constexpr int32_t bound_lookup(int32_t, int32_t mode_extension) {
    if (mode_extension < 0 || mode_extension > 3) return 32;
    return bound_table[mode_extension];
}

// kbps of a layer (1..3) and bitrate_index; 0 outside the table.
inline constexpr int32_t kbps_of(int32_t layer, int32_t bitrate_index) {
    if (layer < 1 || layer > 3 || bitrate_index < 0 || bitrate_index > 14) return 0;
    return bitrate_table[layer - 1][bitrate_index];
}

// kHz of a sampling_frequency code; 0.0 outside the table.
inline constexpr double khz_of(int32_t sampling_frequency) {
    if (sampling_frequency < 0 || sampling_frequency > 2) return 0.0;
    return sfreq_khz[sampling_frequency];
}

// Index into the per-layer tables: Layer I, or Layer II for anything else
// (validation admits layers 1 and 2 only).
inline constexpr int32_t layer_index(int32_t layer) { return layer == 1 ? 0 : 1; }

// Number of levels of each Layer II quantization class 0..16
// (ISO/IEC 11172-3 Table B.4).
inline constexpr int32_t quant_class_levels[17] = {
    3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535,
};

namespace detail {

// Table B.4 class data for a number of levels: 3, 5 and 9 levels are
// grouped (three samples per codeword of 5, 7 and 10 bits); 7 levels take
// 3 bits per sample; 2^k - 1 levels from 15 up take k bits per sample.
constexpr alloc_entry class_entry(int32_t levels) {
    int32_t quant = 0;
    while (quant_class_levels[quant] != levels) ++quant;
    switch (levels) {
    case 3: return {3, 5, 1, quant};
    case 5: return {5, 7, 1, quant};
    case 7: return {7, 3, 3, quant};
    case 9: return {9, 10, 1, quant};
    default: {
        int32_t bits = 0;
        while ((int32_t{1} << bits) - 1 != levels) ++bits;
        return {levels, bits, 3, quant};
    }
    }
}

// One group of subbands sharing an allocation row: `nbal` bits of
// allocation field and the levels of allocation values 1 .. 2^nbal - 1.
struct row_group {
    int32_t first, last;  // subbands first..last
    int32_t nbal;
    int32_t levels[15];
};

template <int N>
constexpr alloc_table build_alloc_table(const row_group (&groups)[N]) {
    alloc_table t{};
    for (const row_group &g : groups) {
        for (int32_t sb = g.first; sb <= g.last; ++sb) {
            t.rows[sb][0] = {0, g.nbal, 0, 0};
            for (int32_t k = 1; k < (int32_t{1} << g.nbal); ++k)
                t.rows[sb][k] = class_entry(g.levels[k - 1]);
        }
    }
    return t;
}

// The rows of ISO/IEC 11172-3 Tables B.2a..B.2d, by number of levels.
inline constexpr row_group rows_b2a[] = {
    {0, 2, 4, {3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535}},
    {3, 10, 4, {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535}},
    {11, 22, 3, {3, 5, 7, 9, 15, 31, 65535}},
    {23, 26, 2, {3, 5, 65535}},
};
inline constexpr row_group rows_b2b[] = {
    {0, 2, 4, {3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535}},
    {3, 10, 4, {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535}},
    {11, 22, 3, {3, 5, 7, 9, 15, 31, 65535}},
    {23, 29, 2, {3, 5, 65535}},
};
inline constexpr row_group rows_b2c[] = {
    {0, 1, 4, {3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767}},
    {2, 7, 3, {3, 5, 9, 15, 31, 63, 127}},
};
inline constexpr row_group rows_b2d[] = {
    {0, 1, 4, {3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767}},
    {2, 11, 3, {3, 5, 9, 15, 31, 63, 127}},
};

}  // namespace detail

// The four Layer II allocation tables in stored form: entry 0 of a row is
// {0, nbal, 0, 0}; entry k is {steps, bits, group, quant} of allocation
// value k; unused entries and the rows at or after sblimit are zero.
inline constexpr alloc_table alloc_table_b2a = detail::build_alloc_table(detail::rows_b2a);
inline constexpr alloc_table alloc_table_b2b = detail::build_alloc_table(detail::rows_b2b);
inline constexpr alloc_table alloc_table_b2c = detail::build_alloc_table(detail::rows_b2c);
inline constexpr alloc_table alloc_table_b2d = detail::build_alloc_table(detail::rows_b2d);

// By table index 0..3 (B.2a, B.2b, B.2c, B.2d).
inline constexpr const alloc_table *alloc_tables[4] = {
    &alloc_table_b2a,
    &alloc_table_b2b,
    &alloc_table_b2c,
    &alloc_table_b2d,
};
inline constexpr int32_t alloc_sblimit[4] = {27, 30, 8, 12};

}  // namespace mpaenc
