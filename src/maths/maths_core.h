// SPDX-License-Identifier: BSD-2-Clause
// The straight-line cores of exp, log and log10 (maths.h), shared by the
// scalar functions (maths.cpp) and their two-lane twins (maths_x2.h): the
// twins repeat exactly these operations in exactly this order, lane by lane,
// so both give the same bits.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "tables/maths_tables.h"

namespace mpaenc::maths::core {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double max_double = std::numeric_limits<double>::max();

// Largest x with exp(x) finite and smallest x with exp(x) above half the
// smallest subnormal (below it the result rounds to +0).
constexpr double exp_overflow = 0x1.62e42fefa39efp+9;    // 709.78...
constexpr double exp_underflow = -0x1.74910d52d3051p+9;  // -745.13...

// 2^m for -1022 <= m <= 1023.
inline double pow2(int32_t m) {
    return std::bit_cast<double>(static_cast<uint64_t>(static_cast<int64_t>(m) + 1023) << 52);
}

// Taylor coefficients 1/3!, 1/4!, 1/5! of e^r.
constexpr double exp_c3 = 0x1.5555555555555p-3;
constexpr double exp_c4 = 0x1.5555555555555p-5;
constexpr double exp_c5 = 0x1.1111111111111p-7;

// e^(x + xl) for -745.14 < x < 709.79 and |xl| <= 2^-50 |x| (xl = 0 for
// exp itself).
//
// k = x 128/ln2 rounded to the nearest integer by adding and subtracting
// 1.5 2^52 (the sum's last bit is a unit, so the addition rounds t to an
// integer, ties to even; for |t| < 2^51 the low 32 bits of the sum's
// significand are k in two's complement), r = x - k ln2/128 with ln2/128 in two parts: k times the
// 35-bit head is exact (|k| < 2^18) and so is the subtraction (Sterbenz),
// so r carries only the rounding of the tail product, below 2^-62 for
// |r| <= ln2/256. Then e^x = 2^(k >> 7) 2^((k & 127)/128) e^r, the middle
// factor from the table as hi + lo, e^r - 1 = r + r^2 (1/2 + r/6 + r^2/24 +
// r^3/120) with a truncation error below 2^-60. All errors before the last
// addition stay below 2^-59 relative, so the result is within 0.51 ulp.
// The scaling by 2^m is split into two exact power-of-two factors so that
// a subnormal result is rounded once.
// (hi + lo) 2^m below 2^-1022, rounded once onto the subnormal grid: with
// s = 2^(m + 1000), hi s is exact; adding it to b = 2^-22, whose ulp is
// 2^-1074 scaled by 2^1000, rounds it onto the grid, the rounding error is
// recovered exactly (Fast2Sum) and the tail lo s corrects the one rounding.
inline double exp_subnormal(double hi, double lo, int32_t m) {
    const double s = pow2(m + 1000);
    const double hs = hi * s;
    const double ls = lo * s;
    const double b = 0x1p-22;
    const double u = b + hs;
    const double e = hs - (u - b);
    const double v = u + (e + ls);
    return (v - b) * 0x1p-1000;
}

// Rounds t (|t| < 2^51) to an integer: (t + exp_shifter) - exp_shifter.
constexpr double exp_shifter = 0x1.8p52;

// The integer k held by sh = exp_shifter + k: the low 32 bits of its
// significand.
inline int32_t shifted_integer(double sh) {
    return static_cast<int32_t>(static_cast<uint32_t>(std::bit_cast<uint64_t>(sh)));
}

template <bool with_tail>
inline double exp_core(double x, double xl) {
    using namespace maths_tables;
    const double t = x * exp_inv_step;
    const double sh = t + exp_shifter;
    const double kd = sh - exp_shifter;
    const int32_t k = shifted_integer(sh);
    double r = (x - kd * exp_step_hi) - kd * exp_step_lo;
    if constexpr (with_tail) r = r + xl;
    const double q = (r * r) * (0.5 + r * (exp_c3 + r * (exp_c4 + r * exp_c5)));
    const dd &tab = exp_table[k & 127];
    const double y_lo = tab.lo + tab.hi * (r + q);
    const double y = tab.hi + y_lo;
    const int32_t m = k >> 7;
    if (m < -1021 && (m < -1022 || y < 1.0)) return exp_subnormal(tab.hi, y_lo, m);
    const int32_t m1 = m >> 1;
    return (y * pow2(m1)) * pow2(m - m1);
}

inline double exp_core(double x) { return exp_core<false>(x, 0.0); }

// The plain range of exp: results normal, 2^m with -1021 <= m <= 1022.
constexpr double exp_fast_min = -707.5;
constexpr double exp_fast_max = 709.0;

// exp_core for exp_fast_min <= x <= exp_fast_max: the same operations up to
// y; the scaling by 2^m, exact here, is an addition to y's exponent field,
// which gives the same bits as the two multiplications.
inline double exp_fast(double x) {
    using namespace maths_tables;
    const double t = x * exp_inv_step;
    const double sh = t + exp_shifter;
    const double kd = sh - exp_shifter;
    const int32_t k = shifted_integer(sh);
    const double r = (x - kd * exp_step_hi) - kd * exp_step_lo;
    const double q = (r * r) * (0.5 + r * (exp_c3 + r * (exp_c4 + r * exp_c5)));
    const dd &tab = exp_table[k & 127];
    const double y = tab.hi + (tab.lo + tab.hi * (r + q));
    const uint64_t m = static_cast<uint64_t>(static_cast<int64_t>(k >> 7));
    return std::bit_cast<double>(std::bit_cast<uint64_t>(y) + (m << 52));
}

// The reduction log_core and log10_core share: x = 2^e m, where an m of
// the table's upper half (m >= 1 + 106/256) counts as m/2 with e + 1; the
// table entry of m's leading 8 fraction bits; and z = m inv - 1, computed
// exactly as log_core explains.
struct log_reduced {
    int32_t e;
    double z;
    const maths_tables::log_entry *entry;
};

inline log_reduced log_reduce(double x, int32_t extra, const maths_tables::log_entry *table) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const uint64_t frac = bits & 0x000fffffffffffffu;
    const int32_t i = static_cast<int32_t>(frac >> 44);
    const int32_t e = static_cast<int32_t>(bits >> 52) - 1023 + extra +
                      (i >= maths_tables::log_upper_half ? 1 : 0);
    const double m = std::bit_cast<double>(frac | 0x3ff0000000000000u);
    const double m_hi = std::bit_cast<double>((frac & ~uint64_t{0x1ff}) | 0x3ff0000000000000u);
    const double m_lo = m - m_hi;
    const maths_tables::log_entry &ent = table[i];
    return {e, (m_hi * ent.inv - 1.0) + m_lo * ent.inv, &ent};
}

// log x as hi + tail (not normalised) for a positive normal x; extra is
// added to the exponent (-54 after scaling a subnormal by 2^54).
//
// x = 2^e m with 1 <= m < 2; i = the top 8 fraction bits of m selects inv
// (a multiple of 2^-9) with log(1/inv) as hi + lo. With m_hi = m without
// its last 9 bits, z = m inv - 1 = (m_hi inv - 1) + m_lo inv: both parts
// are exact (44 + 9 bits; Sterbenz), and so is their sum, a multiple of
// 2^-61 below 2^-8. log1p z = z + z^2 (-1/2 + z/3 - ... + z^5/7), with a
// truncation below 2^-59 relative. e ln2_hi + log_hi is exact (both are
// multiples of 2^-42 and the sum is below 2^11), the addition of z is an
// exact TwoSum, and only the small tail is rounded: the error of hi + tail
// is below 2^-59 relative and the rounded sum within 0.51 ulp.
inline maths_tables::dd log_core(double x, int32_t extra) {
    using namespace maths_tables;
    const log_reduced r = log_reduce(x, extra, log_table);
    const log_entry &ent = *r.entry;
    const int32_t e = r.e;
    const double z = r.z;
    const double p =
        (z * z) *
        (-0.5 + z * (log_coef[0] +
                     z * (log_coef[1] + z * (log_coef[2] + z * (log_coef[3] + z * log_coef[4])))));
    const double ed = static_cast<double>(e);
    const double s2 = ed * ln2_hi + ent.log_hi;
    const double s3 = s2 + z;
    const double b3 = s3 - s2;
    const double e3 = (s2 - (s3 - b3)) + (z - b3);
    const double tail = ((ed * ln2_lo + ent.log_lo) + e3) + p;
    return {s3, tail};
}

// log10 x for a positive normal x, extra as for log_core.
//
// The same reduction as log_core, in base 10: log10 x = e log10 2 +
// log10(1/inv) + log1p(z)/ln 10. a = e log10_2_hi + hi(i) is exact (both
// multiples of 2^-43, the sum below 2^9). The leading part of z/ln 10 is
// exact too: z_h, z with its last 27 bits cleared (26 significant bits),
// times inv_ln10_27 (27 bits). a is 0 (x next to 1) or larger in magnitude
// than z/ln 10 (a property of the table, checked by its generator), so
// s + err = a + z_h inv_ln10_27 exactly (Fast2Sum). Everything else is
// small: the tails of the constants, z_l = z - z_h (exact, below 2^-25 |z|)
// and the rest of 1/ln 10 times z, and the series
// z^2 (c2 + z (c3 + ... + z c7)) of log1p(z)/ln 10 - z/ln 10 (truncation
// below 2^-59 relative, as for log). Their rounding errors stay below
// 2^-58 of the result, so the final sum is within 0.51 ulp, and exact
// values such as log10(10^n) = n come out exactly.
inline double log10_core(double x, int32_t extra) {
    using namespace maths_tables;
    const log_reduced r = log_reduce(x, extra, log10_table);
    const log_entry &ent = *r.entry;
    const int32_t e = r.e;
    const double z = r.z;
    const double p =
        (z * z) *
        (log10_coef[0] +
         z * (log10_coef[1] +
              z * (log10_coef[2] + z * (log10_coef[3] + z * (log10_coef[4] + z * log10_coef[5])))));
    const double ed = static_cast<double>(e);
    const double a = ed * log10_2_hi + ent.log_hi;
    const double z_h = std::bit_cast<double>(std::bit_cast<uint64_t>(z) & 0xfffffffff8000000u);
    const double z_l = z - z_h;
    const double b = z_h * inv_ln10_27;
    const double s = a + b;
    const double err = b - (s - a);
    const double tail =
        ((ed * log10_2_lo + ent.log_lo) + p) + (z_l * inv_ln10_27 + z * inv_ln10_rest);
    return s + (err + tail);
}

}  // namespace mpaenc::maths::core
