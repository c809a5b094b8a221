// SPDX-License-Identifier: BSD-2-Clause
// Whether the library compiles its two-lane SSE2 paths.
//
// MPAENC_USE_SSE2 is 1 where the compiler targets SSE2 (every x86-64 build,
// and the 32-bit builds with -msse2) unless MPAENC_NO_SIMD is defined (the
// CMake option MPAENC_SIMD=OFF), and 0 otherwise; with 0 every function runs
// its scalar form. Both forms give the same bits (every SSE2 lane rounds to
// double like the scalar code), so the option changes speed, not output.
// Code tests it with `#if MPAENC_USE_SSE2`; the library builds with -Wundef,
// so a file that forgets this header fails to compile instead of silently
// taking the scalar form.
#pragma once

#include <cstdint>

#if defined(__SSE2__) && !defined(MPAENC_NO_SIMD)
#define MPAENC_USE_SSE2 1
#include <emmintrin.h>
#else
#define MPAENC_USE_SSE2 0
#endif

// Whether the library compiles its AVX2 forms, chosen at run time by
// avx2_usable() (the library is built for plain x86-64, no -march): x86-64
// with GCC or Clang where the SSE2 paths are, not Windows (whose GCC does
// not align 32-byte values on the stack). Functions that use AVX2 carry
// __attribute__((target("avx2"))) and are only called where avx2_usable().
#if MPAENC_USE_SSE2 && defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define MPAENC_USE_AVX2 1
#include <immintrin.h>
namespace mpaenc {
inline bool avx2_usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
}  // namespace mpaenc
#else
#define MPAENC_USE_AVX2 0
namespace mpaenc {
inline bool avx2_usable() { return false; }
}  // namespace mpaenc
#endif

// Whether the library compiles its AVX-512 forms (AVX-512F/DQ/BW/VL), chosen at run time by
// avx512_usable(), where it compiles the AVX2 ones. Functions that use them carry
// __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) and are only called where avx512_usable().
#define MPAENC_USE_AVX512 MPAENC_USE_AVX2
#if MPAENC_USE_AVX512
namespace mpaenc {
inline bool avx512_usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
}
}  // namespace mpaenc
#else
namespace mpaenc {
inline bool avx512_usable() { return false; }
}  // namespace mpaenc
#endif

// The instruction-set levels a stage's kernel table can be set for. Each
// stage with lane forms keeps a small table of function pointers in its
// state, filled at set-up for one level (normally simd_best_level()); the
// kernel tests fill one per usable level and compare every entry with the
// scalar one, bit for bit.
namespace mpaenc {
enum simd_level : int32_t { simd_scalar = 0, simd_sse2 = 1, simd_avx2 = 2, simd_avx512 = 3 };

inline bool simd_level_usable(int32_t level) {
    switch (level) {
    case simd_scalar: return true;
    case simd_sse2: return MPAENC_USE_SSE2 != 0;
    case simd_avx2: return avx2_usable();
    case simd_avx512: return avx512_usable();
    default: return false;
    }
}

// The widest level this build and processor run.
inline int32_t simd_best_level() {
    for (int32_t level = simd_avx512; level > simd_scalar; --level) {
        if (simd_level_usable(level)) return level;
    }
    return simd_scalar;
}
}  // namespace mpaenc
