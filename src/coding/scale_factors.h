// SPDX-License-Identifier: BSD-2-Clause
// Scale factors, joint stereo mean, max_sf and Layer II scfsi.
#pragma once
#include <cstdint>

#include "maths/simd.h"
#include "stream/stream_types.h"

namespace mpaenc {

// The stages written once over the layer's parts (form.parts), for the
// subbands below sblimit (32 in Layer I).
//
// Scale index of every part and subband of `channels` channels: the
// scalar kernel of the coding stages' scale_index (coding/coding_kernels.h),
// and its AVX-512 form, the same indices (only where avx512_usable()).
void scale_index_scalar(const layer_form &form, const subband_block *samples, scale_block *indices,
                        int32_t channels, int32_t sblimit);
#if MPAENC_USE_AVX512
void scale_index_avx512(const layer_form &form, const subband_block *samples, scale_block *indices,
                        int32_t channels, int32_t sblimit);
#endif
// The mean of both channels, for the subbands coded jointly.
void combine_joint(const layer_form &form, const subband_block *subband_samples,
                   subband_block *joint, int32_t sblimit);
// The largest scale factor of the frame per channel and subband (that of
// the smallest index over the parts); 1e-20 at and above sblimit.
void fill_max_sf(const layer_form &form, const scale_block *scale_index, int32_t channels,
                 int32_t sblimit, double (*max_sf)[32]);

// The layers' entries: Layer I all 32 subbands, Layer II those below
// sblimit (info->sblimit for fill_max_sf_l2).
void scale_index_l1(const subband_block *samples, scale_block *indices, int32_t channels);
void scale_index_l2(const subband_block *samples, scale_block *indices, int32_t channels,
                    int32_t sblimit);
void combine_joint_l1(const subband_block *subband_samples, subband_block *joint);
void combine_joint_l2(const subband_block *subband_samples, subband_block *joint, int32_t sblimit);
void fill_max_sf_l1(const scale_block *scale_index, const frame_info *info, double (*max_sf)[32]);
void fill_max_sf_l2(const scale_block *scale_index, const frame_info *info, double (*max_sf)[32]);
void select_scfsi(scale_block *scale_index, int32_t (*scfsi)[32], const frame_info *info);

}  // namespace mpaenc
