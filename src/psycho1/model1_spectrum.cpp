// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 1: analysis block, window, power spectrum, subband
// levels and the tonal and non-tonal masking components of one channel
// (ISO/IEC 11172-3 Annex D, steps 1 to 5 of model 1).
#include "maths/simd.h"

#include <bit>
#include <cstdint>

#include "maths/maths.h"
#include "psycho1/model1.h"
#include "psycho1/model1_db.h"
#include "psycho1/model1_kernels.h"

namespace mpaenc {

// The block is the 192 samples before the frame's first sample followed by
// the frame's first N - 192 samples.
void model1_take_block(model1_state *st, const model1_form &form, int32_t channel,
                       const int16_t *samples) {
    // The history keeps the samples as they come; scaled to +-1 on the way
    // into the block (a division by 2^15: exact, the same doubles as scaled
    // samples kept).
    int16_t *hist = st->history[channel];
    const int32_t ring = form.ring;
    const int32_t p = st->history_pos[channel];
    // Ring positions (p + t) mod R, as two straight runs each.
    const int32_t run = ring - p < form.frame ? ring - p : form.frame;
    for (int32_t t = 0; t < run; ++t) hist[p + t] = samples[t];
    for (int32_t t = run; t < form.frame; ++t) hist[t - run] = samples[t];
    const int32_t start = (p + ring - 192) % ring;
    const int32_t first = ring - start < form.points ? ring - start : form.points;
    double *block = st->work->block;
    for (int32_t t = 0; t < first; ++t) block[t] = static_cast<double>(hist[start + t]) / 32768.0;
    for (int32_t t = first; t < form.points; ++t)
        block[t] = static_cast<double>(hist[t - first]) / 32768.0;
    st->history_pos[channel] = (p + form.frame) % ring;
}

void model1_window(model1_state *st, const model1_form &form) {
    double *block = st->work->block;
    for (int32_t i = 0; i < form.points; ++i) block[i] = block[i] * st->analysis_window[i];
}

// Radix-2 decimation-in-frequency FFT of the windowed block. Stage s (span
// L = N / 2^s, half-span H) multiplies the difference of butterfly j by
// u_j = w^j, taken from the table that set-up filled with the same
// recurrence u_(j+1) = u_j * w that a running product would compute.
//
// The input is real, and so is every stage's first block (the sums of the
// first block are the real input of the next stage's first block): there
// the imaginary parts are zero and the butterfly reduces to
// (t, d) = (a + b, a - b), (re, im) of the difference = (d * ur, d * ui).
// Dropping the terms with a zero factor changes at most the sign of a zero,
// and the sign of a zero never changes the magnitude of a sum, difference
// or product it enters, so every energy keeps its bits.
//
// The last stage (span 2) is fused with the energy, which only the even
// positions get: in bit-reversed order they are X(0) .. X(N/2 - 1), so each
// energy goes straight to its line, and the last two stages keep their
// values in registers.
void model1_fft_stages_scalar(model1_state *st, const model1_form &form) {
    const int32_t n = form.points;
    double *re = st->work->fft_re;
    double *im = st->work->fft_im;
    // Stage 0 reads the block itself.
    int32_t h = n / 2;
    model1_real_butterflies(re, im, st->work->block, h, st->twiddle_re + h, st->twiddle_im + h, 0);
    for (int32_t s = 1; s < form.multiply_stages - 1; ++s) {
        h = h / 2;
        const double *wr = st->twiddle_re + h;
        const double *wi = st->twiddle_im + h;
        model1_real_butterflies(re, im, re, h, wr, wi, 0);
        for (int32_t b = 2 * h; b < n; b += 2 * h)
            model1_complex_butterflies(re + b, im + b, h, wr, wi, 0);
    }
}

// The stage of half-span 2 and the last stage, block by block of four:
// the sums of the first stage go to the pair (b, b + 1), the rotated
// differences to the pair (b + 2, b + 3) of the last.
void model1_fft_energies_scalar(model1_state *st, const model1_form &form) {
    const int32_t n = form.points;
    const double *re = st->work->fft_re;
    const double *im = st->work->fft_im;
    double *energy = st->work->fft_energy;
    const int32_t *rev = st->bit_reverse;
    const double wr0 = st->twiddle_re[2], wr1 = st->twiddle_re[3];
    const double wi0 = st->twiddle_im[2], wi1 = st->twiddle_im[3];
    for (int32_t b = 4; b < n; b += 4) {
        const double tr0 = re[b] + re[b + 2], tr1 = re[b + 1] + re[b + 3];
        const double ti0 = im[b] + im[b + 2], ti1 = im[b + 1] + im[b + 3];
        const double dr0 = re[b] - re[b + 2], dr1 = re[b + 1] - re[b + 3];
        const double di0 = im[b] - im[b + 2], di1 = im[b + 1] - im[b + 3];
        const double qr0 = dr0 * wr0 - di0 * wi0, qr1 = dr1 * wr1 - di1 * wi1;
        const double qi0 = dr0 * wi0 + di0 * wr0, qi1 = dr1 * wi1 + di1 * wr1;
        const double sr0 = tr0 + tr1, si0 = ti0 + ti1;
        const double sr1 = qr0 + qr1, si1 = qi0 + qi1;
        energy[rev[b]] = sr0 * sr0 + si0 * si0;
        energy[rev[b + 2]] = sr1 * sr1 + si1 * si1;
    }
}

void model1_line_levels_scalar(model1_state *st, int32_t lines) {
    for (int32_t k = 0; k < lines; ++k)
        st->lines[k].level_db = line_level_inline(st->work->fft_energy[k]);
}

void model1_power_spectrum(model1_state *st, const model1_form &form) {
    const int32_t n = form.points;
    const double *re = st->work->fft_re;
    double *energy = st->work->fft_energy;
    st->kernels.fft_stages(st, form);

    // The first block of four is real (see above); the kernel does the
    // others.
    {
        const int32_t *rev = st->bit_reverse;
        const double wr0 = st->twiddle_re[2], wr1 = st->twiddle_re[3];
        const double wi0 = st->twiddle_im[2], wi1 = st->twiddle_im[3];
        const double t0 = re[0] + re[2], t1 = re[1] + re[3];
        const double d0 = re[0] - re[2], d1 = re[1] - re[3];
        const double r2 = d0 * wr0, i2 = d0 * wi0;
        const double r3 = d1 * wr1, i3 = d1 * wi1;
        const double tr = t0 + t1;
        energy[0] = tr * tr;
        const double sr = r2 + r3, si = i2 + i3;
        energy[rev[2]] = sr * sr + si * si;
    }
    st->kernels.fft_energies(st, form);

    // Levels refer to 16-bit full scale (model1_full_scale_db); the floor
    // as a maximum takes the same value.
    st->kernels.line_levels(st, n / 2);
    model1_line *ln = st->lines;
    for (int32_t k = 0; k < n / 2; ++k) {
        ln[k].kind = kind_none;
        ln[k].link = link_none;
    }
}

void model1_line_powers_scalar(model1_state *st, int32_t lines) {
    for (int32_t k = 0; k < lines; ++k) {
        const double x = st->lines[k].level_db;
        st->line_power[k] = db_power_inline(x);
        st->line_power_of[k] = x;
    }
}

// Total energy of each subband's lines, before any tonal merging.
void model1_subband_levels(model1_state *st, const model1_form &form, double *level) {
    const int32_t m = form.lines_per_subband;
    // The lines' powers, then summed one by one in line order.
    st->kernels.line_powers(st, 32 * m);
    for (int32_t sb = 0; sb < 32; ++sb) {
        double sum = st->absent_power;
        for (int32_t k = sb * m; k < sb * m + m; ++k) sum = sum + st->line_power[k];
        level[sb] = 10.0 * maths::log10(sum);
    }
}

namespace {

// Half-width of the neighbourhood that a tonal candidate at line k must
// exceed by 7 dB.
int32_t tonal_range(const model1_form &form, int32_t k) {
    if (k < 3) return 0;
    if (k <= 62) return 2;
    if (k <= 126) return 3;
    if (k <= form.range6_last) return 6;
    return 12;
}

void empty_line(model1_line &line) {
    line.level_db = level_absent;
    line.kind = kind_none;
    line.link = link_none;
}

}  // namespace

int32_t model1_tonal(model1_state *st, const model1_form &form) {
    model1_line *ln = st->lines;

    // Local maxima (a plateau's left end included), chained in line order.
    // They are collected first without a branch per line (a line is
    // written to the next free place, which only a candidate takes), as
    // whether a line is one is next to random.
    int32_t candidate[512];
    int32_t count = 0;
    for (int32_t k = 2; k < form.candidate_end; ++k) {
        const double x = ln[k].level_db;
        const bool peak = (x > ln[k - 1].level_db) & (x >= ln[k + 1].level_db);
        candidate[count] = k;
        count = count + (peak ? 1 : 0);
    }
    const int32_t first = count > 0 ? candidate[0] : link_end;
    for (int32_t c = 0; c < count; ++c) {
        const int32_t k = candidate[c];
        ln[k].kind = kind_tonal;
        ln[k].link = c + 1 < count ? candidate[c + 1] : link_end;
    }

    int32_t head = link_end;
    int32_t prev = link_end;   // last accepted component
    int32_t prev2 = link_end;  // the accepted component before prev
    int32_t k = first;
    while (k != link_end) {
        const int32_t r = tonal_range(form, k);
        const double floor_db = ln[k].level_db - 7.0;
        bool accepted = true;
        for (int32_t j = 2; j <= r; ++j) {
            if (floor_db < ln[k - j].level_db || floor_db < ln[k + j].level_db) {
                accepted = false;
                break;
            }
        }
        if (!accepted) {
            ln[k].kind = kind_none;
            const int32_t next = ln[k].link;
            if (prev != link_end) ln[prev].link = next;
            ln[k].link = link_none;
            k = next;
            continue;
        }

        if (head == link_end) head = k;
        // Candidates inside k's neighbourhood are skipped; they are emptied below.
        int32_t next = ln[k].link;
        while (next != link_end && next <= k + r) next = ln[next].link;
        ln[k].link = next;

        // A wider range can reach back to the previous component: it leaves
        // the list and is emptied with k's neighbourhood.
        bool prev_dropped = false;
        if (prev != link_end && k - prev <= r) {
            if (head == prev)
                head = k;
            else
                ln[prev2].link = k;
            prev_dropped = true;
        }

        ln[k].level_db = db_sum(ln[k].level_db, db_sum(ln[k - 1].level_db, ln[k + 1].level_db));
        for (int32_t j = 1; j <= r; ++j) {
            empty_line(ln[k + j]);
            empty_line(ln[k - j]);
        }

        // prev2 must stay the predecessor of k in the list, so a dropped
        // prev does not become it.
        if (!prev_dropped) prev2 = prev;
        prev = k;
        k = next;
    }
    return head;
}

namespace {

// The power sum of band i's remaining lines, which it empties, as the
// level acc, db_power(acc) and the power-weighted rate from i.
struct band_sum {
    double acc = level_absent;
    double acc_power;
    double weight = 0.0;
};

// A line that is neither tonal nor emptied contributes; one untouched
// since the subband levels has its power there.
bool contributes(const model1_line &line) {
    return line.kind != kind_tonal && line.level_db != level_absent;
}
double line_power(const model1_state *st, int32_t j) {
    const double x = st->lines[j].level_db;
    return x == st->line_power_of[j] ? st->line_power[j] : db_power_inline(x);
}

band_sum sum_band(model1_state *st, int32_t i) {
    model1_line *ln = st->lines;
    const int32_t *b = st->band_bounds;
    band_sum sum;
    sum.acc_power = st->absent_power;
    for (int32_t j = b[i]; j < b[i + 1]; ++j) {
        if (contributes(ln[j])) {
            const double p = line_power(st, j);
            sum.acc = db_of_powers_inline(p, sum.acc_power);
            sum.acc_power = db_power_inline(sum.acc);
            const double rate = st->thresholds[ln[j].row].rate_bark;
            sum.weight = sum.weight + p * (rate - static_cast<double>(i));
            ln[j].level_db = level_absent;
        }
    }
    return sum;
}

// Places band i's component and links it; returns its line.
int32_t place_noise(model1_state *st, int32_t i, const band_sum &sum, int32_t *head, int32_t last) {
    model1_line *ln = st->lines;
    const int32_t *b = st->band_bounds;
    int32_t c;
    if (sum.acc <= level_absent)
        c = (b[i] + b[i + 1]) / 2;
    else
        c = b[i] +
            static_cast<int32_t>(sum.weight / sum.acc_power * static_cast<double>(b[i + 1] - b[i]));
    if (ln[c].kind == kind_tonal) c = c - 1;

    if (i == 0) {
        *head = c;
        ln[c].link = link_end;
    } else if (c != last) {
        ln[c].link = link_end;
        ln[last].link = c;
    }
    ln[c].level_db = sum.acc;
    ln[c].kind = kind_noise;
    return c;
}

#if MPAENC_USE_SSE2
constexpr int32_t noise_chains = model1_noise_chains;
// A band's first step in the chains: a lane of all set bits.
constexpr double chain_start = std::bit_cast<double>(~uint64_t{0});

// The contributing lines of every band, their powers and rates from the
// band index, dealt out to the chains; returns the number of steps, or -1
// when they do not fit (tables other than the standard's).
int32_t gather_bands(model1_state *st, int32_t bands) {
    const model1_line *ln = st->lines;
    const int32_t *b = st->band_bounds;
    model1_scratch *work = st->work;
    int32_t n = 0;
    for (int32_t i = 0; i < bands; ++i) {
        work->noise_first[i] = n;
        // Every line is written to the next free place, which only a
        // contributing line keeps: no branch on whether a line contributes,
        // which next to the tonal components is close to random. A line
        // whose level changed since the subband levels and contributes
        // (rare) takes its power afresh.
        for (int32_t j = b[i]; j < b[i + 1] && n < 512; ++j) {
            const double x = ln[j].level_db;
            const bool takes = contributes(ln[j]);
            double p = st->line_power[j];
            if (takes && x != st->line_power_of[j]) p = db_power_inline(x);
            work->noise_line[n] = j;
            work->gathered_power[n] = p;
            work->gathered_rate[n] = st->thresholds[ln[j].row].rate_bark - static_cast<double>(i);
            n = n + (takes ? 1 : 0);
        }
    }
    work->noise_first[bands] = n;
    // Longest bands first (the bands widen with the index), each to the
    // chain with the fewest steps so far.
    int32_t load[noise_chains] = {};
    for (int32_t i = bands - 1; i >= 0; --i) {
        const int32_t count = work->noise_first[i + 1] - work->noise_first[i];
        if (count == 0) continue;
        int32_t c = 0;
        for (int32_t d = 1; d < noise_chains; ++d)
            if (load[d] < load[c]) c = d;
        if (load[c] + count > model1_noise_steps) return -1;
        work->noise_chain[i] = c;
        for (int32_t t = 0; t < count; ++t) {
            const int32_t at = (load[c] + t) * noise_chains + c;
            work->noise_power[at] = work->gathered_power[work->noise_first[i] + t];
            work->noise_rate[at] = work->gathered_rate[work->noise_first[i] + t];
            work->noise_start[at] = t == 0 ? chain_start : 0.0;
        }
        load[c] = load[c] + count;
        work->noise_last[i] = load[c] - 1;
    }
    int32_t steps = 0;
    for (int32_t c = 0; c < noise_chains; ++c) steps = load[c] > steps ? load[c] : steps;
    // A chain past its bands computes on power 1 and keeps restarting.
    for (int32_t c = 0; c < noise_chains; ++c) {
        for (int32_t t = load[c]; t < steps; ++t) {
            work->noise_power[t * noise_chains + c] = 1.0;
            work->noise_rate[t * noise_chains + c] = 0.0;
            work->noise_start[t * noise_chains + c] = chain_start;
        }
    }
    return steps;
}
#endif

}  // namespace

// sum_band's steps for every chain (model1_scratch), chain after chain.
void model1_noise_chains_scalar(model1_scratch *work, double absent_power, int32_t steps) {
    for (int32_t c = 0; c < model1_noise_chains; ++c) {
        double acc_power = absent_power;
        double weight = 0.0;
        for (int32_t t = 0; t < steps; ++t) {
            const int32_t at = t * model1_noise_chains + c;
            const bool start = std::bit_cast<uint64_t>(work->noise_start[at]) != 0;
            const double p = work->noise_power[at];
            if (start) {
                acc_power = absent_power;
                weight = 0.0;
            }
            const double acc = db_of_powers_inline(p, acc_power);
            acc_power = db_power_inline(acc);
            weight = weight + p * work->noise_rate[at];
            work->noise_sum_db[at] = acc;
            work->noise_sum_power[at] = acc_power;
            work->noise_weight[at] = weight;
        }
    }
}

// One non-tonal component per critical band: the power sum of the band's
// remaining lines, placed at their power-weighted critical band rate.
//
// Where the build has SSE2 (MPAENC_USE_SSE2, at every kernel level, the
// scalar one included) the sums are laid out differently, with the same
// bits: the sums of all bands are formed first, in four chains side by
// side (the noise_chains kernel, each lane doing sum_band's operations for
// its band), from the lines as they are before any component is placed;
// then the components are placed band after band. That is the order of
// one band after the other except where a component lands inside a later
// band, whose lines then changed: such a band is summed again when its
// turn comes. Builds without SSE2 sum band after band (sum_band).
int32_t model1_noise(model1_state *st) {
#if MPAENC_USE_SSE2
    // The summation layout of SSE2 builds (see above).
    const int32_t bands = st->band_count - 1;
    const int32_t steps = bands <= model1_max_bands ? gather_bands(st, bands) : -1;
    if (steps >= 0) {
        st->kernels.noise_chains(st->work, st->absent_power, steps);
        int32_t head = link_end;
        int32_t last = link_end;
        const int32_t *b = st->band_bounds;
        bool changed[model1_max_bands] = {};
        for (int32_t i = 0; i < bands; ++i) {
            if (changed[i]) {
                last = place_noise(st, i, sum_band(st, i), &head, last);
            } else {
                band_sum sum;
                sum.acc_power = st->absent_power;
                const int32_t first = st->work->noise_first[i], end = st->work->noise_first[i + 1];
                if (end > first) {
                    const int32_t at =
                        st->work->noise_last[i] * noise_chains + st->work->noise_chain[i];
                    sum.acc = st->work->noise_sum_db[at];
                    sum.acc_power = st->work->noise_sum_power[at];
                    sum.weight = st->work->noise_weight[at];
                }
                for (int32_t n = first; n < end; ++n)
                    st->lines[st->work->noise_line[n]].level_db = level_absent;
                last = place_noise(st, i, sum, &head, last);
            }
            for (int32_t k = i + 1; k < bands; ++k) {
                if (last >= b[k] && last < b[k + 1]) changed[k] = true;
            }
        }
        return head;
    }
#endif
    return model1_noise_by_band(st);
}

int32_t model1_noise_by_band(model1_state *st) {
    const int32_t bands = st->band_count - 1;
    int32_t head = link_end;
    int32_t last = link_end;
    for (int32_t i = 0; i < bands; ++i) last = place_noise(st, i, sum_band(st, i), &head, last);
    return head;
}

namespace {

void remove_component(model1_line &line) {
    line.level_db = level_absent;
    line.kind = kind_none;
}

// Removes the members of a list below the threshold in quiet of their row.
int32_t drop_below_quiet(model1_state *st, int32_t head) {
    model1_line *ln = st->lines;
    int32_t pred = link_end;
    int32_t cur = head;
    while (cur != link_end) {
        const int32_t next = ln[cur].link;
        if (ln[cur].level_db < st->thresholds[ln[cur].row].quiet_db) {
            remove_component(ln[cur]);
            if (pred == link_end)
                head = next;
            else
                ln[pred].link = next;
        } else {
            pred = cur;
        }
        cur = next;
    }
    return head;
}

}  // namespace

void model1_decimate(model1_state *st, int32_t *tonal_head, int32_t *noise_head) {
    *tonal_head = drop_below_quiet(st, *tonal_head);
    *noise_head = drop_below_quiet(st, *noise_head);

    // Of two tonal components closer than 0.5 Bark, the weaker one goes; at
    // equal levels the upper one.
    model1_line *ln = st->lines;
    const threshold_row *rows = st->thresholds;
    int32_t pred = link_end;
    int32_t cur = *tonal_head;
    while (cur != link_end && ln[cur].link != link_end) {
        const int32_t nxt = ln[cur].link;
        if (rows[ln[nxt].row].rate_bark - rows[ln[cur].row].rate_bark < 0.5) {
            if (ln[nxt].level_db > ln[cur].level_db) {
                remove_component(ln[cur]);
                if (pred == link_end)
                    *tonal_head = nxt;
                else
                    ln[pred].link = nxt;
                cur = nxt;
            } else {
                ln[cur].link = ln[nxt].link;
                remove_component(ln[nxt]);
            }
        } else {
            pred = cur;
            cur = nxt;
        }
    }
}

}  // namespace mpaenc
