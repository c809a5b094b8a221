// SPDX-License-Identifier: BSD-2-Clause
// The Hartley transform's plan, as the instance holds it.
#pragma once
#include <cstdint>

namespace mpaenc {

struct hartley_plan;

// The transform's kernels for one instruction-set level (maths/simd.h),
// filled by hartley_kernels_for (hartley.h); every level gives the same
// bits. transform_1024 is the single 1024-point transform (Layer I's
// block), transform_pair two of them at once on interleaved inputs
// (Layer II's two blocks), as hartley_transform_pair describes.
struct hartley_kernels {
    void (*transform_1024)(const hartley_plan *plan, double *x);
    void (*transform_pair)(const hartley_plan *plan, double *x, double *out0, double *out1);
};

// Tables of one transform size, set once by hartley_setup and read-only
// afterwards. The tables serve sizes up to 1024 only.
struct hartley_plan {
    // cos(2*pi*i/1024), i = 0..255, a quarter period: the constant table
    // (tables/fft_tables.h); a plan for a smaller n reads cos(2*pi*i/n) at
    // i * (1024 / n), the same double (the angles differ by a power of two).
    const double *cos_table;
    // Bit-reversal exchanges (reversed index r, index i), i < r: the constant
    // table of n (tables/hartley_tables.h).
    const int32_t (*swaps)[2];
    int32_t swap_count;  // pairs: 496 for n = 1024
    // Rotation factors of the split-radix stage of block length a at
    // [E + j], E = a / 8, j = 1 .. E - 1 (the stages' ranges do not overlap):
    // cos and sin of 2*pi*j/a and of 3 * 2*pi*j/a, the cos_table values.
    // They depend on a only, so the constant table of the 1024-point plan
    // (tables/fft_tables.h) serves every size.
    const double (*twiddle)[256];
    // The kernels of the widest level the processor runs, set by
    // hartley_setup (tests and the golden lane-path test set others).
    hartley_kernels kernels;
};

}  // namespace mpaenc
