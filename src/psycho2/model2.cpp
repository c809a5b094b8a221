// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 2: set-up of the partitions, spreading function and
// window, and the per-frame analysis (ISO/IEC 11172-3 Annex D, model 2).
//
// The kernels of the analysis (model2_kernels, model2_state.h) sit beside
// their scalar forms, and model2_kernels_for at the end fills the table for
// a level. The lines' unpredictability, the window pair and the line
// thresholds differ between their lane forms only in width and are written
// once (model2_lanes.inc); the other kernels' lane forms differ in more
// than width and are kept apart: the spread sums lay their rows out per
// width (two registers of two rows, one of four, one of eight from the
// octets, stored by different interleaves), the partition thresholds load
// and mask their groups per width around one batch of logarithms and one
// of exponentials, and the AVX-512 subband ratios form the quotients from
// 8x8 transposes where the others take them from the scalar form.
#include "psycho2/model2.h"

#include <cstring>

#include "maths/simd.h"

#include "api/encoder.h"
#include "maths/maths.h"
#include "maths/maths_avx2.h"
#include "maths/maths_avx512.h"
#include "maths/maths_x2.h"
#include "psycho2/hartley.h"
#include "psycho2/lane_traits.h"
#include "psycho2/lanes512.h"
#include "tables/fft_tables.h"
#include "tables/model2_tables.h"

namespace mpaenc {

namespace {

// Threshold start value: far above any line threshold of 16-bit input.
constexpr double threshold_ceiling = 60802371420160.0;

// The model's constants, written once for the scalar and lane forms:
// 10^(x / 10) is taken as exp(x * db_to_exp) and 10 log10(x) as
// log_to_db * log(x), the model's values of ln(10) / 10 and 10 / ln(10);
// the tonality index tb = tonality_slope * ln(cb) - tonality_offset is the
// standard's -0.299 - 0.43 log10(cb) in natural logarithms. Layer I's
// pre-echo control holds a line at pre_echo_rise times the previous block's
// threshold, but not below pre_echo_floor times its own.
constexpr double db_to_exp = 0.2302585093;
constexpr double log_to_db = 4.342944819;
constexpr double tonality_slope = -0.434294482;
constexpr double tonality_offset = 0.301029996;
constexpr double pre_echo_rise = 32.0;
constexpr double pre_echo_floor = 0.00316;

inline double max_of(double a, double b) { return a > b ? a : b; }
inline double min_of(double a, double b) { return a < b ? a : b; }
inline int32_t min_of_int(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t max_of_int(int32_t a, int32_t b) { return a > b ? a : b; }

using line_memory = model2_line_memory;

// Energy and unpredictability of line k (1..511). The predicted direction
// exp(i(2*phi1 - phi2)) is carried as the complex number (B + iA)/D built
// from the stored Hartley pairs. The oldest slot is the new one: read before
// written.
inline void line_unpred_one(const double *block, const line_memory &lm, int32_t k, double *e,
                            double *c) {
    const double p = block[1024 - k];
    const double q = block[k];
    e[k] = (p * p + q * q) / 2.0;
    const double r = maths::sqrt(e[k]);

    const double r1 = lm.mag_old[k], p1 = lm.hm_old[k], q1 = lm.hk_old[k];
    const double r2 = lm.mag_oldest[k], p2 = lm.hm_oldest[k], q2 = lm.hk_oldest[k];
    double A, B, D;
    if (r1 != 0.0) {
        A = p1 * p1 - q1 * q1;
        B = 2.0 * p1 * q1;
        D = 2.0 * (r1 * r1);
    } else {
        A = 0.0;
        B = 1.0;
        D = 1.0;
    }
    double rp = 2.0 * r1;
    if (r2 != 0.0) {
        D = D * r2;
        rp = 2.0 * r1 - r2;
        const double T = (A + B) * (p2 + q2) / 2.0;
        const double a_new = T - p2 * B;
        const double b_new = T - q2 * A;
        A = a_new;
        B = b_new;
    }

    lm.mag_new[k] = r;
    lm.hm_new[k] = p;
    lm.hk_new[k] = q;

    const double den = maths::fabs(rp) + r;
    if (den != 0.0) {
        const double g = 2.0 * rp / D;
        const double dre = g * B - (q + p);
        const double dim = g * A - (p - q);
        c[k] = maths::sqrt(dre * dre + dim * dim) / (2.0 * den);
    } else {
        c[k] = 0.0;
    }
}

// The kernels whose lane forms differ only in width (the lines'
// unpredictability, the window pair, the line thresholds): one generic form
// over the width's traits (psycho2/model2_lanes.inc), compiled for each.
#define MPAENC_LANES_FILE "psycho2/model2_lanes.inc"
#include "psycho2/lanes_each_width.inc"
#undef MPAENC_LANES_FILE

#if MPAENC_USE_AVX2
#define MPAENC_AVX2_TARGET __attribute__((target("avx2")))
#define MPAENC_M2_AVX2     __attribute__((target("avx2"), always_inline)) inline
#endif

#if MPAENC_USE_AVX512
#define MPAENC_M2_AVX512_TARGET __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))
#define MPAENC_M2_AVX512 \
    __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"), always_inline)) inline

// Maximum and minimum in their zero-masking forms with every lane kept:
// the same instructions, without the undefined pass-through value that
// GCC 12's plain forms warn about.
MPAENC_M2_AVX512 __m512d max8(__m512d a, __m512d b) { return _mm512_maskz_max_pd(0xff, a, b); }
MPAENC_M2_AVX512 __m512d min8(__m512d a, __m512d b) { return _mm512_maskz_min_pd(0xff, a, b); }
#endif

// No past block of channel ch: as at the start of a stream.
void clear_memory(model2_state *m, int32_t ch) {
    for (int32_t slot = 0; slot < 2; ++slot) {
        for (int32_t k = 0; k < model2_lines; ++k) {
            m->magnitude[ch][slot][k] = 0.0;
            m->hartley_k[ch][slot][k] = 0.0;
            m->hartley_mirror[ch][slot][k] = 0.0;
        }
    }
    for (int32_t k = 0; k < model2_lines; ++k) m->last_threshold[ch][k] = threshold_ceiling;
}

// Step 2's history shift of one block, without the window.
void shift_history(const model2_state *m, const int16_t *samples, int16_t *history) {
    const int32_t keep = m->keep_len;
    const int32_t fresh = m->history_len - keep;
    std::memmove(history, history + m->shift_len, sizeof(int16_t) * keep);
    std::memcpy(history + keep, samples, sizeof(int16_t) * fresh);
}

// The set-up, one function per table it builds.

// The rate's index and its threshold in quiet.
void setup_rate(model2_state *m, int32_t sample_rate) {
    switch (sample_rate) {
    case 32000: m->rate_index = 0; break;
    case 44100: m->rate_index = 1; break;
    case 48000: m->rate_index = 2; break;
    default: break;  // refused by Init before any analysis
    }
    m->quiet = quiet_energy[m->rate_index];
}

// The blocks' history (step 2) and slots (step 1) of the layer: Layer I
// analyses one block of 384 new samples a frame, Layer II two of 576.
void setup_blocks(model2_state *m, int32_t layer) {
    m->slot_new = 0;
    m->slot_old = 1;
    m->slot_oldest = 0;
    if (layer == 1) {
        m->shift_len = 384;
        m->keep_len = 576;
        m->history_len = 1024;
    } else {
        m->shift_len = 576;
        m->keep_len = 480;
        m->history_len = 1056;
    }
    // Hann window; the angle step is 2*pi/1024 as the model stores it
    // (scripts/gen_fft_tables.cpp computes it).
    m->hann_window = fft_tables::model2_hann_window;
}

// Critical band rate of every line, interpolated between the band edges.
void line_barks(int32_t sample_rate, double *line_bark) {
    for (int32_t k = 0; k < model2_lines; ++k) {
        const double f = sample_rate * 0.0009765625 * k;
        int32_t j = 1;
        while (j < 26 && f > band_edges[j]) ++j;
        line_bark[k] = (j - 1) + (f - band_edges[j - 1]) / (band_edges[j] - band_edges[j - 1]);
    }
}

// Threshold calculation partitions: a partition spans at most 0.33 Bark
// from its first line. Partitions a rate does not reach stay empty.
void setup_partitions(model2_state *m, const double *line_bark) {
    for (int32_t b = 0; b < model2_partitions; ++b) {
        m->partition_bark[b] = 0.0;
        m->partition_lines[b] = 0;
    }
    int32_t p = 0;
    double sum = line_bark[0];
    int32_t count = 1;
    double reference = line_bark[0];
    m->line_partition[0] = 0;
    for (int32_t k = 1; k < model2_lines; ++k) {
        if (line_bark[k] - reference > 0.33 && p + 1 < model2_partitions) {
            m->partition_bark[p] = sum / count;
            m->partition_lines[p] = count;
            ++p;
            sum = line_bark[k];
            count = 1;
            reference = line_bark[k];
        } else {
            sum += line_bark[k];
            ++count;
        }
        m->line_partition[k] = p;
    }
    m->partition_bark[p] = sum / count;
    m->partition_lines[p] = count;
}

// Spreading function between partition centres (row b masked by column j),
// into the scratch.
void setup_spreading(const model2_state *m, double (*spread)[model2_partitions]) {
    for (int32_t b = 0; b < model2_partitions; ++b) {
        for (int32_t j = 0; j < model2_partitions; ++j) {
            const double t = 1.05 * (m->partition_bark[b] - m->partition_bark[j]);
            double x = 0.0;
            if (t >= 0.5 && t <= 2.5) {
                const double d = t - 0.5;
                x = 8.0 * (d * d - 2.0 * d);
            }
            const double v = t + 0.474;
            const double y = 15.811389 + 7.5 * v - 17.5 * maths::sqrt(1.0 + v * v);
            spread[b][j] = (y <= -100.0) ? 0.0 : maths::exp((x + y) * db_to_exp);
        }
    }
}

// The run of non-zero values of each row that the analysis convolves over.
void setup_spread_runs(model2_state *m, const double (*spread)[model2_partitions]) {
    for (int32_t b = 0; b < model2_partitions; ++b) {
        int32_t first = 0;
        while (first < model2_partitions && spread[b][first] == 0.0) ++first;
        int32_t end = first;
        while (end < model2_partitions && spread[b][end] != 0.0) ++end;
        m->spread_first[b] = first;
        m->spread_end[b] = end;
    }
}

// The runs of rows 8o .. 8o + 7 side by side, zero outside each row's
// run (row 63 does not exist and is all zero), and the union of the
// runs of rows 4g .. 4g + 3.
void setup_spread_lanes(model2_state *m, const double (*spread)[model2_partitions]) {
    for (int32_t b = 0; b < 8 * model2_row_octets; ++b) {
        for (int32_t j = 0; j < model2_partitions; ++j) {
            const bool in_run =
                b < model2_partitions && j >= m->spread_first[b] && j < m->spread_end[b];
            m->spread_octets[b / 8][j][b % 8] = in_run ? spread[b][j] : 0.0;
        }
    }
    for (int32_t g = 0; g < model2_row_quads; ++g) {
        int32_t lo = model2_partitions;
        int32_t hi = 0;
        for (int32_t lane = 0; lane < 4; ++lane) {
            const int32_t b = 4 * g + lane;
            if (b < model2_partitions && m->spread_first[b] < m->spread_end[b]) {
                lo = m->spread_first[b] < lo ? m->spread_first[b] : lo;
                hi = m->spread_end[b] > hi ? m->spread_end[b] : hi;
            }
        }
        m->quad_first[g] = lo < hi ? lo : 0;
        m->quad_end[g] = lo < hi ? hi : 0;
    }
}

// Per partition: the tone-masking-noise ratio, min_snr at the rounded
// critical band rate, and the norm of its spreading row.
void setup_partition_snr(model2_state *m, const double (*spread)[model2_partitions]) {
    for (int32_t b = 0; b < model2_partitions; ++b) {
        m->tonal_snr[b] = max_of(m->partition_bark[b] + 15.5, 24.5);
        m->part_min_snr[b] = min_snr[static_cast<int32_t>(m->partition_bark[b] + 0.5)];
        double row = 0.0;
        for (int32_t j = 0; j < model2_partitions; ++j) row += spread[b][j];
        m->spread_norm[b] = m->partition_lines[b] * row;
    }
}

// Step 1. Slot flip: Layer II on every block, Layer I once per frame on
// channel 0 (channel 1 shares it).
void flip_slots(model2_state *m, int32_t ch, int32_t layer) {
    if (layer == 2 || ch == 0) {
        m->slot_new = 1 - m->slot_new;
        m->slot_oldest = m->slot_new;
        m->slot_old = 1 - m->slot_old;
    }
}

// Step 2. Shifts the history, appends the block's new samples and windows
// the oldest 1024 into block[0], block[stride], block[2 stride], ...
void window_block(const model2_state *m, const int16_t *samples, int16_t *history, double *block,
                  int32_t stride) {
    shift_history(m, samples, history);
    const double *window = m->hann_window;
    for (int32_t j = 0; j < 1024; ++j) block[j * stride] = history[j] * window[j];
}

// Step 2 of both Layer II blocks: block 0 into pair[0], pair[2], ... and
// block 1 (from the history after block 0's shift) into pair[1], pair[3].
void window_pair_scalar(const model2_state *m, const int16_t *samples, int16_t *history,
                        double *pair) {
    const int32_t fresh = m->history_len - m->keep_len;
    window_block(m, samples, history, pair, 2);
    window_block(m, samples + fresh, history, pair + 1, 2);
}

#if MPAENC_USE_AVX2
MPAENC_AVX2_TARGET void window_pair_avx2(const model2_state *m, const int16_t *samples,
                                         int16_t *history, double *pair) {
    by_four::window_pair_lanes<lane_traits::avx2>(m, samples, history, pair);
}
#endif

#if MPAENC_USE_AVX512
MPAENC_M2_AVX512_TARGET void window_pair_avx512(const model2_state *m, const int16_t *samples,
                                                int16_t *history, double *pair) {
    by_eight::window_pair_lanes<lane_traits::avx512>(m, samples, history, pair);
}
#endif

// The channel's past blocks in the current slots.
line_memory slot_memory(model2_state *m, int32_t ch) {
    const int32_t sn = m->slot_new;
    const int32_t so = m->slot_old;
    const int32_t s2 = m->slot_oldest;
    return {m->magnitude[ch][sn], m->hartley_k[ch][sn], m->hartley_mirror[ch][sn],
            m->magnitude[ch][so], m->hartley_k[ch][so], m->hartley_mirror[ch][so],
            m->magnitude[ch][s2], m->hartley_k[ch][s2], m->hartley_mirror[ch][s2]};
}

// Step 4. Lines 1..511: energy and unpredictability.
void unpred_lines_scalar(const double *block, const line_memory &lm, double *e, double *c) {
    for (int32_t k = 1; k < 512; ++k) line_unpred_one(block, lm, k, e, c);
}

#if MPAENC_USE_SSE2
void unpred_lines_sse2(const double *block, const line_memory &lm, double *e, double *c) {
    using by_two::line_unpred_lanes;
    int32_t k = 1;
    for (; k + 1 < 512; k += 2) line_unpred_lanes<lane_traits::sse2>(block, lm, k, e, c);
    line_unpred_one(block, lm, k, e, c);
}
#endif

#if MPAENC_USE_AVX2
__attribute__((target("avx2"))) void unpred_lines_avx2(const double *block, const line_memory &lm,
                                                       double *e, double *c) {
    int32_t k = 1;
    for (; k + 3 < 512; k += 4)  // lines 1 .. 508
        by_four::line_unpred_lanes<lane_traits::avx2>(block, lm, k, e, c);
    by_two::line_unpred_lanes<lane_traits::sse2>(block, lm, k, e, c);  // 509, 510
    line_unpred_one(block, lm, k + 2, e, c);                           // 511
}
#endif

#if MPAENC_USE_AVX512
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) void unpred_lines_avx512(
    const double *block, const line_memory &lm, double *e, double *c) {
    using by_eight::line_unpred_lanes;
    for (int32_t k = 1; k < 505; k += 8)  // lines 1 .. 504
        line_unpred_lanes<lane_traits::avx512>(block, lm, k, e, c);
    line_unpred_lanes<lane_traits::avx512>(block, lm, 505, e, c, 0x7f);  // 505 .. 511
}
#endif

// Step 5. Lines 0 and 512, whose values are real.
void unpred_real_lines(model2_state *m, const double *block, const line_memory &lm) {
    double *e = m->work->line_energy;
    double *c = m->work->line_unpred;
    for (int32_t k = 0; k <= 512; k += 512) {
        const double h = block[k];
        e[k] = h * h;
        const double r = maths::fabs(h);

        const double r1 = lm.mag_old[k], h1 = lm.hm_old[k];
        const double r2 = lm.mag_oldest[k], h2 = lm.hm_oldest[k];
        double a, b, D;
        if (r1 != 0.0) {
            a = 0.0;
            b = h1 * h1;
            D = 2.0 * (r1 * r1);
        } else {
            a = 1.0;
            b = 0.0;
            D = 1.0;
        }
        double rp = 2.0 * r1;
        if (r2 != 0.0) {
            D = D * r2;
            rp = 2.0 * r1 - r2;
            const double T = (a + b) * h2 / 2.0;
            b = T - a * h2;
            a = T;
        }

        lm.mag_new[k] = r;
        lm.hm_new[k] = h;

        const double den = maths::fabs(rp) + r;
        if (den != 0.0) {
            const double g = 2.0 * rp / D;
            const double d0 = g * a - h;
            const double d1 = g * b - h;
            c[k] = maths::sqrt(d0 * d0 + d1 * d1) / (2.0 * den);
        } else {
            c[k] = 0.0;
        }
    }
}

// Step 6. Partition sums. Every partition is a run of consecutive lines
// (partition_lines of them, in line order), so the sums run partition by
// partition. sums gets part_energy and part_weighted side by side.
void partition_sums(model2_state *m, double (*sums)[2]) {
    const double *e = m->work->line_energy;
    const double *c = m->work->line_unpred;
    int32_t k = 0;
    for (int32_t b = 0; b < model2_partitions; ++b) {
        double energy = 0.0;
        double weighted = 0.0;
        for (const int32_t end = k + m->partition_lines[b]; k < end; ++k) {
            energy += e[k];
            weighted += e[k] * c[k];
        }
        m->work->part_energy[b] = energy;
        m->work->part_weighted[b] = weighted;
        sums[b][0] = energy;
        sums[b][1] = weighted;
    }
}

// Step 7, first half: the spread sums ecb and ct of every row, each term by
// term in column order over the row's non-zero run (spread_octets holds the
// run of each row).
void spread_sums_scalar(const model2_state *m, const double (*sums)[2], double (*spread_sum)[2]) {
    for (int32_t b = 0; b < model2_partitions; ++b) {
        double ecb = 0.0;
        double ct = 0.0;
        for (int32_t j = m->spread_first[b]; j < m->spread_end[b]; ++j) {
            ecb += m->spread_octets[b >> 3][j][b & 7] * sums[j][0];
            ct += m->spread_octets[b >> 3][j][b & 7] * sums[j][1];
        }
        spread_sum[b][0] = ecb;
        spread_sum[b][1] = ct;
    }
}

// The lane forms take rows 4g .. 4g + 3 (AVX-512: 8o .. 8o + 7) from
// spread_octets over the union of their runs. Every row takes the terms of
// its run in column order; over the rest of the columns it takes zero terms
// (0 x eb[j] and 0 x cw[j] are +0, as eb and cw are never negative, and
// adding +0 to a sum that starts at +0 and grows by non-negative terms
// leaves it unchanged), so the sums are those of the row's run alone.
#if MPAENC_USE_SSE2
// Two registers of two rows each for ecb and for ct.
void spread_sums_sse2(const model2_state *m, const double (*sums)[2], double (*spread_sum)[2]) {
    for (int32_t g = 0; g < model2_row_quads; ++g) {
        const double(*c)[8] = m->spread_octets[g >> 1];
        const int32_t b = 4 * g;
        const int32_t lane = 4 * (g & 1);
        __m128d e0 = _mm_setzero_pd(), w0 = _mm_setzero_pd();
        __m128d e1 = _mm_setzero_pd(), w1 = _mm_setzero_pd();
        for (int32_t j = m->quad_first[g]; j < m->quad_end[g]; ++j) {
            const __m128d v = _mm_loadu_pd(sums[j]);
            const __m128d eb = _mm_unpacklo_pd(v, v), cw = _mm_unpackhi_pd(v, v);
            const __m128d k0 = _mm_loadu_pd(c[j] + lane), k1 = _mm_loadu_pd(c[j] + lane + 2);
            e0 = _mm_add_pd(e0, _mm_mul_pd(k0, eb));
            w0 = _mm_add_pd(w0, _mm_mul_pd(k0, cw));
            e1 = _mm_add_pd(e1, _mm_mul_pd(k1, eb));
            w1 = _mm_add_pd(w1, _mm_mul_pd(k1, cw));
        }
        _mm_storeu_pd(spread_sum[b], _mm_unpacklo_pd(e0, w0));
        _mm_storeu_pd(spread_sum[b + 1], _mm_unpackhi_pd(e0, w0));
        _mm_storeu_pd(spread_sum[b + 2], _mm_unpacklo_pd(e1, w1));
        if (b + 3 < model2_partitions) _mm_storeu_pd(spread_sum[b + 3], _mm_unpackhi_pd(e1, w1));
    }
}
#endif

#if MPAENC_USE_AVX2
// One register of four rows for ecb and one for ct.
__attribute__((target("avx2"))) void spread_sums_avx2(const model2_state *m,
                                                      const double (*sums)[2],
                                                      double (*spread_sum)[2]) {
    for (int32_t g = 0; g < model2_row_quads; ++g) {
        const double(*c)[8] = m->spread_octets[g >> 1];
        const int32_t b = 4 * g;
        __m256d e = _mm256_setzero_pd(), w = _mm256_setzero_pd();
        for (int32_t j = m->quad_first[g]; j < m->quad_end[g]; ++j) {
            const __m256d k = _mm256_loadu_pd(c[j] + 4 * (g & 1));
            e = _mm256_add_pd(e, _mm256_mul_pd(k, _mm256_broadcast_sd(&sums[j][0])));
            w = _mm256_add_pd(w, _mm256_mul_pd(k, _mm256_broadcast_sd(&sums[j][1])));
        }
        // (e, w) lanes l: row 4g + l, to spread_sum[4g + l] as (ecb, ct).
        const __m256d lo = _mm256_unpacklo_pd(e, w), hi = _mm256_unpackhi_pd(e, w);
        _mm256_storeu_pd(spread_sum[b], _mm256_permute2f128_pd(lo, hi, 0x20));
        const __m256d rows23 = _mm256_permute2f128_pd(lo, hi, 0x31);
        if (b + 3 < model2_partitions)
            _mm256_storeu_pd(spread_sum[b + 2], rows23);
        else
            _mm_storeu_pd(spread_sum[b + 2], _mm256_castpd256_pd128(rows23));
    }
}
#endif

#if MPAENC_USE_AVX512
// One register of eight rows 8o .. 8o + 7 for ecb and one for ct, over the
// union of the runs of their two quads.
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) void spread_sums_avx512(
    const model2_state *m, const double (*sums)[2], double (*spread_sum)[2]) {
    const __m512i first = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i second = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    for (int32_t o = 0; o < model2_row_octets; ++o) {
        const int32_t lo = min_of_int(m->quad_first[2 * o], m->quad_first[2 * o + 1]);
        const int32_t hi = max_of_int(m->quad_end[2 * o], m->quad_end[2 * o + 1]);
        __m512d e = _mm512_setzero_pd(), w = _mm512_setzero_pd();
        for (int32_t j = lo; j < hi; ++j) {
            const __m512d k = _mm512_loadu_pd(m->spread_octets[o][j]);
            e = _mm512_add_pd(e, _mm512_mul_pd(k, _mm512_set1_pd(sums[j][0])));
            w = _mm512_add_pd(w, _mm512_mul_pd(k, _mm512_set1_pd(sums[j][1])));
        }
        // (e, w) lane l: row 8o + l, to spread_sum[8o + l] as (ecb, ct).
        const int32_t b = 8 * o;
        _mm512_storeu_pd(spread_sum[b], _mm512_permutex2var_pd(e, first, w));
        const __m512d rest = _mm512_permutex2var_pd(e, second, w);
        if (b + 7 < model2_partitions)
            _mm512_storeu_pd(spread_sum[b + 4], rest);
        else
            _mm512_mask_storeu_pd(spread_sum[b + 4], 0x3f, rest);  // rows 60 .. 62
    }
}
#endif

// Step 7, second half: partition thresholds from spread energy and tonality.
// The lane forms take the logarithms and exponentials two (SSE2), four
// (AVX2) or eight (AVX-512) partitions at a time (the lane forms of log and
// exp give the scalar functions' bits in each lane); the steps between are
// shared.

// part_spread and part_unpred (cb) of partition b.
inline void partition_spread_one(model2_state *m, const double (*spread_sum)[2], int32_t b) {
    const double ecb = spread_sum[b][0];
    const double ct = spread_sum[b][1];
    m->work->part_spread[b] = (m->spread_norm[b] != 0.0) ? ecb / m->spread_norm[b] : 0.0;
    double c = (ecb != 0.0) ? ct / ecb : 0.0;
    if (c < 0.05) c = 0.05;
    if (c > 0.5) c = 0.5;
    m->work->part_unpred[b] = c;
}

// The exponents of the threshold ratios from ln(cb), in place.
void partition_exponents(const model2_state *m, double *x) {
    for (int32_t b = 0; b < model2_partitions; ++b) {
        const double tb = tonality_slope * x[b] - tonality_offset;
        double snr = tb * m->tonal_snr[b] + (1.0 - tb) * 5.5;
        snr = max_of(snr, m->part_min_snr[b]);
        x[b] = -snr * db_to_exp;
    }
}

// part_threshold from part_ratio and part_spread.
void partition_finish(model2_state *m) {
    for (int32_t b = 0; b < model2_partitions; ++b)
        m->work->part_threshold[b] = m->work->part_ratio[b] * m->work->part_spread[b];
}

void partition_thresholds_scalar(model2_state *m, const double (*spread_sum)[2]) {
    double x[model2_partitions];
    for (int32_t b = 0; b < model2_partitions; ++b) {
        partition_spread_one(m, spread_sum, b);
        x[b] = maths::log(m->work->part_unpred[b]);
    }
    partition_exponents(m, x);
    for (int32_t b = 0; b < model2_partitions; ++b) m->work->part_ratio[b] = maths::exp(x[b]);
    partition_finish(m);
}

#if MPAENC_USE_SSE2
// part_spread and part_unpred two partitions at a time (partition 62 as the
// scalar form takes it); a quotient whose divisor is zero is formed and then
// masked to the +0 that the scalar form gives.
void partition_spread_sse2(model2_state *m, const double (*spread_sum)[2]) {
    constexpr int32_t pairs = model2_partitions / 2 * 2;
    const __m128d zero = _mm_setzero_pd();
    for (int32_t b = 0; b < pairs; b += 2) {
        const __m128d s0 = _mm_loadu_pd(spread_sum[b]), s1 = _mm_loadu_pd(spread_sum[b + 1]);
        const __m128d ecb = _mm_unpacklo_pd(s0, s1), ct = _mm_unpackhi_pd(s0, s1);
        const __m128d norm = _mm_loadu_pd(m->spread_norm + b);
        _mm_storeu_pd(m->work->part_spread + b,
                      _mm_and_pd(_mm_cmpneq_pd(norm, zero), _mm_div_pd(ecb, norm)));
        __m128d c = _mm_and_pd(_mm_cmpneq_pd(ecb, zero), _mm_div_pd(ct, ecb));
        c = _mm_max_pd(c, _mm_set1_pd(0.05));  // c < 0.05 gives 0.05; neither is NaN
        c = _mm_min_pd(c, _mm_set1_pd(0.5));
        _mm_storeu_pd(m->work->part_unpred + b, c);
    }
    partition_spread_one(m, spread_sum, pairs);
}

void partition_thresholds_sse2(model2_state *m, const double (*spread_sum)[2]) {
    constexpr int32_t pairs = model2_partitions / 2 * 2;
    const double *cb = m->work->part_unpred;
    double *ratio = m->work->part_ratio;
    partition_spread_sse2(m, spread_sum);
    double x[model2_partitions];
    for (int32_t b = 0; b < pairs; b += 2)
        _mm_storeu_pd(x + b, maths::log_x2(_mm_loadu_pd(cb + b)));
    x[pairs] = maths::log(cb[pairs]);
    partition_exponents(m, x);
    for (int32_t b = 0; b < pairs; b += 2)
        _mm_storeu_pd(ratio + b, maths::exp_x2(_mm_loadu_pd(x + b)));
    ratio[pairs] = maths::exp(x[pairs]);
    partition_finish(m);
}
#endif

#if MPAENC_USE_AVX2
// Sixteen groups of four, the last one's lane 3 (no partition 63) formed
// from 0.05 and 0 and not stored.
MPAENC_AVX2_TARGET void partition_thresholds_avx2(model2_state *m, const double (*spread_sum)[2]) {
    partition_spread_sse2(m, spread_sum);
    __m256d x[16];
    alignas(32) double v[64];
    std::memcpy(v, m->work->part_unpred, sizeof(double) * model2_partitions);
    v[63] = 0.05;
    for (int32_t g = 0; g < 16; ++g) x[g] = _mm256_load_pd(v + 4 * g);
    maths::log_x4<8>(x);
    maths::log_x4<8>(x + 8);
    for (int32_t g = 0; g < 16; ++g) _mm256_store_pd(v + 4 * g, x[g]);
    partition_exponents(m, v);
    v[63] = 0.0;
    for (int32_t g = 0; g < 16; ++g) x[g] = _mm256_load_pd(v + 4 * g);
    maths::exp_x4<8>(x);
    maths::exp_x4<8>(x + 8);
    for (int32_t g = 0; g < 16; ++g) _mm256_store_pd(v + 4 * g, x[g]);
    std::memcpy(m->work->part_ratio, v, sizeof(double) * model2_partitions);
    partition_finish(m);
}
#endif

#if MPAENC_USE_AVX512
// Eight partitions a register (the last group: partitions 56 .. 62, its
// lane 7 formed from zeros and not stored), the operations of the two-lane
// form in each lane; the logarithms and exponentials of all eight groups
// together.
MPAENC_M2_AVX512_TARGET void partition_thresholds_avx512(model2_state *m,
                                                         const double (*spread_sum)[2]) {
    constexpr int32_t groups = 8;
    const __m512d zero = _mm512_setzero_pd();
    const __m512i even = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odd = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    model2_scratch *w = m->work;
    __m512d spread[groups], c[groups];
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t b = 8 * g;
        const __mmask8 lanes = g + 1 < groups ? 0xff : 0x7f;
        const __mmask8 upper = g + 1 < groups ? 0xff : 0x3f;  // (ecb, ct) of 60 .. 62
        const __m512d lo = _mm512_loadu_pd(spread_sum[b]);
        const __m512d hi = _mm512_maskz_loadu_pd(upper, spread_sum[b + 4]);
        const __m512d ecb = _mm512_permutex2var_pd(lo, even, hi);
        const __m512d ct = _mm512_permutex2var_pd(lo, odd, hi);
        const __m512d norm = _mm512_maskz_loadu_pd(lanes, m->spread_norm + b);
        spread[g] = _mm512_maskz_div_pd(_mm512_cmp_pd_mask(norm, zero, _CMP_NEQ_UQ), ecb, norm);
        __m512d cg = _mm512_maskz_div_pd(_mm512_cmp_pd_mask(ecb, zero, _CMP_NEQ_UQ), ct, ecb);
        cg = max8(cg, _mm512_set1_pd(0.05));  // c < 0.05 gives 0.05; neither is NaN
        c[g] = min8(cg, _mm512_set1_pd(0.5));
        _mm512_mask_storeu_pd(w->part_spread + b, lanes, spread[g]);
        _mm512_mask_storeu_pd(w->part_unpred + b, lanes, c[g]);
    }
    maths::log_x8<groups / 2>(c);
    maths::log_x8<groups / 2>(c + groups / 2);
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t b = 8 * g;
        const __mmask8 lanes = g + 1 < groups ? 0xff : 0x7f;
        const __m512d tb = _mm512_sub_pd(_mm512_mul_pd(_mm512_set1_pd(tonality_slope), c[g]),
                                         _mm512_set1_pd(tonality_offset));
        __m512d snr = _mm512_add_pd(
            _mm512_mul_pd(tb, _mm512_maskz_loadu_pd(lanes, m->tonal_snr + b)),
            _mm512_mul_pd(_mm512_sub_pd(_mm512_set1_pd(1.0), tb), _mm512_set1_pd(5.5)));
        snr = max8(snr, _mm512_maskz_loadu_pd(lanes, m->part_min_snr + b));  // max_of's operands
        const __m512d minus_snr = _mm512_xor_pd(snr, _mm512_set1_pd(-0.0));
        c[g] = _mm512_mul_pd(minus_snr, _mm512_set1_pd(db_to_exp));
    }
    maths::exp_x8<groups / 2>(c);
    maths::exp_x8<groups / 2>(c + groups / 2);
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t b = 8 * g;
        const __mmask8 lanes = g + 1 < groups ? 0xff : 0x7f;
        _mm512_mask_storeu_pd(w->part_ratio + b, lanes, c[g]);
        _mm512_mask_storeu_pd(w->part_threshold + b, lanes, _mm512_mul_pd(c[g], spread[g]));
    }
}
#endif

// Step 8. Line thresholds; Layer I limits a line to 32 times the previous
// block's threshold (pre-echo control). The lines of a partition are a run
// (line_partition[k] is b for the partition_lines[b] lines from the first),
// so the partition's threshold is taken once per run.
void line_thresholds_scalar(model2_state *m, int32_t ch, int32_t layer) {
    const double *quiet = m->quiet;
    double *thr = m->work->line_threshold;
    double *last = m->last_threshold[ch];
    int32_t k = 0;
    for (int32_t b = 0; b < model2_partitions; ++b) {
        const double nb = m->work->part_threshold[b];
        const int32_t end = k + m->partition_lines[b];
        if (layer == 1) {
            for (; k < end; ++k) {
                const double t = max_of(nb, quiet[k]);
                thr[k] = max_of(min_of(t, last[k]), pre_echo_floor * t);
                last[k] = pre_echo_rise * t;
            }
        } else {
            for (; k < end; ++k) {
                const double t = max_of(nb, quiet[k]);
                thr[k] = t;
                last[k] = pre_echo_rise * t;
            }
        }
    }
}

#if MPAENC_USE_AVX2
MPAENC_AVX2_TARGET void line_thresholds_avx2(model2_state *m, int32_t ch, int32_t layer) {
    by_four::line_thresholds_lanes<lane_traits::avx2>(m, ch, layer);
}
#endif

#if MPAENC_USE_AVX512
MPAENC_M2_AVX512_TARGET void line_thresholds_avx512(model2_state *m, int32_t ch, int32_t layer) {
    by_eight::line_thresholds_lanes<lane_traits::avx512>(m, ch, layer);
}
#endif

// Step 9. Subband ratios in dB: subband sb covers lines 16*sb .. 16*sb + 16.
// subband_quotients gives the ratios, the kernels their logarithms, one
// subband at a time (scalar), two (SSE2), four (AVX2) or eight (AVX-512,
// which forms the ratios eight at a time too).
void subband_quotients(const model2_state *m, double *ratio) {
    const double *e = m->work->line_energy;
    const double *thr = m->work->line_threshold;
    for (int32_t sb = 0; sb < 32; ++sb) {
        const int32_t k0 = 16 * sb;
        double energy = 0.0;
        for (int32_t k = k0; k <= k0 + 16; ++k) energy += e[k];
        if (energy < 0.5) energy = 0.5;
        if (sb < 13) {
            double mn = threshold_ceiling;
            for (int32_t k = k0; k <= k0 + 16; ++k) mn = min_of(mn, thr[k]);
            ratio[sb] = energy / (17.0 * mn);
        } else {
            double total = 0.0;
            for (int32_t k = k0; k <= k0 + 16; ++k) total += thr[k];
            ratio[sb] = energy / total;
        }
    }
}

void subband_ratios_scalar(const model2_state *m, double *smr) {
    double ratio[32];
    subband_quotients(m, ratio);
    for (int32_t sb = 0; sb < 32; ++sb) smr[sb] = log_to_db * maths::log(ratio[sb]);
}

#if MPAENC_USE_SSE2
void subband_ratios_sse2(const model2_state *m, double *smr) {
    double ratio[32];
    subband_quotients(m, ratio);
    const __m128d to_db = _mm_set1_pd(log_to_db);
    for (int32_t sb = 0; sb < 32; sb += 2)
        _mm_storeu_pd(smr + sb, _mm_mul_pd(to_db, maths::log_x2(_mm_loadu_pd(ratio + sb))));
}
#endif

#if MPAENC_USE_AVX2
MPAENC_AVX2_TARGET void subband_ratios_avx2(const model2_state *m, double *smr) {
    double ratio[32];
    subband_quotients(m, ratio);
    __m256d r[8];
    for (int32_t g = 0; g < 8; ++g) r[g] = _mm256_loadu_pd(ratio + 4 * g);
    maths::log_x4<8>(r);
    const __m256d to_db = _mm256_set1_pd(log_to_db);
    for (int32_t g = 0; g < 8; ++g) _mm256_storeu_pd(smr + 4 * g, _mm256_mul_pd(to_db, r[g]));
}
#endif

#if MPAENC_USE_AVX512
// subband_quotients on eight subbands a register: the rows of the group's
// subbands (16 lines each) transposed to columns, the 17th line of each
// subband from the column of its first line, one lane on; each lane's sums
// and minimum in line order as there.
// Lanes 1 .. 7 of v, then `last`.
MPAENC_M2_AVX512 __m512d next_line8(__m512d v, double last) {
    return _mm512_castsi512_pd(_mm512_maskz_alignr_epi64(
        0xff, _mm512_castpd_si512(_mm512_set1_pd(last)), _mm512_castpd_si512(v), 1));
}

MPAENC_M2_AVX512_TARGET void subband_quotients_avx512(const model2_state *m, __m512d *ratio) {
    const double *e = m->work->line_energy;
    const double *thr = m->work->line_threshold;
    for (int32_t g = 0; g < 4; ++g) {
        __m512d energy = _mm512_setzero_pd(), total = energy;
        __m512d low = _mm512_set1_pd(threshold_ceiling);
        __m512d ecol[17], tcol[17];
        for (int32_t half = 0; half < 2; ++half) {
            for (int32_t l = 0; l < 8; ++l) {
                ecol[8 * half + l] = _mm512_loadu_pd(e + 16 * (8 * g + l) + 8 * half);
                tcol[8 * half + l] = _mm512_loadu_pd(thr + 16 * (8 * g + l) + 8 * half);
            }
            lanes512::transpose8(ecol + 8 * half);
            lanes512::transpose8(tcol + 8 * half);
        }
        const int32_t next = 128 * (g + 1);  // the first line of the next group
        ecol[16] = next_line8(ecol[0], e[next]);
        tcol[16] = next_line8(tcol[0], thr[next]);
        for (int32_t i = 0; i < 17; ++i) {
            energy = _mm512_add_pd(energy, ecol[i]);
            low = min8(low, tcol[i]);
            total = _mm512_add_pd(total, tcol[i]);
        }
        energy = max8(energy, _mm512_set1_pd(0.5));  // energy < 0.5 gives 0.5
        const __m512d by_low = _mm512_div_pd(energy, _mm512_mul_pd(_mm512_set1_pd(17.0), low));
        const __m512d by_total = _mm512_div_pd(energy, total);
        // Subbands 0 .. 12 take the minimum: group 0 and lanes 0 .. 4 of group 1.
        const __mmask8 minimum = g == 0 ? 0xff : (g == 1 ? 0x1f : 0x00);
        ratio[g] = _mm512_mask_blend_pd(minimum, by_total, by_low);
    }
}

MPAENC_M2_AVX512_TARGET void subband_ratios_avx512(const model2_state *m, double *smr) {
    __m512d r[4];
    subband_quotients_avx512(m, r);
    maths::log_x8<4>(r);
    const __m512d to_db = _mm512_set1_pd(log_to_db);
    for (int32_t g = 0; g < 4; ++g) _mm512_storeu_pd(smr + 8 * g, _mm512_mul_pd(to_db, r[g]));
}
#endif

// Step 10. Layer II takes the larger ratio of its two blocks.
void frame_ratios(const model2_state *m, int32_t layer, double *out) {
    for (int32_t sb = 0; sb < 32; ++sb) {
        out[sb] = (layer == 2) ? max_of(m->work->block_smr[0][sb], m->work->block_smr[1][sb])
                               : m->work->block_smr[0][sb];
    }
}

// Steps 1 and 4 to 9 for one block of one channel, from its transformed
// block.
void analyse_spectrum(model2_state *m, const double *block, int32_t ch, int32_t layer,
                      double *smr) {
    double sums[model2_partitions][2];        // part_energy and part_weighted side by side
    double spread_sum[model2_partitions][2];  // ecb and ct

    flip_slots(m, ch, layer);
    const line_memory lm = slot_memory(m, ch);
    m->kernels.unpred_lines(block, lm, m->work->line_energy, m->work->line_unpred);
    unpred_real_lines(m, block, lm);
    partition_sums(m, sums);
    m->kernels.spread_sums(m, sums, spread_sum);
    m->kernels.partition_thresholds(m, spread_sum);
    m->kernels.line_thresholds(m, ch, layer);
    m->kernels.subband_ratios(m, smr);
}

}  // namespace

model2_kernels model2_kernels_for(int32_t level) {
    model2_kernels k = {unpred_lines_scalar,         spread_sums_scalar,     window_pair_scalar,
                        partition_thresholds_scalar, line_thresholds_scalar, subband_ratios_scalar};
#if MPAENC_USE_SSE2
    if (level >= simd_sse2) {
        k.unpred_lines = unpred_lines_sse2;
        k.spread_sums = spread_sums_sse2;
        k.partition_thresholds = partition_thresholds_sse2;
        k.subband_ratios = subband_ratios_sse2;
    }
#endif
#if MPAENC_USE_AVX2
    if (level >= simd_avx2) {
        k = {unpred_lines_avx2,         spread_sums_avx2,     window_pair_avx2,
             partition_thresholds_avx2, line_thresholds_avx2, subband_ratios_avx2};
    }
#endif
#if MPAENC_USE_AVX512
    if (level >= simd_avx512) {
        k = {unpred_lines_avx512,         spread_sums_avx512,     window_pair_avx512,
             partition_thresholds_avx512, line_thresholds_avx512, subband_ratios_avx512};
    }
#endif
    (void)level;
    return k;
}

void model2_setup_core(model2_state *m, model2_scratch *work, int32_t sample_rate, int32_t layer) {
    m->work = work;
    m->kernels = model2_kernels_for(simd_best_level());
    setup_rate(m, sample_rate);
    setup_blocks(m, layer);
    for (int32_t ch = 0; ch < 2; ++ch) clear_memory(m, ch);

    double line_bark[model2_lines];
    line_barks(sample_rate, line_bark);
    setup_partitions(m, line_bark);
    setup_spreading(m, work->spread);
    setup_spread_runs(m, work->spread);
    setup_spread_lanes(m, work->spread);
    setup_partition_snr(m, work->spread);
}

void model2_setup(mpeg_a_encoder *enc) {
    model2_setup_core(&enc->model2, &enc->psycho_scratch.model2, enc->sample_rate,
                      enc->settings.layer);
}

void model2_analyse_core(model2_state *m, const hartley_plan *plan, const int16_t *samples,
                         int16_t *history, int32_t ch, int32_t layer, double *out) {
    if (layer == 2) {
        // The two blocks' windows do not depend on the analysis, so both are
        // cut first (block 1 from the history after block 0's shift) and
        // transformed together (steps 2 and 3 of both blocks).
        m->kernels.window_pair(m, samples, history, m->work->block_pair);
        hartley_transform_pair(plan, m->work->block_pair, m->work->spectrum[0],
                               m->work->spectrum[1]);
        analyse_spectrum(m, m->work->spectrum[0], ch, layer, m->work->block_smr[0]);
        analyse_spectrum(m, m->work->spectrum[1], ch, layer, m->work->block_smr[1]);
    } else {
        window_block(m, samples, history, m->work->spectrum[0], 1);
        hartley_transform(plan, m->work->spectrum[0], 1024);
        analyse_spectrum(m, m->work->spectrum[0], ch, layer, m->work->block_smr[0]);
    }
    frame_ratios(m, layer, out);
}

void model2_analyse(mpeg_a_encoder *enc, const int16_t *samples, int16_t *history, int32_t ch,
                    int32_t layer, double *out) {
    model2_analyse_core(&enc->model2, &enc->hartley, samples, history, ch, layer, out);
}

void model2_skip_core(model2_state *m, const int16_t *samples, int16_t *history, int32_t ch,
                      int32_t layer) {
    shift_history(m, samples, history);
    flip_slots(m, ch, layer);
    if (layer == 2) {
        shift_history(m, samples + (m->history_len - m->keep_len), history);
        flip_slots(m, ch, layer);
    }
    clear_memory(m, ch);
}

void model2_skip(mpeg_a_encoder *enc, const int16_t *samples, int16_t *history, int32_t ch,
                 int32_t layer) {
    model2_skip_core(&enc->model2, samples, history, ch, layer);
}

}  // namespace mpaenc
