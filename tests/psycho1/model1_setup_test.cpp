// SPDX-License-Identifier: BSD-2-Clause
// Model 1 tables, table selection, line-to-row map and set-up.
#include <gtest/gtest.h>

#include <cmath>

#include "model1_fixture.h"
#include "tables/model1_tables.h"

namespace {

using namespace mpaenc;
using model1_test::state;
using model1_test::stream;

// Checks the threshold and band tables that model1_setup_state selects for each layer and sampling
// rate, then the values set-up derives: the line-to-row map, twiddles, window and bit reversal.
// The table tests share selections, which holds the expected table and its end values for each
// pair. Real rows run from 1 to row_count - 2, since the first and last rows are zero frames, and
// the loops rely on that. The last test feeds frames to a whole prepared encoder, because
// model1_setup takes the encoder and must also restart the sample history.
struct selection_case {
    int32_t layer, sfreq;
    const threshold_row *rows;
    int32_t row_count;
    const int32_t *bounds;
    int32_t band_count;
    int32_t last_line;  // line of the last real row
    double first_rate, first_quiet, last_rate, last_quiet;
};

const selection_case selections[] = {
    {1, 0, model1_thresholds_l1_44k1, 108, model1_bands_l1_44k1, 25, 232, 0.850, 25.87, 24.574,
     68.00},
    {1, 1, model1_thresholds_l1_48k, 104, model1_bands_l1_48k, 26, 216, 0.925, 24.17, 24.597,
     68.00},
    {1, 2, model1_thresholds_l1_32k, 110, model1_bands_l1_32k, 24, 240, 0.617, 33.44, 23.923,
     51.04},
    {2, 0, model1_thresholds_l2_44k1, 132, model1_bands_l2_44k1, 27, 464, 0.425, 45.05, 24.574,
     68.00},
    {2, 1, model1_thresholds_l2_48k, 128, model1_bands_l2_48k, 27, 432, 0.463, 42.10, 24.597,
     68.00},
    {2, 2, model1_thresholds_l2_32k, 134, model1_bands_l2_32k, 25, 480, 0.309, 58.23, 23.923,
     51.04},
};

// The line grid of the real rows: every line to 48, every 2nd to 96, then
// every 4th (Layer I) or every 4th to 192 and every 8th (Layer II).
int32_t next_grid_line(int32_t layer, int32_t line) {
    // A limit itself already takes the coarser step: 48 goes to 50, 96 to 100, and in Layer II 192
    // to 200.
    if (line < 48) return line + 1;
    if (line < 96) return line + 2;
    if (layer == 1 || line < 192) return line + 4;
    return line + 8;
}

TEST(Model1Tables, SelectionAndTableShape) {
    for (const selection_case &c : selections) {
        SCOPED_TRACE(testing::Message() << "layer " << c.layer << " sfreq " << c.sfreq);
        state s(c.layer, c.sfreq);
        const model1_state &st = s.st();
        // This compares addresses, so a table with equal contents elsewhere would fail.
        ASSERT_EQ(st.thresholds, c.rows);
        ASSERT_EQ(st.row_count, c.row_count);
        ASSERT_EQ(st.band_bounds, c.bounds);
        ASSERT_EQ(st.band_count, c.band_count);

        // Framed by all-zero rows.
        for (const threshold_row &r : {c.rows[0], c.rows[c.row_count - 1]}) {
            EXPECT_EQ(r.fft_line, 0);
            EXPECT_EQ(r.rate_bark, 0.0);
            EXPECT_EQ(r.quiet_db, 0.0);
        }
        // Real rows on the layer's line grid, rates rising.
        int32_t line = 1;
        for (int32_t i = 1; i < c.row_count - 1; ++i) {
            // The expected line comes from the grid and not from the table, so one missing row
            // would put all later rows out of step; the assertion stops at the first.
            ASSERT_EQ(c.rows[i].fft_line, line) << "row " << i;
            // Row 1 is left out because its predecessor is the zero frame, not a real rate.
            if (i > 1) {
                EXPECT_GT(c.rows[i].rate_bark, c.rows[i - 1].rate_bark) << "row " << i;
            }
            line = next_grid_line(c.layer, line);
        }
        const threshold_row &first = c.rows[1];
        const threshold_row &last = c.rows[c.row_count - 2];
        EXPECT_EQ(last.fft_line, c.last_line);
        // The comparison is exact, so a table entry must be the very double that the literal in
        // selections gives.
        EXPECT_EQ(first.rate_bark, c.first_rate);
        EXPECT_EQ(first.quiet_db, c.first_quiet);
        EXPECT_EQ(last.rate_bark, c.last_rate);
        EXPECT_EQ(last.quiet_db, c.last_quiet);

        // Band boundaries rise strictly from line 1.
        EXPECT_EQ(c.bounds[0], 1);
        // band_count counts boundaries, not bands: 25 boundaries enclose 24 bands.
        for (int32_t i = 1; i < c.band_count; ++i) EXPECT_GT(c.bounds[i], c.bounds[i - 1]);
    }
}

// Layer I rows are the Layer II rows of the same rate at even lines, with
// the line halved; the one exception is 13.578 Bark at 44.1 kHz line 25.
TEST(Model1Tables, LayerOneRowsDeriveFromLayerTwo) {
    for (int32_t sfreq = 0; sfreq < 3; ++sfreq) {
        const selection_case &l1 = selections[sfreq];
        const selection_case &l2 = selections[3 + sfreq];
        int32_t j = 1;
        for (int32_t i = 1; i < l1.row_count - 1; ++i) {
            while (l2.rows[j].fft_line != 2 * l1.rows[i].fft_line) {
                // Fails once j is on the last real row without a match, which keeps the search
                // from running into the frame and past the table.
                ASSERT_LT(j, l2.row_count - 2) << "sfreq " << sfreq << " row " << i;
                ++j;
            }
            EXPECT_EQ(l1.rows[i].quiet_db, l2.rows[j].quiet_db) << "line " << l1.rows[i].fft_line;
            if (sfreq == 0 && l1.rows[i].fft_line == 25) {
                EXPECT_EQ(l1.rows[i].rate_bark, 13.578);
                EXPECT_EQ(l2.rows[j].rate_bark, 13.577);
            } else {
                EXPECT_EQ(l1.rows[i].rate_bark, l2.rows[j].rate_bark)
                    << "line " << l1.rows[i].fft_line;
            }
        }
        EXPECT_EQ(2 * l1.last_line, l2.last_line);
    }
}

TEST(Model1Tables, TellingRows) {
    struct row_case {
        const threshold_row *rows;
        int32_t count, line;
        double rate, quiet;
    };
    const row_case cases[] = {
        {model1_thresholds_l1_44k1, 108, 39, 16.260, -4.98},
        {model1_thresholds_l1_48k, 104, 35, 16.124, -4.98},
        {model1_thresholds_l2_32k, 134, 108, 16.287, -4.97},
        {model1_thresholds_l2_32k, 134, 352, 22.847, 15.18},
        {model1_thresholds_l2_32k, 134, 360, 22.941, 16.54},
        {model1_thresholds_l2_32k, 134, 368, 23.030, 18.01},
        {model1_thresholds_l2_32k, 134, 384, 23.195, 21.23},
        {model1_thresholds_l2_32k, 134, 392, 23.272, 23.01},
        {model1_thresholds_l2_32k, 134, 400, 23.345, 24.90},
        {model1_thresholds_l2_44k1, 132, 376, 24.125, 68.00},
        {model1_thresholds_l2_44k1, 132, 368, 24.070, 63.49},
        {model1_thresholds_l2_48k, 128, 344, 24.114, 68.00},
        {model1_thresholds_l2_48k, 128, 336, 24.054, 61.94},
    };
    for (const row_case &c : cases) {
        // A line that is not in the table leaves i on the closing frame, which the assertion below
        // turns into a failure.
        int32_t i = 1;
        while (i < c.count - 1 && c.rows[i].fft_line != c.line) ++i;
        ASSERT_LT(i, c.count - 1) << "line " << c.line;
        EXPECT_EQ(c.rows[i].rate_bark, c.rate) << "line " << c.line;
        EXPECT_EQ(c.rows[i].quiet_db, c.quiet) << "line " << c.line;
    }
    // The lowest thresholds in quiet of the tables named above.
    for (const selection_case &c : {selections[0], selections[1], selections[5]}) {
        double lowest = 100.0;
        for (int32_t i = 1; i < c.row_count - 1; ++i)
            lowest = std::fmin(lowest, c.rows[i].quiet_db);
        EXPECT_EQ(lowest, c.layer == 1 ? -4.98 : -4.97);
    }
}

// Each band's non-tonal component lies at b[i] + trunc(x * width), x a
// power-weighted mean of (rate - i) over the band's lines: every possible
// component line, and the line below it, must be a line record.
TEST(Model1Tables, NoiseComponentLinesStayInsideTheLineRecords) {
    for (const selection_case &c : selections) {
        state s(c.layer, c.sfreq);
        const model1_state &st = s.st();
        for (int32_t i = 0; i + 1 < c.band_count; ++i) {
            // A weighted mean with positive weights lies between the smallest and largest value,
            // so testing these two extremes covers every possible spectrum.
            double lo = 1e9, hi = -1e9;
            for (int32_t j = c.bounds[i]; j < c.bounds[i + 1]; ++j) {
                const double x = c.rows[st.lines[j].row].rate_bark - i;
                lo = std::fmin(lo, x);
                hi = std::fmax(hi, x);
            }
            const int32_t width = c.bounds[i + 1] - c.bounds[i];
            EXPECT_GE(c.bounds[i] + static_cast<int32_t>(lo * width), 1);
            EXPECT_LE(c.bounds[i] + static_cast<int32_t>(hi * width), 511);
        }
    }
}

int32_t row_of_line(const threshold_row *rows, int32_t count, int32_t line) {
    for (int32_t i = 1; i < count - 1; ++i)
        if (rows[i].fft_line == line) return i;
    return -1;
}

TEST(Model1Setup, LineToRowMap) {
    {
        state s(1, 0);
        const model1_state &st = s.st();
        EXPECT_EQ(st.lines[0].row, 1);
        EXPECT_EQ(st.lines[1].row, 2);
        EXPECT_EQ(st.thresholds[2].rate_bark, 1.694);
        EXPECT_EQ(st.lines[47].row, 48);
        EXPECT_EQ(st.lines[48].row, 49);
        EXPECT_EQ(st.thresholds[49].fft_line, 50);
        EXPECT_EQ(st.lines[49].row, 49);
        EXPECT_EQ(st.lines[232].row, 106);
        for (int32_t k = 233; k < 512; ++k) ASSERT_EQ(st.lines[k].row, 0) << "line " << k;
    }
    {
        state s(2, 2);
        const model1_state &st = s.st();
        const threshold_row *rows = st.thresholds;
        EXPECT_EQ(st.lines[360].row, row_of_line(rows, 134, 368));
        EXPECT_EQ(st.lines[392].row, row_of_line(rows, 134, 400));
        EXPECT_EQ(st.lines[361].row, row_of_line(rows, 134, 368));
        EXPECT_EQ(st.lines[480].row, 132);
        EXPECT_EQ(st.lines[481].row, 0);
        // No row skipped: rows 1 .. 132 all appear, in rising order.
        int32_t expect = 1;
        // Each line may stay on the row of the line before or move up by one; a jump of two would
        // mean a row that no line uses.
        for (int32_t k = 0; k <= 480; ++k) {
            ASSERT_TRUE(st.lines[k].row == expect || st.lines[k].row == expect + 1) << "line " << k;
            expect = st.lines[k].row;
        }
        EXPECT_EQ(expect, 132);
    }
    {
        // Layer I 32 kHz: the last real row sits on the last band boundary.
        state s(1, 2);
        EXPECT_EQ(s.st().thresholds[108].fft_line, 240);
        EXPECT_EQ(s.st().band_bounds[23], 240);
        EXPECT_EQ(s.st().lines[240].row, 108);
    }
}

TEST(Model1Setup, TwiddlesWindowAndPermutation) {
    // The exact comparisons below depend on this 15-digit value; a longer constant can change the
    // last bits of the sines and cosines.
    const double pi = 3.14159265358979;
    for (int32_t layer : {1, 2}) {
        state s(layer, 1);
        const model1_state &st = s.st();
        const int32_t n = layer == 1 ? 512 : 1024;
        const int32_t bits = layer == 1 ? 9 : 10;
        for (int32_t e = 0; e < bits; ++e) {
            // Entry e belongs to a butterfly span of 2^e points; with n = 512 the last, e = 8,
            // gives 2 * pi * 256 / 512 = pi.
            const double angle = 2.0 * pi * (1 << e) / n;
            EXPECT_EQ(st.twiddle_cos[e], std::cos(angle));
            EXPECT_EQ(st.twiddle_sin[e], -std::sin(angle));
        }
        EXPECT_EQ(st.twiddle_cos[bits - 1], std::cos(pi));
        // c is 2 * pi / n and d is 0.5 / n, so the window is a Hann window scaled by sqrt(8/3) /
        // n. At n / 2 the cosine is -1 and the factor 2 * d leaves sqrt(8/3) / n.
        const double c = layer == 1 ? 0.012271846303085117 : 0.006135923151542559;
        const double d = layer == 1 ? 0.0009765625 : 0.00048828125;
        const double g = std::pow(8.0 / 3.0, 0.5);
        for (int32_t i : {0, 1, n / 4, n / 2, n - 1})
            EXPECT_EQ(st.analysis_window[i], g * (1.0 - std::cos(i * c)) * d) << "i " << i;
        EXPECT_EQ(st.analysis_window[0], 0.0);
        EXPECT_DOUBLE_EQ(st.analysis_window[n / 2], std::sqrt(8.0 / 3.0) / n);
        // Bit reversal is an involution onto 0..N-1.
        EXPECT_EQ(st.bit_reverse[1], n / 2);
        // For n = 512, 510 is 111111110 in nine bits and reverses to 011111111, which is 255.
        EXPECT_EQ(st.bit_reverse[n - 2], n / 2 - 1);
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(st.bit_reverse[st.bit_reverse[i]], i);
    }
}

TEST(Model1Setup, SecondSetupRestartsHistoryWithSameTables) {
    stream s(2, 0);
    model1_state &st = s.st();
    const int16_t frame[1152] = {1000, -2000, 3000};
    model1_take_block(&st, model1_form_l2, 0, frame);
    model1_take_block(&st, model1_form_l2, 1, frame);
    // Proves that the frames moved the position, so that finding 256 after the second set-up means
    // something.
    EXPECT_NE(st.history_pos[0], 256);
    const int32_t row_of_100 = st.lines[100].row;
    const double window_7 = st.analysis_window[7];
    // Set-up runs again on the used instance. Samples left in the history would otherwise lead the
    // next stream's first block, which has to begin with zeros.
    model1_setup(s.enc.get());
    EXPECT_EQ(st.history_pos[0], 256);
    EXPECT_EQ(st.history_pos[1], 256);
    for (int32_t ch = 0; ch < 2; ++ch)
        for (int32_t t = 0; t < 1408; ++t) ASSERT_EQ(st.history[ch][t], 0);
    EXPECT_EQ(st.lines[100].row, row_of_100);
    EXPECT_EQ(st.analysis_window[7], window_7);
    EXPECT_EQ(st.thresholds, model1_thresholds_l2_44k1);
}

}  // namespace
