// Psychoacoustic model 1: individual and global masking thresholds, the
// minimum threshold per subband and the signal-to-mask ratio
// (ISO/IEC 11172-3 Annex D, steps 6 to 9 of model 1).
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "maths/maths.h"
#include "psycho1/model1.h"
#include "psycho1/model1_db.h"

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
        out[count] = {{zm, zm}, {base, base}, {rise, rise}, {fall, fall}};
        count = count + 1;
    }
    return count;
}

// The individual masking threshold X + av + vf(dz, X) of a component at
// distance dz = z - zm, -3 <= dz < 8, with the masking function vf in dB.
double masking_term(const model1_masker &m, double dz) {
    double vf;
    if (dz < -1.0)
        vf = 17.0 * (dz + 1.0) - m.rise[0];
    else if (dz < 0.0)
        vf = m.rise[0] * dz;
    else if (dz < 1.0)
        vf = -17.0 * dz;
    else
        vf = -(dz - 1.0) * m.fall[0] - 17.0;
    return m.base[0] + vf;
}

}  // namespace

// For every row, the power sum from level_absent over the individual
// masking thresholds of the tonal list, then the noise list, each in list
// order, then with the threshold in quiet; one term at a time, each partial
// sum back in dB. The chains of two neighbouring rows are independent and
// run side by side, each with exactly its own operations.
void model1_global_threshold(model1_state *st, int32_t tonal_head, int32_t noise_head,
                             int32_t kbps_per_channel) {
    const model1_line *ln = st->lines;
    const threshold_row *rows = st->thresholds;
    model1_masker *maskers = st->maskers;
    // Tonal: masking index -1.525 - 0.275 z - 4.5; noise: -1.525 - 0.175 z - 0.5.
    int32_t count = take_maskers(maskers, 0, tonal_head, ln, rows, 0.275, 6.025);
    count = take_maskers(maskers, count, noise_head, ln, rows, 0.175, 2.025);
    // At 96 kbit/s per channel and more the threshold in quiet is lowered by 12 dB.
    const double *quiet_power = st->quiet_power[kbps_per_channel >= 96 ? 1 : 0];
    int32_t i = 1;
#if defined(__SSE2__)
    // Lane 0 row i, lane 1 row i + 1; a component out of one row's range
    // leaves that lane's sum as it was.
    for (; i + 1 < st->row_count; i += 2) {
        const __m128d z = _mm_set_pd(rows[i + 1].rate_bark, rows[i].rate_bark);
        __m128d p = _mm_set1_pd(st->absent_power);  // db_power of each running sum
        for (int32_t m = 0; m < count; ++m) {
            const model1_masker &mk = maskers[m];
            const __m128d dz = _mm_sub_pd(z, _mm_load_pd(mk.rate));
            const __m128d in = _mm_and_pd(_mm_cmpge_pd(dz, k2(model1_k::minus_three)),
                                          _mm_cmplt_pd(dz, k2(model1_k::eight)));
            if (_mm_movemask_pd(in) == 0) continue;
            // The four pieces of masking_term, each lane taking its own.
            const __m128d rise = _mm_load_pd(mk.rise);
            const __m128d below = _mm_sub_pd(
                _mm_mul_pd(k2(model1_k::seventeen), _mm_add_pd(dz, k2(model1_k::one))), rise);
            const __m128d near_below = _mm_mul_pd(rise, dz);
            const __m128d near_above = _mm_mul_pd(k2(model1_k::minus_seventeen), dz);
            const __m128d neg_d1 = _mm_xor_pd(_mm_sub_pd(dz, k2(model1_k::one)), k2(model1_k::sign));
            const __m128d above =
                _mm_sub_pd(_mm_mul_pd(neg_d1, _mm_load_pd(mk.fall)), k2(model1_k::seventeen));
            const __m128d lt_m1 = _mm_cmplt_pd(dz, k2(model1_k::minus_one));
            const __m128d lt_0 = _mm_cmplt_pd(dz, _mm_setzero_pd());
            const __m128d lt_1 = _mm_cmplt_pd(dz, k2(model1_k::one));
            __m128d vf = _mm_or_pd(_mm_and_pd(lt_1, near_above), _mm_andnot_pd(lt_1, above));
            vf = _mm_or_pd(_mm_and_pd(lt_0, near_below), _mm_andnot_pd(lt_0, vf));
            vf = _mm_or_pd(_mm_and_pd(lt_m1, below), _mm_andnot_pd(lt_m1, vf));
            const __m128d t = maths::db_power_x2(_mm_add_pd(_mm_load_pd(mk.base), vf));
            const __m128d next = maths::db_power_x2(db_of_powers_x2(p, t));
            p = _mm_or_pd(_mm_and_pd(in, next), _mm_andnot_pd(in, p));
        }
        // db_sum(q, g) with q the row's (lowered) threshold in quiet.
        maths::store2(st->global_db + i, db_of_powers_x2(maths::load2(quiet_power + i), p));
    }
#else
    for (; i + 1 < st->row_count; i += 2) {
        const double z0 = rows[i].rate_bark;
        const double z1 = rows[i + 1].rate_bark;
        double p0 = st->absent_power;  // db_power of row i's running sum
        double p1 = st->absent_power;  // db_power of row i + 1's
        for (int32_t m = 0; m < count; ++m) {
            const double dz0 = z0 - maskers[m].rate[0];
            const double dz1 = z1 - maskers[m].rate[0];
            const bool in0 = dz0 >= -3.0 && dz0 < 8.0;
            const bool in1 = dz1 >= -3.0 && dz1 < 8.0;
            if (in0 && in1) {
                const double t0 = db_power_inline(masking_term(maskers[m], dz0));
                const double t1 = db_power_inline(masking_term(maskers[m], dz1));
                p0 = db_power_inline(db_of_powers_inline(p0, t0));
                p1 = db_power_inline(db_of_powers_inline(p1, t1));
            } else if (in0) {
                const double t0 = db_power_inline(masking_term(maskers[m], dz0));
                p0 = db_power_inline(db_of_powers_inline(p0, t0));
            } else if (in1) {
                const double t1 = db_power_inline(masking_term(maskers[m], dz1));
                p1 = db_power_inline(db_of_powers_inline(p1, t1));
            }
        }
        // db_sum(q, g) with q the row's (lowered) threshold in quiet.
        st->global_db[i] = db_of_powers_inline(quiet_power[i], p0);
        st->global_db[i + 1] = db_of_powers_inline(quiet_power[i + 1], p1);
    }
#endif
    for (; i < st->row_count; ++i) {
        const double z = rows[i].rate_bark;
        double p = st->absent_power;
        for (int32_t m = 0; m < count; ++m) {
            const double dz = z - maskers[m].rate[0];
            if (dz >= -3.0 && dz < 8.0) {
                const double t = db_power_inline(masking_term(maskers[m], dz));
                p = db_power_inline(db_of_powers_inline(p, t));
            }
        }
        st->global_db[i] = db_of_powers_inline(quiet_power[i], p);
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
