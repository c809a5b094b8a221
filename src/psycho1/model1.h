// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 1 (ISO/IEC 11172-3 Annex D): tonal and non-tonal
// masking components on a 512-point (Layer I) or 1024-point (Layer II)
// power spectrum, individual and global masking thresholds, and the
// signal-to-mask ratio of each subband.
#pragma once
#include <cstdint>

#include "psycho1/model1_state.h"
#include "stream/stream_types.h"

struct mpeg_a_encoder;

namespace mpaenc {

// 10^(x/10), as e^(x * maths::db_power_scale).
double db_power(double x);
// 10 log10(pa + pb): the level in dB of the sum of two powers.
double db_of_powers(double pa, double pb);
// The power sum of two levels in dB: db_of_powers(db_power(a), db_power(b)).
double db_sum(double a, double b);

// Set-up: FFT tables, window, table selection, line map and history, for
// the stream's layer (header.layer: 1 Layer I, anything else Layer II) and
// sampling-frequency code (header.sampling_frequency: 0 44.1, 1 48, 2 32 kHz).
void model1_setup(mpeg_a_encoder *enc);
// Its core: the state and its scratch (st->work) for a layer code and a
// sampling-frequency code, the kernels for the widest level the processor
// runs (model1_set_kernels, model1_kernels.h, sets another).
void model1_setup_state(model1_state *st, model1_scratch *work, int32_t layer, int32_t sfreq);
void model1_select_bands(model1_state *st, int32_t layer, int32_t sfreq);
void model1_select_thresholds(model1_state *st, int32_t layer, int32_t sfreq);
void model1_map_lines(model1_state *st);
// Fills the rows in rate order and their quiet powers for the selected
// threshold table (st->thresholds and st->row_count);
// model1_select_thresholds calls it, and so must whoever sets another table.
void model1_order_rows(model1_state *st);

// The sizes and limits in which the Layer I and Layer II forms of the
// per-channel steps differ; each step is written once over them.
struct model1_form {
    int32_t points;             // FFT length N
    int32_t multiply_stages;    // FFT stages with twiddle multiplication
    int32_t ring;               // history ring size R
    int32_t frame;              // samples per frame S
    int32_t lines_per_subband;  // N / 64
    int32_t candidate_end;      // candidate lines are 2 .. candidate_end - 1
    int32_t range6_last;        // last line with the tonal range 6
};

inline constexpr model1_form model1_form_l1 = {512, 8, 640, 384, 8, 250, 249};
inline constexpr model1_form model1_form_l2 = {1024, 9, 1408, 1152, 16, 500, 254};

// Spectrum and masking components of one channel, in this order per
// channel: take block, window, power spectrum, subband levels, tonal,
// noise, decimate. model1_form_l1 works on 512 points and 384-sample
// frames, model1_form_l2 on 1024 points and 1152-sample frames.
void model1_take_block(model1_state *st, const model1_form &form, int32_t channel,
                       const int16_t *samples);
void model1_window(model1_state *st, const model1_form &form);
void model1_power_spectrum(model1_state *st, const model1_form &form);
void model1_subband_levels(model1_state *st, const model1_form &form, double *level);
int32_t model1_tonal(model1_state *st, const model1_form &form);
int32_t model1_noise(model1_state *st);
// model1_noise in the layout of builds without SSE2, band after band
// (model1_noise in SSE2 builds lays the sums out in chains, with the same
// bits).
int32_t model1_noise_by_band(model1_state *st);
void model1_decimate(model1_state *st, int32_t *tonal_head, int32_t *noise_head);

// Masking thresholds and SMR of one channel.
void model1_global_threshold(model1_state *st, int32_t tonal_head, int32_t noise_head,
                             int32_t kbps_per_channel);
// Model 1's thresholds in quiet for a bit rate per channel (one of
// st->quiet_power).
const double *model1_quiet_power(const model1_state *st, int32_t kbps_per_channel);
// The same over the thresholds in quiet given as powers, one per position
// of st->ordered_row (model 1 passes one of st->quiet_power).
void model1_global_threshold_over(model1_state *st, int32_t tonal_head, int32_t noise_head,
                                  const double *quiet_power);
void model1_min_threshold(const model1_state *st, const model1_form &form, double *out,
                          int32_t subbands);
void model1_smr(double *row, const double *subband_level, const double *max_sf, int32_t subbands);

// Every step of the model for channels 0..channels-1 of a frame, over the
// thresholds in quiet given as powers (model1_global_threshold_over): smr
// rows 0..channels-1, entries 0..subbands-1.
void model1_analyse_over(model1_state *st, const model1_form &form,
                         const int16_t (*pcm_frame)[1152], const double (*max_sf)[32],
                         double (*smr)[32], int32_t channels, int32_t subbands,
                         const double *quiet_power);

// The whole model for every channel of a frame (info->channels), at the
// frame's bit rate per channel: smr rows 0..channels-1, entries
// 0..subbands-1. The core of the per-frame entries.
void model1_analyse_frame(model1_state *st, const model1_form &form,
                          const int16_t (*pcm_frame)[1152], const double (*max_sf)[32],
                          double (*smr)[32], const frame_info *info, int32_t subbands);

// Per-frame entries: the whole model for every channel of the frame; write
// smr rows 0..channels-1, entries 0..31 (Layer I) or 0..sblimit-1 (Layer II).
void model1_analyse_layer1(mpeg_a_encoder *enc, const int16_t (*pcm_frame)[1152],
                           const double (*max_sf)[32], double (*smr)[32], const frame_info *info);
void model1_analyse_layer2(mpeg_a_encoder *enc, const int16_t (*pcm_frame)[1152],
                           const double (*max_sf)[32], double (*smr)[32], const frame_info *info);

}  // namespace mpaenc
