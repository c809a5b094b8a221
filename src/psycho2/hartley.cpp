// Split-radix decimation-in-frequency Hartley transform with a quarter-wave
// cosine table and a precomputed list of bit-reversal exchanges.
#include "psycho2/hartley.h"

#include <cmath>

namespace mpaenc {

void hartley_setup(hartley_plan *plan, int32_t n) {
    const double w = 8.0 * std::atan(1.0) / n;
    for (int32_t i = 0; i < 256; ++i) plan->cos_table[i] = std::cos(w * i);

    // Step r through the bit reversals of 1 .. n-2 and record every pair
    // that the reordering must exchange once.
    plan->swap_count = 0;
    int32_t r = 0;
    for (int32_t i = 1; i <= n - 2; ++i) {
        int32_t c = n / 2;
        r ^= c;
        while (c > r) {
            c /= 2;
            r ^= c;
        }
        if (i < r) {
            plan->swaps[plan->swap_count][0] = r;
            plan->swaps[plan->swap_count][1] = i;
            ++plan->swap_count;
        }
    }
}

void hartley_transform(const hartley_plan *plan, double *x, int32_t n) {
    const double *C = plan->cos_table;
    const double sqrt2 = 1.4142135623730951;
    const int32_t quarter = n / 4;
    const int32_t half = n / 2;

    // Split-radix stages on the L-shaped blocks of length a.
    for (int32_t a = n, t = 1; a > 4; a /= 2, t *= 2) {
        const int32_t Q = a / 4;
        const int32_t E = a / 8;

        for (int32_t g = a; g <= n; g *= 4) {
            for (int32_t i0 = g - a; i0 < n; i0 += 2 * g) {
                double *v = x + i0;
                const double p0 = v[0], p1 = v[Q], p2 = v[2 * Q], p3 = v[3 * Q];
                v[0] = p0 + p2;
                v[Q] = p1 + p3;
                v[2 * Q] = (p0 - p2) + (p1 - p3);
                v[3 * Q] = (p0 - p2) - (p1 - p3);
                const double q0 = v[E], q1 = v[Q + E], q2 = v[2 * Q + E], q3 = v[3 * Q + E];
                v[E] = q0 + q2;
                v[Q + E] = q1 + q3;
                v[2 * Q + E] = sqrt2 * (q0 - q2);
                v[3 * Q + E] = sqrt2 * (q1 - q3);
            }
        }

        for (int32_t j = 1; j < E; ++j) {
            // cos and sin of theta = 2*pi*j/a and of 3*theta from the
            // quarter-wave table.
            const int32_t t1 = j * t;
            const double c1 = C[t1];
            const double s1 = C[quarter - t1];
            const int32_t t3 = 3 * t1;
            double c3, s3;
            if (t3 < quarter) {
                c3 = C[t3];
                s3 = C[quarter - t3];
            } else {
                c3 = -C[half - t3];
                s3 = C[t3 - quarter];
            }
            for (int32_t g = a; g <= n; g *= 4) {
                for (int32_t i0 = g - a; i0 < n; i0 += 2 * g) {
                    double *v = x + i0;
                    const double f0 = v[j], f2 = v[2 * Q + j], f1 = v[Q + j], f3 = v[3 * Q + j];
                    const double g1 = v[Q - j], g3 = v[3 * Q - j], g2 = v[2 * Q - j],
                                 g4 = v[4 * Q - j];
                    v[j] = f0 + f2;
                    v[Q - j] = g1 + g3;
                    v[2 * Q - j] = g2 + g4;
                    v[Q + j] = f1 + f3;
                    const double d0 = f0 - f2, d1 = g1 - g3, d2 = g2 - g4, d3 = f1 - f3;
                    const double u = d0 + d1, w = d0 - d1, y = d2 - d3, z = d2 + d3;
                    v[2 * Q + j] = u * c1 + y * s1;
                    v[3 * Q - j] = u * s1 - y * c1;
                    v[3 * Q + j] = w * c3 + z * s3;
                    v[4 * Q - j] = w * s3 - z * c3;
                }
            }
        }
    }

    // Length-4 blocks left by the split-radix stages.
    for (int32_t a4 = 4; a4 <= n; a4 *= 4) {
        for (int32_t b = a4 - 4; b < n; b += 2 * a4) {
            const double x0 = x[b], x1 = x[b + 1], x2 = x[b + 2], x3 = x[b + 3];
            x[b] = x0 + x2;
            x[b + 2] = x0 - x2;
            x[b + 1] = x1 + x3;
            x[b + 3] = x1 - x3;
        }
    }

    // Length-2 butterflies on every pair.
    for (int32_t i = 0; i < n; i += 2) {
        const double x0 = x[i], x1 = x[i + 1];
        x[i] = x0 + x1;
        x[i + 1] = x0 - x1;
    }

    // Bit-reversal reordering.
    for (int32_t s = 0; s < plan->swap_count; ++s) {
        const int32_t r = plan->swaps[s][0];
        const int32_t i = plan->swaps[s][1];
        const double tmp = x[r];
        x[r] = x[i];
        x[i] = tmp;
    }
}

}  // namespace mpaenc
