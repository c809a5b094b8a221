// SPDX-License-Identifier: BSD-2-Clause
// State of psychoacoustic model 2, as the instance holds it.
#pragma once
#include <cstdint>

namespace mpaenc {

struct model2_line_memory;

inline constexpr int32_t model2_partitions = 63;
inline constexpr int32_t model2_lines = 513;     // FFT lines 0..512
inline constexpr int32_t model2_row_quads = 16;  // rows of spread taken four at a time
inline constexpr int32_t model2_row_octets = 8;  // rows of spread taken eight at a time

struct model2_state;

// Model 2's kernels for one instruction-set level (maths/simd.h), filled by
// model2_kernels_for (model2.h); every level gives the same bits. Each is
// one step of a block, called once per block:
//   unpred_lines: step 4, energy e[k] and unpredictability c[k] of lines
//     1..511 of a transformed block, storing its lines in the new slot;
//   spread_sums: step 7's ecb and ct of every partition (spread_sum[b][0]
//     and [1]) from the partitions' energies and weighted
//     unpredictabilities (sums[j][0] and [1]), each row's terms in column
//     order over its non-zero run;
//   window_pair: step 2 of both Layer II blocks, interleaved for the pair
//     transform (block 0 at pair[2j], block 1 at pair[2j + 1]), the history
//     shifted twice as the blocks take it;
//   partition_thresholds: the rest of step 7 (the scratch's part_spread,
//     part_unpred, part_ratio and part_threshold);
//   line_thresholds: step 8 for channel ch (the scratch's line_threshold
//     and the channel's last_threshold);
//   subband_ratios: step 9, the 32 subband ratios in dB from the line
//     energies and thresholds.
struct model2_kernels {
    void (*unpred_lines)(const double *block, const model2_line_memory &lm, double *e, double *c);
    void (*spread_sums)(const model2_state *m, const double (*sums)[2], double (*spread_sum)[2]);
    void (*window_pair)(const model2_state *m, const int16_t *samples, int16_t *history,
                        double *pair);
    void (*partition_thresholds)(model2_state *m, const double (*spread_sum)[2]);
    void (*line_thresholds)(model2_state *m, int32_t ch, int32_t layer);
    void (*subband_ratios)(const model2_state *m, double *smr);
};

// The fields model 2 recomputes in every block: no value carries from one
// call to the next.
struct model2_scratch {
    // The standard's cw and eb of step 6: per partition, the sum of energy
    // x unpredictability and the sum of the line energies. The analysis
    // reads its own copy of both, side by side (partition_sums' sums, one
    // load per column for the spread sums); these keep them under the
    // standard's names for whoever follows a block through the steps: the
    // stage tests read them, nothing in the encoder does.
    double part_weighted[63];
    double part_energy[63];
    double part_threshold[63];  // per partition, masking threshold of one line
    double part_unpred[63];     // normalised unpredictability cb (0.05..0.5)
    double part_spread[63];     // normalised spread energy en
    double part_ratio[63];      // threshold ratio 10^(-SNR/10)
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
        // partition][masking partition], from which model2_setup_core
        // derives spread_first, spread_end, spread_norm and spread_octets
        // (the analysis reads those). It holds until the first analysis.
        double spread[63][63];
    };
};

// Everything else model 2 keeps inside the instance, in two groups:
// "set-up" fields are filled by model2_setup_core and read-only
// afterwards, "memory" fields carry from block to block; "work" points at
// the scratch.
struct model2_state {
    // The scratch (model2_scratch): the instance's shared scratch storage,
    // set by model2_setup_core.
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
    int32_t quad_first[16];  // first column of any run of rows 4g .. 4g + 3
    int32_t quad_end[16];    // one past the last column of any of those runs
    int32_t shift_len;       // history samples dropped per block
    int32_t keep_len;        // history samples kept per block
    int32_t history_len;     // samples in the history
    int32_t rate_index;      // 0 = 32 kHz, 1 = 44.1 kHz, 2 = 48 kHz
    // Threshold in quiet of lines 0..512 (energies): the rate's row of
    // quiet_energy; model 3 points it at its own, lowered by bit rate.
    const double *quiet;
    // The kernels of the widest level the processor runs, set by
    // model2_setup_core (tests and the golden lane-path test set others).
    model2_kernels kernels;

    // Memory.
    double last_threshold[2][513];     // 32 x the previous block's line threshold
    double magnitude[2][2][513];       // [channel][slot][line] spectral magnitude
    double hartley_k[2][2][513];       // H[k] of a past block (lines 1..511)
    double hartley_mirror[2][2][513];  // H[(1024 - k) mod 1024] of a past block
    int32_t slot_new;                  // slot the current block writes
    int32_t slot_old;                  // slot of the previous block
    int32_t slot_oldest;               // slot of the block before; equals slot_new
};

}  // namespace mpaenc
