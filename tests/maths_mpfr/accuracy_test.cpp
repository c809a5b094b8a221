// SPDX-License-Identifier: BSD-2-Clause
// The library's mathematics against correctly rounded references from GNU
// MPFR: on millions of arguments over the ranges the encoder uses, over
// each function's whole domain and at its edges, the error stays within the
// bound documented in src/maths/maths.h. Each test prints the largest
// error it met and the argument that gave it.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "maths/maths.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Error of got in ulps of the exact value (the ulp of its binade, 2^-1074
// for subnormal results). Non-finite or zero exact values must be met
// exactly (sign of zero included), reported as 0 or infinity.
class ulp_meter {
public:
    ulp_meter() { mpfr_inits2(96, exact_, diff_, (mpfr_ptr)0); }
    ~ulp_meter() { mpfr_clears(exact_, diff_, (mpfr_ptr)0); }
    ulp_meter(const ulp_meter &) = delete;
    ulp_meter &operator=(const ulp_meter &) = delete;

    mpfr_ptr exact() { return exact_; }

    double error(double got) {
        if (mpfr_nan_p(exact_)) return std::isnan(got) ? 0.0 : inf;
        if (mpfr_inf_p(exact_) || mpfr_zero_p(exact_)) {
            const double want = mpfr_get_d(exact_, MPFR_RNDN);
            return std::bit_cast<uint64_t>(want) == std::bit_cast<uint64_t>(got) ? 0.0 : inf;
        }
        if (!std::isfinite(got)) {
            // Exact finite but beyond the largest double: overflow is right.
            const double want = mpfr_get_d(exact_, MPFR_RNDN);
            return want == got ? 0.0 : inf;
        }
        mpfr_sub_d(diff_, exact_, got, MPFR_RNDN);
        mpfr_abs(diff_, diff_, MPFR_RNDN);
        long e = mpfr_get_exp(exact_) - 53;  // exact in [2^(E-1), 2^E): ulp 2^(E-53)
        if (e < -1074) e = -1074;
        mpfr_mul_2si(diff_, diff_, -e, MPFR_RNDN);
        return mpfr_get_d(diff_, MPFR_RNDU);
    }

private:
    mpfr_t exact_, diff_;
};

struct tally {
    const char *name;
    double bound;
    double worst = 0.0;
    double worst_x = 0.0, worst_y = 0.0;
    long count = 0;

    void add(double err, double x, double y = 0.0) {
        ++count;
        if (err > worst) {
            worst = err;
            worst_x = x;
            worst_y = y;
        }
    }
    void report() const {
        std::printf("%-6s %9ld arguments, max error %.4f ulp at %a %a\n", name, count, worst,
                    worst_x, worst_y);
        EXPECT_LE(worst, bound) << name << " at " << worst_x << ", " << worst_y;
    }
};

using mpfr_fn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

void check_unary(tally &t, ulp_meter &m, mpfr_fn ref, double (*fn)(double),
                 const std::vector<double> &args) {
    mpfr_t in;
    mpfr_init2(in, 53);
    for (double x : args) {
        mpfr_set_d(in, x, MPFR_RNDN);
        ref(m.exact(), in, MPFR_RNDN);
        t.add(m.error(fn(x)), x);
    }
    mpfr_clear(in);
}

std::mt19937_64 &rng() {
    static std::mt19937_64 g(0x6d7061656e63ull);
    return g;
}

double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng());
}

// Log-uniform magnitude in [lo, hi], lo > 0.
double log_uniform(double lo, double hi) { return std::exp(uniform(std::log(lo), std::log(hi))); }

// A random double of the given sign with a random bit pattern (finite).
double random_bits(bool negative) {
    for (;;) {
        const uint64_t b = rng()() & 0x7fffffffffffffffu;
        const double d = std::bit_cast<double>(b);
        if (std::isfinite(d)) return negative ? -d : d;
    }
}

// Doubles within n steps of x, x included.
void around(std::vector<double> &v, double x, int n) {
    double lo = x, hi = x;
    v.push_back(x);
    for (int i = 0; i < n; ++i) {
        lo = std::nextafter(lo, -inf);
        hi = std::nextafter(hi, inf);
        v.push_back(lo);
        v.push_back(hi);
    }
}

TEST(MathsAccuracy, Exp) {
    std::vector<double> a;
    for (int i = 0; i < 800000; ++i) a.push_back(uniform(-60.0, 60.0));  // the encoder's range
    for (int i = 0; i < 200000; ++i) a.push_back(uniform(-745.2, 709.8));
    for (int i = 0; i < 50000; ++i) a.push_back(uniform(-745.2, -708.0));  // subnormal results
    for (int i = 0; i < 50000; ++i) a.push_back((i & 1 ? -1 : 1) * log_uniform(1e-300, 1e-2));
    for (int i = 0; i < 20000; ++i) a.push_back(random_bits(i & 1));
    for (double x : {0x1.62e42fefa39efp+9, -0x1.74910d52d3051p+9, -0x1.6232bdd7abcd2p+9, 0.0,
                     std::log(2.0) / 256, -std::log(2.0) / 256, 1.0, -1.0})
        around(a, x, 20);
    for (int k = -1075; k <= 1024; ++k) around(a, k * 0.6931471805599453, 2);
    for (double x : {0.0, -0.0, inf, -inf, nan, 1e-320, -1e-320, 800.0, -800.0, 1e300, -1e300})
        a.push_back(x);
    ulp_meter m;
    tally t{"exp", 0.52};
    check_unary(t, m, mpfr_exp, mpaenc::maths::exp, a);
    t.report();
    EXPECT_EQ(mpaenc::maths::exp(0.0), 1.0);
    EXPECT_EQ(mpaenc::maths::exp(-inf), 0.0);
    EXPECT_FALSE(std::signbit(mpaenc::maths::exp(-inf)));
}

// n arguments in the encoder's range, n/3 over all positive doubles, n/6
// next to 1, and the edges.
std::vector<double> log_arguments(int n) {
    std::vector<double> a;
    for (int i = 0; i < n; ++i) a.push_back(log_uniform(1e-20, 1e12));  // the encoder's range
    for (int i = 0; i < n / 3; ++i) a.push_back(random_bits(false));
    for (int i = 0; i < n / 6; ++i) a.push_back(1.0 + (i & 1 ? -1 : 1) * log_uniform(1e-16, 1e-2));
    for (int i = 0; i < 20000; ++i) a.push_back(log_uniform(4.9e-324, 2.2e-308));  // subnormal
    for (int e = -1074; e <= 1023; ++e) around(a, std::ldexp(1.0, e), 2);
    for (int i = 0; i < 256; ++i) around(a, 1.0 + i / 256.0, 3);  // table boundaries
    for (double x : {std::sqrt(2.0), std::sqrt(0.5), 0x1.6a09e667f3bcdp+0}) around(a, x, 20);
    for (double x : {0.0, -0.0, inf, -inf, nan, -1.0, -1e-300, std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min()})
        a.push_back(x);
    return a;
}

TEST(MathsAccuracy, Log) {
    const std::vector<double> a = log_arguments(600000);
    ulp_meter m;
    tally t{"log", 0.52};
    check_unary(t, m, mpfr_log, mpaenc::maths::log, a);
    t.report();
    EXPECT_EQ(std::bit_cast<uint64_t>(mpaenc::maths::log(1.0)), 0u);
}

TEST(MathsAccuracy, Log10) {
    std::vector<double> a = log_arguments(250000);
    double p = 1.0;
    for (int n = 0; n <= 22; ++n, p *= 10.0) {  // 10^0 .. 10^22 are doubles
        around(a, p, 3);
        EXPECT_EQ(mpaenc::maths::log10(p), n);
    }
    ulp_meter m;
    tally t{"log10", 0.52};
    check_unary(t, m, mpfr_log10, mpaenc::maths::log10, a);
    t.report();
}

std::vector<double> trig_arguments() {
    std::vector<double> a;
    for (int i = 0; i < 400000; ++i) a.push_back(uniform(-0.01, 6.3));  // the encoder's range
    for (int i = 0; i < 60000; ++i) a.push_back((i & 1 ? -1 : 1) * log_uniform(1e-30, 1e6));
    for (int i = 0; i < 30000; ++i) a.push_back((i & 1 ? -1 : 1) * log_uniform(1e6, 1.7e308));
    for (int i = 0; i < 10000; ++i) a.push_back(random_bits(i & 1));
    // Next to multiples of pi/2, where the reduction cancels most.
    for (int k = 1; k < 4000; ++k) around(a, k * 1.5707963267948966, 2);
    for (int i = 0; i < 2000; ++i)
        around(a, std::round(log_uniform(1e4, 1e15)) * 1.5707963267948966, 1);
    // The double closest to a multiple of pi/2 (6381956970095103 * 2^797).
    around(a, std::ldexp(6381956970095103.0, 797), 2);
    for (int k = 0; k <= 128; ++k)
        a.push_back(k * (std::atan(1.0) * 0.0625));  // the set-up's angles
    for (double x : {0.0, -0.0, inf, -inf, nan, 0x1p20, -0x1p20, 0x1p-27, 4.9e-324,
                     std::numeric_limits<double>::max()})
        around(a, x, 2);
    return a;
}

TEST(MathsAccuracy, Sin) {
    const std::vector<double> a = trig_arguments();
    ulp_meter m;
    tally t{"sin", 0.501};
    check_unary(t, m, mpfr_sin, mpaenc::maths::sin, a);
    t.report();
}

TEST(MathsAccuracy, Cos) {
    const std::vector<double> a = trig_arguments();
    ulp_meter m;
    tally t{"cos", 0.501};
    check_unary(t, m, mpfr_cos, mpaenc::maths::cos, a);
    t.report();
}

TEST(MathsAccuracy, Atan) {
    std::vector<double> a;
    for (int i = 0; i < 200000; ++i) a.push_back((i & 1 ? -1 : 1) * log_uniform(1e-30, 1e30));
    for (int i = 0; i < 100000; ++i) a.push_back(uniform(-2.0, 2.0));
    for (int i = 0; i < 10000; ++i) a.push_back(random_bits(i & 1));
    for (int k = 0; k <= 8; ++k) {
        around(a, k / 8.0, 3);
        around(a, 8.0 / (k + 0.5), 3);
    }
    for (double x : {0.0, -0.0, inf, -inf, nan, 0x1p53, 0x1p-27, 1.0, -1.0}) around(a, x, 2);
    ulp_meter m;
    tally t{"atan", 0.501};
    check_unary(t, m, mpfr_atan, mpaenc::maths::atan, a);
    t.report();
}

TEST(MathsAccuracy, Pow) {
    ulp_meter m;
    mpfr_t x, y;
    mpfr_inits2(53, x, y, (mpfr_ptr)0);
    tally small{"pow1", 0.52}, wide{"pow16", 1.0};
    auto one = [&](tally &t, double a, double b) {
        mpfr_set_d(x, a, MPFR_RNDN);
        mpfr_set_d(y, b, MPFR_RNDN);
        mpfr_pow(m.exact(), x, y, MPFR_RNDN);
        t.add(m.error(mpaenc::maths::pow(a, b)), a, b);
    };
    one(small, 8.0 / 3.0, 0.5);  // the encoder's only call
    for (int i = 0; i < 150000; ++i) {
        const double a = log_uniform(1e-300, 1e300);
        const double l = std::fabs(std::log(a));
        one(small, a, uniform(-1.0, 1.0) / l);
        one(wide, a, uniform(-16.0, 16.0) / l);
    }
    for (int i = 0; i < 20000; ++i)
        one(small, -log_uniform(1e-3, 1e3), std::round(uniform(-20, 20)));
    for (int i = 0; i < 20000; ++i) one(small, 1.0 + uniform(-1e-3, 1e-3), uniform(-100, 100));
    small.report();
    wide.report();
    mpfr_clears(x, y, (mpfr_ptr)0);

    // The special values of C99 Annex F.
    struct special {
        double x, y, want;
    };
    const special table[] = {
        {nan, 0.0, 1.0},     {1.0, nan, 1.0},    {-1.0, inf, 1.0},  {-1.0, -inf, 1.0},
        {0.5, inf, 0.0},     {2.0, inf, inf},    {0.5, -inf, inf},  {-2.0, -inf, 0.0},
        {0.0, -3.0, inf},    {-0.0, -3.0, -inf}, {-0.0, -2.0, inf}, {-0.0, -0.5, inf},
        {0.0, 3.0, 0.0},     {-0.0, 3.0, -0.0},  {-0.0, 2.0, 0.0},  {-0.0, 0.5, 0.0},
        {-inf, -3.0, -0.0},  {-inf, -2.0, 0.0},  {-inf, 3.0, -inf}, {-inf, 2.0, inf},
        {-inf, 0.5, inf},    {inf, -1.0, 0.0},   {inf, 0.5, inf},   {-8.0, 1.0 / 3.0, nan},
        {-2.0, 3.0, -8.0},   {-2.0, -2.0, 0.25}, {2.0, 1e10, inf},  {2.0, -1e10, 0.0},
        {-2.0, 0x1p60, inf}, {nan, 1.0, nan},    {2.0, nan, nan},   {-0.0, -inf, inf},
    };
    for (const special &s : table) {
        const double got = mpaenc::maths::pow(s.x, s.y);
        if (std::isnan(s.want)) {
            EXPECT_TRUE(std::isnan(got)) << s.x << " ^ " << s.y;
        } else {
            EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(s.want))
                << s.x << " ^ " << s.y << " gave " << got;
        }
    }
}

}  // namespace
