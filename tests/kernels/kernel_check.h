// SPDX-License-Identifier: BSD-2-Clause
// The kernel checker: every stage keeps a table of kernels filled for one
// instruction-set level (maths/simd.h). These helpers let a test fill one
// table per level the build and processor run and compare each kernel's
// output with the scalar kernel's on the same input, bit for bit, on drawn
// inputs and on the edges that break lane code (zeros of both signs,
// subnormals, the largest values a stage can see).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "maths/simd.h"

namespace kernel_check {

inline const char *level_name(int32_t level) {
    switch (level) {
    case mpaenc::simd_scalar: return "scalar";
    case mpaenc::simd_sse2: return "SSE2";
    case mpaenc::simd_avx2: return "AVX2";
    case mpaenc::simd_avx512: return "AVX-512";
    default: return "?";
    }
}

// The levels above scalar that this build and processor run: each is checked
// against simd_scalar.
inline std::vector<int32_t> wide_levels() {
    std::vector<int32_t> levels;
    for (int32_t l = mpaenc::simd_sse2; l <= mpaenc::simd_avx512; ++l) {
        if (mpaenc::simd_level_usable(l)) levels.push_back(l);
    }
    return levels;
}

// One generator per test, seeded alike on every run and machine.
inline std::mt19937_64 &rng() {
    static std::mt19937_64 g(20261226);
    return g;
}

inline double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng());
}

inline int32_t uniform_int(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng());
}

inline constexpr double denormal = std::numeric_limits<double>::denorm_min();
inline constexpr double smallest_normal = std::numeric_limits<double>::min();

// n values for a fixture kind: 0 drawn in [-scale, scale], 1 all zeros
// (alternating signs), 2 subnormals of both signs, 3 the extremes +-scale,
// 4 a mix of all of these.
inline std::vector<double> values(size_t n, int kind, double scale) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
        const int k = kind == 4 ? uniform_int(0, 3) : kind;
        switch (k) {
        case 0: v[i] = uniform(-scale, scale); break;
        case 1: v[i] = i % 2 ? -0.0 : 0.0; break;
        case 2: v[i] = (i % 2 ? -1.0 : 1.0) * denormal * uniform_int(1, 1 << 20); break;
        default: v[i] = i % 2 ? -scale : scale; break;
        }
    }
    return v;
}

inline const char *kind_name(int kind) {
    static const char *const names[] = {"drawn", "zeros", "subnormals", "extremes", "mixed"};
    return names[kind];
}

// Element-wise equality of the bits; reports the first few differences.
inline ::testing::AssertionResult same_bits(const double *got, const double *want, size_t n) {
    size_t differences = 0;
    std::string shown;
    for (size_t i = 0; i < n; ++i) {
        if (std::bit_cast<uint64_t>(got[i]) == std::bit_cast<uint64_t>(want[i])) continue;
        if (++differences <= 4) {
            shown += " [" + std::to_string(i) + "] " + std::to_string(got[i]) + " instead of " +
                     std::to_string(want[i]) + ";";
        }
    }
    if (differences == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << differences << " of " << n << " values differ:" << shown;
}

inline ::testing::AssertionResult same_bits(const std::vector<double> &got,
                                            const std::vector<double> &want) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
    return same_bits(got.data(), want.data(), got.size());
}

}  // namespace kernel_check
