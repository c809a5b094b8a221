// Psychoacoustic model 2: set-up of the partitions, spreading function and
// window, and the per-frame analysis (ISO/IEC 11172-3 Annex D, model 2).
#include "psycho2/model2.h"

#include <cstring>

#include "maths/simd.h"

#include "api/encoder.h"
#include "maths/maths.h"
#include "psycho2/hartley.h"
#include "tables/model2_tables.h"

namespace mpaenc {

namespace {

// Threshold start value: far above any line threshold of 16-bit input.
constexpr double threshold_ceiling = 60802371420160.0;

inline double max_of(double a, double b) { return a > b ? a : b; }
inline double min_of(double a, double b) { return a < b ? a : b; }

// Past blocks of one channel's lines, as model2_analyse reads and writes them.
struct line_memory {
    double *mag_new, *hk_new, *hm_new;
    const double *mag_old, *hk_old, *hm_old;
    const double *mag_oldest, *hk_oldest, *hm_oldest;
};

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

#if MPAENC_USE_SSE2
inline __m128d select_pd(__m128d mask, __m128d if_set, __m128d if_clear) {
    return _mm_or_pd(_mm_and_pd(mask, if_set), _mm_andnot_pd(mask, if_clear));
}

// Lines k and k + 1 at once: the same operations as line_unpred_one on the
// same operands, both sides of every branch computed and one selected (the
// discarded side never reaches a stored value). x / 2.0 is taken as
// x * 0.5, which is the same correctly rounded value.
inline void line_unpred_two(const double *block, const line_memory &lm, int32_t k, double *e,
                            double *c) {
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d sign = _mm_set1_pd(-0.0);

    const __m128d mirror = _mm_loadu_pd(block + 1023 - k);  // block[1023 - k], block[1024 - k]
    const __m128d p = _mm_shuffle_pd(mirror, mirror, 1);
    const __m128d q = _mm_loadu_pd(block + k);
    const __m128d ek = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(p, p), _mm_mul_pd(q, q)), half);
    _mm_storeu_pd(e + k, ek);
    const __m128d r = _mm_sqrt_pd(ek);

    const __m128d r1 = _mm_loadu_pd(lm.mag_old + k);
    const __m128d p1 = _mm_loadu_pd(lm.hm_old + k);
    const __m128d q1 = _mm_loadu_pd(lm.hk_old + k);
    const __m128d r2 = _mm_loadu_pd(lm.mag_oldest + k);
    const __m128d p2 = _mm_loadu_pd(lm.hm_oldest + k);
    const __m128d q2 = _mm_loadu_pd(lm.hk_oldest + k);

    const __m128d has1 = _mm_cmpneq_pd(r1, zero);
    __m128d A = _mm_and_pd(has1, _mm_sub_pd(_mm_mul_pd(p1, p1), _mm_mul_pd(q1, q1)));
    __m128d B = select_pd(has1, _mm_mul_pd(_mm_mul_pd(two, p1), q1), one);
    __m128d D = select_pd(has1, _mm_mul_pd(two, _mm_mul_pd(r1, r1)), one);
    const __m128d rp1 = _mm_mul_pd(two, r1);

    const __m128d has2 = _mm_cmpneq_pd(r2, zero);
    D = select_pd(has2, _mm_mul_pd(D, r2), D);
    const __m128d rp = select_pd(has2, _mm_sub_pd(rp1, r2), rp1);
    const __m128d T = _mm_mul_pd(_mm_mul_pd(_mm_add_pd(A, B), _mm_add_pd(p2, q2)), half);
    const __m128d a_new = _mm_sub_pd(T, _mm_mul_pd(p2, B));
    const __m128d b_new = _mm_sub_pd(T, _mm_mul_pd(q2, A));
    A = select_pd(has2, a_new, A);
    B = select_pd(has2, b_new, B);

    _mm_storeu_pd(lm.mag_new + k, r);
    _mm_storeu_pd(lm.hm_new + k, p);
    _mm_storeu_pd(lm.hk_new + k, q);

    const __m128d den = _mm_add_pd(_mm_andnot_pd(sign, rp), r);
    const __m128d g = _mm_div_pd(_mm_mul_pd(two, rp), D);
    const __m128d dre = _mm_sub_pd(_mm_mul_pd(g, B), _mm_add_pd(q, p));
    const __m128d dim = _mm_sub_pd(_mm_mul_pd(g, A), _mm_sub_pd(p, q));
    const __m128d cc = _mm_div_pd(
        _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dre, dre), _mm_mul_pd(dim, dim))),
        _mm_mul_pd(two, den));
    _mm_storeu_pd(c + k, _mm_and_pd(_mm_cmpneq_pd(den, zero), cc));
}
#endif

}  // namespace

void model2_setup(mpeg_a_encoder *enc) {
    model2_state *m = &enc->model2;

    switch (enc->sample_rate) {
        case 32000: m->rate_index = 0; break;
        case 44100: m->rate_index = 1; break;
        case 48000: m->rate_index = 2; break;
        default: break;  // refused by Init before any analysis
    }

    m->slot_new = 0;
    m->slot_old = 1;
    m->slot_oldest = 0;

    if (enc->settings.layer == 1) {
        m->shift_len = 384;
        m->keep_len = 576;
        m->history_len = 1024;
    } else {
        m->shift_len = 576;
        m->keep_len = 480;
        m->history_len = 1056;
    }

    // Hann window; the angle step is 2*pi/1024 as the model stores it.
    for (int32_t i = 0; i < 1024; ++i)
        m->hann_window[i] = 0.5 * (1.0 - maths::cos((i - 0.5) * 0.006135923151542559));

    for (int32_t ch = 0; ch < 2; ++ch) {
        for (int32_t slot = 0; slot < 2; ++slot) {
            for (int32_t k = 0; k < model2_lines; ++k) {
                m->magnitude[ch][slot][k] = 0.0;
                m->hartley_k[ch][slot][k] = 0.0;
                m->hartley_mirror[ch][slot][k] = 0.0;
            }
        }
        for (int32_t k = 0; k < model2_lines; ++k) m->last_threshold[ch][k] = threshold_ceiling;
    }

    // Critical band rate of every line, interpolated between the band edges.
    double line_bark[model2_lines];
    for (int32_t k = 0; k < model2_lines; ++k) {
        const double f = enc->sample_rate * 0.0009765625 * k;
        int32_t j = 1;
        while (j < 26 && f > band_edges[j]) ++j;
        line_bark[k] = (j - 1) + (f - band_edges[j - 1]) / (band_edges[j] - band_edges[j - 1]);
    }

    // Threshold calculation partitions: a partition spans at most 0.33 Bark
    // from its first line. Partitions a rate does not reach stay empty.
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

    // Spreading function between partition centres (row b masked by column j).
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
            m->spread[b][j] = (y <= -100.0) ? 0.0 : maths::exp((x + y) * 0.2302585093);
        }
    }

    // The run of non-zero values of each row that the analysis convolves over.
    for (int32_t b = 0; b < model2_partitions; ++b) {
        int32_t first = 0;
        while (first < model2_partitions && m->spread[b][first] == 0.0) ++first;
        int32_t end = first;
        while (end < model2_partitions && m->spread[b][end] != 0.0) ++end;
        m->spread_first[b] = first;
        m->spread_end[b] = end;
    }

    for (int32_t b = 0; b < model2_partitions; ++b) {
        m->tonal_snr[b] = max_of(m->partition_bark[b] + 15.5, 24.5);
        double row = 0.0;
        for (int32_t j = 0; j < model2_partitions; ++j) row += m->spread[b][j];
        m->spread_norm[b] = m->partition_lines[b] * row;
    }
}

void model2_analyse(mpeg_a_encoder *enc, const int16_t *samples, int16_t *history, int32_t ch,
                    int32_t layer, double *out) {
    model2_state *m = &enc->model2;
    const double *quiet = quiet_energy[m->rate_index];
    double block[1024];
    double sums[model2_partitions][2];  // part_energy and part_weighted side by side
    int32_t next_sample = 0;

    for (int32_t blk = 0; blk < layer; ++blk) {
        // 1. Slot flip: Layer II on every block, Layer I once per frame on
        // channel 0 (channel 1 shares it).
        if (layer == 2 || ch == 0) {
            m->slot_new = 1 - m->slot_new;
            m->slot_oldest = m->slot_new;
            m->slot_old = 1 - m->slot_old;
        }
        const int32_t sn = m->slot_new;
        const int32_t so = m->slot_old;
        const int32_t s2 = m->slot_oldest;

        // 2. Shift the history, append new samples, window the oldest 1024.
        {
            const int32_t keep = m->keep_len;
            const int32_t fresh = m->history_len - keep;
            std::memmove(history, history + m->shift_len, sizeof(int16_t) * keep);
            std::memcpy(history + keep, samples + next_sample, sizeof(int16_t) * fresh);
            next_sample += fresh;
            const double *window = m->hann_window;
            for (int32_t j = 0; j < 1024; ++j) block[j] = history[j] * window[j];
        }

        // 3. Spectrum.
        hartley_transform(&enc->hartley, block, 1024);

        double *e = m->line_energy;
        double *c = m->line_unpred;
        const line_memory lm = {m->magnitude[ch][sn], m->hartley_k[ch][sn],
                                m->hartley_mirror[ch][sn], m->magnitude[ch][so],
                                m->hartley_k[ch][so], m->hartley_mirror[ch][so],
                                m->magnitude[ch][s2], m->hartley_k[ch][s2],
                                m->hartley_mirror[ch][s2]};
        double *mag_new = lm.mag_new;
        double *hm_new = lm.hm_new;
        const double *mag_old = lm.mag_old;
        const double *hm_old = lm.hm_old;
        const double *mag_oldest = lm.mag_oldest;
        const double *hm_oldest = lm.hm_oldest;

        // 4. Lines 1..511: energy and unpredictability.
        {
            int32_t k = 1;
#if MPAENC_USE_SSE2
            for (; k + 1 < 512; k += 2) line_unpred_two(block, lm, k, e, c);
#endif
            for (; k < 512; ++k) line_unpred_one(block, lm, k, e, c);
        }

        // 5. Lines 0 and 512, whose values are real.
        for (int32_t k = 0; k <= 512; k += 512) {
            const double h = block[k];
            e[k] = h * h;
            const double r = maths::fabs(h);

            const double r1 = mag_old[k], h1 = hm_old[k];
            const double r2 = mag_oldest[k], h2 = hm_oldest[k];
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

            mag_new[k] = r;
            hm_new[k] = h;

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

        // 6. Partition sums.
        // Every partition is a run of consecutive lines (partition_lines of
        // them, in line order), so the sums run partition by partition.
        {
            int32_t k = 0;
            for (int32_t b = 0; b < model2_partitions; ++b) {
                double energy = 0.0;
                double weighted = 0.0;
                for (const int32_t end = k + m->partition_lines[b]; k < end; ++k) {
                    energy += e[k];
                    weighted += e[k] * c[k];
                }
                m->part_energy[b] = energy;
                m->part_weighted[b] = weighted;
                sums[b][0] = energy;
                sums[b][1] = weighted;
            }
        }

        // 7. Partition thresholds from spread energy and tonality. First the
        // spread sums of every row, each term by term in column order.
        double spread_sum[model2_partitions][2];  // ecb, ct
        {
            int32_t b = 0;
#if MPAENC_USE_SSE2
            // Two rows at a time, both sums of a row in the lanes of one
            // register; a row takes the terms of its own columns only.
            for (; b + 1 < model2_partitions; b += 2) {
                const double *row0 = m->spread[b];
                const double *row1 = m->spread[b + 1];
                const int32_t f0 = m->spread_first[b], e0 = m->spread_end[b];
                const int32_t f1 = m->spread_first[b + 1], e1 = m->spread_end[b + 1];
                const int32_t lo = f0 < f1 ? f0 : f1;
                const int32_t hi = e0 > e1 ? e0 : e1;
                __m128d acc0 = _mm_setzero_pd();
                __m128d acc1 = _mm_setzero_pd();
                for (int32_t j = lo; j < hi; ++j) {
                    const __m128d v = _mm_loadu_pd(sums[j]);
                    if (j >= f0 && j < e0)
                        acc0 = _mm_add_pd(acc0, _mm_mul_pd(_mm_set1_pd(row0[j]), v));
                    if (j >= f1 && j < e1)
                        acc1 = _mm_add_pd(acc1, _mm_mul_pd(_mm_set1_pd(row1[j]), v));
                }
                _mm_storeu_pd(spread_sum[b], acc0);
                _mm_storeu_pd(spread_sum[b + 1], acc1);
            }
#endif
            for (; b < model2_partitions; ++b) {
                double ecb = 0.0;
                double ct = 0.0;
                for (int32_t j = m->spread_first[b]; j < m->spread_end[b]; ++j) {
                    ecb += m->spread[b][j] * sums[j][0];
                    ct += m->spread[b][j] * sums[j][1];
                }
                spread_sum[b][0] = ecb;
                spread_sum[b][1] = ct;
            }
        }
        for (int32_t b = 0; b < model2_partitions; ++b) {
            const double ecb = spread_sum[b][0];
            const double ct = spread_sum[b][1];
            const double en = (m->spread_norm[b] != 0.0) ? ecb / m->spread_norm[b] : 0.0;
            double cb = (ecb != 0.0) ? ct / ecb : 0.0;
            if (cb < 0.05) cb = 0.05;
            if (cb > 0.5) cb = 0.5;
            const double tb = -0.434294482 * maths::log(cb) - 0.301029996;
            double snr = tb * m->tonal_snr[b] + (1.0 - tb) * 5.5;
            snr = max_of(snr, min_snr[static_cast<int32_t>(m->partition_bark[b] + 0.5)]);
            const double ratio = maths::exp(-snr * 0.2302585093);
            m->part_unpred[b] = cb;
            m->part_spread[b] = en;
            m->part_ratio[b] = ratio;
            m->part_threshold[b] = ratio * en;
        }

        // 8. Line thresholds; Layer I limits a line to 32 times the previous
        // block's threshold (pre-echo control).
        double *thr = m->line_threshold;
        double *last = m->last_threshold[ch];
        if (layer == 1) {
            for (int32_t k = 0; k < model2_lines; ++k) {
                const double t = max_of(m->part_threshold[m->line_partition[k]], quiet[k]);
                thr[k] = max_of(min_of(t, last[k]), 0.00316 * t);
                last[k] = 32.0 * t;
            }
        } else {
            for (int32_t k = 0; k < model2_lines; ++k) {
                const double t = max_of(m->part_threshold[m->line_partition[k]], quiet[k]);
                thr[k] = t;
                last[k] = 32.0 * t;
            }
        }

        // 9. Subband ratios: subband sb covers lines 16*sb .. 16*sb + 16.
        for (int32_t sb = 0; sb < 32; ++sb) {
            const int32_t k0 = 16 * sb;
            double energy = 0.0;
            for (int32_t k = k0; k <= k0 + 16; ++k) energy += e[k];
            if (energy < 0.5) energy = 0.5;
            double ratio;
            if (sb < 13) {
                double mn = threshold_ceiling;
                for (int32_t k = k0; k <= k0 + 16; ++k) mn = min_of(mn, thr[k]);
                ratio = energy / (17.0 * mn);
            } else {
                double total = 0.0;
                for (int32_t k = k0; k <= k0 + 16; ++k) total += thr[k];
                ratio = energy / total;
            }
            m->block_smr[blk][sb] = 4.342944819 * maths::log(ratio);
        }
    }

    // 10. Layer II takes the larger ratio of its two blocks.
    for (int32_t sb = 0; sb < 32; ++sb) {
        out[sb] = (layer == 2) ? max_of(m->block_smr[0][sb], m->block_smr[1][sb])
                               : m->block_smr[0][sb];
    }
}

}  // namespace mpaenc
