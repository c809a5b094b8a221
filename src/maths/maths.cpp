// SPDX-License-Identifier: BSD-2-Clause
// The library's own sin, cos, atan and pow (exp, log and log10 are inline
// in maths.h; see there for the accuracy and the domains). "ulp" is a unit in the last place of
// the result; RN is rounding to nearest, the only rounding used.
#include "maths/maths.h"

#include <bit>
#include <cstdint>

#include "tables/maths_tables.h"

namespace mpaenc::maths {

namespace {

using namespace maths_tables;

using core::exp_overflow;
using core::exp_underflow;
using core::inf;
using core::nan;

// ---- double-double arithmetic (a value hi + lo with |lo| <= ulp(hi)/2) ----

// s + e = a + b exactly (Knuth's TwoSum, any magnitudes).
inline dd two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    const double e = (a - (s - bb)) + (b - bb);
    return {s, e};
}

// s + e = a + b exactly when |a| >= |b| or a == 0 (Dekker's Fast2Sum).
inline dd fast_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// Veltkamp's split: a = hi + lo with both halves of at most 26 bits
// (|a| < 2^995, so the product with 2^27 + 1 cannot overflow).
inline dd split(double a) {
    const double c = 134217729.0 * a;
    const double hi = c - (c - a);
    return {hi, a - hi};
}

// p + e = a * b exactly (Dekker's product, no fused multiply-add).
inline dd two_prod(double a, double b) {
    const double p = a * b;
    const dd as = split(a);
    const dd bs = split(b);
    const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, e};
}

inline dd dd_add(dd a, dd b) {
    dd s = two_sum(a.hi, b.hi);
    const dd t = two_sum(a.lo, b.lo);
    s.lo += t.hi;
    s = fast_two_sum(s.hi, s.lo);
    s.lo += t.lo;
    return fast_two_sum(s.hi, s.lo);
}

inline dd dd_add_d(dd a, double b) {
    dd s = two_sum(a.hi, b);
    s.lo += a.lo;
    return fast_two_sum(s.hi, s.lo);
}

inline dd dd_mul(dd a, dd b) {
    dd p = two_prod(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fast_two_sum(p.hi, p.lo);
}

inline dd dd_mul_d(dd a, double b) {
    dd p = two_prod(a.hi, b);
    p.lo += a.lo * b;
    return fast_two_sum(p.hi, p.lo);
}

inline dd dd_neg(dd a) { return {-a.hi, -a.lo}; }

// a / b to about 2^-104 relative: two quotient digits with exact remainders.
inline dd dd_div(dd a, dd b) {
    const double q1 = a.hi / b.hi;
    const dd r = dd_add(a, dd_neg(dd_mul_d(b, q1)));
    const double q2 = r.hi / b.hi;
    const dd r2 = dd_add(r, dd_neg(dd_mul_d(b, q2)));
    const double q3 = r2.hi / b.hi;
    return dd_add_d(fast_two_sum(q1, q2), q3);
}

// ---- exp, log and log10 outside their plain range ----------------------

}  // namespace

double exp_special(double x) {
    if (x != x) return x + x;
    if (x > exp_overflow) return inf;
    if (x < exp_underflow) return 0.0;
    return core::exp_core(x);
}

namespace {

// NaN, zero, negative and infinite arguments of log and log10 (nullptr
// result: none of these).
bool log_edge(double x, double *result) {
    if (x != x) {
        *result = x + x;
    } else if (x <= 0.0) {
        *result = x == 0.0 ? -inf : nan;
    } else if (x == inf) {
        *result = x;
    } else {
        return false;
    }
    return true;
}

// 2^54 x and the exponent correction for a positive subnormal x.
double log_normalise(double x, int32_t *extra) {
    *extra = 0;
    if (x < 0x1p-1022) {
        *extra = -54;
        return x * 0x1p54;
    }
    return x;
}

}  // namespace

double log_special(double x) {
    double r;
    if (log_edge(x, &r)) return r;
    int32_t extra;
    x = log_normalise(x, &extra);
    const dd l = core::log_core(x, extra);
    return l.hi + l.lo;
}

double log10_special(double x) {
    double r;
    if (log_edge(x, &r)) return r;
    int32_t extra;
    x = log_normalise(x, &extra);
    return core::log10_core(x, extra);
}

namespace {

// ---- log (double-double, for pow) ---------------------------------------

// log x as hi + lo, |lo| <= ulp(hi)/2, for positive finite x; the error of
// hi + lo is below 2^-59 relative (see log_core).
dd log_dd(double x) {
    int32_t extra;
    x = log_normalise(x, &extra);
    const dd r = core::log_core(x, extra);
    return fast_two_sum(r.hi, r.lo);
}

// ---- sin and cos --------------------------------------------------------

struct reduced {
    int32_t quadrant;  // x = (4n + quadrant) pi/2 + r
    dd r;              // |r| <= pi/4 (a little more after rounding)
};

// |x| < 2^20: k = nearest integer to x 2/pi (< 2^20), r = x - k pi/2 with
// pi/2 in four parts; k times each of the first three parts is exact
// (20 + 33 bits) and x - k * part0 is exact by Sterbenz's lemma.
reduced reduce_small(double x) {
    const int32_t k = static_cast<int32_t>(x * two_over_pi + 0.5);
    const double kd = static_cast<double>(k);
    dd r = {x - kd * pio2_parts[0], 0.0};
    r = dd_add_d(r, -(kd * pio2_parts[1]));
    r = dd_add_d(r, -(kd * pio2_parts[2]));
    r = dd_add_d(r, -(kd * pio2_parts[3]));
    return {k & 3, r};
}

// Bits [pos, pos + 32) of the little-endian 32-bit word array p (n words),
// zero outside.
uint32_t bits_at(const uint32_t *p, int32_t n, int32_t pos) {
    auto word = [&](int32_t w) -> uint64_t { return (w >= 0 && w < n) ? p[w] : 0u; };
    const int32_t w = pos >= 0 ? pos / 32 : -((-pos + 31) / 32);
    const int32_t b = pos - 32 * w;
    const uint64_t two = word(w) | (word(w + 1) << 32);
    return static_cast<uint32_t>(two >> b);
}

// Payne and Hanek's reduction for |x| >= 2^20: with x = M 2^ex (M an
// integer of 53 bits), x 2/pi modulo 4 comes from the product of M with
// the 256 bits of 2/pi that start where the earlier bits only contribute
// multiples of 4. Its fraction is kept to at least 223 bits, enough for
// every double (none comes closer to a multiple of pi/2 than 2^-62).
reduced reduce_large(double ax) {
    const uint64_t bits = std::bit_cast<uint64_t>(ax);
    const int32_t ex = static_cast<int32_t>(bits >> 52) - 1075;
    const uint64_t m = (bits & 0x000fffffffffffffu) | 0x0010000000000000u;
    const int32_t j0 = ex > 2 ? (ex - 2) / 32 : 0;
    uint32_t s[8];
    for (int32_t k = 0; k < 8; ++k) s[k] = two_over_pi_bits[j0 + 7 - k];
    uint32_t p[10] = {};
    const uint32_t mw[2] = {static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32)};
    for (int32_t a = 0; a < 2; ++a) {
        uint64_t carry = 0;
        for (int32_t k = 0; k < 8; ++k) {
            const uint64_t t = static_cast<uint64_t>(mw[a]) * s[k] + p[k + a] + carry;
            p[k + a] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        p[8 + a] = static_cast<uint32_t>(carry);
    }
    // value = p * 2^-sh
    const int32_t sh = 32 * (j0 + 8) - ex;
    int32_t quadrant = static_cast<int32_t>(bits_at(p, 10, sh) & 3u);
    uint32_t f[6];  // fraction, most significant word first
    for (int32_t k = 0; k < 6; ++k) f[k] = bits_at(p, 10, sh - 32 * (k + 1));
    bool negative = false;
    if (f[0] & 0x80000000u) {  // fraction >= 1/2: take fraction - 1
        quadrant = (quadrant + 1) & 3;
        negative = true;
        uint64_t carry = 1;
        for (int32_t k = 5; k >= 0; --k) {
            const uint64_t t = static_cast<uint64_t>(static_cast<uint32_t>(~f[k])) + carry;
            f[k] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
    }
    dd v = {0.0, 0.0};
    double scale = 0x1p-32;
    for (int32_t k = 0; k < 6; ++k) {
        v = dd_add_d(v, static_cast<double>(f[k]) * scale);
        scale *= 0x1p-32;
    }
    dd r = dd_mul(v, pio2);
    if (negative) r = dd_neg(r);
    return {quadrant, r};
}

// The series run in double for their small high-order terms (sin from r^9,
// cos from r^10: below 2^-21 of the result, so their rounding errors stay
// below 2^-74 relative) and in double-double for the leading ones.

// sin r for |r| <= 0.8: r + r sum (-1)^n r^2n / (2n+1)!, n = 1..12; the
// first omitted term is below 2^-80 relative.
double sin_kernel(dd r) {
    const dd r2 = dd_mul(r, r);
    double p = sin_coef[12].hi;
    for (int32_t n = 11; n >= 4; --n) p = p * r2.hi + sin_coef[n].hi;
    dd s = dd_add(dd_mul_d(r2, p), sin_coef[3]);
    for (int32_t n = 2; n >= 1; --n) s = dd_add(dd_mul(s, r2), sin_coef[n]);
    s = dd_mul(s, r2);
    return dd_add(r, dd_mul(r, s)).hi;
}

// cos r for |r| <= 0.8: sum (-1)^n r^2n / (2n)!, n = 0..12.
double cos_kernel(dd r) {
    const dd r2 = dd_mul(r, r);
    double p = cos_coef[12].hi;
    for (int32_t n = 11; n >= 5; --n) p = p * r2.hi + cos_coef[n].hi;
    dd c = dd_add(dd_mul_d(r2, p), cos_coef[4]);
    for (int32_t n = 3; n >= 0; --n) c = dd_add(dd_mul(c, r2), cos_coef[n]);
    return c.hi;
}

reduced reduce(double ax) { return ax < 0x1p20 ? reduce_small(ax) : reduce_large(ax); }

// ---- atan ---------------------------------------------------------------

// atan v for 0 <= v <= 1 (double-double): v = c + d with c = k/8 nearest,
// atan v = atan c + atan t, t = (v - c) / (1 + v c), |t| <= 1/16, and
// atan t = t + t sum (-1)^n t^2n / (2n+1), n = 1..13 (the first omitted
// term is below 2^-110).
dd atan_unit(dd v) {
    const int32_t k = static_cast<int32_t>(v.hi * 8.0 + 0.5);
    const double c = static_cast<double>(k) * 0.125;
    const dd num = dd_add_d(v, -c);
    const dd den = dd_add_d(dd_mul_d(v, c), 1.0);
    const dd t = dd_div(num, den);
    const dd t2 = dd_mul(t, t);
    dd s = atan_coef[13];
    for (int32_t n = 12; n >= 1; --n) s = dd_add(dd_mul(s, t2), atan_coef[n]);
    s = dd_mul(s, t2);
    return dd_add(atan_table[k], dd_add(t, dd_mul(t, s)));
}

// ---- pow ----------------------------------------------------------------

// y is an integer (finite y only); odd tells whether it is odd.
bool is_integer(double y, bool *odd) {
    const double a = fabs(y);
    if (a >= 0x1p53) {  // every double from 2^53 up is an even integer
        *odd = false;
        return true;
    }
    const int64_t i = static_cast<int64_t>(a);
    if (static_cast<double>(i) != a) return false;
    *odd = (i & 1) != 0;
    return true;
}

}  // namespace

double sin(double x) {
    const double ax = fabs(x);
    if (!(ax < inf)) return x - x;  // NaN for NaN and +-inf
    if (ax < 0x1p-27) return x;     // sin x = x (1 - x^2/6), within 1/4 ulp
    const reduced red = reduce(ax);
    double s;
    switch (red.quadrant) {
    case 0: s = sin_kernel(red.r); break;
    case 1: s = cos_kernel(red.r); break;
    case 2: s = -sin_kernel(red.r); break;
    default: s = -cos_kernel(red.r); break;
    }
    return x < 0.0 ? -s : s;
}

double cos(double x) {
    const double ax = fabs(x);
    if (!(ax < inf)) return x - x;
    if (ax < 0x1p-27) return 1.0;  // 1 - x^2/2 rounds to 1
    const reduced red = reduce(ax);
    switch (red.quadrant) {
    case 0: return cos_kernel(red.r);
    case 1: return -sin_kernel(red.r);
    case 2: return -cos_kernel(red.r);
    default: return sin_kernel(red.r);
    }
}

double atan(double x) {
    if (x != x) return x + x;
    const double ax = fabs(x);
    double a;
    if (ax < 0x1p-27) {
        return x;  // atan x = x (1 - x^2/3), within 1/4 ulp
    } else if (ax > 0x1p53) {
        a = pio2.hi;  // pi/2 - 1/x rounds to RN(pi/2)
    } else if (ax <= 1.0) {
        a = atan_unit({ax, 0.0}).hi;
    } else {
        a = dd_add(pio2, dd_neg(atan_unit(dd_div({1.0, 0.0}, {ax, 0.0})))).hi;
    }
    return x < 0.0 ? -a : a;
}

double pow(double x, double y) {
    if (y == 0.0 || x == 1.0) return 1.0;
    if (x != x || y != y) return x + y;
    const double ax = fabs(x);
    const double ay = fabs(y);
    bool odd = false;
    const bool y_int = ay == inf || is_integer(y, &odd);
    if (ay == inf) {
        if (ax == 1.0) return 1.0;  // x = -1
        return (ax < 1.0) == (y < 0.0) ? inf : 0.0;
    }
    if (ax == 0.0 || ax == inf) {
        // +-0 and +-inf: the magnitude is 0 or inf, the sign x's for odd y.
        const bool big = (ax == inf) == (y > 0.0);
        const double r = big ? inf : 0.0;
        return ((std::bit_cast<uint64_t>(x) >> 63) != 0 && odd) ? -r : r;
    }
    if (x < 0.0 && !y_int) return nan;
    const dd l = log_dd(ax);
    const double w = y * l.hi;
    double r;
    if (w > 2.0 * exp_overflow) {
        r = inf;
    } else if (w < 2.0 * exp_underflow) {
        r = 0.0;
    } else {
        // w + wl = y log x to about 2^-60 relative.
        const dd p = two_prod(y, l.hi);
        const double lo = p.lo + y * l.lo;
        const dd wt = fast_two_sum(p.hi, lo);
        if (wt.hi > exp_overflow) {
            r = inf;
        } else if (wt.hi < exp_underflow) {
            r = 0.0;
        } else {
            r = core::exp_core<true>(wt.hi, wt.lo);
        }
    }
    return (x < 0.0 && odd) ? -r : r;
}

}  // namespace mpaenc::maths
