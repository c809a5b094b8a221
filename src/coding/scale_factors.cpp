// SPDX-License-Identifier: BSD-2-Clause
// Scale factors (ISO/IEC 11172-3 Table B.1), the joint stereo mean, the
// largest scale factor per subband and the Layer II scale factor selection
// information (Table C.4).
#include "coding/scale_factors.h"

#include "maths/maths.h"
#include "tables/scale_tables.h"

namespace mpaenc {

namespace {

// Largest magnitude of the 12 samples of one part in every subband (time
// outer, so the maximum runs over whole rows; it does not depend on the
// order).
void peaks_of(const double (*part)[32], double *peak) {
    for (int32_t sb = 0; sb < 32; ++sb) peak[sb] = 0.0;
    for (int32_t t = 0; t < 12; ++t) {
        for (int32_t sb = 0; sb < 32; ++sb) {
            const double m = maths::fabs(part[t][sb]);
            peak[sb] = m > peak[sb] ? m : peak[sb];
        }
    }
}

// Largest j <= 62 whose scale factor is not below m (0 when m exceeds even
// the largest scale factor), by binary search; the sentinel at entry 63
// sends a search that ends there back to 62.
int32_t binary_index(double m) {
    int32_t j = 32;
    // Branch-free steps: the direction depends on the data.
    for (int32_t step = 16; step > 0; step >>= 1) {
        const int32_t up = m <= scale_factor_table[j] ? 1 : 0;
        j += (2 * up - 1) * step;
    }
    j -= m > scale_factor_table[j] ? 1 : 0;
    return j;
}

// Class 1..5 of a scale factor difference.
int32_t difference_class(int32_t d) {
    if (d <= -3) return 1;
    if (d < 0) return 2;
    if (d == 0) return 3;
    if (d < 3) return 4;
    return 5;
}

}  // namespace

void scale_index(const layer_form &form, const subband_block *samples, scale_block *indices,
                 int32_t channels, int32_t sblimit) {
    double peak[32];
    for (int32_t ch = 0; ch < channels; ++ch) {
        for (int32_t part = 0; part < form.parts; ++part) {
            peaks_of(samples[ch][part], peak);
            for (int32_t sb = 0; sb < sblimit; ++sb)
                indices[ch][part][sb] = binary_index(peak[sb]);
        }
    }
}

void combine_joint(const layer_form &form, const subband_block *subband_samples,
                   subband_block *joint, int32_t sblimit) {
    for (int32_t part = 0; part < form.parts; ++part) {
        for (int32_t t = 0; t < 12; ++t) {
            for (int32_t sb = 0; sb < sblimit; ++sb) {
                (*joint)[part][t][sb] =
                    (subband_samples[0][part][t][sb] + subband_samples[1][part][t][sb]) * 0.5;
            }
        }
    }
}

void fill_max_sf(const layer_form &form, const scale_block *scale_index, int32_t channels,
                 int32_t sblimit, double (*max_sf)[32]) {
    for (int32_t ch = 0; ch < channels; ++ch) {
        for (int32_t sb = 0; sb < sblimit; ++sb) {
            int32_t smallest = scale_index[ch][0][sb];
            for (int32_t part = 1; part < form.parts; ++part)
                if (scale_index[ch][part][sb] < smallest) smallest = scale_index[ch][part][sb];
            max_sf[ch][sb] = scale_factor_table[smallest];
        }
    }
    // Subbands without allocation count as silent for both rows.
    for (int32_t sb = sblimit; sb < 32; ++sb) {
        max_sf[0][sb] = 1e-20;
        max_sf[1][sb] = 1e-20;
    }
}

void scale_index_l1(const subband_block *samples, scale_block *indices, int32_t channels) {
    scale_index(layer_form_l1, samples, indices, channels, 32);
}
void scale_index_l2(const subband_block *samples, scale_block *indices, int32_t channels,
                    int32_t sblimit) {
    scale_index(layer_form_l2, samples, indices, channels, sblimit);
}
void combine_joint_l1(const subband_block *subband_samples, subband_block *joint) {
    combine_joint(layer_form_l1, subband_samples, joint, 32);
}
void combine_joint_l2(const subband_block *subband_samples, subband_block *joint,
                      int32_t sblimit) {
    combine_joint(layer_form_l2, subband_samples, joint, sblimit);
}
void fill_max_sf_l1(const scale_block *scale_index, const frame_info *info,
                    double (*max_sf)[32]) {
    fill_max_sf(layer_form_l1, scale_index, info->channels, 32, max_sf);
}
void fill_max_sf_l2(const scale_block *scale_index, const frame_info *info,
                    double (*max_sf)[32]) {
    fill_max_sf(layer_form_l2, scale_index, info->channels, info->sblimit, max_sf);
}

void select_scfsi(scale_block *scale_index, int32_t (*scfsi)[32], const frame_info *info) {
    for (int32_t ch = 0; ch < info->channels; ++ch) {
        for (int32_t sb = 0; sb < info->sblimit; ++sb) {
            int32_t *s0 = &scale_index[ch][0][sb];
            int32_t *s1 = &scale_index[ch][1][sb];
            int32_t *s2 = &scale_index[ch][2][sb];
            const int32_t class1 = difference_class(*s0 - *s1);
            const int32_t class2 = difference_class(*s1 - *s2);
            switch (scfsi_pattern[(class1 - 1) * 5 + (class2 - 1)]) {
            case 0x113:
                scfsi[ch][sb] = 1;
                *s1 = *s0;
                break;
            case 0x111:
                scfsi[ch][sb] = 2;
                *s1 = *s0;
                *s2 = *s0;
                break;
            case 0x222:
                scfsi[ch][sb] = 2;
                *s0 = *s1;
                *s2 = *s1;
                break;
            case 0x333:
                scfsi[ch][sb] = 2;
                *s0 = *s2;
                *s1 = *s2;
                break;
            case 0x444: {
                // s1 is the largest here; the smaller outer index covers all.
                const int32_t smallest = *s0 < *s2 ? *s0 : *s2;
                scfsi[ch][sb] = 2;
                *s0 = smallest;
                *s1 = smallest;
                *s2 = smallest;
                break;
            }
            case 0x122:
                scfsi[ch][sb] = 3;
                *s2 = *s1;
                break;
            case 0x133:
                scfsi[ch][sb] = 3;
                *s1 = *s2;
                break;
            default:  // 0x123
                scfsi[ch][sb] = 0;
                break;
            }
        }
    }
}

}  // namespace mpaenc
