// Psychoacoustic model 1: the power of a level in dB and the level of a sum
// of powers, inlined for the hot loops. They give exactly the bits of
// maths::exp and maths::log10 (the same cores; outside the ranges where
// the cores alone are exact, the library functions themselves).
#pragma once

#include "maths/maths.h"
#include "maths/maths_core.h"

namespace mpaenc {

// maths::exp(y), with the core inline where it alone is exact (exp's
// special cases, overflow and subnormal results lie outside).
inline double exp_inline(double y) {
    if (y >= -700.0 && y <= 700.0) return maths::core::exp_core(y);
    return maths::exp(y);
}

// maths::log10(x), with the core inline for positive normal finite x.
inline double log10_inline(double x) {
    if (x >= 0x1p-1022 && x <= 0x1.fffffffffffffp+1023)
        return maths::core::log10_finish(maths::core::log_core(x, 0));
    return maths::log10(x);
}

// db_power: 10^(x/10) as e^(x * 0.230258509299).
inline double db_power_inline(double x) { return exp_inline(x * 0.230258509299); }

// db_of_powers: 10 log10(pa + pb).
inline double db_of_powers_inline(double pa, double pb) { return 10.0 * log10_inline(pa + pb); }

}  // namespace mpaenc
