// SPDX-License-Identifier: BSD-2-Clause
// The kernel tables of the filterbank (window sums of one channel and of
// two, the paired steps) and of the coding stages (scale indices, Layer
// II's quantizer): every entry at every level the build and processor run
// gives the scalar entry's bits, on drawn inputs and on the edges: silence
// and zeros of both signs, subnormals, the largest samples (+32767 and
// -32768) and the largest scale factors.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/filterbank.h"
#include "coding/coding_kernels.h"
#include "kernel_check.h"
#include "tables/filter_tables.h"
#include "tables/scale_tables.h"
#include "tables/stream_tables.h"

namespace {

using namespace kernel_check;
using mpaenc::filterbank_kernels;
using mpaenc::filterbank_state;

// The scalar level, then every wider one: the paired steps' scalar entry is
// itself checked against the single steps.
std::vector<int32_t> all_levels() {
    std::vector<int32_t> levels = {mpaenc::simd_scalar};
    for (int32_t l : wide_levels()) levels.push_back(l);
    return levels;
}

// 16-bit PCM of a fixture kind: 0 drawn over the whole range, 1 silence,
// 2 the largest samples of both signs in turn (+32767, -32768), 3 -32768
// throughout, 4 a mix of these.
std::vector<int16_t> pcm_of(size_t n, int kind) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        const int k = kind == 4 ? uniform_int(0, 3) : kind;
        switch (k) {
        case 0: v[i] = int16_t(uniform_int(-32768, 32767)); break;
        case 1: v[i] = 0; break;
        case 2: v[i] = i % 2 ? int16_t(-32768) : int16_t(32767); break;
        default: v[i] = int16_t(-32768); break;
        }
    }
    return v;
}

// Doubles over many magnitudes (2^-40 .. 2^40), every seventh one an edge:
// zeros of both signs, the largest samples, subnormals, huge values whose
// products overflow.
std::vector<double> wide_values(size_t n) {
    const double edges[] = {0.0, -0.0, 32767.0, -32768.0, denormal, -2.2e-308, 1e300, -1e300, 1.0};
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = i % 7 == 3 ? edges[i % 9] : std::ldexp(uniform(-1.0, 1.0), uniform_int(-40, 40));
    return v;
}

std::unique_ptr<filterbank_state> filterbank_at(int32_t level) {
    auto f = std::make_unique<filterbank_state>();
    mpaenc::analysis_setup_core(f.get(), level);
    return f;
}

TEST(FilterbankKernels, WindowSumsAtEveryLevelGiveTheScalarBits) {
    if (wide_levels().empty()) GTEST_SKIP() << "no level above scalar in this build and processor";
    const filterbank_kernels want = mpaenc::filterbank_kernels_for(mpaenc::simd_scalar);
    const std::vector<double> window(mpaenc::filter_window.w, mpaenc::filter_window.w + 512);
    for (int32_t level : wide_levels()) {
        SCOPED_TRACE(level_name(level));
        const filterbank_kernels k = mpaenc::filterbank_kernels_for(level);
        // The checker's kinds, then (kind 5) wide_values.
        for (int kind = 0; kind < 6; ++kind) {
            SCOPED_TRACE(kind < 5 ? kind_name(kind) : "wide");
            for (int round = 0; round < 8; ++round) {
                // The FIFO as doubles of any size, or as it holds samples;
                // the analysis window, or coefficients of the same kind.
                std::vector<double> fifo[2];
                for (auto &f : fifo) {
                    if (kind == 5) {
                        f = wide_values(512);
                    } else if (round % 2 == 0) {
                        f = values(512, kind, 32768.0);
                    } else {
                        const std::vector<int16_t> pcm = pcm_of(512, kind);
                        f.assign(pcm.begin(), pcm.end());
                    }
                }
                const std::vector<double> coefficients =
                    round < 4 ? window : (kind == 5 ? wide_values(512) : values(512, kind, 1.0));
                double p_want[64], p_got[64], pp_want[128], pp_got[128];
                want.window_sums(fifo[0].data(), coefficients.data(), p_want);
                k.window_sums(fifo[0].data(), coefficients.data(), p_got);
                EXPECT_TRUE(same_bits(p_got, p_want, 64)) << "window_sums, round " << round;
                want.window_sums_pair(fifo[0].data(), fifo[1].data(), coefficients.data(), pp_want);
                k.window_sums_pair(fifo[0].data(), fifo[1].data(), coefficients.data(), pp_got);
                EXPECT_TRUE(same_bits(pp_got, pp_want, 128)) << "window_sums_pair, round " << round;
            }
        }
    }
}

// Both channels' steps over enough steps for the FIFOs to wrap, in runs of
// 12 as the frame loop asks for them: at every level the single steps of
// each channel and the paired steps give the scalar single steps' bits.
TEST(FilterbankKernels, StepsAtEveryLevelGiveTheScalarBits) {
    constexpr int steps = 48;
    for (int kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(kind_name(kind));
        const std::vector<int16_t> pcm[2] = {pcm_of(32 * steps, kind), pcm_of(32 * steps, kind)};
        std::vector<double> want[2] = {std::vector<double>(32 * steps),
                                       std::vector<double>(32 * steps)};
        {
            auto single = filterbank_at(mpaenc::simd_scalar);
            const int16_t *pos[2] = {pcm[0].data(), pcm[1].data()};
            for (int t = 0; t < steps; ++t)
                for (int ch = 0; ch < 2; ++ch)
                    mpaenc::analysis_step_core(single.get(), &pos[ch], ch,
                                               &want[ch][size_t(32 * t)]);
        }
        for (int32_t level : all_levels()) {
            SCOPED_TRACE(level_name(level));
            auto single = filterbank_at(level);
            auto paired = filterbank_at(level);
            std::vector<double> got(32 * steps);
            for (int ch = 0; ch < 2; ++ch) {
                const int16_t *pos = pcm[size_t(ch)].data();
                for (int t = 0; t < steps; ++t)
                    mpaenc::analysis_step_core(single.get(), &pos, ch, &got[size_t(32 * t)]);
                EXPECT_TRUE(same_bits(got, want[ch])) << "single steps, channel " << ch;
            }
            double pair[2][steps][32];
            const int16_t *pos[2] = {pcm[0].data(), pcm[1].data()};
            for (int t = 0; t < steps; t += 12)
                mpaenc::analysis_steps_pair(paired.get(), pos, &pair[0][t], &pair[1][t], 12);
            EXPECT_TRUE(same_bits(&pair[0][0][0], want[0].data(), 32 * steps))
                << "paired steps, channel 0";
            EXPECT_TRUE(same_bits(&pair[1][0][0], want[1].data(), 32 * steps))
                << "paired steps, channel 1";
            EXPECT_EQ(pos[0], pcm[0].data() + 32 * steps);
            EXPECT_EQ(pos[1], pcm[1].data() + 32 * steps);
        }
    }
}

// One frame's arrays of the coding stages.
struct coding_frame {
    mpaenc::subband_block samples[2];
    mpaenc::subband_block joint;
    mpaenc::scale_block scale_index[2];
    int32_t joint_scale_index[3][32];
    int32_t allocation[2][32];
    mpaenc::code_block codes[2];
};

// Peaks at, just above and just below every scale factor (the largest, 2.0,
// included), above the largest, zeros of both signs, subnormals, the
// smallest normal, drawn magnitudes; both layers, sblimits that end inside a
// register, the indices from sblimit on left as they were.
TEST(CodingKernels, ScaleIndexAtEveryLevelGivesTheScalarIndices) {
    std::vector<double> peaks = {
        0.0, -0.0, denormal, -denormal * 77, smallest_normal, 2.0000000000000004, 3.0, 1e300};
    for (int j = 0; j < 64; ++j) {
        const double v = mpaenc::scale_factor_table[j];
        peaks.insert(peaks.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, 4.0)});
    }
    if (wide_levels().empty()) GTEST_SKIP() << "no level above scalar in this build and processor";
    const mpaenc::coding_kernels want = mpaenc::coding_kernels_for(mpaenc::simd_scalar);
    auto frame = std::make_unique<coding_frame>();
    for (int32_t level : wide_levels()) {
        SCOPED_TRACE(level_name(level));
        const mpaenc::coding_kernels k = mpaenc::coding_kernels_for(level);
        for (int round = 0; round < 40; ++round)
            for (const mpaenc::layer_form &form : {mpaenc::layer_form_l1, mpaenc::layer_form_l2}) {
                const int32_t sblimit = round % 4 == 0 ? 32 : (round % 8 == 1 ? 8 : 27 + round % 4);
                const int32_t channels = round % 5 == 0 ? 1 : 2;
                for (auto &channel : frame->samples)
                    for (auto &part : channel)
                        for (int sb = 0; sb < 32; ++sb) {
                            const double peak =
                                uniform_int(0, 1)
                                    ? peaks[size_t(uniform_int(0, int32_t(peaks.size()) - 1))]
                                    : std::pow(2.0, uniform(-24.0, 1.5));
                            for (int t = 0; t < 12; ++t) part[t][sb] = peak * uniform(-1.0, 1.0);
                            part[uniform_int(0, 11)][sb] = uniform_int(0, 1) ? peak : -peak;
                        }
                mpaenc::scale_block expect[2], got[2];
                for (auto *b : {&expect[0], &got[0]})
                    for (int i = 0; i < 2 * 3 * 32; ++i) (&b[0][0][0])[i] = -5;
                want.scale_index(form, frame->samples, expect, channels, sblimit);
                k.scale_index(form, frame->samples, got, channels, sblimit);
                ASSERT_EQ(std::memcmp(expect, got, sizeof expect), 0)
                    << "round " << round << " layer " << form.layer << " sblimit " << sblimit;
            }
    }
}

// Random frames of every allocation table, one channel or two, joint
// stereo bounds: every allocation entry, the real reciprocals of the scale
// factors, the largest scale factors, samples at and beyond +-1 times their
// scale factor, zeros of both signs and subnormals; the codes of pairs not
// coded and from sblimit on are compared too.
TEST(CodingKernels, QuantizeL2AtEveryLevelGivesTheScalarCodes) {
    if (wide_levels().empty()) GTEST_SKIP() << "no level above scalar in this build and processor";
    const double edges[] = {
        1.0, -1.0, 0.0, -0.0, denormal, -denormal * 3, 0.9999999999999999, -1.0000000000000002};
    const auto reciprocals = filterbank_at(mpaenc::simd_scalar);
    const double *recip = reciprocals->scale_reciprocal;
    const mpaenc::coding_kernels want = mpaenc::coding_kernels_for(mpaenc::simd_scalar);
    auto frame = std::make_unique<coding_frame>();
    for (int32_t level : wide_levels()) {
        SCOPED_TRACE(level_name(level));
        const mpaenc::coding_kernels k = mpaenc::coding_kernels_for(level);
        for (int table = 0; table < 4; ++table)
            for (int round = 0; round < 24; ++round) {
                mpaenc::frame_info info{};
                info.alloc = mpaenc::alloc_tables[table];
                info.table_index = table;
                info.sblimit = mpaenc::alloc_sblimit[table];
                info.channels = round % 6 == 5 ? 1 : 2;
                info.bound = info.channels == 2 && round % 3 != 0 ? 4 * (round % 8) : info.sblimit;
                // Rounds 0 mod 4 take the largest scale factors only.
                const int32_t largest = round % 4 == 0 ? 2 : 62;
                for (int ch = 0; ch < 2; ++ch)
                    for (int sb = 0; sb < 32; ++sb) {
                        const int entries =
                            sb < info.sblimit ? 1 << info.alloc->rows[sb][0].bits : 1;
                        frame->allocation[ch][sb] = uniform_int(0, entries - 1);
                        for (int part = 0; part < 3; ++part) {
                            int32_t &s = frame->scale_index[ch][part][sb];
                            int32_t &j = frame->joint_scale_index[part][sb];
                            s = uniform_int(0, largest);
                            j = uniform_int(0, largest);
                            for (int t = 0; t < 12; ++t) {
                                const double x = uniform_int(0, 4) == 0 ? edges[uniform_int(0, 7)]
                                                                        : uniform(-1.0, 1.0);
                                frame->samples[ch][part][t][sb] = x * mpaenc::scale_factor_table[s];
                                frame->joint[part][t][sb] = -x * mpaenc::scale_factor_table[j];
                            }
                        }
                    }
                for (auto &channel : frame->codes)
                    for (auto &part : channel)
                        for (auto &t : part)
                            for (int &v : t) v = uniform_int(-50, 49);
                mpaenc::code_block before[2], expect[2];
                std::memcpy(before, frame->codes, sizeof before);
                want.quantize_l2(recip, frame->scale_index, frame->samples,
                                 frame->joint_scale_index, &frame->joint, frame->allocation,
                                 frame->codes, &info);
                std::memcpy(expect, frame->codes, sizeof expect);
                std::memcpy(frame->codes, before, sizeof before);
                k.quantize_l2(recip, frame->scale_index, frame->samples, frame->joint_scale_index,
                              &frame->joint, frame->allocation, frame->codes, &info);
                ASSERT_EQ(std::memcmp(expect, frame->codes, sizeof expect), 0)
                    << "table " << table << " round " << round << " bound " << info.bound;
            }
    }
}

}  // namespace
