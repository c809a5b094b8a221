// Psychoacoustic model 1: individual and global masking thresholds, the
// minimum threshold per subband and the signal-to-mask ratio
// (ISO/IEC 11172-3 Annex D, steps 6 to 9 of model 1).

#include "psycho1/model1.h"
#include "maths/maths.h"
#include "psycho1/model1_forms.h"

namespace mpaenc {

namespace {

// Masking function vf(dz, X) in dB, for -3 <= dz < 8.
double masking_function(double dz, double x) {
    if (dz < -1.0) return 17.0 * (dz + 1.0) - (0.4 * x + 6.0);
    if (dz < 0.0) return (0.4 * x + 6.0) * dz;
    if (dz < 1.0) return -17.0 * dz;
    return -(dz - 1.0) * (17.0 - 0.15 * x) - 17.0;
}

// Adds to g (dB) the individual masking thresholds at rate z of the
// components of one list, in list order, with the masking index
// -(slope * zm + offset) of that component kind.
double add_masking(double g, double z, int32_t head, const model1_line *ln,
                   const threshold_row *rows, double slope, double offset) {
    for (int32_t m = head; m != link_end; m = ln[m].link) {
        const double x = ln[m].level_db;
        const double zm = rows[ln[m].row].rate_bark;
        const double dz = z - zm;
        if (dz >= -3.0 && dz < 8.0) {
            const double av = -(slope * zm + offset);
            g = db_sum(g, x + av + masking_function(dz, x));
        }
    }
    return g;
}

}  // namespace

void model1_global_threshold(model1_state *st, int32_t tonal_head, int32_t noise_head,
                             int32_t kbps_per_channel) {
    const model1_line *ln = st->lines;
    const threshold_row *rows = st->thresholds;
    // At 96 kbit/s per channel and more the threshold in quiet is lowered by 12 dB.
    const bool lowered = kbps_per_channel >= 96;
    for (int32_t i = 1; i < st->row_count; ++i) {
        const double z = rows[i].rate_bark;
        // Tonal: masking index -1.525 - 0.275 z - 4.5; noise: -1.525 - 0.175 z - 0.5.
        double g = add_masking(level_absent, z, tonal_head, ln, rows, 0.275, 6.025);
        g = add_masking(g, z, noise_head, ln, rows, 0.175, 2.025);
        const double q = lowered ? rows[i].quiet_db - 12.0 : rows[i].quiet_db;
        st->global_db[i] = db_sum(q, g);
    }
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

void model1_min_threshold_l1(const model1_state *st, double *out, int32_t subbands) {
    model1_min_threshold(st, model1_form_l1, out, subbands);
}
void model1_min_threshold_l2(const model1_state *st, double *out, int32_t subbands) {
    model1_min_threshold(st, model1_form_l2, out, subbands);
}

// The subband's level is the larger of its scale factor level and the
// total energy of its FFT lines.
void model1_smr(double *row, const double *subband_level, const double *max_sf,
                int32_t subbands) {
    for (int32_t n = 0; n < subbands; ++n) {
        double a = 20.0 * maths::log10(max_sf[n] * 32768.0) - 10.0;
        if (a < subband_level[n]) a = subband_level[n];
        row[n] = a - row[n];
    }
}

}  // namespace mpaenc
