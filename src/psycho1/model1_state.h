// SPDX-License-Identifier: BSD-2-Clause
// State of psychoacoustic model 1, as the instance holds it: the line
// records, the maskers and the spectrum, history and scratch of the model.
#pragma once
#include <cstdint>

#include "tables/model1_tables.h"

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
struct model1_masker {
    double rate;  // z
    double base;  // X + av
    double rise;  // 0.4 X + 6, the slope below the component
    double fall;  // 17 - 0.15 X, the slope above one Bark
};

// The most critical bands of a table (Layer II 44.1 and 48 kHz: 27 bounds,
// 26 bands), and the chains and steps of the noise components' power sums:
// the bands are dealt out longest first to the least loaded chain, so no
// chain gets more than the longest band (112 lines) plus its share of the
// 512 lines.
inline constexpr int32_t model1_max_bands = 26;
inline constexpr int32_t model1_noise_chains = 4;
inline constexpr int32_t model1_noise_steps = 112 + 512 / model1_noise_chains;

struct model1_scratch {
    // Scratch of one channel's pass, in three stages that follow one another
    // (model1_analyse_layer1/2 run every step of a channel before the next
    // channel): the spectrum (take block .. power spectrum and line levels),
    // the noise components (model1_noise), the global threshold's maskers.
    // No stage reads another's fields, and no value carries from one call to
    // the next, so the three share one storage.
    union {
        struct {
            double fft_re[1024];
            double fft_im[1024];
            double fft_energy[1024];  // |X(k)|^2 for k < N/2 after each transform
            double block[1024];
        };
        struct {
            // Scratch of the noise components. Every band's contributing lines
            // in band order (band i's from noise_first[i] to noise_first[i +
            // 1]), and the bands' power sums as model1_noise_chains chains side
            // by side: each band is one stretch of steps of one chain
            // (noise_chain, noise_last), step t of chain c at [t * chains + c],
            // with the term's power and rate from the band index, a mask that
            // starts a new band (all bits set, else zero), and the sums after
            // the step: the level in dB, its power and the weighted rate.
            int32_t noise_line[512];
            int32_t noise_first[model1_max_bands + 1];
            int32_t noise_chain[model1_max_bands];
            int32_t noise_last[model1_max_bands];
            double noise_power[model1_noise_steps * model1_noise_chains];
            double noise_rate[model1_noise_steps * model1_noise_chains];
            double noise_start[model1_noise_steps * model1_noise_chains];
            // The contributing lines' powers and rates in band order, before
            // they are dealt out to the chains, share the storage of the
            // chains' sums, which are written only after.
            union {
                double gathered_power[512];
                double noise_sum_db[model1_noise_steps * model1_noise_chains];
            };
            union {
                double gathered_rate[512];
                double noise_sum_power[model1_noise_steps * model1_noise_chains];
            };
            double noise_weight[model1_noise_steps * model1_noise_chains];
        };
        // Scratch of the global threshold: the terms of each component that do
        // not depend on the row, tonal list first, then the noise list.
        model1_masker maskers[512];
    };
};

struct model1_state;
struct model1_form;

// Model 1's kernels: the loops that run in SIMD lanes, each a named
// function per instruction-set level, filled for one level at set-up
// (model1_set_kernels, model1_kernels.h). Every form of an entry gives the
// bits of the scalar form.
struct model1_kernels {
    // The transform's stages before the last two, from work->block into
    // work->fft_re and fft_im.
    void (*fft_stages)(model1_state *st, const model1_form &form);
    // The last two stages fused with the energies, of the blocks of four
    // from 4 on (the first block is the caller's), into work->fft_energy.
    void (*fft_energies)(model1_state *st, const model1_form &form);
    // level_db of lines 0 .. lines - 1 from work->fft_energy, lines a
    // multiple of 16.
    void (*line_levels)(model1_state *st, int32_t lines);
    // line_power and line_power_of of lines 0 .. lines - 1 from their
    // level_db, lines a multiple of 16.
    void (*line_powers)(model1_state *st, int32_t lines);
    // The noise components' chains over steps 0 .. steps - 1
    // (model1_scratch), each band starting from absent_power.
    void (*noise_chains)(model1_scratch *work, double absent_power, int32_t steps);
    // The terms of masker mk at positions 0 .. count - 1 (rates at rate,
    // running powers at power, updated).
    void (*row_terms)(const model1_masker &mk, const double *rate, double *power, int32_t count);
    // The global threshold of positions 0 .. n - 1 from the thresholds in
    // quiet and the terms' sums, as powers, into st->global_db.
    void (*global_db)(model1_state *st, const double *quiet_power, const double *power, int32_t n);
};

struct model1_state {
    // The bit-reversal permutation for the layer's N, the twiddle factors and
    // the analysis window: constant tables (tables/fft_tables.h) that
    // model1_setup points at.
    const int32_t *bit_reverse;
    double twiddle_cos[10];  // cosine of each stage's twiddle step
    double twiddle_sin[10];  // negated sine of each stage's twiddle step
    // The twiddle factors w^j of the stage with half-span h at [h + j], j < h:
    // the recurrence u_0 = 1, u_(j+1) = u_j * w over that stage's step w.
    const double *twiddle_re;
    const double *twiddle_im;
    const double *analysis_window;  // the scaled Hann window for the layer's N
    double subband_level[2][32];
    int16_t history[2][1408];  // past samples (Layer I: first 640)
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
    // The kernels, for the widest level the processor runs (set-up); every
    // level gives the same bits.
    model1_kernels kernels;
    // db_power(line_power_of[k]) for line k, left by the subband levels;
    // valid for a line whose level_db still equals line_power_of[k].
    double line_power[512];
    double line_power_of[512];
    // The per-channel scratch (model1_scratch): the instance's shared
    // scratch storage, set by model1_setup.
    struct model1_scratch *work;
};

}  // namespace mpaenc
