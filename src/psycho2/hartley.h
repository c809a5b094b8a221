// Fast discrete Hartley transform (real input, in place, unscaled), used by
// psychoacoustic model 2 for its 1024-point spectra.
#pragma once
#include <cstdint>

namespace mpaenc {

// Tables of one transform size, built once by hartley_setup and read-only
// afterwards. The tables serve sizes up to 1024 only.
struct hartley_plan {
    double cos_table[256];     // cos(2*pi*i/n), i = 0..255: a quarter period for n = 1024
    int32_t swaps[512][2];     // bit-reversal exchanges: (reversed index r, index i), i < r
    int32_t swap_count;        // pairs in use: 496 for n = 1024
    // Rotation factors of the split-radix stage of block length a at
    // [E + j], E = a / 8, j = 1 .. E - 1 (the stages' ranges do not overlap):
    // cos and sin of 2*pi*j/a and of 3 * 2*pi*j/a, the cos_table values.
    double twiddle[4][256];
    // The same factors, each stored twice in a row, for the two-lane form
    // of hartley_transform_pair: [f][2 i] and [f][2 i + 1] are twiddle[f][i].
    double twiddle_twice[4][512];
};

// Fills the plan for size n (a power of two, at most 1024).
void hartley_setup(hartley_plan *plan, int32_t n);

// Replaces x[0..n-1] by H[k] = sum_m x[m] * (cos(2*pi*m*k/n) + sin(2*pi*m*k/n)).
// n must be the size given to hartley_setup.
void hartley_transform(const hartley_plan *plan, double *x, int32_t n);

// Two 1024-point transforms at once (plan set up for n = 1024): x holds the
// inputs interleaved, x[2m] of the first and x[2m + 1] of the second, and is
// used as work space; out0 and out1 receive the two results, each with
// exactly the values hartley_transform gives for that input.
void hartley_transform_pair(const hartley_plan *plan, double *x, double *out0, double *out1);

}  // namespace mpaenc
