// The constants of the two-lane forms (maths_x2.h).
#include "maths/maths_x2.h"

#if defined(__SSE2__)

namespace mpaenc::maths::k {

const pair_constant db_power_scale = {{0.230258509299, 0.230258509299}};
const pair_constant exp_c3 = {{maths::core::exp_c3, maths::core::exp_c3}};
const pair_constant exp_c4 = {{maths::core::exp_c4, maths::core::exp_c4}};
const pair_constant exp_c5 = {{maths::core::exp_c5, maths::core::exp_c5}};
const pair_constant exp_fast_max = {{maths::core::exp_fast_max, maths::core::exp_fast_max}};
const pair_constant exp_fast_min = {{maths::core::exp_fast_min, maths::core::exp_fast_min}};
const pair_constant exp_inv_step = {{maths_tables::exp_inv_step, maths_tables::exp_inv_step}};
const pair_constant exp_step_hi = {{maths_tables::exp_step_hi, maths_tables::exp_step_hi}};
const pair_constant exp_step_lo = {{maths_tables::exp_step_lo, maths_tables::exp_step_lo}};
const int_constant exponent_one = {{0x3ff0000000000000, 0x3ff0000000000000}};
const int_constant fraction_mask = {{0x000fffffffffffff, 0x000fffffffffffff}};
const pair_constant half = {{0.5, 0.5}};
const pair_constant inv_ln10_h = {{maths::core::inv_ln10_h, maths::core::inv_ln10_h}};
const pair_constant inv_ln10_hi = {{maths_tables::inv_ln10.hi, maths_tables::inv_ln10.hi}};
const pair_constant inv_ln10_l = {{maths::core::inv_ln10_l, maths::core::inv_ln10_l}};
const pair_constant inv_ln10_lo = {{maths_tables::inv_ln10.lo, maths_tables::inv_ln10.lo}};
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
const pair_constant split = {{134217729.0, 134217729.0}};

}  // namespace mpaenc::maths::k

#endif
