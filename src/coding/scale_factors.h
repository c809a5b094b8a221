// Scale factors, joint stereo mean, max_sf and Layer II scfsi.
#pragma once
#include <cstdint>

#include "stream/stream_types.h"

namespace mpaenc {

void scale_index_l1(const subband_block *samples, scale_block *indices, int32_t channels);
void scale_index_l2(const subband_block *samples, scale_block *indices, int32_t channels,
                    int32_t sblimit);
void combine_joint_l1(const subband_block *subband_samples, subband_block *joint);
void combine_joint_l2(const subband_block *subband_samples, subband_block *joint,
                      int32_t sblimit);
void fill_max_sf_l1(const scale_block *scale_index, const frame_info *info,
                    double (*max_sf)[32]);
void fill_max_sf_l2(const scale_block *scale_index, const frame_info *info,
                    double (*max_sf)[32]);
void select_scfsi(scale_block *scale_index, int32_t (*scfsi)[32], const frame_info *info);

}  // namespace mpaenc
