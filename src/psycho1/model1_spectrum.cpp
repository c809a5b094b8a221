// Psychoacoustic model 1: analysis block, window, power spectrum, subband
// levels and the tonal and non-tonal masking components of one channel
// (ISO/IEC 11172-3 Annex D, steps 1 to 5 of model 1).
#include <cmath>

#include "psycho1/model1.h"
#include "psycho1/model1_forms.h"

namespace mpaenc {

// The block is the 192 samples before the frame's first sample followed by
// the frame's first N - 192 samples.
void model1_take_block(model1_state *st, const model1_form &form, int32_t channel,
                       const int16_t *samples) {
    double *hist = st->history[channel];
    const int32_t ring = form.ring;
    const int32_t p = st->history_pos[channel];
    // Ring positions (p + t) mod R, as two straight runs each.
    const int32_t run = ring - p < form.frame ? ring - p : form.frame;
    for (int32_t t = 0; t < run; ++t) hist[p + t] = static_cast<double>(samples[t]) / 32768.0;
    for (int32_t t = run; t < form.frame; ++t)
        hist[t - run] = static_cast<double>(samples[t]) / 32768.0;
    const int32_t start = (p + ring - 192) % ring;
    const int32_t first = ring - start < form.points ? ring - start : form.points;
    for (int32_t t = 0; t < first; ++t) st->block[t] = hist[start + t];
    for (int32_t t = first; t < form.points; ++t) st->block[t] = hist[t - first];
    st->history_pos[channel] = (p + form.frame) % ring;
}

void model1_window(model1_state *st, const model1_form &form) {
    for (int32_t i = 0; i < form.points; ++i) st->block[i] = st->block[i] * st->analysis_window[i];
}

// Radix-2 decimation-in-frequency FFT of the windowed block. The last stage
// (span 2) is fused with the energy, which only the even positions get:
// in bit-reversed order they are X(0) .. X(N/2 - 1). The permutation is
// applied to the energies alone.
void model1_power_spectrum(model1_state *st, const model1_form &form) {
    const int32_t n = form.points;
    double *re = st->fft_re;
    double *im = st->fft_im;
    double *energy = st->fft_energy;
    for (int32_t i = 0; i < n; ++i) {
        re[i] = st->block[i];
        im[i] = 0.0;
        energy[i] = 0.0;
    }
    for (int32_t s = 0; s < form.multiply_stages; ++s) {
        const int32_t span = n >> s;
        const int32_t half = span / 2;
        const double wr = st->twiddle_cos[s];
        const double wi = st->twiddle_sin[s];
        double ur = 1.0;
        double ui = 0.0;
        for (int32_t j = 0; j < half; ++j) {
            for (int32_t i = j; i < n; i += span) {
                const int32_t p = i + half;
                const double tr = re[i] + re[p];
                const double ti = im[i] + im[p];
                const double dr = re[i] - re[p];
                const double di = im[i] - im[p];
                re[i] = tr;
                im[i] = ti;
                re[p] = dr * ur - di * ui;
                im[p] = dr * ui + di * ur;
            }
            const double next_r = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = next_r;
        }
    }
    for (int32_t i = 0; i < n; i += 2) {
        const double tr = re[i] + re[i + 1];
        const double ti = im[i] + im[i + 1];
        re[i + 1] = re[i] - re[i + 1];
        im[i + 1] = im[i] - im[i + 1];
        re[i] = tr;
        im[i] = ti;
        energy[i] = tr * tr + ti * ti;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t r = st->bit_reverse[i];
        if (i < r) {
            const double t = energy[i];
            energy[i] = energy[r];
            energy[r] = t;
        }
    }
    // 90.309 dB = 20 log10(32768): levels refer to 16-bit full scale.
    for (int32_t k = 0; k < n / 2; ++k) {
        double e = energy[k];
        if (e < 1e-20) e = 1e-20;
        model1_line &line = st->lines[k];
        line.level_db = 10.0 * std::log10(e) + 90.309;
        line.kind = kind_none;
        line.link = link_none;
    }
}

// Total energy of each subband's lines, before any tonal merging.
void model1_subband_levels(model1_state *st, const model1_form &form, double *level) {
    const int32_t m = form.lines_per_subband;
    for (int32_t sb = 0; sb < 32; ++sb) {
        double sum = db_power(level_absent);
        for (int32_t k = sb * m; k < sb * m + m; ++k) sum = sum + db_power(st->lines[k].level_db);
        level[sb] = 10.0 * std::log10(sum);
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
    int32_t first = link_end;
    int32_t last = link_end;
    for (int32_t k = 2; k < form.candidate_end; ++k) {
        if (ln[k].level_db > ln[k - 1].level_db && ln[k].level_db >= ln[k + 1].level_db) {
            ln[k].kind = kind_tonal;
            ln[k].link = link_end;
            if (last == link_end)
                first = k;
            else
                ln[last].link = k;
            last = k;
        }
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

void model1_take_block_l1(model1_state *st, int32_t channel, const int16_t *samples) {
    model1_take_block(st, model1_form_l1, channel, samples);
}
void model1_take_block_l2(model1_state *st, int32_t channel, const int16_t *samples) {
    model1_take_block(st, model1_form_l2, channel, samples);
}
void model1_window_l1(model1_state *st) { model1_window(st, model1_form_l1); }
void model1_window_l2(model1_state *st) { model1_window(st, model1_form_l2); }
void model1_power_spectrum_l1(model1_state *st) { model1_power_spectrum(st, model1_form_l1); }
void model1_power_spectrum_l2(model1_state *st) { model1_power_spectrum(st, model1_form_l2); }
void model1_subband_levels_l1(model1_state *st, double *level) {
    model1_subband_levels(st, model1_form_l1, level);
}
void model1_subband_levels_l2(model1_state *st, double *level) {
    model1_subband_levels(st, model1_form_l2, level);
}
int32_t model1_tonal_l1(model1_state *st) { return model1_tonal(st, model1_form_l1); }
int32_t model1_tonal_l2(model1_state *st) { return model1_tonal(st, model1_form_l2); }

// One non-tonal component per critical band: the power sum of the band's
// remaining lines, placed at their power-weighted critical band rate.
int32_t model1_noise(model1_state *st) {
    model1_line *ln = st->lines;
    const int32_t *b = st->band_bounds;
    int32_t head = link_end;
    int32_t last = link_end;
    for (int32_t i = 0; i < st->band_count - 1; ++i) {
        double acc = level_absent;
        double weight = 0.0;
        for (int32_t j = b[i]; j < b[i + 1]; ++j) {
            if (ln[j].kind != kind_tonal && ln[j].level_db != level_absent) {
                acc = db_sum(ln[j].level_db, acc);
                weight = weight + db_power(ln[j].level_db) *
                                      (st->thresholds[ln[j].row].rate_bark - static_cast<double>(i));
                ln[j].level_db = level_absent;
            }
        }
        int32_t c;
        if (acc <= level_absent)
            c = (b[i] + b[i + 1]) / 2;
        else
            c = b[i] + static_cast<int32_t>(weight / db_power(acc) *
                                            static_cast<double>(b[i + 1] - b[i]));
        if (ln[c].kind == kind_tonal) c = c - 1;

        if (i == 0) {
            head = c;
            ln[c].link = link_end;
        } else if (c != last) {
            ln[c].link = link_end;
            ln[last].link = c;
        }
        ln[c].level_db = acc;
        ln[c].kind = kind_noise;
        last = c;
    }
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
