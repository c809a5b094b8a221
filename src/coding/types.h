// Array shapes shared by the coding stages.
#pragma once
#include <cstdint>

namespace mpaenc {

using subband_block = double[3][12][32];  // one channel: part, time, subband
using scale_block = int32_t[3][32];       // one channel: part, subband
using code_block = int32_t[3][12][32];    // one channel: part, time, subband

}  // namespace mpaenc
