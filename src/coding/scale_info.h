// SPDX-License-Identifier: BSD-2-Clause
// Scale factor fields (Layer I) and scfsi with scale factors (Layer II).
#pragma once
#include <cstdint>

#include "bitstream/bit_writer.h"
#include "stream/stream_types.h"

namespace mpaenc {

void write_scale_factors_l1_core(bit_writer *w, const scale_block *scale_index,
                                 const int32_t (*allocation)[32], const frame_info *info);
void write_scale_info_l2_core(bit_writer *w, const int32_t (*allocation)[32],
                              const int32_t (*scfsi)[32], const scale_block *scale_index,
                              const frame_info *info);

}  // namespace mpaenc
