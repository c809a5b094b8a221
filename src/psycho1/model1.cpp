// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 1: set-up and the per-frame entries.
#include "psycho1/model1.h"

#include <cstdint>
#include <limits>

#include "api/encoder.h"
#include "maths/maths.h"
#include "psycho1/model1_db.h"
#include "psycho1/model1_kernels.h"
#include "tables/fft_tables.h"
#include "tables/model1_tables.h"
#include "tables/stream_tables.h"

namespace mpaenc {

namespace {

// pi to fifteen significant digits, as model 1's set-up has always taken
// it (the double nearest 3.14159265358979 lies 7 ulp below the double
// nearest pi, so cos and sin of pi / 2^k differ from those of pi). The
// stages' twiddle steps below follow from it; scripts/gen_fft_tables.cpp
// builds the constant tables (the twiddle factors by their recurrence over
// the same steps, the analysis window) from the same value, and through
// them every energy and encoded byte of model 1 depends on it: the two
// must stay the same double.
constexpr double model1_pi = 3.14159265358979;

}  // namespace

double db_power(double x) { return db_power_inline(x); }

double db_of_powers(double pa, double pb) { return db_of_powers_inline(pa, pb); }

double db_sum(double a, double b) { return db_of_powers(db_power(a), db_power(b)); }

model1_kernels model1_kernels_for(int32_t level) {
    model1_kernels k = {model1_fft_stages_scalar,   model1_fft_energies_scalar,
                        model1_line_levels_scalar,  model1_line_powers_scalar,
                        model1_noise_chains_scalar, model1_row_terms_scalar,
                        model1_global_db_scalar};
    if (level >= simd_sse2 && simd_level_usable(simd_sse2)) model1_add_sse2_kernels(&k);
    if (level >= simd_avx2 && simd_level_usable(simd_avx2)) model1_add_avx2_kernels(&k);
    if (level >= simd_avx512 && simd_level_usable(simd_avx512)) model1_add_avx512_kernels(&k);
    return k;
}

void model1_set_kernels(model1_state *st, int32_t level) {
    st->kernels = model1_kernels_for(level);
}

void model1_select_bands(model1_state *st, int32_t layer, int32_t sfreq) {
    if (layer == 1) {
        switch (sfreq) {
        case 1:
            st->band_bounds = model1_bands_l1_48k;
            st->band_count = 26;
            break;
        case 2:
            st->band_bounds = model1_bands_l1_32k;
            st->band_count = 24;
            break;
        default:
            st->band_bounds = model1_bands_l1_44k1;
            st->band_count = 25;
            break;
        }
    } else {
        switch (sfreq) {
        case 1:
            st->band_bounds = model1_bands_l2_48k;
            st->band_count = 27;
            break;
        case 2:
            st->band_bounds = model1_bands_l2_32k;
            st->band_count = 25;
            break;
        default:
            st->band_bounds = model1_bands_l2_44k1;
            st->band_count = 27;
            break;
        }
    }
}

void model1_select_thresholds(model1_state *st, int32_t layer, int32_t sfreq) {
    if (layer == 1) {
        switch (sfreq) {
        case 1:
            st->thresholds = model1_thresholds_l1_48k;
            st->row_count = 104;
            break;
        case 2:
            st->thresholds = model1_thresholds_l1_32k;
            st->row_count = 110;
            break;
        default:
            st->thresholds = model1_thresholds_l1_44k1;
            st->row_count = 108;
            break;
        }
    } else {
        switch (sfreq) {
        case 1:
            st->thresholds = model1_thresholds_l2_48k;
            st->row_count = 128;
            break;
        case 2:
            st->thresholds = model1_thresholds_l2_32k;
            st->row_count = 134;
            break;
        default:
            st->thresholds = model1_thresholds_l2_44k1;
            st->row_count = 132;
            break;
        }
    }
    model1_order_rows(st);
}

// Every line from row i-1's line through row i's line gets row i, for i
// rising, so later rows overwrite earlier ones; lines above the last real
// row keep row 0 (rate 0, threshold in quiet 0 dB).
void model1_map_lines(model1_state *st) {
    for (model1_line &line : st->lines) line.row = 0;
    for (int32_t i = 1; i < st->row_count; ++i) {
        for (int32_t k = st->thresholds[i - 1].fft_line; k <= st->thresholds[i].fft_line; ++k)
            st->lines[k].row = i;
    }
}

void model1_order_rows(model1_state *st) {
    const int32_t n = st->row_count - 1;
    st->ordered_rows = n;
    // Insertion sort of rows 1 .. n by rate; a row goes after every row of
    // the same rate, so equal rates keep the row order.
    for (int32_t pos = 0; pos < n; ++pos) {
        const int32_t row = pos + 1;
        const double z = st->thresholds[row].rate_bark;
        int32_t at = pos;
        while (at > 0 && st->ordered_rate[at - 1] > z) {
            st->ordered_row[at] = st->ordered_row[at - 1];
            st->ordered_rate[at] = st->ordered_rate[at - 1];
            at = at - 1;
        }
        st->ordered_row[at] = row;
        st->ordered_rate[at] = z;
    }
    for (int32_t pos = 0; pos < n; ++pos) {
        const double q = st->thresholds[st->ordered_row[pos]].quiet_db;
        st->quiet_power[0][pos] = db_power(q);
        st->quiet_power[1][pos] = db_power(q - 12.0);
    }
}

void model1_setup(mpeg_a_encoder *enc) {
    model1_setup_state(&enc->model1, &enc->psycho_scratch.model1, enc->header.layer,
                       enc->header.sampling_frequency);
}

void model1_setup_state(model1_state *st, model1_scratch *work, int32_t layer_code, int32_t sfreq) {
    st->work = work;
    const int32_t layer = layer_code == 1 ? 1 : 2;
    const model1_fft_params &fft = model1_fft_layer[layer - 1];
    const int32_t log2n = fft.log2_size;

    // Entry s serves the stage of span N / 2^s: angle 2 pi / span.
    for (int32_t n = log2n; n >= 1; --n) {
        const int32_t s = log2n - n;
        const double angle = model1_pi / static_cast<double>(int32_t{1} << (n - 1));
        st->twiddle_cos[s] = maths::cos(angle);
        st->twiddle_sin[s] = -maths::sin(angle);
    }

    // The stages with a multiplication (half-spans N/2 down to 2) take
    // their factors w^j from the recurrence u_0 = 1, u_(j+1) = u_j * w over
    // the stage's step; the bit-reversal permutation and the Hann window
    // sqrt(8/3) * 1/2 * (1 - cos(2 pi i / N)) with the transform's 1/N folded
    // in depend on N alone. scripts/gen_fft_tables.cpp computes them as
    // constant tables.
    st->twiddle_re = fft_tables::model1_twiddle_re;
    st->twiddle_im = fft_tables::model1_twiddle_im;
    st->bit_reverse =
        layer == 1 ? fft_tables::model1_bit_reverse_512 : fft_tables::model1_bit_reverse_1024;
    st->analysis_window =
        layer == 1 ? fft_tables::model1_window_512 : fft_tables::model1_window_1024;

    model1_select_bands(st, layer, sfreq);
    model1_select_thresholds(st, layer, sfreq);
    model1_map_lines(st);

    st->absent_power = db_power(level_absent);
    model1_set_kernels(st, simd_best_level());
    // No line power is known yet (NaN equals no level).
    for (int32_t k = 0; k < 512; ++k) {
        st->line_power[k] = 0.0;
        st->line_power_of[k] = std::numeric_limits<double>::quiet_NaN();
    }

    const int32_t ring = layer == 1 ? model1_form_l1.ring : model1_form_l2.ring;
    for (int32_t ch = 0; ch < 2; ++ch) {
        for (int32_t t = 0; t < ring; ++t) st->history[ch][t] = 0;
        st->history_pos[ch] = 256;
    }
}

void model1_analyse_frame(model1_state *st, const model1_form &form,
                          const int16_t (*pcm_frame)[1152], const double (*max_sf)[32],
                          double (*smr)[32], const frame_info *info, int32_t subbands) {
    const frame_header *hdr = info->header;
    const int32_t total_kbps = kbps_of(hdr->layer, hdr->bitrate_index);
    const int32_t kbps_per_channel = total_kbps / info->channels;
    model1_analyse_over(st, form, pcm_frame, max_sf, smr, info->channels, subbands,
                        model1_quiet_power(st, kbps_per_channel));
}

void model1_analyse_over(model1_state *st, const model1_form &form,
                         const int16_t (*pcm_frame)[1152], const double (*max_sf)[32],
                         double (*smr)[32], int32_t channels, int32_t subbands,
                         const double *quiet_power) {
    for (int32_t c = 0; c < channels; ++c) {
        model1_take_block(st, form, c, pcm_frame[c]);
        model1_window(st, form);
        model1_power_spectrum(st, form);
        model1_subband_levels(st, form, st->subband_level[c]);
        int32_t tonal_head = model1_tonal(st, form);
        int32_t noise_head = model1_noise(st);
        model1_decimate(st, &tonal_head, &noise_head);
        model1_global_threshold_over(st, tonal_head, noise_head, quiet_power);
        model1_min_threshold(st, form, smr[c], subbands);
        model1_smr(smr[c], st->subband_level[c], max_sf[c], subbands);
    }
}

void model1_analyse_layer1(mpeg_a_encoder *enc, const int16_t (*pcm_frame)[1152],
                           const double (*max_sf)[32], double (*smr)[32], const frame_info *info) {
    model1_analyse_frame(&enc->model1, model1_form_l1, pcm_frame, max_sf, smr, info, 32);
}

void model1_analyse_layer2(mpeg_a_encoder *enc, const int16_t (*pcm_frame)[1152],
                           const double (*max_sf)[32], double (*smr)[32], const frame_info *info) {
    model1_analyse_frame(&enc->model1, model1_form_l2, pcm_frame, max_sf, smr, info, info->sblimit);
}

}  // namespace mpaenc
