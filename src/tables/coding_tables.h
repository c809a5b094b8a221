// SPDX-License-Identifier: BSD-2-Clause
// Constant tables of bit allocation and quantization.
#pragma once

namespace mpaenc {

// SNR in dB of the Layer I allocations b = 0..14.
inline constexpr double snr_table_l1[15] = {
    0.00,  7.00,  16.00, 25.28, 31.59, 37.75, 43.84, 49.89,
    55.93, 61.96, 67.98, 74.01, 80.03, 86.05, 92.01,
};

// SNR in dB: entry 0 no allocation, entry quant + 1 for quantization class
// quant (3, 5, 7, 9, 15, 31, ..., 65535 levels).
inline constexpr double snr_table_l2[18] = {
    0.00,  7.00,  11.00, 16.00, 20.84, 25.28, 31.59, 37.75, 43.84,
    49.89, 55.93, 61.96, 67.98, 74.01, 80.03, 86.05, 92.01, 98.01,
};

// Layer I quantizer coefficients A = 1 - 2^-(b+1) and B = -2^-(b+1) as
// printed in ISO/IEC 11172-3 Annex C (rounded; these values are the ones
// used), indexed by the allocation b = 1..14; entry 0 is unused.
inline constexpr double quant_a_l1[15] = {
    0.0,         0.75,        0.875,      0.9375,      0.96875,
    0.984375,    0.9921875,   0.99609375, 0.998046875, 0.999023438,
    0.999511719, 0.999755859, 0.99987793, 0.999938965, 0.999969482,
};
inline constexpr double quant_b_l1[15] = {
    0.0,          -0.25,        -0.125,      -0.0625,      -0.03125,
    -0.015625,    -0.0078125,   -0.00390625, -0.001953125, -0.000976563,
    -0.000488281, -0.000244141, -0.00012207, -0.000061035, -0.000030518,
};

// Half the number of levels of each Layer II quantization class 0..16.
inline constexpr double half_levels[17] = {
    1.5,   2.5,   3.5,    4.5,    7.5,    15.5,   31.5,    63.5,    127.5,
    255.5, 511.5, 1023.5, 2047.5, 4095.5, 8191.5, 16383.5, 32767.5,
};

}  // namespace mpaenc
