// SPDX-License-Identifier: BSD-2-Clause
/* Generates tests/maths/reference_values.h, correctly rounded values of the
 * library's mathematics (src/maths) from GNU MPFR at 300 bits, for a few
 * thousand arguments over the ranges the encoder uses, each function's wider
 * domain and its edges:
 *
 *   cc -O2 -ffp-contract=off scripts/gen_maths_reference.c -o gen_maths_reference -lmpfr -lgmp
 *   ./gen_maths_reference > tests/maths/reference_values.h
 *
 * (the build has it as gen_maths_reference; the test maths_reference_current
 * checks that the committed file is its output). Every row holds the
 * argument(s), want = f(x) correctly rounded (round to nearest), and where
 * the exact value lies: frac = (exact - want) / 2^ulp_exp, 2^ulp_exp being
 * the ulp of the exact value's binade (2^-1074 for subnormal values). A build's error in ulps is
 * then |(got - want) / 2^ulp_exp - frac| without MPFR, so that builds with
 * no MPFR for their target (-m32, the Windows DLL) measure their error
 * against the same bound as tests/maths_mpfr.
 *
 * Arguments come from a fixed pseudo-random sequence (splitmix64) and exact
 * double operations only, so the output is the same on every machine.
 */
#include <gmp.h>
#include <math.h>
#include <mpfr.h>
#include <stdint.h>
#include <stdio.h>

#define PREC 300

static uint64_t state = 0x6d7061656e63726full;

static uint64_t next(void) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

/* Uniform in [lo, hi). */
static double uniform(double lo, double hi) {
    const double u = (double)(next() >> 11) * 0x1p-53;
    return lo + (hi - lo) * u;
}

/* Log-uniform by binade: a random significand in a random binade 2^e,
 * elo <= e <= ehi. */
static double binades(int elo, int ehi) {
    const int e = elo + (int)(next() % (uint64_t)(ehi - elo + 1));
    const double m = 1.0 + (double)(next() >> 12) * 0x1p-52;
    return ldexp(m, e);
}

/* A finite double with random bits, of either sign. */
static double random_bits(void) {
    for (;;) {
        union {
            uint64_t u;
            double d;
        } b;
        b.u = next();
        if (isfinite(b.d)) return b.d;
    }
}

static double neg_if(double x, int negative) { return negative ? -x : x; }

static void put(double d) {
    if (isnan(d))
        printf("nan");
    else if (isinf(d))
        printf(d > 0 ? "inf" : "-inf");
    else
        printf("%a", d);
}

/* Prints want, frac and ulp_exp of the exact value v. */
static void put_value(mpfr_t v) {
    const double want = mpfr_get_d(v, MPFR_RNDN);
    double frac = 0.0;
    long ulp_exp = 0;
    if (mpfr_regular_p(v) && isfinite(want)) {
        mpfr_t d;
        mpfr_init2(d, PREC);
        ulp_exp = mpfr_get_exp(v) - 53; /* v in [2^(E-1), 2^E): ulp 2^(E-53) */
        if (ulp_exp < -1074) ulp_exp = -1074;
        mpfr_sub_d(d, v, want, MPFR_RNDN);
        mpfr_mul_2si(d, d, -ulp_exp, MPFR_RNDN);
        frac = mpfr_get_d(d, MPFR_RNDN);
        mpfr_clear(d);
    }
    put(want);
    printf(", ");
    put(frac);
    printf(", %ld},\n", ulp_exp);
}

typedef int (*mpfr_fn)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

static mpfr_t gx, gy, gv;

static void unary_row(mpfr_fn f, double x) {
    mpfr_set_d(gx, x, MPFR_RNDN);
    f(gv, gx, MPFR_RNDN);
    printf("    {");
    put(x);
    printf(", ");
    put_value(gv);
}

/* x and its n neighbours on each side. */
static void around(mpfr_fn f, double x, int n) {
    double lo = x, hi = x;
    unary_row(f, x);
    for (int i = 0; i < n; ++i) {
        lo = nextafter(lo, -INFINITY);
        hi = nextafter(hi, INFINITY);
        unary_row(f, lo);
        unary_row(f, hi);
    }
}

static void begin(const char *name, const char *comment) {
    printf("\n// %s\ninline constexpr unary_row %s_values[] = {\n", comment, name);
}

static void end(void) { printf("};\n"); }

static const double specials[] = {0.0, -0.0, INFINITY, -INFINITY, NAN};

static void exp_values(void) {
    begin("exp", "exp: the encoder's range -60 .. 60 densely, the whole domain, subnormal\n"
                 "// results, tiny arguments, the overflow and underflow edges, k ln 2.");
    for (int i = 0; i < 600; ++i) unary_row(mpfr_exp, uniform(-60.0, 60.0));
    for (int i = 0; i < 200; ++i) unary_row(mpfr_exp, uniform(-745.2, 709.8));
    for (int i = 0; i < 100; ++i) unary_row(mpfr_exp, uniform(-745.2, -708.0));
    for (int i = 0; i < 100; ++i) unary_row(mpfr_exp, neg_if(binades(-1000, -7), i & 1));
    for (int i = 0; i < 40; ++i) unary_row(mpfr_exp, random_bits());
    /* The overflow and underflow thresholds, ln 2 / 256, and others. */
    const double edges[] = {
        0x1.62e42fefa39efp+9,
        -0x1.74910d52d3051p+9,
        -0x1.6232bdd7abcd2p+9,
        0x1.62e42fefa39efp-9,
        -0x1.62e42fefa39efp-9,
        1.0,
        -1.0,
        800.0,
        -800.0,
        1e300,
        -1e300,
        1e-320,
        -1e-320,
    };
    for (unsigned i = 0; i < sizeof edges / sizeof *edges; ++i) around(mpfr_exp, edges[i], 3);
    for (int k = -1075; k <= 1024; k += 25) unary_row(mpfr_exp, k * 0x1.62e42fefa39efp-1);
    for (unsigned i = 0; i < sizeof specials / sizeof *specials; ++i)
        unary_row(mpfr_exp, specials[i]);
    end();
}

/* log and log10 alike: the encoder's range 1e-20 .. 1e12 densely, all
 * positive doubles, next to 1, subnormals, powers of two, the table's
 * boundaries 1 + i/256, and the special values. */
static void log_like(mpfr_fn f) {
    for (int i = 0; i < 600; ++i) unary_row(f, binades(-67, 39));
    for (int i = 0; i < 150; ++i) unary_row(f, binades(-1022, 1023));
    for (int i = 0; i < 100; ++i) unary_row(f, 1.0 + neg_if(binades(-53, -7), i & 1));
    for (int i = 0; i < 60; ++i) unary_row(f, ldexp((double)(next() >> 12), -1074));
    for (int e = -1074; e <= 1023; e += 31) unary_row(f, ldexp(1.0, e));
    for (int i = 0; i < 256; i += 5) unary_row(f, 1.0 + i / 256.0);
    around(f, 0x1.6a09e667f3bcdp+0, 3);
    around(f, 0x1.6a09e667f3bcdp-1, 3);
    const double edges[] = {-1.0, -1e-300, 0x1.fffffffffffffp+1023, 0x1p-1022, 0x1p-1074};
    for (unsigned i = 0; i < sizeof edges / sizeof *edges; ++i) unary_row(f, edges[i]);
    for (unsigned i = 0; i < sizeof specials / sizeof *specials; ++i) unary_row(f, specials[i]);
}

static void trig_values(const char *name, mpfr_fn f) {
    char comment[200];
    snprintf(comment, sizeof comment,
             "%s: the encoder's range -0.01 .. 6.3 and the set-up's angles k pi/64,\n"
             "// wide and huge arguments, next to multiples of pi/2, the edges.",
             name);
    begin(name, comment);
    mpfr_t pi, t;
    mpfr_inits2(PREC, pi, t, (mpfr_ptr)0);
    mpfr_const_pi(pi, MPFR_RNDN);
    for (int i = 0; i < 500; ++i) unary_row(f, uniform(-0.01, 6.3));
    for (int k = 0; k <= 128; ++k) {
        /* The angle as the set-up computes it: atan(1) / 16 * k, in doubles. */
        unary_row(f, k * (0x1.921fb54442d18p-1 * 0.0625));
    }
    for (int i = 0; i < 120; ++i) unary_row(f, neg_if(binades(-100, 19), i & 1));
    for (int i = 0; i < 60; ++i) unary_row(f, neg_if(binades(20, 1023), i & 1));
    for (int i = 0; i < 20; ++i) unary_row(f, random_bits());
    for (int k = 1; k < 4000; k += 97) {
        mpfr_mul_si(t, pi, k, MPFR_RNDN);
        mpfr_div_2ui(t, t, 1, MPFR_RNDN);
        around(f, mpfr_get_d(t, MPFR_RNDN), 1);
    }
    around(f, ldexp(6381956970095103.0, 797), 2); /* nearest a multiple of pi/2 */
    const double edges[] = {0x1p20, -0x1p20, 0x1p-27, 0x1p-1074, 0x1.fffffffffffffp+1023};
    for (unsigned i = 0; i < sizeof edges / sizeof *edges; ++i) around(f, edges[i], 1);
    for (unsigned i = 0; i < sizeof specials / sizeof *specials; ++i) unary_row(f, specials[i]);
    mpfr_clears(pi, t, (mpfr_ptr)0);
    end();
}

static void atan_values(void) {
    begin("atan", "atan: 1 (the encoder's argument), -2 .. 2, wide magnitudes, the\n"
                  "// table's boundaries, the edges.");
    for (int i = 0; i < 300; ++i) unary_row(mpfr_atan, uniform(-2.0, 2.0));
    for (int i = 0; i < 300; ++i) unary_row(mpfr_atan, neg_if(binades(-100, 100), i & 1));
    for (int i = 0; i < 20; ++i) unary_row(mpfr_atan, random_bits());
    for (int k = 0; k <= 8; ++k) {
        around(mpfr_atan, k / 8.0, 1);
        around(mpfr_atan, 8.0 / (k + 0.5), 1);
    }
    const double edges[] = {0x1p53, 0x1p-27, -1.0, 0x1p-1074};
    for (unsigned i = 0; i < sizeof edges / sizeof *edges; ++i) around(mpfr_atan, edges[i], 1);
    for (unsigned i = 0; i < sizeof specials / sizeof *specials; ++i)
        unary_row(mpfr_atan, specials[i]);
    end();
}

static void sqrt_values(void) {
    begin("sqrt", "sqrt: exact (correctly rounded) everywhere; powers of four, subnormals.");
    for (int i = 0; i < 150; ++i) unary_row(mpfr_sqrt, binades(-1022, 1023));
    for (int i = 0; i < 20; ++i) unary_row(mpfr_sqrt, ldexp((double)(next() >> 12), -1074));
    for (int e = -1074; e <= 1023; e += 97) around(mpfr_sqrt, ldexp(1.0, e), 1);
    const double edges[] = {8.0 / 3.0, 2.0, -1.0, 0x1.fffffffffffffp+1023};
    for (unsigned i = 0; i < sizeof edges / sizeof *edges; ++i) unary_row(mpfr_sqrt, edges[i]);
    for (unsigned i = 0; i < sizeof specials / sizeof *specials; ++i)
        unary_row(mpfr_sqrt, specials[i]);
    end();
}

static void pow_row(double x, double y) {
    mpfr_set_d(gx, x, MPFR_RNDN);
    mpfr_set_d(gy, y, MPFR_RNDN);
    mpfr_pow(gv, gx, gy, MPFR_RNDN);
    printf("    {");
    put(x);
    printf(", ");
    put(y);
    printf(", ");
    put_value(gv);
}

/* |y ln |x|| for x != 0 finite, in double (only to choose the class). */
static double scale_of(double x, double y) {
    mpfr_set_d(gx, fabs(x), MPFR_RNDN);
    mpfr_log(gv, gx, MPFR_RNDN);
    mpfr_mul_d(gv, gv, y, MPFR_RNDN);
    return fabs(mpfr_get_d(gv, MPFR_RNDN));
}

/* y such that |y ln x| is about s times a uniform draw in [-1, 1). */
static double exponent_for(double x, double s) {
    mpfr_set_d(gx, x, MPFR_RNDN);
    mpfr_log(gv, gx, MPFR_RNDN);
    mpfr_abs(gv, gv, MPFR_RNDN);
    mpfr_d_div(gv, uniform(-s, s), gv, MPFR_RNDN);
    return mpfr_get_d(gv, MPFR_RNDN);
}

static void pow_values(void) {
    printf("\n// pow with |y ln x| <= 1 (within 0.52 ulp): the encoder's 8/3 ^ 0.5, drawn\n"
           "// x and y, negative x with integer y, x next to 1, the special values of\n"
           "// C99 Annex F.\ninline constexpr binary_row pow_values[] = {\n");
    pow_row(8.0 / 3.0, 0.5);
    for (int i = 0; i < 400; ++i) {
        const double x = binades(-996, 996);
        double y;
        do y = exponent_for(x, 1.0);
        while (scale_of(x, y) > 1.0);
        pow_row(x, y);
    }
    for (int i = 0; i < 60; ++i) {
        const double x = -binades(-10, 9);
        double y;
        do y = (double)((int)(next() % 41) - 20);
        while (scale_of(x, y) > 1.0);
        pow_row(x, y);
    }
    for (int i = 0; i < 60; ++i) {
        const double x = 1.0 + uniform(-1e-3, 1e-3);
        double y;
        do y = uniform(-100.0, 100.0);
        while (scale_of(x, y) > 1.0);
        pow_row(x, y);
    }
    const double sx[] = {NAN,      1.0,      -1.0,      -1.0,      0.5,       2.0,       0.5,
                         -2.0,     0.0,      -0.0,      -0.0,      -0.0,      0.0,       -0.0,
                         -0.0,     -0.0,     -INFINITY, -INFINITY, -INFINITY, -INFINITY, -INFINITY,
                         INFINITY, INFINITY, -8.0,      -2.0,      -2.0,      2.0,       2.0,
                         -2.0,     NAN,      2.0,       -0.0};
    const double sy[] = {0.0,  NAN,  INFINITY, -INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY,
                         -3.0, -3.0, -2.0,     -0.5,      3.0,      3.0,      2.0,       0.5,
                         -3.0, -2.0, 3.0,      2.0,       0.5,      -1.0,     0.5,       1.0 / 3.0,
                         3.0,  -2.0, 1e10,     -1e10,     0x1p60,   1.0,      NAN,       -INFINITY};
    for (unsigned i = 0; i < sizeof sx / sizeof *sx; ++i) pow_row(sx[i], sy[i]);
    end();
    printf("\n// pow with 1 < |y ln x| <= 16 (within 1 ulp).\n"
           "inline constexpr binary_row pow_wide_values[] = {\n");
    for (int i = 0; i < 300; ++i) {
        const double x = binades(-996, 996);
        double y;
        do y = exponent_for(x, 16.0);
        while (scale_of(x, y) <= 1.0 || scale_of(x, y) > 16.0);
        pow_row(x, y);
    }
    end();
}

int main(void) {
    mpfr_inits2(PREC, gx, gy, gv, (mpfr_ptr)0);
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
    printf("// SPDX-License-Identifier: BSD-2-Clause\n");
    printf("// Generated by scripts/gen_maths_reference.c (GNU MPFR, 300 bits); do not edit.\n");
    printf("// Correctly rounded values of the library's mathematics: want = f(x)\n");
    printf("// rounded to nearest, and the exact value = want + frac * 2^ulp_exp, 2^ulp_exp\n");
    printf("// being the ulp of the exact value's binade (tests/maths/reference_check.h).\n");
    printf("#pragma once\n\n#include <cstdint>\n#include <limits>\n\nnamespace mpaenc_reference "
           "{\n\n");
    printf("inline constexpr double inf = std::numeric_limits<double>::infinity();\n");
    printf("inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();\n\n");
    printf("struct unary_row {\n    double x, want, frac;\n    int32_t ulp_exp;\n};\n");
    printf("struct binary_row {\n    double x, y, want, frac;\n    int32_t ulp_exp;\n};\n");
    exp_values();
    begin("log", "log: the encoder's range and the whole positive domain, next to 1, the\n"
                 "// edges (log10 takes the same arguments).");
    log_like(mpfr_log);
    end();
    begin("log10", "log10: as log, and 10^n, n = 0 .. 22 (exact results).");
    log_like(mpfr_log10);
    {
        double p = 1.0;
        for (int n = 0; n <= 22; ++n, p *= 10.0) around(mpfr_log10, p, 1);
    }
    end();
    trig_values("sin", mpfr_sin);
    trig_values("cos", mpfr_cos);
    atan_values();
    sqrt_values();
    pow_values();
    printf("\n}  // namespace mpaenc_reference\n");
    mpfr_clears(gx, gy, gv, (mpfr_ptr)0);
    return 0;
}
