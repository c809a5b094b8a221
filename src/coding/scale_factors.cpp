// Stub: replaced by the scale factor work.
#include "coding/scale_factors.h"

namespace mpaenc {

void scale_index_l1(const subband_block *, scale_block *, int32_t) {}
void scale_index_l2(const subband_block *, scale_block *, int32_t, int32_t) {}
void combine_joint_l1(const subband_block *, subband_block *) {}
void combine_joint_l2(const subband_block *, subband_block *, int32_t) {}
void fill_max_sf_l1(const scale_block *, const frame_info *, double (*)[32]) {}
void fill_max_sf_l2(const scale_block *, const frame_info *, double (*)[32]) {}
void select_scfsi(scale_block *, int32_t (*)[32], const frame_info *) {}

}  // namespace mpaenc
