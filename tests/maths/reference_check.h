// SPDX-License-Identifier: BSD-2-Clause
// The library's mathematics against the correctly rounded values of
// reference_values.h (made once with GNU MPFR by scripts/gen_maths_reference.c),
// for every build, also those with no MPFR for their target: the -m32 build
// runs it in test_maths, the Windows DLL's objects under Wine through
// tests/cross/maths_reference.cpp. No GoogleTest here, for the latter.
//
// The bounds are those src/maths/maths.h documents. A row whose value is an
// infinity or a NaN must be met exactly (any NaN for a NaN); a zero value
// counts like any other (an error of 1 is the smallest subnormal), so an
// underflow to zero is right where the exact value is below half of it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "maths/maths.h"
#include "maths/reference_values.h"

namespace mpaenc_reference {

struct function_result {
    const char *name;
    double bound;  // documented maximum error, ulps
    double worst;  // largest error met, ulps (infinity: a wrong special value)
    double worst_x, worst_y;
    size_t count, failures;
};

// got's error in ulps of the exact value the row describes.
inline double error_ulps(double got, double want, double frac, int32_t ulp_exp) {
    if (std::isnan(want)) return std::isnan(got) ? 0.0 : INFINITY;
    if (std::isinf(want)) return got == want ? 0.0 : INFINITY;
    if (!std::isfinite(got)) return INFINITY;
    // got - want is exact when the two are near (Sterbenz); far apart, the
    // error is large either way. Scaling by a power of two is exact.
    return std::fabs(std::ldexp(got - want, -ulp_exp) - frac);
}

// Zeros must also have the right sign.
inline bool wrong_zero(double got, double want) {
    return want == 0.0 && got == 0.0 && std::signbit(got) != std::signbit(want);
}

inline void tally(function_result &r, double err, double x, double y) {
    ++r.count;
    if (!(err <= r.bound)) ++r.failures;
    if (!(err <= r.worst)) {
        r.worst = err;
        r.worst_x = x;
        r.worst_y = y;
    }
}

template <size_t n>
function_result check_unary(const char *name, double bound, double (*fn)(double),
                            const unary_row (&rows)[n]) {
    function_result r{name, bound, 0.0, 0.0, 0.0, 0, 0};
    for (const unary_row &row : rows) {
        const double got = fn(row.x);
        const double err =
            wrong_zero(got, row.want) ? INFINITY : error_ulps(got, row.want, row.frac, row.ulp_exp);
        tally(r, err, row.x, 0.0);
    }
    return r;
}

template <size_t n>
function_result check_binary(const char *name, double bound, double (*fn)(double, double),
                             const binary_row (&rows)[n]) {
    function_result r{name, bound, 0.0, 0.0, 0.0, 0, 0};
    for (const binary_row &row : rows) {
        const double got = fn(row.x, row.y);
        const double err =
            wrong_zero(got, row.want) ? INFINITY : error_ulps(got, row.want, row.frac, row.ulp_exp);
        tally(r, err, row.x, row.y);
    }
    return r;
}

// The inline functions through plain function pointers (maths.h's exp, log
// and log10 are inline; their addresses give this build's code for them).
inline double call_exp(double x) { return mpaenc::maths::exp(x); }
inline double call_log(double x) { return mpaenc::maths::log(x); }
inline double call_log10(double x) { return mpaenc::maths::log10(x); }
inline double call_sqrt(double x) { return mpaenc::maths::sqrt(x); }

inline constexpr size_t function_count = 9;

// Every function of src/maths against its rows, in a fixed order.
inline void check_all(function_result (&out)[function_count]) {
    out[0] = check_unary("exp", 0.52, call_exp, exp_values);
    out[1] = check_unary("log", 0.52, call_log, log_values);
    out[2] = check_unary("log10", 0.52, call_log10, log10_values);
    out[3] = check_unary("sin", 0.501, mpaenc::maths::sin, sin_values);
    out[4] = check_unary("cos", 0.501, mpaenc::maths::cos, cos_values);
    out[5] = check_unary("atan", 0.501, mpaenc::maths::atan, atan_values);
    out[6] = check_unary("sqrt", 0.5, call_sqrt, sqrt_values);
    out[7] = check_binary("pow", 0.52, mpaenc::maths::pow, pow_values);
    out[8] = check_binary("pow16", 1.0, mpaenc::maths::pow, pow_wide_values);
}

}  // namespace mpaenc_reference
