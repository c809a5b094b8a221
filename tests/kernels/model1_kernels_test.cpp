// SPDX-License-Identifier: BSD-2-Clause
// Model 1's kernel table (psycho1/model1_kernels.h): every entry of the
// table of every level this build and processor run gives the bits of the
// scalar entry, on drawn inputs and on the edges (zeros, subnormals, the
// largest samples, energies and levels, levels whose powers leave the
// exponential's plain range).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "kernel_check.h"
#include "psycho1/model1.h"
#include "psycho1/model1_db.h"
#include "psycho1/model1_kernels.h"

namespace {

using namespace mpaenc;
using kernel_check::kind_name;
using kernel_check::level_name;
using kernel_check::same_bits;
using kernel_check::uniform;
using kernel_check::uniform_int;
using kernel_check::values;

constexpr int kinds = 5;  // kernel_check::values' fixture kinds

// Model 1's state for a layer, with its scratch; kernels at one level.
struct model1_setup {
    std::unique_ptr<model1_state> st = std::make_unique<model1_state>();
    std::unique_ptr<model1_scratch> work = std::make_unique<model1_scratch>();
    explicit model1_setup(int32_t layer) { model1_setup_state(st.get(), work.get(), layer, 1); }
};

const model1_form &form_of(int32_t layer) { return layer == 1 ? model1_form_l1 : model1_form_l2; }

// The scalar table and the table of each wider level that runs here.
struct level_table {
    int32_t level;
    model1_kernels k;
};
std::vector<level_table> wide_tables() {
    std::vector<level_table> t;
    for (int32_t level : kernel_check::wide_levels())
        t.push_back({level, model1_kernels_for(level)});
    return t;
}
const model1_kernels scalar = model1_kernels_for(simd_scalar);

TEST(Model1Kernels, ScalarTableHoldsTheScalarForms) {
    EXPECT_EQ(scalar.fft_stages, model1_fft_stages_scalar);
    EXPECT_EQ(scalar.fft_energies, model1_fft_energies_scalar);
    EXPECT_EQ(scalar.line_levels, model1_line_levels_scalar);
    EXPECT_EQ(scalar.line_powers, model1_line_powers_scalar);
    EXPECT_EQ(scalar.noise_chains, model1_noise_chains_scalar);
    EXPECT_EQ(scalar.row_terms, model1_row_terms_scalar);
    EXPECT_EQ(scalar.global_db, model1_global_db_scalar);
    // Set-up takes the widest level.
    model1_setup s(2);
    const model1_kernels best = model1_kernels_for(simd_best_level());
    EXPECT_EQ(s.st->kernels.row_terms, best.row_terms);
    EXPECT_EQ(s.st->kernels.fft_stages, best.fft_stages);
}

// The transform's stages and its fused last stages with the energies, on
// blocks of every kind; scale 1 is the largest sample (32767 / 32768)
// before the window's 1/N and gain.
TEST(Model1Kernels, TransformAndEnergies) {
    if (wide_tables().empty()) GTEST_SKIP() << "no level above scalar in this build and processor";
    for (int32_t layer : {1, 2}) {
        const model1_form &form = form_of(layer);
        const int32_t n = form.points;
        for (int kind = 0; kind < kinds; ++kind) {
            const std::vector<double> block = values(n, kind, 1.0);
            model1_setup want(layer), got(layer);
            std::copy(block.begin(), block.end(), want.work->block);
            scalar.fft_stages(want.st.get(), form);
            const std::vector<double> re(want.work->fft_re, want.work->fft_re + n);
            const std::vector<double> im(want.work->fft_im, want.work->fft_im + n);
            std::fill_n(want.work->fft_energy, n, -1.0);
            scalar.fft_energies(want.st.get(), form);
            for (const level_table &t : wide_tables()) {
                SCOPED_TRACE(testing::Message() << level_name(t.level) << " layer " << layer << " "
                                                << kind_name(kind));
                std::copy(block.begin(), block.end(), got.work->block);
                std::fill_n(got.work->fft_re, n, 0.0);
                std::fill_n(got.work->fft_im, n, 0.0);
                t.k.fft_stages(got.st.get(), form);
                EXPECT_TRUE(same_bits(got.work->fft_re, re.data(), n));
                EXPECT_TRUE(same_bits(got.work->fft_im, im.data(), n));
                // The energies from the scalar stages' output.
                std::copy(re.begin(), re.end(), got.work->fft_re);
                std::copy(im.begin(), im.end(), got.work->fft_im);
                std::fill_n(got.work->fft_energy, n, -1.0);
                t.k.fft_energies(got.st.get(), form);
                EXPECT_TRUE(same_bits(got.work->fft_energy, want.work->fft_energy, n));
            }
        }
    }
}

// Energies: drawn, zeros and subnormals (under the floor), the floor
// itself and its neighbours, and the largest (a full-scale square wave's
// line, and far beyond).
TEST(Model1Kernels, LineLevels) {
    if (wide_tables().empty()) GTEST_SKIP() << "no level above scalar in this build and processor";
    for (int32_t layer : {1, 2}) {
        const int32_t lines = form_of(layer).points / 2;
        for (int kind = 0; kind <= kinds; ++kind) {
            std::vector<double> e;
            if (kind < kinds) {
                e = values(lines, kind, kind == 3 ? 1e300 : 4.0);
                for (double &v : e) v = std::fabs(v);
            } else {
                for (int32_t k = 0; k < lines; ++k)
                    e.push_back(std::nextafter(model1_energy_floor, k % 3 == 0 ? 0.0 : 1.0) *
                                (k % 3 == 2 ? 1.0 : std::exp(uniform(-1e-3, 1e-3))));
            }
            model1_setup want(layer), got(layer);
            std::copy(e.begin(), e.end(), want.work->fft_energy);
            scalar.line_levels(want.st.get(), lines);
            std::vector<double> w(lines);
            for (int32_t k = 0; k < lines; ++k) w[k] = want.st->lines[k].level_db;
            for (const level_table &t : wide_tables()) {
                SCOPED_TRACE(testing::Message()
                             << level_name(t.level) << " layer " << layer << " kind " << kind);
                std::copy(e.begin(), e.end(), got.work->fft_energy);
                t.k.line_levels(got.st.get(), lines);
                std::vector<double> g(lines);
                for (int32_t k = 0; k < lines; ++k) g[k] = got.st->lines[k].level_db;
                EXPECT_TRUE(same_bits(g, w));
            }
        }
    }
}

// Levels in dB: drawn over model 1's range, zeros, subnormals, extremes
// whose powers overflow or vanish (+-3000 dB), and the absent level.
TEST(Model1Kernels, LinePowers) {
    if (wide_tables().empty()) GTEST_SKIP() << "no level above scalar in this build and processor";
    for (int kind = 0; kind <= kinds; ++kind) {
        std::vector<double> x = kind < kinds ? values(512, kind, kind == 3 ? 3000.0 : 160.0)
                                             : std::vector<double>(512, level_absent);
        if (kind == 0)
            for (double &v : x) v = v - 60.0;
        model1_setup want(2), got(2);
        for (int32_t k = 0; k < 512; ++k)
            want.st->lines[k].level_db = got.st->lines[k].level_db = x[k];
        scalar.line_powers(want.st.get(), 512);
        for (const level_table &t : wide_tables()) {
            SCOPED_TRACE(testing::Message() << level_name(t.level) << " kind " << kind);
            std::fill_n(got.st->line_power, 512, -1.0);
            std::fill_n(got.st->line_power_of, 512, -1.0);
            t.k.line_powers(got.st.get(), 512);
            EXPECT_TRUE(same_bits(got.st->line_power, want.st->line_power, 512));
            EXPECT_TRUE(same_bits(got.st->line_power_of, want.st->line_power_of, 512));
        }
    }
}

// The noise components' chains: bands of random lengths starting
// anywhere, over powers of every kind (the largest: a full-scale line's
// power and far beyond) and rates within a band.
TEST(Model1Kernels, NoiseChains) {
    if (wide_tables().empty()) GTEST_SKIP() << "no level above scalar in this build and processor";
    const int32_t cells = model1_noise_steps * model1_noise_chains;
    for (int kind = 0; kind < kinds; ++kind) {
        model1_setup want(2), got(2);
        model1_scratch &w = *want.work;
        std::vector<double> p = values(cells, kind, kind == 3 ? 1e300 : 1e9);
        for (int32_t i = 0; i < cells; ++i) {
            w.noise_power[i] = std::fabs(p[i]);
            w.noise_rate[i] = uniform(-1.0, 1.0);
            w.noise_start[i] = i < model1_noise_chains || uniform_int(0, 9) == 0
                                   ? std::bit_cast<double>(~uint64_t{0})
                                   : 0.0;
        }
        *got.work = w;
        const double absent = want.st->absent_power;
        scalar.noise_chains(&w, absent, model1_noise_steps);
        for (const level_table &t : wide_tables()) {
            SCOPED_TRACE(testing::Message() << level_name(t.level) << " " << kind_name(kind));
            t.k.noise_chains(got.work.get(), absent, model1_noise_steps);
            EXPECT_TRUE(same_bits(got.work->noise_sum_db, w.noise_sum_db, cells));
            EXPECT_TRUE(same_bits(got.work->noise_sum_power, w.noise_sum_power, cells));
            EXPECT_TRUE(same_bits(got.work->noise_weight, w.noise_weight, cells));
        }
    }
}

// One masker's terms over runs of every length from 0 to past the widest
// kernel's block (so every tail is taken), at every distance piece of the
// masking function, for maskers of drawn and extreme levels (whose terms
// leave the exponential's plain range) over running powers of every kind.
TEST(Model1Kernels, RowTerms) {
    if (wide_tables().empty()) GTEST_SKIP() << "no level above scalar in this build and processor";
    for (int kind = 0; kind < kinds; ++kind) {
        for (int32_t count = 0; count <= 60; ++count) {
            const double x = kind == 3 ? (count % 2 ? 3000.0 : -4000.0) : uniform(-40.0, 110.0);
            const double zm = uniform(3.0, 20.0);
            model1_masker mk = {zm, x - (0.275 * zm + 6.025), 0.4 * x + 6.0, 17.0 - 0.15 * x};
            std::vector<double> rate(count);
            double z = zm - 3.0;
            for (double &r : rate) r = z = z + uniform(0.0, 11.0 / (count + 1));
            std::vector<double> power = values(count, kind, 1e6);
            for (double &v : power) v = std::fabs(v);
            std::vector<double> want = power;
            scalar.row_terms(mk, rate.data(), want.data(), count);
            for (const level_table &t : wide_tables()) {
                SCOPED_TRACE(testing::Message() << level_name(t.level) << " " << kind_name(kind)
                                                << " count " << count);
                std::vector<double> got = power;
                // One past the run: untouched.
                got.push_back(-7.0);
                t.k.row_terms(mk, rate.data(), got.data(), count);
                EXPECT_EQ(got.back(), -7.0);
                got.pop_back();
                ASSERT_TRUE(same_bits(got, want));
            }
        }
    }
}

// The global threshold of 1 .. 134 positions (the most rows of a table),
// into rows in a shuffled order, from powers of every kind.
TEST(Model1Kernels, GlobalThreshold) {
    if (wide_tables().empty()) GTEST_SKIP() << "no level above scalar in this build and processor";
    for (int kind = 0; kind < kinds; ++kind) {
        for (int32_t n = 1; n <= 134; n += n < 40 ? 1 : 7) {
            std::vector<double> quiet = values(n, kind, 1e8), power = values(n, kind, 1e300);
            for (double &v : quiet) v = std::fabs(v);
            for (double &v : power) v = std::fabs(v);
            model1_setup want(2), got(2);
            std::vector<int32_t> rows(134);
            for (int32_t i = 0; i < 134; ++i) rows[i] = i;
            for (int32_t i = 133; i > 0; --i) std::swap(rows[i], rows[uniform_int(0, i)]);
            std::copy(rows.begin(), rows.end(), want.st->ordered_row);
            std::copy(rows.begin(), rows.end(), got.st->ordered_row);
            std::fill_n(want.st->global_db, 134, -1.0);
            scalar.global_db(want.st.get(), quiet.data(), power.data(), n);
            for (const level_table &t : wide_tables()) {
                SCOPED_TRACE(testing::Message()
                             << level_name(t.level) << " " << kind_name(kind) << " n " << n);
                std::fill_n(got.st->global_db, 134, -1.0);
                t.k.global_db(got.st.get(), quiet.data(), power.data(), n);
                ASSERT_TRUE(same_bits(got.st->global_db, want.st->global_db, 134));
            }
        }
    }
}

}  // namespace
