// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 1: the power of a level in dB and the level of a sum
// of powers, inline for the hot loops, on one value and on two independent
// values at once (maths_x2.h: in each lane the bits of the scalar form).
#pragma once

#include "maths/maths.h"
#include "maths/maths_x2.h"

namespace mpaenc {

// db_power: 10^(x/10) as e^(x * 0.230258509299).
inline double db_power_inline(double x) { return maths::exp(x * 0.230258509299); }

// db_of_powers: 10 log10(pa + pb).
inline double db_of_powers_inline(double pa, double pb) { return 10.0 * maths::log10(pa + pb); }

#if MPAENC_USE_SSE2
namespace model1_k {
MPAENC_X2_CONSTANT maths::pair_constant ten;
}
inline maths::double2 db_of_powers_x2(maths::double2 pa, maths::double2 pb) {
    return _mm_mul_pd(maths::k2(model1_k::ten), maths::log10_x2(_mm_add_pd(pa, pb)));
}
// db_power and db_of_powers on n independent pairs in place (pb: the
// second operands), the pairs' instructions alternating.
template <int n>
[[gnu::always_inline]] inline void db_power_n(maths::double2 *x) {
    for (int j = 0; j < n; ++j) x[j] = _mm_mul_pd(x[j], maths::k2(maths::k::db_power_scale));
    maths::exp_n<n>(x);
}
template <int n>
[[gnu::always_inline]] inline void db_of_powers_n(maths::double2 *pa, const maths::double2 *pb) {
    for (int j = 0; j < n; ++j) pa[j] = _mm_add_pd(pa[j], pb[j]);
    maths::log10_n<n>(pa);
    for (int j = 0; j < n; ++j) pa[j] = _mm_mul_pd(maths::k2(model1_k::ten), pa[j]);
}
#else
inline maths::double2 db_of_powers_x2(maths::double2 pa, maths::double2 pb) {
    return maths::mul2(maths::splat2(10.0), maths::log10_x2(maths::add2(pa, pb)));
}
#endif

#if MPAENC_USE_SSE2
// Pairs of the constants of model 1's two-lane loops (model1.cpp), memory
// operands like those of maths_x2.h.
namespace model1_k {
MPAENC_X2_CONSTANT maths::pair_constant ten, full_scale_db, energy_floor, minus_three, eight, seventeen,
    minus_seventeen, one, minus_one, sign, all_bits;
}
#endif

}  // namespace mpaenc
