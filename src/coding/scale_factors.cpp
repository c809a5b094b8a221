// SPDX-License-Identifier: BSD-2-Clause
// Scale factors (ISO/IEC 11172-3 Table B.1), the joint stereo mean, the
// largest scale factor per subband and the Layer II scale factor selection
// information (Table C.4).
#include "coding/scale_factors.h"

#include "maths/maths.h"
#include "maths/simd.h"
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

}  // namespace

void scale_index_scalar(const layer_form &form, const subband_block *samples, scale_block *indices,
                        int32_t channels, int32_t sblimit) {
    double peak[32];
    for (int32_t ch = 0; ch < channels; ++ch) {
        for (int32_t part = 0; part < form.parts; ++part) {
            peaks_of(samples[ch][part], peak);
            for (int32_t sb = 0; sb < sblimit; ++sb) indices[ch][part][sb] = binary_index(peak[sb]);
        }
    }
}

#if MPAENC_USE_AVX512
// scale_index_scalar with eight subbands per register: each lane takes the
// scalar form's peak (the largest magnitude, the same maximum operation)
// and its binary search, the table entries gathered lane by lane; the
// indices from sblimit on are left as they are. The searches of all the
// frame's registers advance together, step by step, so that their gathers
// overlap instead of waiting on each other.
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) void scale_index_avx512(
    const layer_form &form, const subband_block *samples, scale_block *indices, int32_t channels,
    int32_t sblimit) {
    const __m512d magnitude = _mm512_castsi512_pd(_mm512_set1_epi64(0x7fffffffffffffff));
    const __m512d zero = _mm512_setzero_pd();
    __m512d peak[24];
    __m256i j[24];
    __mmask8 lanes[24];
    int32_t *out[24];
    int32_t count = 0;
    for (int32_t ch = 0; ch < channels; ++ch)
        for (int32_t part = 0; part < form.parts; ++part) {
            const double(*x)[32] = samples[ch][part];
            for (int32_t g = 0; g < sblimit; g += 8) {
                const int32_t lanes_left = sblimit - g;
                const __mmask8 in =
                    static_cast<__mmask8>(lanes_left >= 8 ? 0xff : (1u << lanes_left) - 1u);
                __m512d p = zero;
                for (int32_t t = 0; t < 12; ++t) {
                    const __m512d m = _mm512_and_pd(_mm512_maskz_loadu_pd(in, &x[t][g]), magnitude);
                    p = _mm512_maskz_max_pd(in, m, p);  // m > peak ? m : peak
                }
                peak[count] = p;
                j[count] = _mm256_set1_epi32(32);
                lanes[count] = in;
                out[count] = &indices[ch][part][g];
                ++count;
            }
        }
    for (int32_t step = 16; step > 0; step >>= 1) {
        const __m256i by = _mm256_set1_epi32(step);
        for (int32_t r = 0; r < count; ++r) {
            const __m512d sf =
                _mm512_mask_i32gather_pd(zero, lanes[r], j[r], scale_factor_table, 8);
            const __mmask8 up = _mm512_cmp_pd_mask(peak[r], sf, _CMP_LE_OQ);
            j[r] = _mm256_mask_add_epi32(_mm256_sub_epi32(j[r], by), up, j[r], by);
        }
    }
    for (int32_t r = 0; r < count; ++r) {
        const __m512d sf = _mm512_mask_i32gather_pd(zero, lanes[r], j[r], scale_factor_table, 8);
        const __mmask8 above = _mm512_cmp_pd_mask(peak[r], sf, _CMP_GT_OQ);
        _mm256_mask_storeu_epi32(out[r], lanes[r],
                                 _mm256_mask_sub_epi32(j[r], above, j[r], _mm256_set1_epi32(1)));
    }
}
#endif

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
    scale_index_scalar(layer_form_l1, samples, indices, channels, 32);
}
void scale_index_l2(const subband_block *samples, scale_block *indices, int32_t channels,
                    int32_t sblimit) {
    scale_index_scalar(layer_form_l2, samples, indices, channels, sblimit);
}
void combine_joint_l1(const subband_block *subband_samples, subband_block *joint) {
    combine_joint(layer_form_l1, subband_samples, joint, 32);
}
void combine_joint_l2(const subband_block *subband_samples, subband_block *joint, int32_t sblimit) {
    combine_joint(layer_form_l2, subband_samples, joint, sblimit);
}
void fill_max_sf_l1(const scale_block *scale_index, const frame_info *info, double (*max_sf)[32]) {
    fill_max_sf(layer_form_l1, scale_index, info->channels, 32, max_sf);
}
void fill_max_sf_l2(const scale_block *scale_index, const frame_info *info, double (*max_sf)[32]) {
    fill_max_sf(layer_form_l2, scale_index, info->channels, info->sblimit, max_sf);
}

namespace {

// The scfsi of each transmission pattern of Table C.4 (by its digits: which
// scale factor each part takes, 4 the smaller outer one): 0x123 sends all
// three (0), 0x113 the first and third (1), one digit repeated a single
// factor (2), 0x122 and 0x133 the first and second (3).
constexpr int32_t scfsi_of_pattern(int32_t p) {
    if (p == 0x123) return 0;
    if (p == 0x113) return 1;
    if (p == 0x122 || p == 0x133) return 3;
    return 2;
}

struct scfsi_choice {
    int32_t scfsi[25];
};

constexpr scfsi_choice make_scfsi_choice() {
    scfsi_choice c{};
    for (int32_t i = 0; i < 25; ++i) c.scfsi[i] = scfsi_of_pattern(scfsi_pattern[i]);
    return c;
}

constexpr scfsi_choice scfsi_choices = make_scfsi_choice();

// Class 1..5 of a scale factor difference, without branches: 3, less one
// below 0 and one more at or below -3, plus one above 0 and one more from 3.
int32_t difference_class(int32_t d) { return 3 + (d > 0) + (d >= 3) - (d < 0) - (d <= -3); }

}  // namespace

// Each subband's pattern follows from the classes of its two differences;
// its digits name the scale factor each part takes (1..3 the part's own,
// 4 the smaller of the outer two, which then covers all), so the indices
// are chosen by lookup, without a branch per pattern.
void select_scfsi(scale_block *scale_index, int32_t (*scfsi)[32], const frame_info *info) {
    for (int32_t ch = 0; ch < info->channels; ++ch) {
        for (int32_t sb = 0; sb < info->sblimit; ++sb) {
            int32_t *s0 = &scale_index[ch][0][sb];
            int32_t *s1 = &scale_index[ch][1][sb];
            int32_t *s2 = &scale_index[ch][2][sb];
            const int32_t class1 = difference_class(*s0 - *s1);
            const int32_t class2 = difference_class(*s1 - *s2);
            const int32_t index = (class1 - 1) * 5 + (class2 - 1);
            const int32_t pattern = scfsi_pattern[index];
            const int32_t v[5] = {0, *s0, *s1, *s2, *s0 < *s2 ? *s0 : *s2};
            scfsi[ch][sb] = scfsi_choices.scfsi[index];
            *s0 = v[(pattern >> 8) & 15];
            *s1 = v[(pattern >> 4) & 15];
            *s2 = v[pattern & 15];
        }
    }
}

}  // namespace mpaenc
