// SPDX-License-Identifier: BSD-2-Clause
// Polyphase analysis filterbank (ISO/IEC 11172-3, 2.4.3.2 and Annex C).
//
// Each step windows the 512 most recent samples of a channel, folds the 64
// partial sums to 32 by the symmetry of the matrixing cosines and applies a
// fast in-place 32-point cosine transform. The result equals the standard's
// S[k] = sum over i of cos((2k + 1)(i - 16) pi / 64) Y[i].
#include "analysis/filterbank.h"

#include <cstring>

#include "api/encoder.h"
#include "coding/coding_kernels.h"
#include "maths/bits.h"
#include "maths/maths.h"
#include "maths/simd.h"
#include "tables/coding_tables.h"
#include "tables/filter_tables.h"
#include "tables/scale_tables.h"

namespace mpaenc {

namespace {

// The bit-reversal permutation of the transform's output as pairs (j, i)
// with i < j, constant (matrix_swaps of the state is a copy), so that every
// pass unrolls with fixed indices.
struct swap_list {
    int32_t pair[12][2];
};

constexpr swap_list make_swaps() {
    swap_list l{};
    int32_t count = 0;
    for (int32_t i = 0; i < 32; ++i) {
        const int32_t j = reverse_bits(i, 5);
        if (i < j) {
            l.pair[count][0] = j;
            l.pair[count][1] = i;
            ++count;
        }
    }
    return l;
}

constexpr swap_list output_swaps = make_swaps();

void build_tables(filterbank_state *f) {
    const double pi_64 = maths::atan(1.0) * 0.0625;
    for (int32_t k = 0; k < 32; ++k) f->matrix_cos[k] = maths::cos(k * pi_64);

    for (int32_t s = 0; s < 12; ++s) {
        f->matrix_swaps[s][0] = output_swaps.pair[s][0];
        f->matrix_swaps[s][1] = output_swaps.pair[s][1];
    }
    f->matrix_swap_count = 12;

    for (int32_t j = 0; j < 8; ++j) f->matrix_order[j] = reverse_bits(j, 4);
    f->matrix_order[8] = -1;

    for (int32_t k = 0; k < 64; ++k) f->scale_reciprocal[k] = 1.0 / scale_factor_table[k];
}

}  // namespace

void analysis_setup_core(filterbank_state *f, int32_t level) {
    if (f->filter_tables_ready == 0) {
        f->filter_tables_ready = 1;
        build_tables(f);
    }
    std::memset(f->filter_fifo, 0, sizeof f->filter_fifo);
    f->filter_head[0] = 0;
    f->filter_head[1] = 0;
    f->kernels = filterbank_kernels_for(level);
}

// Besides the filterbank, this set-up resets the PCM input and fixes the
// per-stream constants of the stages after the models: the header and CRC
// bits of every frame, the layer's SNR and quantizer tables and the coding
// kernels. In the standard's set-up order those stages have no set-up of
// their own; this is the one call the frame loop makes for them before the
// first frame, so every per-stream constant of theirs is fixed here.
void analysis_setup(mpeg_a_encoder *enc) {
    const int32_t level = simd_best_level();
    analysis_setup_core(&enc->filter, level);
    enc->coding_kernels = coding_kernels_for(level);

    enc->crc_bits = enc->settings.crc ? 16 : 0;
    enc->header_bits = 32;
    enc->input.input_pos = 0;
    enc->input.staging_fill = 0;
    enc->input.odd_pending = 0;
    enc->input.lead = 0;

    if (enc->settings.layer == 1) {
        enc->snr_table = snr_table_l1;
        enc->quant_a = quant_a_l1;
        enc->quant_b = quant_b_l1;
    } else {
        enc->snr_table = snr_table_l2;
    }
}

filterbank_kernels filterbank_kernels_for(int32_t level) {
    filterbank_kernels k = {window_sums_scalar, window_sums_pair_scalar, steps_pair_scalar};
#if MPAENC_USE_SSE2
    if (level >= simd_sse2) k.steps_pair = steps_pair_sse2;
#endif
#if MPAENC_USE_AVX2
    if (level >= simd_avx2) {
        k.window_sums = window_sums_avx2;
        k.window_sums_pair = window_sums_pair_avx2;
    }
#endif
#if MPAENC_USE_AVX512
    // The pair's sums keep their AVX2 form: the AVX-512 steps take their
    // own, and the SSE2 steps do not run at this level.
    if (level >= simd_avx512) {
        k.window_sums = window_sums_avx512;
        k.steps_pair = steps_pair_avx512;
    }
#endif
    (void)level;
    return k;
}

// The window's 64 partial sums of one channel, P[n] = Y[63 - n] in the
// standard's terms: fifo[n + j] * window[n + j] for j = 0, 64, .., 448, added
// in that order from 0.
void window_sums_scalar(const double *fifo, const double *window, double *p) {
    for (int32_t n = 0; n < 64; ++n) {
        double sum = 0.0;
        for (int32_t j = 0; j < 512; j += 64) sum += fifo[n + j] * window[n + j];
        p[n] = sum;
    }
}

#if MPAENC_USE_AVX2
// window_sums with four partial sums per register: lane l of group n is
// partial sum n + l, taking its terms in the same order (no fused
// multiply-add: AVX2 alone forms none, and -ffp-contract=off stays).
__attribute__((target("avx2"))) void window_sums_avx2(const double *fifo, const double *window,
                                                      double *p) {
    for (int32_t n = 0; n < 64; n += 8) {
        __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
        for (int32_t j = 0; j < 512; j += 64) {
            s0 = _mm256_add_pd(
                s0, _mm256_mul_pd(_mm256_loadu_pd(fifo + n + j), _mm256_loadu_pd(window + n + j)));
            s1 = _mm256_add_pd(s1, _mm256_mul_pd(_mm256_loadu_pd(fifo + n + 4 + j),
                                                 _mm256_loadu_pd(window + n + 4 + j)));
        }
        _mm256_storeu_pd(p + n, s0);
        _mm256_storeu_pd(p + n + 4, s1);
    }
}
#endif

// window_sums of two channels, interleaved: pp[2 n] is channel 0's sum n,
// pp[2 n + 1] channel 1's.
void window_sums_pair_scalar(const double *fifo0, const double *fifo1, const double *window,
                             double *pp) {
    double p0[64], p1[64];
    window_sums_scalar(fifo0, window, p0);
    window_sums_scalar(fifo1, window, p1);
    for (int32_t n = 0; n < 64; ++n) {
        pp[2 * n] = p0[n];
        pp[2 * n + 1] = p1[n];
    }
}

#if MPAENC_USE_AVX2
// window_sums_pair in four-lane registers, both channels' sums n .. n + 3
// from the same window values (each lane one partial sum, its terms in the
// scalar order), interleaved on the way out.
__attribute__((target("avx2"))) void window_sums_pair_avx2(const double *fifo0, const double *fifo1,
                                                           const double *window, double *pp) {
    for (int32_t n = 0; n < 64; n += 8) {
        __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd();
        __m256d b0 = _mm256_setzero_pd(), b1 = _mm256_setzero_pd();
        for (int32_t j = 0; j < 512; j += 64) {
            const __m256d w0 = _mm256_loadu_pd(window + n + j);
            const __m256d w1 = _mm256_loadu_pd(window + n + 4 + j);
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_loadu_pd(fifo0 + n + j), w0));
            a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_loadu_pd(fifo0 + n + 4 + j), w1));
            b0 = _mm256_add_pd(b0, _mm256_mul_pd(_mm256_loadu_pd(fifo1 + n + j), w0));
            b1 = _mm256_add_pd(b1, _mm256_mul_pd(_mm256_loadu_pd(fifo1 + n + 4 + j), w1));
        }
        // (a0, b0) lanes l: sums n + l of the two channels, to pairs n + l.
        const __m256d lo0 = _mm256_unpacklo_pd(a0, b0), hi0 = _mm256_unpackhi_pd(a0, b0);
        const __m256d lo1 = _mm256_unpacklo_pd(a1, b1), hi1 = _mm256_unpackhi_pd(a1, b1);
        _mm256_storeu_pd(pp + 2 * n, _mm256_permute2f128_pd(lo0, hi0, 0x20));
        _mm256_storeu_pd(pp + 2 * n + 4, _mm256_permute2f128_pd(lo0, hi0, 0x31));
        _mm256_storeu_pd(pp + 2 * n + 8, _mm256_permute2f128_pd(lo1, hi1, 0x20));
        _mm256_storeu_pd(pp + 2 * n + 12, _mm256_permute2f128_pd(lo1, hi1, 0x31));
    }
}
#endif

namespace {

// Puts the next 32 samples of channel ch into its FIFO; returns the 512
// most recent, oldest first.
const double *push_block(filterbank_state *f, const int16_t **read_pos, int32_t ch) {
    // The new block replaces the oldest one in both copies.
    double *ring = f->filter_fifo[ch];
    int32_t head = f->filter_head[ch];
    const int16_t *in = *read_pos;
    for (int32_t i = 0; i < 32; ++i) {
        const double v = in[i];
        ring[head + i] = v;
        ring[head + 512 + i] = v;
    }
    *read_pos += 32;
    head = (head + 32) & 511;
    f->filter_head[ch] = head;
    return ring + head;
}

// Fold: v[n] = Y[16 - n] + Y[16 + n] for n = 1..16 and
// v[n] = Y[16 + n] - Y[80 - n] for n = 17..31; Y[48] has zero weight.
void fold(const double *p, double *out) {
    out[0] = p[47];
    for (int32_t n = 1; n <= 16; ++n) out[n] = p[47 + n] + p[47 - n];
    for (int32_t n = 17; n < 32; ++n) out[n] = p[47 - n] - p[n - 17];
}

}  // namespace

void analysis_step_core(filterbank_state *f, const int16_t **read_pos, int32_t ch, double *out) {
    const double *fifo = push_block(f, read_pos, ch);
    double p[64];
    f->kernels.window_sums(fifo, filter_window.w, p);
    fold(p, out);
    fast_matrix_core(out, f->matrix_cos);
}

void analysis_step(mpeg_a_encoder *enc, const int16_t **read_pos, int32_t ch, double *out) {
    analysis_step_core(&enc->filter, read_pos, ch, out);
}

namespace {

// The transform's values: one double, or one register of SSE2 or AVX-512
// lanes, each lane an independent transform. GCC's vector operators act
// lane by lane and broadcast a double operand to every lane, so each lane
// takes the scalar operations. The passes are always inlined, so that in a
// function of a wider target they compile for its registers.
#define MPAENC_MATRIX_INLINE __attribute__((always_inline)) inline

template <typename V, int32_t c, int32_t d, int32_t h>
MPAENC_MATRIX_INLINE void matrix_pass(V *p, const double *cs) {
    constexpr int32_t blocks = 32 / c;
#pragma GCC unroll 16
    for (int32_t j = 0; j < blocks; ++j) {
        const int32_t e = reverse_bits(j, 4);
        const int32_t i0 = j * c;
        const int32_t g = 32 - h - i0;
        const int32_t r = h + i0;
        const int32_t fi = 32 - d - i0;
        const double sn = cs[32 - e - h];
        const double cn = cs[e + h];
        const V hi = p[g];
        const V lo = p[r];
        const V t = sn * hi + cn * lo;
        p[g] = p[i0] - t;
        p[i0] = p[i0] + t;
        const V o = cn * hi - sn * lo;
        p[r] = p[fi] + o;
        p[fi] = p[fi] - o;
    }

    if constexpr (h > 1) {
#pragma GCC unroll 16
        for (int32_t j = 0; j < blocks; ++j) {
            const int32_t e = reverse_bits(j, 4);
            const int32_t i0 = j * c;
            const double sn = cs[32 - 2 * (h + e)];
            const double cn = cs[2 * (h + e)];
#pragma GCC unroll 16
            for (int32_t m = 1; m < h; ++m) {
                const int32_t a = 32 - d - i0 + m;
                const int32_t b = d - m + i0;
                const int32_t u = i0 + m;
                const int32_t w = 32 - i0 - m;
                const V va = p[a];
                const V vb = p[b];
                const V cc = sn * va + cn * vb;
                p[a] = p[u] - cc;
                p[u] = p[u] + cc;
                const V dd = cn * va - sn * vb;
                p[b] = -p[w] - dd;
                p[w] = p[w] - dd;
            }
        }
    }
}

template <typename V>
MPAENC_MATRIX_INLINE void matrix_passes(V *p, const double *cs) {
    const V q = p[16] * 0.7071067811865476;
    p[16] = p[0] - q;
    p[0] = p[0] + q;

    matrix_pass<V, 32, 16, 8>(p, cs);
    matrix_pass<V, 16, 8, 4>(p, cs);
    matrix_pass<V, 8, 4, 2>(p, cs);
    matrix_pass<V, 4, 2, 1>(p, cs);

#pragma GCC unroll 12
    for (int32_t s = 0; s < 12; ++s) {
        const int32_t j = output_swaps.pair[s][0];
        const int32_t i = output_swaps.pair[s][1];
        const V tmp = p[i];
        p[i] = p[j];
        p[j] = tmp;
    }
}

}  // namespace

void fast_matrix_core(double *p, const double *matrix_cos) { matrix_passes<double>(p, matrix_cos); }

void fast_matrix(double *p, const mpeg_a_encoder *enc) {
    fast_matrix_core(p, enc->filter.matrix_cos);
}

// The steps of a part one pair at a time, the fold and the transform of
// each channel in scalar code.
void steps_pair_scalar(filterbank_state *f, const int16_t **read_pos, double (*out0)[32],
                       double (*out1)[32], int32_t count) {
    for (int32_t t = 0; t < count; ++t) {
        const double *fifo0 = push_block(f, &read_pos[0], 0);
        const double *fifo1 = push_block(f, &read_pos[1], 1);
        double pp[128];  // the two channels' partial sums, interleaved
        f->kernels.window_sums_pair(fifo0, fifo1, filter_window.w, pp);
        double p0[64], p1[64];
        for (int32_t n = 0; n < 64; ++n) {
            p0[n] = pp[2 * n];
            p1[n] = pp[2 * n + 1];
        }
        fold(p0, out0[t]);
        fold(p1, out1[t]);
        fast_matrix_core(out0[t], f->matrix_cos);
        fast_matrix_core(out1[t], f->matrix_cos);
    }
}

#if MPAENC_USE_SSE2
// steps_pair_scalar with the fold and the transform of both channels as
// the two lanes of one register (each lane the scalar operations).
void steps_pair_sse2(filterbank_state *f, const int16_t **read_pos, double (*out0)[32],
                     double (*out1)[32], int32_t count) {
    for (int32_t t = 0; t < count; ++t) {
        const double *fifo0 = push_block(f, &read_pos[0], 0);
        const double *fifo1 = push_block(f, &read_pos[1], 1);
        double pp[128];
        f->kernels.window_sums_pair(fifo0, fifo1, filter_window.w, pp);
        const auto P = [&](int32_t n) { return _mm_loadu_pd(pp + 2 * n); };
        __m128d v[32];
        v[0] = P(47);
        for (int32_t n = 1; n <= 16; ++n) v[n] = _mm_add_pd(P(47 + n), P(47 - n));
        for (int32_t n = 17; n < 32; ++n) v[n] = _mm_sub_pd(P(47 - n), P(n - 17));
        matrix_passes<__m128d>(v, f->matrix_cos);
        for (int32_t n = 0; n < 32; ++n) {
            _mm_storel_pd(out0[t] + n, v[n]);
            _mm_storeh_pd(out1[t] + n, v[n]);
        }
    }
}
#endif

void analysis_steps_pair(filterbank_state *f, const int16_t **read_pos, double (*out0)[32],
                         double (*out1)[32], int32_t count) {
    f->kernels.steps_pair(f, read_pos, out0, out1, count);
}

#if MPAENC_USE_AVX512
#define MPAENC_AVX512_TARGET __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))

// window_sums with eight partial sums per register (lane l of group n is
// partial sum n + l, its terms in the scalar order; no fused multiply-add).
MPAENC_AVX512_TARGET void window_sums_avx512(const double *fifo, const double *window, double *p) {
    for (int32_t n = 0; n < 64; n += 8) {
        __m512d s = _mm512_setzero_pd();
        for (int32_t j = 0; j < 512; j += 64)
            s = _mm512_add_pd(
                s, _mm512_mul_pd(_mm512_loadu_pd(fifo + n + j), _mm512_loadu_pd(window + n + j)));
        _mm512_storeu_pd(p + n, s);
    }
}

namespace {

MPAENC_AVX512_TARGET __attribute__((always_inline)) inline __m512d pick(__m512d a, __m512d b,
                                                                        __m512i index) {
    return _mm512_permutex2var_pd(a, index, b);
}

// Transposes the 8 x 8 doubles r[0..7] in place: lane l of r[i] becomes
// lane i of r[l]. Only moves values, in three rounds of two-source
// permutations (index 8 + x takes lane x of the second source).
MPAENC_AVX512_TARGET __attribute__((always_inline)) inline void transpose8(__m512d *r) {
    const __m512i lo1 = _mm512_setr_epi64(0, 8, 2, 10, 4, 12, 6, 14);
    const __m512i hi1 = _mm512_setr_epi64(1, 9, 3, 11, 5, 13, 7, 15);
    const __m512i lo2 = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i hi2 = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    const __m512i lo4 = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
    const __m512i hi4 = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
    __m512d t[8], u[8];
    for (int32_t i = 0; i < 8; i += 2) {
        t[i] = pick(r[i], r[i + 1], lo1);      // columns 0 2 4 6 of rows i, i + 1
        t[i + 1] = pick(r[i], r[i + 1], hi1);  // columns 1 3 5 7
    }
    for (int32_t h = 0; h < 8; h += 4)
        for (int32_t i = 0; i < 2; ++i) {
            // Rows h .. h + 3: columns i and 4 + i, and columns 2 + i and 6 + i.
            u[h + i] = pick(t[h + i], t[h + 2 + i], lo2);
            u[h + 2 + i] = pick(t[h + i], t[h + 2 + i], hi2);
        }
    // u[c] holds rows 0..3 of columns c and c + 4, u[4 + c] rows 4..7.
    for (int32_t c = 0; c < 4; ++c) {
        r[c] = pick(u[c], u[4 + c], lo4);
        r[c + 4] = pick(u[c], u[4 + c], hi4);
    }
}

}  // namespace

// Four steps of both channels at a time in eight lanes (lane 2 s + ch is
// step s of channel ch): each step's window sums as in window_sums_avx512,
// then the 64 sums of the eight transforms turned into lanes, folded and
// transformed as in analysis_step_core (every lane the scalar operations), and
// turned back into each step's 32 subband samples.
MPAENC_AVX512_TARGET void steps_pair_avx512(filterbank_state *f, const int16_t **read_pos,
                                            double (*out0)[32], double (*out1)[32], int32_t count) {
    const double *window = filter_window.w;
    for (int32_t t0 = 0; t0 < count; t0 += 4) {
        alignas(64) double sums[8][64];
        for (int32_t s = 0; s < 4; ++s) {
            const double *fifo0 = push_block(f, &read_pos[0], 0);
            const double *fifo1 = push_block(f, &read_pos[1], 1);
            for (int32_t n = 0; n < 64; n += 8) {
                __m512d a = _mm512_setzero_pd(), b = _mm512_setzero_pd();
                for (int32_t j = 0; j < 512; j += 64) {
                    const __m512d w = _mm512_loadu_pd(window + n + j);
                    a = _mm512_add_pd(a, _mm512_mul_pd(_mm512_loadu_pd(fifo0 + n + j), w));
                    b = _mm512_add_pd(b, _mm512_mul_pd(_mm512_loadu_pd(fifo1 + n + j), w));
                }
                _mm512_store_pd(&sums[2 * s][n], a);
                _mm512_store_pd(&sums[2 * s + 1][n], b);
            }
        }
        __m512d p[64];
        for (int32_t g = 0; g < 64; g += 8) {
            for (int32_t l = 0; l < 8; ++l) p[g + l] = _mm512_load_pd(&sums[l][g]);
            transpose8(p + g);
        }
        __m512d v[32];
        v[0] = p[47];
        for (int32_t n = 1; n <= 16; ++n) v[n] = p[47 + n] + p[47 - n];
        for (int32_t n = 17; n < 32; ++n) v[n] = p[47 - n] - p[n - 17];
        matrix_passes<__m512d>(v, f->matrix_cos);
        for (int32_t g = 0; g < 32; g += 8) {
            transpose8(v + g);
            for (int32_t s = 0; s < 4; ++s) {
                _mm512_storeu_pd(&out0[t0 + s][g], v[g + 2 * s]);
                _mm512_storeu_pd(&out1[t0 + s][g], v[g + 2 * s + 1]);
            }
        }
    }
}
#endif

}  // namespace mpaenc
