// SPDX-License-Identifier: BSD-2-Clause
// The coding stages' kernel table by instruction-set level.
#include "coding/coding_kernels.h"

#include "coding/quantize.h"
#include "coding/scale_factors.h"
#include "maths/simd.h"

namespace mpaenc {

coding_kernels coding_kernels_for(int32_t level) {
    coding_kernels k = {scale_index_scalar, quantize_l2_scalar};
#if MPAENC_USE_AVX512
    if (level >= simd_avx512) {
        k.scale_index = scale_index_avx512;
        k.quantize_l2 = quantize_l2_avx512;
    }
#else
    (void)level;
#endif
    return k;
}

}  // namespace mpaenc
