// SPDX-License-Identifier: BSD-2-Clause
// The two-lane forms (maths_x2.h) give in every lane the bits of the
// scalar functions for that lane's argument: over the encoder's ranges,
// the whole domain, and pairs that mix a plain argument with one that the
// scalar path must handle (NaN, infinities, zero, negative, subnormal,
// overflow, underflow). The same holds for the forms on n pairs at once,
// and for the four-lane AVX2 and eight-lane AVX-512 forms (maths_avx2.h,
// maths_avx512.h) where the processor has them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "maths/maths.h"
#include "maths/maths_avx2.h"
#include "maths/maths_avx512.h"
#include "maths/maths_x2.h"

namespace {

namespace m = mpaenc::maths;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

uint64_t bits(double d) { return std::bit_cast<uint64_t>(d); }

// Arguments for a function: n drawn by gen, then the edge values, each of
// which is also paired with a drawn one in both lane orders.
template <typename Gen>
std::vector<double> arguments(int n, Gen gen, std::initializer_list<double> edges) {
    std::vector<double> a;
    for (int i = 0; i < n; ++i) a.push_back(gen());
    for (double e : edges) {
        a.push_back(e);
        a.push_back(gen());
        a.push_back(gen());
        a.push_back(e);
    }
    if (a.size() % 2) a.push_back(gen());
    return a;
}

template <typename Vec, typename Scalar>
void expect_lanes(const char *name, Vec vec, Scalar scalar, const std::vector<double> &a) {
    long mismatches = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        const m::double2 r = vec(m::make2(a[i], a[i + 1]));
        const double want0 = scalar(a[i]), want1 = scalar(a[i + 1]);
        if (bits(m::lane0(r)) != bits(want0) || bits(m::lane1(r)) != bits(want1)) {
            if (++mismatches <= 5)
                ADD_FAILURE() << name << "(" << a[i] << ", " << a[i + 1] << ") gave " << m::lane0(r)
                              << ", " << m::lane1(r) << " instead of " << want0 << ", " << want1;
        }
    }
    EXPECT_EQ(mismatches, 0) << name;
}

#if MPAENC_USE_SSE2
// The n-pair forms on groups of four pairs (a shorter tail as single
// pairs through the same form with n = 1): every lane the scalar bits.
template <typename Four, typename One, typename Scalar>
void expect_groups(const char *name, Four four, One one, Scalar scalar,
                   const std::vector<double> &a) {
    long mismatches = 0;
    for (size_t i = 0; i + 1 < a.size();) {
        m::double2 v[4];
        const size_t pairs = a.size() - i >= 8 ? 4 : 1;
        for (size_t j = 0; j < pairs; ++j) v[j] = m::make2(a[i + 2 * j], a[i + 2 * j + 1]);
        if (pairs == 4)
            four(v);
        else
            one(v);
        for (size_t j = 0; j < pairs; ++j) {
            const double want0 = scalar(a[i + 2 * j]), want1 = scalar(a[i + 2 * j + 1]);
            if (bits(m::lane0(v[j])) != bits(want0) || bits(m::lane1(v[j])) != bits(want1)) {
                if (++mismatches <= 5)
                    ADD_FAILURE() << name << "(" << a[i + 2 * j] << ", " << a[i + 2 * j + 1]
                                  << ") gave " << m::lane0(v[j]) << ", " << m::lane1(v[j])
                                  << " instead of " << want0 << ", " << want1;
            }
        }
        i += 2 * pairs;
    }
    EXPECT_EQ(mismatches, 0) << name;
}
#endif

// The wide forms run on the arguments in groups of `lanes` (four groups at
// once where that many are left, one group at a time for the rest; a short
// tail is padded with 1): run(a, groups) computes one call's groups in place.
enum class fn { exp, log, log10 };
using wide_run = void (*)(fn, double *, int);

#if MPAENC_USE_AVX2
__attribute__((target("avx2"))) void run_x4(fn f, double *a, int groups) {
    __m256d v[4] = {};
    for (int j = 0; j < groups; ++j) v[j] = _mm256_loadu_pd(a + 4 * j);
    if (groups == 4) {
        if (f == fn::exp) m::exp_x4<4>(v);
        if (f == fn::log) m::log_x4<4>(v);
        if (f == fn::log10) m::log10_x4<4>(v);
    } else {
        if (f == fn::exp) m::exp_x4<1>(v);
        if (f == fn::log) m::log_x4<1>(v);
        if (f == fn::log10) m::log10_x4<1>(v);
    }
    for (int j = 0; j < groups; ++j) _mm256_storeu_pd(a + 4 * j, v[j]);
}
#endif

#if MPAENC_USE_AVX512
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) void run_x8(fn f, double *a,
                                                                          int groups) {
    __m512d v[4] = {};
    for (int j = 0; j < groups; ++j) v[j] = _mm512_loadu_pd(a + 8 * j);
    if (groups == 4) {
        if (f == fn::exp) m::exp_x8<4>(v);
        if (f == fn::log) m::log_x8<4>(v);
        if (f == fn::log10) m::log10_x8<4>(v);
    } else {
        if (f == fn::exp) m::exp_x8<1>(v);
        if (f == fn::log) m::log_x8<1>(v);
        if (f == fn::log10) m::log10_x8<1>(v);
    }
    for (int j = 0; j < groups; ++j) _mm512_storeu_pd(a + 8 * j, v[j]);
}
#endif

// Every wide form the build and the processor have, against the scalar
// function, bit for bit.
void expect_wide(const char *name, fn f, double (*scalar)(double), const std::vector<double> &a) {
    struct form {
        const char *name;
        int lanes;
        wide_run run;
        bool usable;
    };
    std::vector<form> forms;
#if MPAENC_USE_AVX2
    forms.push_back({"AVX2", 4, run_x4, mpaenc::avx2_usable()});
#endif
#if MPAENC_USE_AVX512
    forms.push_back({"AVX-512", 8, run_x8, mpaenc::avx512_usable()});
#endif
    for (const form &w : forms) {
        if (!w.usable) continue;
        long mismatches = 0;
        for (size_t i = 0; i < a.size();) {
            const size_t left = a.size() - i;
            const int groups = left >= 4 * static_cast<size_t>(w.lanes) ? 4 : 1;
            double v[32];
            for (int l = 0; l < groups * w.lanes; ++l) v[l] = i + l < a.size() ? a[i + l] : 1.0;
            w.run(f, v, groups);
            for (int l = 0; l < groups * w.lanes && i + l < a.size(); ++l) {
                const double want = scalar(a[i + l]);
                if (bits(v[l]) != bits(want) && ++mismatches <= 5)
                    ADD_FAILURE() << w.name << " " << name << "(" << a[i + l] << ") gave " << v[l]
                                  << " instead of " << want;
            }
            i += static_cast<size_t>(groups * w.lanes);
        }
        EXPECT_EQ(mismatches, 0) << w.name << " " << name;
    }
}

std::mt19937_64 &rng() {
    static std::mt19937_64 g(20261223);
    return g;
}

double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng());
}

double any_double() {
    for (;;) {
        const double d = std::bit_cast<double>(rng()());
        if (!std::isnan(d)) return d;
    }
}

TEST(MathsKernels, ExpAndDbPower) {
    auto level = [] { return uniform(-260.0, 160.0); };  // dB levels of model 1
    const auto dbs = arguments(400000, level, {-200.0, 0.0, -0.0, nan, 5000.0, -5000.0});
    expect_lanes(
        "db_power_x2", [](m::double2 x) { return m::db_power_x2(x); },
        [](double x) { return m::exp(x * 0.230258509299); }, dbs);
    auto wide = [] { return uniform(-750.0, 712.0); };
    const auto xs = arguments(400000, wide,
                              {nan, -nan, inf, -inf, 0.0, -0.0, -707.5, -707.6, -708.4, -745.2,
                               709.0, 709.01, 709.78, 709.8, 1e-310, any_double(), any_double()});
    expect_lanes(
        "exp_x2", [](m::double2 x) { return m::exp_x2(x); }, [](double x) { return m::exp(x); },
        xs);
#if MPAENC_USE_SSE2
    // A special lane sends its whole group of four pairs the pair-wise way.
    for (const auto *args : {&dbs, &xs})
        expect_groups(
            "exp_n", [](m::double2 *v) { m::exp_n<4>(v); }, [](m::double2 *v) { m::exp_n<1>(v); },
            [](double x) { return m::exp(x); }, *args);
#endif
    // A special lane sends its whole call the lane-by-lane way in the wide
    // forms too.
    for (const auto *args : {&dbs, &xs}) expect_wide("exp", fn::exp, m::exp, *args);
}

TEST(MathsKernels, LogAndLog10) {
    auto energy = [] { return std::exp(uniform(-47.0, 28.0)); };  // 1e-20 .. 1e12
    auto positive = [] { return std::fabs(any_double()); };
    for (auto gen : {std::function<double()>(energy), std::function<double()>(positive)}) {
        const auto xs = arguments(300000, gen,
                                  {nan, inf, -inf, 0.0, -0.0, -1.0, 1.0, 1e-310, 4.9e-324,
                                   0x1p-1022, std::numeric_limits<double>::max()});
        expect_lanes(
            "log_x2", [](m::double2 x) { return m::log_x2(x); }, [](double x) { return m::log(x); },
            xs);
        expect_lanes(
            "log10_x2", [](m::double2 x) { return m::log10_x2(x); },
            [](double x) { return m::log10(x); }, xs);
#if MPAENC_USE_SSE2
        expect_groups(
            "log10_n", [](m::double2 *v) { m::log10_n<4>(v); },
            [](m::double2 *v) { m::log10_n<1>(v); }, [](double x) { return m::log10(x); }, xs);
#endif
        expect_wide("log", fn::log, m::log, xs);
        expect_wide("log10", fn::log10, m::log10, xs);
    }
}

}  // namespace
