// Split-radix decimation-in-frequency Hartley transform with a quarter-wave
// cosine table and a precomputed list of bit-reversal exchanges.
#include "psycho2/hartley.h"

#include "maths/simd.h"

#include "maths/maths.h"

namespace mpaenc {

void hartley_setup(hartley_plan *plan, int32_t n) {
    const double w = 8.0 * maths::atan(1.0) / n;
    for (int32_t i = 0; i < 256; ++i) plan->cos_table[i] = maths::cos(w * i);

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

    // Rotation factors of every split-radix stage, looked up once here.
    const int32_t quarter = n / 4;
    const int32_t half = n / 2;
    for (int32_t i = 0; i < 256; ++i)
        for (int32_t f = 0; f < 4; ++f) plan->twiddle[f][i] = 0.0;
    for (int32_t a = n, t = 1; a > 4; a /= 2, t *= 2) {
        const int32_t E = a / 8;
        for (int32_t j = 1; j < E; ++j) {
            const int32_t t1 = j * t;
            const int32_t t3 = 3 * t1;
            plan->twiddle[0][E + j] = plan->cos_table[t1];
            plan->twiddle[1][E + j] = plan->cos_table[quarter - t1];
            if (t3 < quarter) {
                plan->twiddle[2][E + j] = plan->cos_table[t3];
                plan->twiddle[3][E + j] = plan->cos_table[quarter - t3];
            } else {
                plan->twiddle[2][E + j] = -plan->cos_table[half - t3];
                plan->twiddle[3][E + j] = plan->cos_table[t3 - quarter];
            }
        }
    }
}

namespace {

// Rotating butterfly j of a split-radix block v of quarter length Q, with
// cos and sin of theta (c1, s1) and of 3*theta (c3, s3).
inline void rotate_one(double *v, int32_t Q, int32_t j, double c1, double s1, double c3,
                       double s3) {
    const double f0 = v[j], f2 = v[2 * Q + j], f1 = v[Q + j], f3 = v[3 * Q + j];
    const double g1 = v[Q - j], g3 = v[3 * Q - j], g2 = v[2 * Q - j], g4 = v[4 * Q - j];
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

#if MPAENC_USE_SSE2
inline __m128d load_rev(const double *p) {
    const __m128d x = _mm_loadu_pd(p);
    return _mm_shuffle_pd(x, x, 1);
}
inline void store_rev(double *p, __m128d x) { _mm_storeu_pd(p, _mm_shuffle_pd(x, x, 1)); }

// Butterflies j and j + 1 at once: the operations of rotate_one, lane by lane.
inline void rotate_two(double *v, int32_t Q, int32_t j, __m128d c1, __m128d s1, __m128d c3,
                       __m128d s3) {
    const __m128d f0 = _mm_loadu_pd(v + j), f2 = _mm_loadu_pd(v + 2 * Q + j);
    const __m128d f1 = _mm_loadu_pd(v + Q + j), f3 = _mm_loadu_pd(v + 3 * Q + j);
    const __m128d g1 = load_rev(v + Q - j - 1), g3 = load_rev(v + 3 * Q - j - 1);
    const __m128d g2 = load_rev(v + 2 * Q - j - 1), g4 = load_rev(v + 4 * Q - j - 1);
    _mm_storeu_pd(v + j, _mm_add_pd(f0, f2));
    store_rev(v + Q - j - 1, _mm_add_pd(g1, g3));
    store_rev(v + 2 * Q - j - 1, _mm_add_pd(g2, g4));
    _mm_storeu_pd(v + Q + j, _mm_add_pd(f1, f3));
    const __m128d d0 = _mm_sub_pd(f0, f2), d1 = _mm_sub_pd(g1, g3);
    const __m128d d2 = _mm_sub_pd(g2, g4), d3 = _mm_sub_pd(f1, f3);
    const __m128d u = _mm_add_pd(d0, d1), w = _mm_sub_pd(d0, d1);
    const __m128d y = _mm_sub_pd(d2, d3), z = _mm_add_pd(d2, d3);
    _mm_storeu_pd(v + 2 * Q + j, _mm_add_pd(_mm_mul_pd(u, c1), _mm_mul_pd(y, s1)));
    store_rev(v + 3 * Q - j - 1, _mm_sub_pd(_mm_mul_pd(u, s1), _mm_mul_pd(y, c1)));
    _mm_storeu_pd(v + 3 * Q + j, _mm_add_pd(_mm_mul_pd(w, c3), _mm_mul_pd(z, s3)));
    store_rev(v + 4 * Q - j - 1, _mm_sub_pd(_mm_mul_pd(w, s3), _mm_mul_pd(z, c3)));
}
#endif

}  // namespace

void hartley_transform(const hartley_plan *plan, double *x, int32_t n) {
    const double sqrt2 = 1.4142135623730951;

    // Split-radix stages on the L-shaped blocks of length a. Within a stage
    // every butterfly works on its own elements, so they run block by block.
    for (int32_t a = n; a > 4; a /= 2) {
        const int32_t Q = a / 4;
        const int32_t E = a / 8;
        const double *c1 = plan->twiddle[0] + E;
        const double *s1 = plan->twiddle[1] + E;
        const double *c3 = plan->twiddle[2] + E;
        const double *s3 = plan->twiddle[3] + E;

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

                int32_t j = 1;
#if MPAENC_USE_SSE2
                for (; j + 1 < E; j += 2)
                    rotate_two(v, Q, j, _mm_loadu_pd(c1 + j), _mm_loadu_pd(s1 + j),
                               _mm_loadu_pd(c3 + j), _mm_loadu_pd(s3 + j));
#endif
                for (; j < E; ++j) rotate_one(v, Q, j, c1[j], s1[j], c3[j], s3[j]);
            }
        }
    }

    // Length-4 blocks left by the split-radix stages.
    for (int32_t a4 = 4; a4 <= n; a4 *= 4) {
        for (int32_t b = a4 - 4; b < n; b += 2 * a4) {
#if MPAENC_USE_SSE2
            const __m128d lo = _mm_loadu_pd(x + b), hi = _mm_loadu_pd(x + b + 2);
            _mm_storeu_pd(x + b, _mm_add_pd(lo, hi));
            _mm_storeu_pd(x + b + 2, _mm_sub_pd(lo, hi));
#else
            const double x0 = x[b], x1 = x[b + 1], x2 = x[b + 2], x3 = x[b + 3];
            x[b] = x0 + x2;
            x[b + 2] = x0 - x2;
            x[b + 1] = x1 + x3;
            x[b + 3] = x1 - x3;
#endif
        }
    }

    // Length-2 butterflies on every pair.
    int32_t i = 0;
#if MPAENC_USE_SSE2
    for (; i + 4 <= n; i += 4) {
        const __m128d a01 = _mm_loadu_pd(x + i), a23 = _mm_loadu_pd(x + i + 2);
        const __m128d even = _mm_unpacklo_pd(a01, a23), odd = _mm_unpackhi_pd(a01, a23);
        const __m128d sum = _mm_add_pd(even, odd), diff = _mm_sub_pd(even, odd);
        _mm_storeu_pd(x + i, _mm_unpacklo_pd(sum, diff));
        _mm_storeu_pd(x + i + 2, _mm_unpackhi_pd(sum, diff));
    }
#endif
    for (; i < n; i += 2) {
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
