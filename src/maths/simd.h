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

#if defined(__SSE2__) && !defined(MPAENC_NO_SIMD)
#define MPAENC_USE_SSE2 1
#include <emmintrin.h>
#else
#define MPAENC_USE_SSE2 0
#endif
