// SPDX-License-Identifier: BSD-2-Clause
// State of psychoacoustic model 2, as the instance holds it.
#pragma once
#include <cstdint>

namespace mpaenc {

struct model2_line_memory;

inline constexpr int32_t model2_partitions = 63;
inline constexpr int32_t model2_lines = 513;  // FFT lines 0..512
inline constexpr int32_t model2_row_quads = 16;  // rows of spread taken four at a time
inline constexpr int32_t model2_row_octets = 8;  // rows of spread taken eight at a time

// Lane levels of model 2's forms and of the pair transform (model2.h,
// hartley.h): the plain forms (SSE2 where the build has it, else scalar),
// the AVX2 forms and the AVX-512 forms; each level gives the same bits.
inline constexpr int32_t model2_lanes_plain = 0;
inline constexpr int32_t model2_lanes_avx2 = 1;
inline constexpr int32_t model2_lanes_avx512 = 2;

// The fields model 2 recomputes in every block: no value carries from one
// call to the next.
struct model2_scratch {
    double part_weighted[63];    // per partition, sum of energy x unpredictability
    double part_energy[63];      // per partition, sum of the line energies
    double part_threshold[63];   // per partition, masking threshold of one line
    double part_unpred[63];      // normalised unpredictability cb (0.05..0.5)
    double part_spread[63];      // normalised spread energy en
    double part_ratio[63];       // threshold ratio 10^(-SNR/10)
    union {
        struct {
            // Layer II's two windowed blocks, interleaved for the pair
            // transform, are dead once transformed, before the line arrays
            // are first written: they share the storage.
            union {
                double block_pair[2048];  // Layer II: both windowed blocks interleaved
                struct {
                    double line_energy[1024];    // energy of lines 0..512
                    double line_unpred[513];     // unpredictability of lines 0..512
                    double line_threshold[513];  // masking threshold of lines 0..512
                };
            };
            double block_smr[2][32];   // ratio per subband in dB, per block of a call
            double spectrum[2][1024];  // the transformed blocks of a call
        };
        // Set-up's working storage: the spreading matrix, [masked
        // partition][masking partition], from which model2_setup derives
        // spread_first, spread_end, spread_norm and spread_octets (the
        // analysis reads those). It holds until the first analysis.
        double spread[63][63];
    };
};

// Everything else model 2 keeps inside the instance, in two groups:
// "set-up" fields are filled by model2_setup and read-only afterwards,
// "memory" fields carry from block to block; "work" points at the scratch.
struct model2_state {
    // The scratch (model2_scratch): the instance's shared scratch storage,
    // set by model2_setup.
    struct model2_scratch *work;

    // Set-up.
    int32_t partition_lines[63];  // lines per partition, 0 when empty
    int32_t line_partition[513];  // partition of each line
    double partition_bark[63];    // mean critical band rate of the lines, 0 when empty
    double spread_norm[63];       // partition_lines x sum of the row of spread (work->spread)
    const double *hann_window;    // analysis window (tables/fft_tables.h)
    double tonal_snr[63];         // tone-masking-noise ratio in dB
    double part_min_snr[63];      // min_snr at the partition's rounded critical band rate
    int32_t spread_first[63];     // first non-zero column of a row (63 if none)
    int32_t spread_end[63];       // one past the non-zero run from spread_first
    // [o][j][lane]: spread[8o + lane][j] in its row's run, else 0 (row 63 is 0).
    double spread_octets[8][63][8];
    int32_t quad_first[16];       // first column of any run of rows 4g .. 4g + 3
    int32_t quad_end[16];         // one past the last column of any of those runs
    int32_t shift_len;            // history samples dropped per block
    int32_t keep_len;             // history samples kept per block
    int32_t history_len;          // samples in the history
    int32_t rate_index;           // 0 = 32 kHz, 1 = 44.1 kHz, 2 = 48 kHz
    // Threshold in quiet of lines 0..512 (energies): the rate's row of
    // quiet_energy; model 3 points it at its own, lowered by bit rate.
    const double *quiet;
    // The lines' unpredictability: the widest form the processor runs
    // (model2.h), chosen at set-up; every form gives the same bits.
    void (*unpred_lines)(const double *block, const model2_line_memory &lm, double *e,
                         double *c);
    // The spread sums: the widest form the processor runs (model2.h).
    void (*spread_sums)(const model2_state *m, const double (*sums)[2], double (*spread_sum)[2]);
    // Layer II's two windowed blocks, the partitions' thresholds, the
    // lines' thresholds and the subbands' ratios: the widest forms the
    // processor runs (model2.h).
    void (*window_pair)(const model2_state *m, const int16_t *samples, int16_t *history,
                        double *pair);
    void (*partition_thresholds)(model2_state *m, const double (*spread_sum)[2]);
    void (*line_thresholds)(model2_state *m, int32_t ch, int32_t layer);
    void (*subband_ratios)(const model2_state *m, double *smr);

    // Memory.
    double last_threshold[2][513];     // 32 x the previous block's line threshold
    double magnitude[2][2][513];       // [channel][slot][line] spectral magnitude
    double hartley_k[2][2][513];       // H[k] of a past block (lines 1..511)
    double hartley_mirror[2][2][513];  // H[(1024 - k) mod 1024] of a past block
    int32_t slot_new;     // slot the current block writes
    int32_t slot_old;     // slot of the previous block
    int32_t slot_oldest;  // slot of the block before; equals slot_new
};

}  // namespace mpaenc
