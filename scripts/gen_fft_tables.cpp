// SPDX-License-Identifier: BSD-2-Clause
// Generates src/tables/fft_tables.h, the psychoacoustic models' tables that
// depend on nothing but the transform size: model 1's FFT twiddle factors,
// bit-reversal permutations and analysis windows, model 2's Hann window and
// the rotation factors of its Hartley transform.
// Each value comes from the same operations, in the same order and with the
// library's own mathematics (src/maths), as the models' set-up computed it,
// so the tables hold the same bits. The build makes this program
// (gen_fft_tables) and a test compares its output with the committed file:
//
//   build/gen_fft_tables > src/tables/fft_tables.h
//
// Doubles are printed as hexadecimal literals so that every compiler reads
// back the same bits.
#include <cstdint>
#include <cstdio>

#include "maths/bits.h"
#include "maths/maths.h"

namespace {

using namespace mpaenc;

// Model 1's pi (psycho1/model1.cpp): the same double, or the tables lose
// its bits.
constexpr double model1_pi = 3.14159265358979;

void put_doubles(const char *name, const double *v, int32_t n, const char *comment) {
    std::printf("// %s\ninline constexpr double %s[%d] = {\n", comment, name, n);
    for (int32_t i = 0; i < n; ++i)
        std::printf("%s%a,%s", i % 4 == 0 ? "    " : " ", v[i],
                    i % 4 == 3 || i == n - 1 ? "\n" : "");
    std::printf("};\n\n");
}

void put_ints(const char *name, const int32_t *v, int32_t n, const char *comment) {
    std::printf("// %s\ninline constexpr int32_t %s[%d] = {\n", comment, name, n);
    for (int32_t i = 0; i < n; ++i)
        std::printf("%s%d,%s", i % 12 == 0 ? "    " : " ", v[i],
                    i % 12 == 11 || i == n - 1 ? "\n" : "");
    std::printf("};\n\n");
}

double twiddle_re[1024], twiddle_im[1024];
int32_t reverse[2][1024];
double window[2][1024];
double hann[1024];
double hartley_cos[256];
double hartley_twiddle[4][256];

}  // namespace

int main() {
    // Model 1, Layer II (N = 1024): the twiddle steps of each stage, then
    // the factors of the stages with a multiplication (half-spans 512 down
    // to 2) by the recurrence u_0 = 1, u_(j+1) = u_j * w. A stage's factors
    // depend on its half-span only, so Layer I's (N = 512) are the same
    // values at the same places (checked here).
    for (int32_t layer = 2; layer >= 1; --layer) {
        const int32_t log2n = layer == 1 ? 9 : 10;
        const int32_t n_points = int32_t{1} << log2n;
        double tw_cos[10], tw_sin[10];
        for (int32_t n = log2n; n >= 1; --n) {
            const int32_t s = log2n - n;
            const double angle = model1_pi / static_cast<double>(int32_t{1} << (n - 1));
            tw_cos[s] = maths::cos(angle);
            tw_sin[s] = -maths::sin(angle);
        }
        for (int32_t s = 0; s < log2n - 1; ++s) {
            const int32_t half = n_points >> (s + 1);
            const double wr = tw_cos[s];
            const double wi = tw_sin[s];
            double ur = 1.0;
            double ui = 0.0;
            for (int32_t j = 0; j < half; ++j) {
                if (layer == 2) {
                    twiddle_re[half + j] = ur;
                    twiddle_im[half + j] = ui;
                } else if (twiddle_re[half + j] != ur || twiddle_im[half + j] != ui) {
                    std::fprintf(stderr, "Layer I twiddle differs at %d\n", half + j);
                    return 1;
                }
                const double next_r = ur * wr - ui * wi;
                ui = ur * wi + ui * wr;
                ur = next_r;
            }
        }
    }
    for (int32_t layer = 2; layer >= 1; --layer) {
        const int32_t log2n = layer == 1 ? 9 : 10;
        const int32_t n_points = int32_t{1} << log2n;
        for (int32_t i = 0; i < n_points; ++i) reverse[layer - 1][i] = reverse_bits(i, log2n);
        const double g = maths::pow(8.0 / 3.0, 0.5);
        const double c = 2.0 * model1_pi / static_cast<double>(n_points);
        const double d = 1.0 / static_cast<double>(2 * n_points);
        for (int32_t i = 0; i < n_points; ++i)
            window[layer - 1][i] = g * (1.0 - maths::cos(static_cast<double>(i) * c)) * d;
    }
    // Model 2: the angle step is 2*pi/1024 as the model stores it.
    for (int32_t i = 0; i < 1024; ++i)
        hann[i] = 0.5 * (1.0 - maths::cos((i - 0.5) * 0.006135923151542559));

    // The Hartley transform of 1024 points: cos(2*pi*i/1024) for i < 256,
    // and the rotation factors of each split-radix stage of block length a
    // at [E + j], E = a / 8, j = 1 .. E - 1: cos and sin of 2*pi*j/a and of
    // 3 * 2*pi*j/a, from that table.
    {
        const int32_t n = 1024;
        const double w = 8.0 * maths::atan(1.0) / n;
        for (int32_t i = 0; i < 256; ++i) hartley_cos[i] = maths::cos(w * i);
        const int32_t quarter = n / 4;
        const int32_t half = n / 2;
        for (int32_t a = n, t = 1; a > 4; a /= 2, t *= 2) {
            const int32_t E = a / 8;
            for (int32_t j = 1; j < E; ++j) {
                const int32_t t1 = j * t;
                const int32_t t3 = 3 * t1;
                hartley_twiddle[0][E + j] = hartley_cos[t1];
                hartley_twiddle[1][E + j] = hartley_cos[quarter - t1];
                if (t3 < quarter) {
                    hartley_twiddle[2][E + j] = hartley_cos[t3];
                    hartley_twiddle[3][E + j] = hartley_cos[quarter - t3];
                } else {
                    hartley_twiddle[2][E + j] = -hartley_cos[half - t3];
                    hartley_twiddle[3][E + j] = hartley_cos[t3 - quarter];
                }
            }
        }
    }

    std::printf("// SPDX-License-Identifier: BSD-2-Clause\n"
                "// Generated by scripts/gen_fft_tables.cpp (the build's gen_fft_tables); do\n"
                "// not edit. The psychoacoustic models' tables that depend only on the\n"
                "// transform size, with the bits the models' set-up computes.\n"
                "#pragma once\n\n#include <cstdint>\n\nnamespace mpaenc::fft_tables {\n\n");
    put_doubles("model1_twiddle_re", twiddle_re, 1024,
                "Model 1: real parts of the twiddle factors w^j of the stage with half-span h\n"
                "// at [h + j], j < h (entries 0 and 1 unused).");
    put_doubles("model1_twiddle_im", twiddle_im, 1024, "Model 1: their imaginary parts.");
    put_ints("model1_bit_reverse_512", reverse[0], 512,
             "Model 1, Layer I: i with its 9 bits reversed.");
    put_ints("model1_bit_reverse_1024", reverse[1], 1024,
             "Model 1, Layer II: i with its 10 bits reversed.");
    put_doubles("model1_window_512", window[0], 512,
                "Model 1, Layer I: the scaled Hann window g (1 - cos(i c)) d, N = 512.");
    put_doubles("model1_window_1024", window[1], 1024, "Model 1, Layer II: the same for N = 1024.");
    put_doubles("model2_hann_window", hann, 1024,
                "Model 2: the Hann window 0.5 (1 - cos((i - 0.5) 2 pi / 1024)).");
    put_doubles("hartley_cos", hartley_cos, 256,
                "Hartley transform: cos(2 pi i / 1024), i < 256 (a quarter period).");
    std::printf("// Hartley transform: the rotation factors of the split-radix stage of\n"
                "// block length a at [E + j], E = a / 8, j = 1 .. E - 1 (0 elsewhere):\n"
                "// cos and sin of 2 pi j / a and of 3 * 2 pi j / a.\n"
                "inline constexpr double hartley_twiddle[4][256] = {\n");
    for (int32_t f = 0; f < 4; ++f) {
        std::printf("    {\n");
        for (int32_t i = 0; i < 256; ++i)
            std::printf("%s%a,%s", i % 4 == 0 ? "        " : " ", hartley_twiddle[f][i],
                        i % 4 == 3 ? "\n" : "");
        std::printf("    },\n");
    }
    std::printf("};\n\n");
    std::printf("}  // namespace mpaenc::fft_tables\n");
    return 0;
}
