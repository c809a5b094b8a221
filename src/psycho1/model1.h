// Psychoacoustic model 1 (ISO/IEC 11172-3 Annex D): tonal and non-tonal
// masking components on a 512-point (Layer I) or 1024-point (Layer II)
// power spectrum, individual and global masking thresholds, and the
// signal-to-mask ratio of each subband.
#pragma once
#include <cstdint>

#include "maths/simd.h"
#include "stream/stream_types.h"
#include "tables/model1_tables.h"

struct mpeg_a_encoder;

// Model 1's AVX2 path (model1_avx2.cpp), chosen at
// run time: built for x86-64 with GCC or Clang where the SSE2 paths are
// (maths/simd.h), not for Windows (whose GCC does not align 32-byte values
// on the stack).
#if MPAENC_USE_SSE2 && defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define MPAENC_MODEL1_AVX2 1
#else
#define MPAENC_MODEL1_AVX2 0
#endif

namespace mpaenc {

// Kinds of a line record.
inline constexpr int32_t kind_none = 0;
inline constexpr int32_t kind_noise = 10;
inline constexpr int32_t kind_tonal = 20;

// Links of the component lists threaded through the line records.
inline constexpr int32_t link_end = -1;     // ends a list
inline constexpr int32_t link_none = -100;  // the line is in no list

// The level of an emptied line and the start of every power sum, in dB.
inline constexpr double level_absent = -200.0;

struct model1_line {
    double level_db;  // line level; after identification, the component's level
    int32_t kind;     // kind_none, kind_noise or kind_tonal
    int32_t link;     // next component of this line's list, link_end or link_none
    int32_t row;      // threshold table row of the line (fixed at set-up)
};

// A masking component as the global threshold uses it, with X its level,
// z its critical band rate and av its masking index.
// Each value is held twice, as a pair for the two-lane loop (loaded
// unaligned: the instance comes from the host's allocator, which on 32-bit
// Windows aligns to 8 bytes only, so no member may ask for more).
struct model1_masker {
    double rate[2];              // z
    double base[2];              // X + av
    double rise[2];              // 0.4 X + 6, the slope below the component
    double fall[2];              // 17 - 0.15 X, the slope above one Bark
};

// The most critical bands of a table (Layer II 44.1 and 48 kHz: 27 bounds,
// 26 bands), and the chains and steps of the noise components' power sums:
// the bands are dealt out longest first to the least loaded chain, so no
// chain gets more than the longest band (112 lines) plus its share of the
// 512 lines.
inline constexpr int32_t model1_max_bands = 26;
inline constexpr int32_t model1_noise_chains = 4;
inline constexpr int32_t model1_noise_steps = 112 + 512 / model1_noise_chains;

struct model1_state {
    double fft_re[1024];
    double fft_im[1024];
    double fft_energy[1024];  // |X(k)|^2 for k < N/2 after each transform
    int32_t bit_reverse[1024];
    double twiddle_cos[10];   // cosine of each stage's twiddle step
    double twiddle_sin[10];   // negated sine of each stage's twiddle step
    // The twiddle factors w^j of the stage with half-span h at [h + j], j < h:
    // the recurrence u_0 = 1, u_(j+1) = u_j * w over that stage's step w.
    double twiddle_re[1024];
    double twiddle_im[1024];
    double analysis_window[1024];
    double block[1024];
    double subband_level[2][32];
    double history[2][1408];  // past samples scaled to +-1 (Layer I: first 640)
    model1_line lines[512];
    const threshold_row *thresholds;
    int32_t history_pos[2];
    int32_t band_count;
    const int32_t *band_bounds;
    int32_t row_count;
    double global_db[134];
    // db_power of level_absent, from set-up.
    double absent_power;
    // Derived from the selected threshold table by model1_order_rows: the
    // rows 1 .. row_count - 1 in increasing critical band rate (equal rates
    // in row order), so that the rows within a component's range are
    // consecutive positions; per position its row, its rate and db_power
    // of its threshold in quiet as it is ([0]) and lowered by 12 dB ([1]).
    int32_t ordered_rows;
    int32_t ordered_row[134];
    double ordered_rate[134];
    double quiet_power[2][134];
    // Scratch of the global threshold: db_power of each position's running
    // sum.
    double ordered_power[134];
    // Nonzero: the transform's butterflies, the line levels and powers, the
    // noise components' chains and the global threshold's terms run in AVX2
    // lanes. Set-up sets it where
    // the processor has AVX2; either path gives the same bits.
    int32_t wide_lanes;
    // db_power(line_power_of[k]) for line k, left by the subband levels;
    // valid for a line whose level_db still equals line_power_of[k].
    double line_power[512];
    double line_power_of[512];
    // Scratch of the global threshold: the terms of each component that do
    // not depend on the row, tonal list first, then the noise list.
    model1_masker maskers[512];
    // Scratch of the noise components. Every band's contributing lines in
    // band order (band i's from noise_first[i] to noise_first[i + 1]), and
    // the bands' power sums as model1_noise_chains chains side by side:
    // each band is one stretch of steps of one chain (noise_chain,
    // noise_last), step t of chain c at [t * chains + c], with the term's power and rate from the band
    // index, a mask that starts a new band, and the sums after the step.
    int32_t noise_line[512];
    int32_t noise_first[model1_max_bands + 1];
    int32_t noise_chain[model1_max_bands];
    int32_t noise_last[model1_max_bands];
    double noise_power[model1_noise_steps * model1_noise_chains];
    double noise_rate[model1_noise_steps * model1_noise_chains];
    double noise_start[model1_noise_steps * model1_noise_chains];
    double noise_acc[model1_noise_steps * model1_noise_chains];
    double noise_acc_power[model1_noise_steps * model1_noise_chains];
    double noise_weight[model1_noise_steps * model1_noise_chains];
};

// The instance is only as aligned as the host's allocator makes it (8
// bytes on 32-bit Windows).
static_assert(alignof(model1_state) <= 8, "model1_state may not ask for more than 8-byte alignment");

// 10^(x/10), as e^(x * 0.230258509299).
double db_power(double x);
// 10 log10(pa + pb): the level in dB of the sum of two powers.
double db_of_powers(double pa, double pb);
// The power sum of two levels in dB: db_of_powers(db_power(a), db_power(b)).
double db_sum(double a, double b);

// Set-up: FFT tables, window, table selection, line map and history, for
// the stream's layer (header.layer: 1 Layer I, anything else Layer II) and
// sampling-frequency code (header.sampling_frequency: 0 44.1, 1 48, 2 32 kHz).
void model1_setup(mpeg_a_encoder *enc);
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
void model1_decimate(model1_state *st, int32_t *tonal_head, int32_t *noise_head);

// True when the processor runs AVX2 (always false where the AVX2 path is
// not built).
bool model1_avx2_usable();
#if MPAENC_MODEL1_AVX2
// The transform's stages before the last two (model1_power_spectrum), the
// line levels of lines 0 .. lines - 1 from fft_energy (level_db only) and
// their powers for the subband levels (line_power, line_power_of), lines a
// multiple of eight. Only where model1_avx2_usable.
void model1_fft_stages_avx2(model1_state *st, const model1_form &form);
void model1_line_levels_avx2(model1_state *st, int32_t lines);
void model1_line_powers_avx2(model1_state *st, int32_t lines);
// The noise components' chains over the given steps (run_chains in
// model1_spectrum.cpp).
void model1_noise_chains_avx2(model1_state *st, int32_t steps);
// The terms of component mk at the positions 0 .. count - 1 (rates at rate,
// running powers at power), in groups of four rows; returns how many it
// did (count less a remainder below four). Only where model1_avx2_usable.
int32_t model1_rows_avx2(const model1_masker &mk, const double *rate, double *power, int32_t count);
#endif

// Masking thresholds and SMR of one channel.
void model1_global_threshold(model1_state *st, int32_t tonal_head, int32_t noise_head,
                             int32_t kbps_per_channel);
void model1_min_threshold(const model1_state *st, const model1_form &form, double *out,
                          int32_t subbands);
void model1_smr(double *row, const double *subband_level, const double *max_sf,
                int32_t subbands);

// Per-frame entries: the whole model for every channel of the frame; write
// smr rows 0..channels-1, entries 0..31 (Layer I) or 0..sblimit-1 (Layer II).
void model1_analyse_layer1(mpeg_a_encoder *enc, const int16_t (*pcm_frame)[1152],
                           const double (*max_sf)[32], double (*smr)[32], const frame_info *info);
void model1_analyse_layer2(mpeg_a_encoder *enc, const int16_t (*pcm_frame)[1152],
                           const double (*max_sf)[32], double (*smr)[32], const frame_info *info);

}  // namespace mpaenc
