// SPDX-License-Identifier: BSD-2-Clause
// Model 1 analysis block, power spectrum, subband levels and components.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <random>
#include <vector>

#include "model1_fixture.h"

namespace {

using namespace mpaenc;
using model1_test::fill_lines;
using model1_test::make_list;
using model1_test::state;
using model1_test::walk;

TEST(Model1Block, HistoryPrecedesTheFrame) {
    for (int32_t layer : {1, 2}) {
        SCOPED_TRACE(layer);
        const int32_t n = layer == 1 ? 512 : 1024;
        const int32_t frame = layer == 1 ? 384 : 1152;
        state s(layer);
        model1_state &st = s.st();
        int16_t a[1152], b[1152];
        for (int32_t t = 0; t < 1152; ++t) {
            a[t] = static_cast<int16_t>(t + 1);
            b[t] = static_cast<int16_t>(-t - 1);
        }
        const model1_form &form = layer == 1 ? model1_form_l1 : model1_form_l2;
        model1_take_block(&st, form, 1, a);
        for (int32_t t = 0; t < 192; ++t) ASSERT_EQ(st.work->block[t], 0.0) << t;
        for (int32_t t = 192; t < n; ++t) ASSERT_EQ(st.work->block[t], (t - 191) / 32768.0) << t;
        model1_take_block(&st, form, 1, b);
        for (int32_t t = 0; t < 192; ++t)
            ASSERT_EQ(st.work->block[t], (frame - 191 + t) / 32768.0) << t;
        for (int32_t t = 192; t < n; ++t) ASSERT_EQ(st.work->block[t], -(t - 191) / 32768.0) << t;
        // Channel 0's history is untouched by channel 1's frames.
        model1_take_block(&st, form, 0, b);
        for (int32_t t = 0; t < 192; ++t) ASSERT_EQ(st.work->block[t], 0.0) << t;
    }
}

// The energies equal |X(k)|^2 of a direct DFT of the windowed block.
TEST(Model1Spectrum, MatchesDirectTransformOfTheWindowedBlock) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> dist(-32768, 32767);
    for (int32_t layer : {1, 2}) {
        SCOPED_TRACE(layer);
        const int32_t n = layer == 1 ? 512 : 1024;
        state s(layer);
        model1_state &st = s.st();
        int16_t pcm[1152];
        for (int16_t &v : pcm) v = static_cast<int16_t>(dist(rng));
        const model1_form &form = layer == 1 ? model1_form_l1 : model1_form_l2;
        model1_take_block(&st, form, 0, pcm);
        model1_window(&st, form);
        // The first block: 192 zeros, then the frame's samples, windowed.
        std::vector<double> windowed(st.work->block, st.work->block + n);
        for (int32_t i = 0; i < n; ++i) {
            const double sample = i < 192 ? 0.0 : pcm[i - 192] / 32768.0;
            ASSERT_EQ(windowed[i], sample * st.analysis_window[i]) << i;
        }
        model1_power_spectrum(&st, form);
        const long double two_pi = 6.283185307179586476925286766559L;
        for (int32_t k = 0; k < n / 2; ++k) {
            long double re = 0, im = 0;
            for (int32_t i = 0; i < n; ++i) {
                const long double a = two_pi * ((static_cast<long>(i) * k) % n) / n;
                re += windowed[i] * std::cos(a);
                im -= windowed[i] * std::sin(a);
            }
            const double e = static_cast<double>(re * re + im * im);
            ASSERT_NEAR(st.work->fft_energy[k], e, 1e-10 * e + 1e-18) << "line " << k;
            const double level = 10.0 * std::log10(std::fmax(e, 1e-20)) + 90.309;
            ASSERT_NEAR(st.lines[k].level_db, level, 1e-8) << "line " << k;
            ASSERT_EQ(st.lines[k].kind, kind_none);
            ASSERT_EQ(st.lines[k].link, link_none);
        }
    }
}

TEST(Model1Spectrum, SilenceLeavesNoComponent) {
    for (int32_t layer : {1, 2}) {
        for (int32_t sfreq : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "layer " << layer << " sfreq " << sfreq);
            state s(layer, sfreq);
            model1_state &st = s.st();
            const int16_t pcm[1152] = {};
            double level[32];
            const model1_form &form = layer == 1 ? model1_form_l1 : model1_form_l2;
            model1_take_block(&st, form, 0, pcm);
            model1_window(&st, form);
            model1_power_spectrum(&st, form);
            model1_subband_levels(&st, form, level);
            int32_t tonal = model1_tonal(&st, form);
            const int32_t lines = layer == 1 ? 256 : 512;
            for (int32_t k = 0; k < lines; ++k) ASSERT_NEAR(st.lines[k].level_db, -109.691, 1e-9);
            for (double v : level) ASSERT_NEAR(v, layer == 1 ? -100.660 : -97.650, 5e-4);
            EXPECT_EQ(tonal, link_end);
            int32_t noise = model1_noise(&st);
            const auto members = walk(st, noise);
            ASSERT_FALSE(members.empty());
            // Far under every threshold in quiet, though components absorbed
            // band after band sum up to 230 lines' energy.
            for (int32_t m : members) EXPECT_LT(st.lines[m].level_db, -85.0);
            model1_decimate(&st, &tonal, &noise);
            EXPECT_EQ(tonal, link_end);
            EXPECT_EQ(noise, link_end);
        }
    }
}

// A sine exactly on line 100 of the 1024-point spectrum: under the Hann
// window only lines 99 to 101 carry energy.
TEST(Model1Tonal, PureToneIsOneComponentWithItsNeighbourhoodEmptied) {
    state s(2, 1);
    model1_state &st = s.st();
    int16_t pcm[1152];
    const double pi = 3.14159265358979323846;
    int64_t t0 = 0;
    for (int frame = 0; frame < 2; ++frame) {
        for (int32_t t = 0; t < 1152; ++t, ++t0)
            pcm[t] = static_cast<int16_t>(
                std::lround(16000.0 * std::sin(2.0 * pi * 100.0 * t0 / 1024.0)));
        model1_take_block(&st, model1_form_l2, 0, pcm);
    }
    model1_window(&st, model1_form_l2);
    model1_power_spectrum(&st, model1_form_l2);
    const double l99 = st.lines[99].level_db, l100 = st.lines[100].level_db,
                 l101 = st.lines[101].level_db;
    EXPECT_NEAR(l100, 76.30, 0.01);  // -6.2 dB full scale, Hann gain sqrt(8/3)/2
    EXPECT_NEAR(l100 - l99, 6.02, 0.05);
    int32_t tonal = model1_tonal(&st, model1_form_l2);
    const auto members = walk(st, tonal);
    ASSERT_FALSE(members.empty());
    EXPECT_EQ(st.lines[100].kind, kind_tonal);
    EXPECT_DOUBLE_EQ(st.lines[100].level_db, db_sum(l100, db_sum(l99, l101)));
    for (int32_t j = 1; j <= 3; ++j) {
        for (int32_t k : {100 - j, 100 + j}) {
            EXPECT_EQ(st.lines[k].level_db, level_absent) << k;
            EXPECT_EQ(st.lines[k].kind, kind_none) << k;
            EXPECT_EQ(st.lines[k].link, link_none) << k;
        }
    }
    int32_t noise = model1_noise(&st);
    model1_decimate(&st, &tonal, &noise);
    EXPECT_EQ(walk(st, tonal), std::vector<int32_t>{100});
}

struct tonal_case {
    const char *what;
    std::vector<std::pair<int32_t, double>> levels;  // on a 0 dB floor
    std::vector<int32_t> tonal;                      // expected list
};

TEST(Model1Tonal, CandidatesAndTheSevenDecibelTest) {
    const tonal_case cases[] = {
        // Line 100 has range 3: lines 98, 102, 97 and 103 are tested.
        {"exactly 7 dB above", {{100, 20}, {99, 15}, {101, 15}, {98, 13}, {102, 13}}, {100}},
        {"less than 7 dB below", {{100, 20}, {99, 15}, {101, 15}, {102, 13}, {103, 13.0001}}, {}},
        {"left side too close", {{100, 20}, {99, 15}, {98, 14}, {97, 13.5}}, {}},
        // Line 62 has range 2: line 59 is not tested.
        {"range 2 does not reach 3 lines", {{62, 20}, {59, 19}}, {59, 62}},
        {"plateau's left end", {{100, 30}, {101, 30}}, {100}},
        {"plateau's right end is no candidate", {{99, 25}, {100, 30}, {101, 30}}, {100}},
        {"line 2 has no test", {{2, 10}, {1, 5}, {3, 5}, {4, 9.5}, {5, 9.6}}, {2}},
        // Line 4 (range 2) reaches line 2: the earlier component leaves the list.
        {"later component drops one in its range", {{2, 10}, {4, 40}}, {4}},
        {"two components", {{100, 30}, {200, 30}}, {100, 200}},
        {"last candidate line", {{499, 30}}, {499}},
        {"line 500 is no candidate", {{500, 30}}, {}},
    };
    for (const tonal_case &c : cases) {
        SCOPED_TRACE(c.what);
        state s(2, 0);
        model1_state &st = s.st();
        fill_lines(st, 512, 0.0);
        for (auto [k, v] : c.levels) st.lines[k].level_db = v;
        const int32_t head = model1_tonal(&st, model1_form_l2);
        EXPECT_EQ(walk(st, head), c.tonal);
        for (int32_t k = 0; k < 512; ++k) {
            const bool listed = std::find(c.tonal.begin(), c.tonal.end(), k) != c.tonal.end();
            ASSERT_EQ(st.lines[k].kind == kind_tonal, listed) << "line " << k;
            if (!listed) {
                ASSERT_EQ(st.lines[k].link, link_none) << "line " << k;
            }
        }
    }
}

TEST(Model1Tonal, MergeAndNeighbourhood) {
    state s(2, 0);
    model1_state &st = s.st();
    fill_lines(st, 512, 0.0);
    // Line 2: no test, merged with lines 1 and 3, which keep their levels.
    st.lines[1].level_db = 5;
    st.lines[2].level_db = 10;
    st.lines[3].level_db = 5;
    // Line 300 (range 12): lines 288 to 312 are emptied, 287 and 313 are not.
    st.lines[300].level_db = 60;
    st.lines[299].level_db = 50;
    st.lines[301].level_db = 40;
    st.lines[305].level_db = 45;  // a local maximum inside the neighbourhood
    st.lines[287].level_db = 3;
    const int32_t head = model1_tonal(&st, model1_form_l2);
    EXPECT_EQ(walk(st, head), (std::vector<int32_t>{2, 300}));
    EXPECT_EQ(st.lines[2].level_db, db_sum(10, db_sum(5, 5)));
    EXPECT_EQ(st.lines[1].level_db, 5);
    EXPECT_EQ(st.lines[3].level_db, 5);
    EXPECT_EQ(st.lines[300].level_db, db_sum(60, db_sum(50, 40)));
    for (int32_t k = 288; k <= 312; ++k) {
        if (k == 300) continue;
        EXPECT_EQ(st.lines[k].level_db, level_absent) << k;
        EXPECT_EQ(st.lines[k].kind, kind_none) << k;
    }
    EXPECT_EQ(st.lines[287].level_db, 3);
    EXPECT_EQ(st.lines[313].level_db, 0);
}

TEST(Model1Tonal, LayerOneNeighbourhoodStaysInsideTheAnalysedLines) {
    state s(1, 0);
    model1_state &st = s.st();
    fill_lines(st, 512, 0.0);
    st.lines[256].level_db = 77;  // not an analysed line at Layer I
    st.lines[249].level_db = 30;
    const int32_t head = model1_tonal(&st, model1_form_l1);
    EXPECT_EQ(walk(st, head), std::vector<int32_t>{249});
    EXPECT_EQ(st.lines[255].level_db, level_absent);
    EXPECT_EQ(st.lines[256].level_db, 77);
    // Line 250 is no candidate at Layer I.
    fill_lines(st, 256, 0.0);
    st.lines[250].level_db = 30;
    EXPECT_EQ(model1_tonal(&st, model1_form_l1), link_end);
}

// The noise components in this build's layout (in chains side by side
// where the build has SSE2) equal those summed band after band, bit for
// bit: the lines after the subband levels and the tonal components of
// loud and quiet noise, a tone and silence, at every table; and lines
// whose levels changed after the subband levels, so that their powers are
// taken afresh.
TEST(Model1Noise, ChainedLayoutGivesTheBandAfterBandBits) {
    std::mt19937 rng(2512);
    for (int32_t layer : {1, 2}) {
        const model1_form &form = layer == 1 ? model1_form_l1 : model1_form_l2;
        for (int32_t sfreq : {0, 1, 2}) {
            for (int32_t signal = 0; signal < 5; ++signal) {
                SCOPED_TRACE(testing::Message()
                             << "layer " << layer << " sfreq " << sfreq << " signal " << signal);
                state a(layer, sfreq), b(layer, sfreq);
                int16_t pcm[1152];
                const int32_t amplitude = signal == 0 ? 32767 : signal == 1 ? 3 : 0;
                std::uniform_int_distribution<int> dist(-amplitude, amplitude);
                for (int32_t t = 0; t < 1152; ++t)
                    pcm[t] = signal == 3
                                 ? static_cast<int16_t>(std::lround(20000.0 * std::sin(0.3 * t)))
                                 : static_cast<int16_t>(dist(rng));
                double level[32];
                model1_take_block(&a.st(), form, 0, pcm);
                model1_window(&a.st(), form);
                model1_power_spectrum(&a.st(), form);
                model1_subband_levels(&a.st(), form, level);
                model1_tonal(&a.st(), form);
                if (signal == 4) {
                    // Loud noise whose line levels then move by up to 1 dB.
                    for (int32_t k = 0; k < form.points / 2; ++k)
                        a.st().lines[k].level_db =
                            std::uniform_real_distribution<double>(-20.0, 90.0)(rng);
                    model1_subband_levels(&a.st(), form, level);
                    for (int32_t k = 0; k < form.points / 2; k += 3)
                        a.st().lines[k].level_db +=
                            std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
                }
                b.st() = a.st();
                b.st().work = b.work.get();
                const int32_t chained = model1_noise(&a.st());
                const int32_t by_band = model1_noise_by_band(&b.st());
                EXPECT_EQ(walk(a.st(), chained), walk(b.st(), by_band));
                for (int32_t k = 0; k < 512; ++k) {
                    ASSERT_EQ(std::bit_cast<uint64_t>(a.st().lines[k].level_db),
                              std::bit_cast<uint64_t>(b.st().lines[k].level_db))
                        << "line " << k;
                    ASSERT_EQ(a.st().lines[k].kind, b.st().lines[k].kind) << "line " << k;
                    ASSERT_EQ(a.st().lines[k].link, b.st().lines[k].link) << "line " << k;
                }
            }
        }
    }
}

// Layer II 32 kHz: band 2 (lines 6-9) with only line 9 places its component
// on line 10, inside band 3 (lines 10-12); band 3 sums it alone and puts its
// own component on line 10 as well.
TEST(Model1Noise, TwoBandsShareAComponentLine) {
    state s(2, 2);
    model1_state &st = s.st();
    fill_lines(st, 512, level_absent);
    st.lines[9].level_db = 50;
    const int32_t head = model1_noise(&st);
    const auto members = walk(st, head);
    const int32_t band_count = st.band_count;
    ASSERT_EQ(static_cast<int32_t>(members.size()), band_count - 2);
    EXPECT_EQ(members[0], 2);   // empty band 0 (lines 1-2): middle line
    EXPECT_EQ(members[1], 4);   // empty band 1 (lines 3-5)
    EXPECT_EQ(members[2], 10);  // bands 2 and 3
    EXPECT_EQ(members[3], 15);  // empty band 4 (lines 13-16)
    for (size_t i = 1; i < members.size(); ++i) EXPECT_NE(members[i], members[i - 1]);
    const double band2 = db_sum(50, level_absent);
    EXPECT_EQ(st.lines[10].level_db, db_sum(band2, level_absent));
    EXPECT_EQ(st.lines[10].kind, kind_noise);
    EXPECT_EQ(st.lines[9].level_db, level_absent);
    for (int32_t m : members) {
        if (m != 10) {
            EXPECT_EQ(st.lines[m].level_db, level_absent) << m;
        }
    }
    int32_t tonal = link_end;
    int32_t noise = head;
    model1_decimate(&st, &tonal, &noise);
    EXPECT_EQ(walk(st, noise), std::vector<int32_t>{10});
}

// Layer I 44.1 kHz: band 0 (line 1) puts its component on line 2, which is
// band 1; band 1 absorbs it, leaving line 2 emptied in the list. With no
// other energy the component travels up band after band.
TEST(Model1Noise, ComponentAbsorbedByTheNextBand) {
    state s(1, 0);
    model1_state &st = s.st();
    fill_lines(st, 256, level_absent);
    st.lines[1].level_db = 40;
    st.lines[2].level_db = 30;
    const int32_t head = model1_noise(&st);
    const auto members = walk(st, head);
    ASSERT_EQ(members.size(), 24u);
    EXPECT_EQ(members[0], 2);
    EXPECT_EQ(members[1], 3);
    EXPECT_EQ(st.lines[2].level_db, level_absent);
    EXPECT_EQ(st.lines[2].kind, kind_noise);
    // Line 2's own 30 dB is gone: the energy is line 1's alone.
    const int32_t top = members.back();
    EXPECT_GT(top, 232);
    EXPECT_NEAR(st.lines[top].level_db, 40.0, 1e-8);
    for (size_t i = 0; i + 1 < members.size(); ++i)
        EXPECT_EQ(st.lines[members[i]].level_db, level_absent);
    int32_t tonal = link_end;
    int32_t noise = head;
    model1_decimate(&st, &tonal, &noise);
    EXPECT_EQ(walk(st, noise), std::vector<int32_t>{top});
    EXPECT_EQ(st.lines[2].kind, kind_none);
}

// Band 20 of Layer II 44.1 kHz (lines 124-147): its lines' rates lie below
// 20 Bark, so the weighted component falls below the band, unclamped.
TEST(Model1Noise, WeightedLineAndTonalLines) {
    state s(2, 0);
    model1_state &st = s.st();
    fill_lines(st, 512, level_absent);
    const int32_t *b = st.band_bounds;
    ASSERT_EQ(b[20], 124);
    ASSERT_EQ(b[21], 148);
    ASSERT_EQ(b[22], 176);
    st.lines[126].level_db = 30;
    st.lines[140].level_db = 36;
    st.lines[130].level_db = 70;  // a tonal line counts for nothing
    st.lines[130].kind = kind_tonal;
    // Band 21 (lines 148-175) is empty and its middle line 162 is tonal.
    st.lines[162].level_db = 50;
    st.lines[162].kind = kind_tonal;
    model1_noise(&st);
    const threshold_row *rows = st.thresholds;
    const double acc = db_sum(36, db_sum(30, level_absent));
    const double weight = db_power(30) * (rows[st.lines[126].row].rate_bark - 20) +
                          db_power(36) * (rows[st.lines[140].row].rate_bark - 20);
    const int32_t c = 124 + static_cast<int32_t>(weight / db_power(acc) * 24);
    EXPECT_EQ(c, 116);
    EXPECT_EQ(st.lines[c].kind, kind_noise);
    EXPECT_EQ(st.lines[c].level_db, acc);
    EXPECT_EQ(st.lines[126].level_db, level_absent);
    EXPECT_EQ(st.lines[130].level_db, 70);
    EXPECT_EQ(st.lines[161].kind, kind_noise);
    EXPECT_EQ(st.lines[161].level_db, level_absent);
    EXPECT_EQ(st.lines[162].kind, kind_tonal);
    EXPECT_EQ(st.lines[162].level_db, 50);
    EXPECT_EQ(st.lines[c].link, 161);
}

TEST(Model1Decimate, ThresholdInQuiet) {
    state s(2, 0);
    model1_state &st = s.st();
    fill_lines(st, 512, level_absent);
    // Lines 100 and 101 map to the row of line 104 (-1.32 dB), line 102 too.
    const double quiet = st.thresholds[st.lines[100].row].quiet_db;
    ASSERT_EQ(quiet, -1.32);
    st.lines[100].level_db = quiet;  // stays: not below
    st.lines[200].level_db = -1.33 + st.thresholds[st.lines[200].row].quiet_db + 1.32;
    st.lines[300].level_db = 80;
    int32_t tonal = make_list(st, {100, 200, 300}, kind_tonal);
    st.lines[101].level_db = quiet - 0.01;
    st.lines[150].level_db = 40;
    st.lines[102].level_db = -50;
    int32_t noise = make_list(st, {101, 150, 102}, kind_noise);
    model1_decimate(&st, &tonal, &noise);
    EXPECT_EQ(walk(st, tonal), (std::vector<int32_t>{100, 300}));
    EXPECT_EQ(walk(st, noise), std::vector<int32_t>{150});
    for (int32_t k : {200, 101, 102}) {
        EXPECT_EQ(st.lines[k].level_db, level_absent) << k;
        EXPECT_EQ(st.lines[k].kind, kind_none) << k;
    }
}

struct bark_case {
    std::vector<std::pair<int32_t, double>> components;  // line, level
    std::vector<int32_t> survivors;
};

TEST(Model1Decimate, HalfBarkRule) {
    // Layer II 44.1 kHz: lines 100, 104 and 108 lie 0.216 and 0.210 Bark
    // apart; line 200 is far from them.
    const bark_case cases[] = {
        {{{100, 60}, {104, 60}}, {100}},  // equal levels: the upper goes
        {{{100, 60}, {104, 60}, {108, 60}}, {100}},
        {{{100, 50}, {104, 60}, {108, 55}}, {104}},
        {{{100, 60}, {104, 50}, {108, 70}}, {108}},
        {{{100, 60}, {200, 50}}, {100, 200}},
        {{{40, 60}, {100, 50}, {104, 55}, {200, 40}}, {40, 104, 200}},
    };
    for (const bark_case &c : cases) {
        state s(2, 0);
        model1_state &st = s.st();
        fill_lines(st, 512, level_absent);
        std::vector<int32_t> lines;
        for (auto [k, v] : c.components) {
            st.lines[k].level_db = v;
            lines.push_back(k);
        }
        int32_t tonal = make_list(st, lines, kind_tonal);
        int32_t noise = link_end;
        model1_decimate(&st, &tonal, &noise);
        EXPECT_EQ(walk(st, tonal), c.survivors) << "first " << lines[0] << " of " << lines.size();
        for (int32_t k : lines) {
            const bool kept =
                std::find(c.survivors.begin(), c.survivors.end(), k) != c.survivors.end();
            EXPECT_EQ(st.lines[k].kind, kept ? kind_tonal : kind_none) << k;
        }
    }
}

// Layer I 44.1 kHz: line 240 lies above the last row (line 232) and has
// row 0, rate 0: its rate difference to any predecessor is negative.
TEST(Model1Decimate, ComponentAboveTheLastRowIsAlwaysCompared) {
    state s(1, 0);
    model1_state &st = s.st();
    fill_lines(st, 256, level_absent);
    ASSERT_EQ(st.lines[240].row, 0);
    st.lines[150].level_db = 70;
    st.lines[240].level_db = 75;
    int32_t tonal = make_list(st, {150, 240}, kind_tonal);
    int32_t noise = link_end;
    model1_decimate(&st, &tonal, &noise);
    EXPECT_EQ(walk(st, tonal), std::vector<int32_t>{240});
}

}  // namespace
