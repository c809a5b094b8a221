// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 1: its level constants, the power of a level in dB
// and the level of a sum of powers, inline for the hot loops. The lane
// kernels (model1_lanes.h) repeat these operations lane by lane and take
// the constants from here.
#pragma once

#include "maths/maths.h"

namespace mpaenc {

// 20 log10(32768) to three decimals: line levels refer to 16-bit full
// scale.
inline constexpr double model1_full_scale_db = 90.309;
// The least energy a line's level is taken of (-109.691 dB after the
// full-scale offset).
inline constexpr double model1_energy_floor = 1e-20;

// db_power: 10^(x/10) as e^(x * maths::db_power_scale).
inline double db_power_inline(double x) { return maths::exp(x * maths::db_power_scale); }

// db_of_powers: 10 log10(pa + pb).
inline double db_of_powers_inline(double pa, double pb) { return 10.0 * maths::log10(pa + pb); }

// The level of a line of energy e: 10 log10(max(e, floor)) + full scale.
inline double line_level_inline(double e) {
    if (e < model1_energy_floor) e = model1_energy_floor;
    return 10.0 * maths::log10(e) + model1_full_scale_db;
}

}  // namespace mpaenc
