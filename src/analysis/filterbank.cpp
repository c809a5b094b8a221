// Polyphase analysis filterbank (ISO/IEC 11172-3, 2.4.3.2 and Annex C).
//
// Each step windows the 512 most recent samples of a channel, folds the 64
// partial sums to 32 by the symmetry of the matrixing cosines and applies a
// fast in-place 32-point cosine transform. The result equals the standard's
// S[k] = sum over i of cos((2k + 1)(i - 16) pi / 64) Y[i].
#include "analysis/filterbank.h"

#include <cstring>

#include "api/encoder.h"
#include "maths/maths.h"
#include "tables/coding_tables.h"
#include "tables/filter_tables.h"
#include "tables/scale_tables.h"

namespace mpaenc {

namespace {

int32_t reverse_bits(int32_t value, int32_t bits) {
    int32_t reversed = 0;
    for (int32_t b = 0; b < bits; ++b) {
        reversed = (reversed << 1) | ((value >> b) & 1);
    }
    return reversed;
}

void build_tables(filterbank_state *f) {
    const double pi_64 = maths::atan(1.0) * 0.0625;
    for (int32_t k = 0; k < 32; ++k) f->matrix_cos[k] = maths::cos(k * pi_64);

    // Bit-reversal permutation of the transform output, as (j, i) with i < j.
    int32_t count = 0;
    for (int32_t i = 0; i < 32; ++i) {
        const int32_t j = reverse_bits(i, 5);
        if (i < j) {
            f->matrix_swaps[count][0] = j;
            f->matrix_swaps[count][1] = i;
            ++count;
        }
    }
    f->matrix_swap_count = count;

    for (int32_t j = 0; j < 8; ++j) f->matrix_order[j] = reverse_bits(j, 4);
    f->matrix_order[8] = -1;

    for (int32_t k = 0; k < 64; ++k) f->scale_reciprocal[k] = 1.0 / scale_factor_table[k];

    // Reversed so that FIFO index n (oldest first) meets C[511 - n], and scaled
    // by 2^-15 so that the 16-bit samples are used without conversion.
    for (int32_t k = 0; k < 512; ++k) {
        f->filter_window[k] = analysis_window[511 - k] * 0.000030517578125;
    }
}

}  // namespace

void analysis_setup(mpeg_a_encoder *enc) {
    filterbank_state *f = &enc->filter;
    if (f->filter_tables_ready == 0) {
        f->filter_tables_ready = 1;
        build_tables(f);
    }

    enc->crc_bits = enc->settings.crc ? 16 : 0;
    enc->header_bits = 32;
    enc->input.input_pos = 0;
    enc->input.staging_fill = 0;
    std::memset(f->filter_fifo, 0, sizeof f->filter_fifo);
    f->filter_head[0] = 0;
    f->filter_head[1] = 0;

    if (enc->settings.layer == 1) {
        enc->snr_table = snr_table_l1;
        enc->quant_a = quant_a_l1;
        enc->quant_b = quant_b_l1;
    } else {
        enc->snr_table = snr_table_l2;
    }
}

void analysis_step(mpeg_a_encoder *enc, const int16_t **read_pos, int32_t ch, double *out) {
    filterbank_state *f = &enc->filter;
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
    const double *fifo = ring + head;  // fifo[0..511], oldest first

    // P[n] = Y[63 - n] in the standard's terms.
    const double *window = f->filter_window;
    double p[64];
    for (int32_t n = 0; n < 64; ++n) {
        double sum = 0.0;
        for (int32_t j = 0; j < 512; j += 64) sum += fifo[n + j] * window[n + j];
        p[n] = sum;
    }

    // Fold: v[n] = Y[16 - n] + Y[16 + n] for n = 1..16 and
    // v[n] = Y[16 + n] - Y[80 - n] for n = 17..31; Y[48] has zero weight.
    out[0] = p[47];
    for (int32_t n = 1; n <= 16; ++n) out[n] = p[47 + n] + p[47 - n];
    for (int32_t n = 17; n < 32; ++n) out[n] = p[47 - n] - p[n - 17];

    fast_matrix(out, enc);
}

namespace {

// The transform's constant index tables (matrix_order and matrix_swaps of
// the state hold the same values), so every pass unrolls with fixed indices.
constexpr int32_t reverse_bits_c(int32_t value, int32_t bits) {
    int32_t reversed = 0;
    for (int32_t b = 0; b < bits; ++b) reversed = (reversed << 1) | ((value >> b) & 1);
    return reversed;
}

struct swap_list {
    int32_t pair[12][2];
};

constexpr swap_list make_swaps() {
    swap_list l{};
    int32_t count = 0;
    for (int32_t i = 0; i < 32; ++i) {
        const int32_t j = reverse_bits_c(i, 5);
        if (i < j) {
            l.pair[count][0] = j;
            l.pair[count][1] = i;
            ++count;
        }
    }
    return l;
}

constexpr swap_list output_swaps = make_swaps();

template <int32_t c, int32_t d, int32_t h>
inline void matrix_pass(double *p, const double *cs) {
    constexpr int32_t blocks = 32 / c;
#pragma GCC unroll 16
    for (int32_t j = 0; j < blocks; ++j) {
        const int32_t e = reverse_bits_c(j, 4);
        const int32_t i0 = j * c;
        const int32_t g = 32 - h - i0;
        const int32_t r = h + i0;
        const int32_t fi = 32 - d - i0;
        const double sn = cs[32 - e - h];
        const double cn = cs[e + h];
        const double hi = p[g];
        const double lo = p[r];
        const double t = sn * hi + cn * lo;
        p[g] = p[i0] - t;
        p[i0] = p[i0] + t;
        const double o = cn * hi - sn * lo;
        p[r] = p[fi] + o;
        p[fi] = p[fi] - o;
    }

    if constexpr (h > 1) {
#pragma GCC unroll 16
        for (int32_t j = 0; j < blocks; ++j) {
            const int32_t e = reverse_bits_c(j, 4);
            const int32_t i0 = j * c;
            const double sn = cs[32 - 2 * (h + e)];
            const double cn = cs[2 * (h + e)];
#pragma GCC unroll 16
            for (int32_t m = 1; m < h; ++m) {
                const int32_t a = 32 - d - i0 + m;
                const int32_t b = d - m + i0;
                const int32_t u = i0 + m;
                const int32_t w = 32 - i0 - m;
                const double va = p[a];
                const double vb = p[b];
                const double cc = sn * va + cn * vb;
                p[a] = p[u] - cc;
                p[u] = p[u] + cc;
                const double dd = cn * va - sn * vb;
                p[b] = -p[w] - dd;
                p[w] = p[w] - dd;
            }
        }
    }
}

}  // namespace

// In place: p[k] = sum over n of p[n] cos((2k + 1) n pi / 64), k = 0..31.
void fast_matrix(double *p, const mpeg_a_encoder *enc) {
    const double *cs = enc->filter.matrix_cos;

    const double q = p[16] * 0.7071067811865476;
    p[16] = p[0] - q;
    p[0] = p[0] + q;

    matrix_pass<32, 16, 8>(p, cs);
    matrix_pass<16, 8, 4>(p, cs);
    matrix_pass<8, 4, 2>(p, cs);
    matrix_pass<4, 2, 1>(p, cs);

#pragma GCC unroll 12
    for (int32_t s = 0; s < 12; ++s) {
        const int32_t j = output_swaps.pair[s][0];
        const int32_t i = output_swaps.pair[s][1];
        const double tmp = p[i];
        p[i] = p[j];
        p[j] = tmp;
    }
}

}  // namespace mpaenc
