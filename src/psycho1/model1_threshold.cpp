// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 1: individual and global masking thresholds, the
// minimum threshold per subband and the signal-to-mask ratio
// (ISO/IEC 11172-3 Annex D, steps 6 to 9 of model 1).
#include "maths/maths.h"
#include "psycho1/model1.h"
#include "psycho1/model1_db.h"
#include "psycho1/model1_kernels.h"

namespace mpaenc {

namespace {

// Appends the components of one list, in list order, with the masking index
// av = -(slope * z + offset) of that component kind; returns the new count.
int32_t take_maskers(model1_masker *out, int32_t count, int32_t head, const model1_line *ln,
                     const threshold_row *rows, double slope, double offset) {
    // A line is in one list at most, so 512 records hold both lists.
    for (int32_t m = head; m != link_end && count < 512; m = ln[m].link) {
        const double x = ln[m].level_db;
        const double zm = rows[ln[m].row].rate_bark;
        const double av = -(slope * zm + offset);
        const double base = x + av;
        const double rise = 0.4 * x + 6.0;
        const double fall = 17.0 - 0.15 * x;
        out[count] = {zm, base, rise, fall};
        count = count + 1;
    }
    return count;
}

// The individual masking threshold X + av + vf(dz, X) of a component at
// distance dz = z - zm, -3 <= dz < 8, with the masking function vf in dB.
double masking_term(const model1_masker &m, double dz) {
    double vf;
    if (dz < -1.0)
        vf = 17.0 * (dz + 1.0) - m.rise;
    else if (dz < 0.0)
        vf = m.rise * dz;
    else if (dz < 1.0)
        vf = -17.0 * dz;
    else
        vf = -(dz - 1.0) * m.fall - 17.0;
    return m.base + vf;
}

// The first of positions lo .. hi - 1 (rates rising) whose distance
// z - zm, as rounded, is at least bound, or hi. The rounded difference
// rises with z, so the test divides the positions in two.
int32_t first_at_distance(const double *rate, int32_t lo, int32_t hi, double zm, double bound) {
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (rate[mid] - zm >= bound)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// One term of a row's power sum: p = db_power(db_of_powers(p, t)) with t
// the power of the component's individual masking threshold at dz.
double add_term(const model1_masker &m, double dz, double p) {
    const double t = db_power_inline(masking_term(m, dz));
    return db_power_inline(db_of_powers_inline(p, t));
}

}  // namespace

void model1_row_terms_scalar(const model1_masker &mk, const double *rate, double *power,
                             int32_t count) {
    for (int32_t pos = 0; pos < count; ++pos)
        power[pos] = add_term(mk, rate[pos] - mk.rate, power[pos]);
}

void model1_global_db_scalar(model1_state *st, const double *quiet_power, const double *power,
                             int32_t n) {
    for (int32_t pos = 0; pos < n; ++pos)
        st->global_db[st->ordered_row[pos]] = db_of_powers_inline(quiet_power[pos], power[pos]);
}

// For every row, the power sum from level_absent over the individual
// masking thresholds of the tonal list, then the noise list, each in list
// order, then with the threshold in quiet; one term at a time, each partial
// sum back in dB.
//
// The rows' sums are independent of each other, so the loop runs component
// by component, and for each component over the rows within its range (in
// rate order they are consecutive): every row still takes its terms one at
// a time in list order, but the terms of one component at neighbouring
// rows do not wait for each other, and the row_terms kernel runs them in
// lanes, each lane doing exactly the scalar operations.
void model1_global_threshold(model1_state *st, int32_t tonal_head, int32_t noise_head,
                             int32_t kbps_per_channel) {
    model1_global_threshold_over(st, tonal_head, noise_head,
                                 model1_quiet_power(st, kbps_per_channel));
}

const double *model1_quiet_power(const model1_state *st, int32_t kbps_per_channel) {
    // At 96 kbit/s per channel and more the threshold in quiet is lowered by
    // 12 dB.
    return st->quiet_power[kbps_per_channel >= 96 ? 1 : 0];
}

void model1_global_threshold_over(model1_state *st, int32_t tonal_head, int32_t noise_head,
                                  const double *quiet_power) {
    const model1_line *ln = st->lines;
    const threshold_row *rows = st->thresholds;
    model1_masker *maskers = st->work->maskers;
    // Tonal: masking index -1.525 - 0.275 z - 4.5; noise: -1.525 - 0.175 z - 0.5.
    int32_t count = take_maskers(maskers, 0, tonal_head, ln, rows, 0.275, 6.025);
    count = take_maskers(maskers, count, noise_head, ln, rows, 0.175, 2.025);
    const int32_t n = st->ordered_rows;
    const double *rate = st->ordered_rate;
    double *power = st->ordered_power;  // db_power of each row's running sum
    for (int32_t pos = 0; pos < n; ++pos) power[pos] = st->absent_power;
    for (int32_t m = 0; m < count; ++m) {
        const model1_masker &mk = maskers[m];
        const int32_t lo = first_at_distance(rate, 0, n, mk.rate, -3.0);
        const int32_t hi = first_at_distance(rate, lo, n, mk.rate, 8.0);
        st->kernels.row_terms(mk, rate + lo, power + lo, hi - lo);
    }
    // db_sum(q, g) with q the row's threshold in quiet as given.
    st->kernels.global_db(st, quiet_power, power, n);
}

// The minimum of the global threshold over the rows of each subband; a
// subband without rows takes the next row above it, subbands above the
// last real row the closing row's 0 dB.
void model1_min_threshold(const model1_state *st, const model1_form &form, double *out,
                          int32_t subbands) {
    const threshold_row *rows = st->thresholds;
    const int32_t m = form.lines_per_subband;
    int32_t i = 1;
    for (int32_t n = 0; n < subbands; ++n) {
        if (i >= st->row_count - 1) {
            out[n] = rows[st->row_count - 1].quiet_db;
            continue;
        }
        double v = st->global_db[i];
        while (i < st->row_count && rows[i].fft_line / m == n) {
            if (st->global_db[i] < v) v = st->global_db[i];
            i = i + 1;
        }
        out[n] = v;
    }
}

// The subband's level is the larger of its scale factor level and the
// total energy of its FFT lines.
void model1_smr(double *row, const double *subband_level, const double *max_sf, int32_t subbands) {
    for (int32_t n = 0; n < subbands; ++n) {
        double a = 20.0 * maths::log10(max_sf[n] * 32768.0) - 10.0;
        if (a < subband_level[n]) a = subband_level[n];
        row[n] = a - row[n];
    }
}

}  // namespace mpaenc
