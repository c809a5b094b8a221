// SPDX-License-Identifier: BSD-2-Clause
// State of psychoacoustic model 3, fixed at set-up for the stream.
#pragma once
#include <cstdint>

namespace mpaenc {

// Model 3's analyses: model 1's stages, model 2's, or the smaller ratio of
// the two in each subband.
enum : int32_t { model3_model1 = 1, model3_model2 = 2, model3_lower = 3 };

struct model3_state {
    // Per position of model 1's rows in rate order: the power of the row's
    // threshold in quiet, lowered for the stream's bit rate per channel.
    double quiet_power[134];
    // Model 2's threshold in quiet of lines 0..512 (energies), lowered by the
    // same offset, where model 3 runs model 2's analysis.
    double quiet_energy[513];
    // Decibels the threshold in quiet is lowered by.
    double quiet_offset_db;
    // The allocation rule that goes with the model: no subband from
    // band_limit up is coded (the bandwidth at starved rates); a Layer II
    // step of more than defer_bits sample bits waits while its subband's
    // noise is below its mask, until no other step is left.
    int32_t band_limit;
    int32_t defer_bits;
    // The analysis (model3_model1, model3_model2, model3_lower).
    int32_t analysis;
};

}  // namespace mpaenc
