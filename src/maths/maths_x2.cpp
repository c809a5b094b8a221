// SPDX-License-Identifier: BSD-2-Clause
// The constants of the two-lane forms (maths_x2.h).
#include "maths/maths_x2.h"

#include <bit>
#include <cstdint>

#if MPAENC_USE_SSE2

namespace mpaenc::maths::k {

// Fills both lanes of each pair with one value, so that a single aligned load through k2 or ki2
// serves both arguments. Most values are taken from maths::core and maths_tables, which keeps the
// two-lane forms on the same doubles as the scalar code; the int_constant entries are bit patterns
// applied to the representation of a double.
const pair_constant db_power_scale = {{maths::db_power_scale, maths::db_power_scale}};
const pair_constant exp_c3 = {{maths::core::exp_c3, maths::core::exp_c3}};
const pair_constant exp_c4 = {{maths::core::exp_c4, maths::core::exp_c4}};
const pair_constant exp_c5 = {{maths::core::exp_c5, maths::core::exp_c5}};
// Clears only bit 63, the sign. Read as a double the pattern is a NaN, so it serves bitwise
// operations, not arithmetic.
const pair_constant abs_mask = {{std::bit_cast<double>(uint64_t{0x7fffffffffffffff}),
                                 std::bit_cast<double>(uint64_t{0x7fffffffffffffff})}};
const pair_constant exp_fast_bound = {{-maths::core::exp_fast_min, -maths::core::exp_fast_min}};
const pair_constant exp_inv_step = {{maths_tables::exp_inv_step, maths_tables::exp_inv_step}};
const pair_constant exp_shifter = {{maths::core::exp_shifter, maths::core::exp_shifter}};
const pair_constant exp_step_hi = {{maths_tables::exp_step_hi, maths_tables::exp_step_hi}};
const pair_constant exp_step_lo = {{maths_tables::exp_step_lo, maths_tables::exp_step_lo}};
// The bits of 1.0: ORed over fraction bits they give the significand in [1, 2), so 12 = 1.5 * 2^3
// yields 1.5.
const int_constant exponent_one = {{0x3ff0000000000000, 0x3ff0000000000000}};
const int_constant fraction_mask = {{0x000fffffffffffff, 0x000fffffffffffff}};
const pair_constant half = {{0.5, 0.5}};
// Clears the low 27 bits, leaving 26 significant bits with the implicit one; a factor of at most
// 27 bits then gives an exact product (26 + 27 = 53).
const int_constant head26_mask = {
    {static_cast<int64_t>(0xfffffffff8000000u), static_cast<int64_t>(0xfffffffff8000000u)}};
const pair_constant inv_ln10_27 = {{maths_tables::inv_ln10_27, maths_tables::inv_ln10_27}};
const pair_constant inv_ln10_rest = {{maths_tables::inv_ln10_rest, maths_tables::inv_ln10_rest}};
const pair_constant log10_2_hi = {{maths_tables::log10_2_hi, maths_tables::log10_2_hi}};
const pair_constant log10_2_lo = {{maths_tables::log10_2_lo, maths_tables::log10_2_lo}};
const pair_constant log10_coef0 = {{maths_tables::log10_coef[0], maths_tables::log10_coef[0]}};
const pair_constant log10_coef1 = {{maths_tables::log10_coef[1], maths_tables::log10_coef[1]}};
const pair_constant log10_coef2 = {{maths_tables::log10_coef[2], maths_tables::log10_coef[2]}};
const pair_constant log10_coef3 = {{maths_tables::log10_coef[3], maths_tables::log10_coef[3]}};
const pair_constant log10_coef4 = {{maths_tables::log10_coef[4], maths_tables::log10_coef[4]}};
const pair_constant log10_coef5 = {{maths_tables::log10_coef[5], maths_tables::log10_coef[5]}};
const pair_constant ln2_hi = {{maths_tables::ln2_hi, maths_tables::ln2_hi}};
const pair_constant ln2_lo = {{maths_tables::ln2_lo, maths_tables::ln2_lo}};
const pair_constant log_coef0 = {{maths_tables::log_coef[0], maths_tables::log_coef[0]}};
const pair_constant log_coef1 = {{maths_tables::log_coef[1], maths_tables::log_coef[1]}};
const pair_constant log_coef2 = {{maths_tables::log_coef[2], maths_tables::log_coef[2]}};
const pair_constant log_coef3 = {{maths_tables::log_coef[3], maths_tables::log_coef[3]}};
const pair_constant log_coef4 = {{maths_tables::log_coef[4], maths_tables::log_coef[4]}};
const int_constant low_nine_bits = {{0x1ff, 0x1ff}};
const pair_constant max_double = {{maths::core::max_double, maths::core::max_double}};
const pair_constant min_normal = {{0x1p-1022, 0x1p-1022}};
const pair_constant minus_half = {{-0.5, -0.5}};
const pair_constant one = {{1.0, 1.0}};
// Removes 2^52 and the exponent bias in one exact subtraction: for x = 8 the biased exponent 1026
// becomes 2^52 + 1026, and the result is 3.
const pair_constant two52_bias = {{0x1p52 + 1023.0, 0x1p52 + 1023.0}};
const int_constant two52_bits = {{0x4330000000000000, 0x4330000000000000}};
// Widened before the shift, since bit 44 lies beyond 32 bits.
const int_constant upper_half_carry = {{int64_t{256 - maths_tables::log_upper_half} << 44,
                                        int64_t{256 - maths_tables::log_upper_half} << 44}};

}  // namespace mpaenc::maths::k

#endif
