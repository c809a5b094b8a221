// SPDX-License-Identifier: BSD-2-Clause
// Greedy bit allocation (the encoder model of ISO/IEC 11172-3 Annex C): one
// more quantizer step at a time goes to the subband with the smallest
// mask-to-noise ratio while it fits the frame. In joint stereo the frame's
// mode and intensity bound are chosen first from the bits that a frame with
// every SNR at its SMR would need.
#include "coding/bit_allocation.h"

#include "coding/subband_fields.h"

#include <algorithm>
#include <limits>

#include "tables/scale_tables.h"
#include "tables/stream_tables.h"

namespace mpaenc {

namespace {

// Allocation bookkeeping of one run.
enum : uint8_t { state_none = 0, state_open = 1, state_closed = 2 };

// SNR of allocation entry k of a Layer II subband.
double snr_l2(const allocation_setup *setup, const frame_info *info, int32_t sb, int32_t k) {
    if (k == 0) return setup->snr_table[0];
    return setup->snr_table[info->alloc->rows[sb][k].quant + 1];
}

// Sample bits of one frame's 12 granules at entry k (0 for entry 0).
int32_t sample_bits_l2(const frame_info *info, int32_t sb, int32_t k) {
    const alloc_entry &e = info->alloc->rows[sb][k];
    return 12 * e.group * e.bits;
}

int32_t allocation_field_bits_l2(const frame_info *info) {
    int32_t bits = 0;
    for (int32_t sb = 0; sb < info->sblimit; ++sb)
        bits += nbal(info, sb) * coded_channels(info, sb);
    return bits;
}

// Subbands 0 .. coded_limit - 1 may be coded: all up to the given count
// unless the setup's band limit is lower.
int32_t coded_limit(const allocation_setup *setup, int32_t subbands) {
    return setup->band_limit > 0 && setup->band_limit < subbands ? setup->band_limit : subbands;
}

// Tournament tree over the 64 (channel, subband) entries of one allocation
// run, at leaf positions in the order the greedy scan visits them. The root
// holds the smallest key and, among equal keys, the leaf visited first: the
// entry the scan would pick. Closed and unused entries carry +infinity, so
// no strict "smaller than the threshold" test ever accepts them.
struct min_tree {
    double key[128];
    uint8_t leaf[128];
};

constexpr double closed_key = std::numeric_limits<double>::infinity();

void tree_build(min_tree *t) {
    for (int32_t i = 63; i >= 1; --i) {
        const int32_t l = 2 * i + (t->key[2 * i] <= t->key[2 * i + 1] ? 0 : 1);
        t->key[i] = t->key[l];
        t->leaf[i] = t->leaf[l];
    }
}

// Sets a leaf and replays its matches up to the root, six levels. The
// winner so far stays in registers; each level reads only the sibling (the
// left entry wins a tie, as in tree_build). The matches' outcomes follow the
// data, so they are taken without branches: the winner's key is the smaller
// key either way (a tie is between equal values; no key is NaN or -0), so
// the chain from level to level is one minimum, and the winner's leaf
// follows beside it.
void tree_set(min_tree *t, int32_t pos, double key) {
    uint32_t i = 64u + static_cast<uint32_t>(pos);
    double k = key;
    uint32_t leaf = static_cast<uint32_t>(pos);
    t->key[i] = k;
#pragma GCC unroll 6
    for (int32_t level = 0; level < 6; ++level) {
        const uint32_t s = i ^ 1u;
        const double ks = t->key[s];
        // The sibling wins when smaller, or equal and on the left (i odd).
        const uint32_t wins =
            static_cast<uint32_t>(ks < k) | ((i & 1u) & static_cast<uint32_t>(!(k < ks)));
        const uint32_t keep = wins - 1u;  // all ones when the winner so far stays
        leaf = (leaf & keep) | (t->leaf[s] & ~keep);
        k = ks < k ? ks : k;
        i >>= 1;
        t->key[i] = k;
        t->leaf[i] = static_cast<uint8_t>(leaf);
    }
}

void tree_clear(min_tree *t) {
    for (int32_t i = 0; i < 64; ++i) {
        t->key[64 + i] = closed_key;
        t->leaf[64 + i] = static_cast<uint8_t>(i);
    }
}

// The cheapest step of any subband of a table (the rows from sblimit on are
// zero and left out): a first step sends at least one scale factor and its
// scfsi. A smaller value than the true one would only stop the loop later.
constexpr int32_t cheapest_step_of(const alloc_table &t) {
    int32_t cheapest = std::numeric_limits<int32_t>::max();
    for (int32_t sb = 0; sb < 32; ++sb) {
        const alloc_entry *row = t.rows[sb];
        if (row[0].bits == 0) continue;
        const auto bits = [&](int32_t k) { return 12 * row[k].group * row[k].bits; };
        cheapest = std::min(cheapest, bits(1) + 6 + 2);
        const int32_t top = (int32_t{1} << row[0].bits) - 1;
        for (int32_t k = 1; k < top; ++k) cheapest = std::min(cheapest, bits(k + 1) - bits(k));
    }
    return cheapest;
}

constexpr int32_t cheapest_steps[4] = {
    cheapest_step_of(alloc_table_b2a), cheapest_step_of(alloc_table_b2b),
    cheapest_step_of(alloc_table_b2c), cheapest_step_of(alloc_table_b2d)};

// The stream's table's cheapest step, found once at compile time; any
// other table (none in a stream) has it computed.
int32_t cheapest_step(const alloc_table *table) {
    for (int32_t i = 0; i < 4; ++i)
        if (table == alloc_tables[i]) return cheapest_steps[i];
    return cheapest_step_of(*table);
}

}  // namespace

int32_t required_bits_l1_core(const allocation_setup *setup, const double (*smr)[32],
                              const frame_info *info) {
    const double *snr = setup->snr_table;
    // The fixed part: 160 = the 32 header bits and channel 0's 32 four-bit
    // allocation fields, then channel 1's fields below the bound. The
    // header counts 32 bits and the CRC none, unlike Layer II's estimate
    // (header_bits + crc_bits): this is the estimate Layer I's joint stereo
    // decisions are made on, and counting the CRC would move some frames
    // to a lower bound than the streams have always had.
    int32_t bits = 160 + 4 * (info->channels - 1) * info->bound;
    const int32_t limit = coded_limit(setup, 32);
    for (int32_t sb = 0; sb < limit; ++sb) {
        const int32_t nch = coded_channels(info, sb);
        for (int32_t ch = 0; ch < nch; ++ch) {
            int32_t i = 0;
            while (i < 14 && snr[i] < smr[ch][sb]) ++i;
            if (shared_subband(info, sb))
                while (i < 14 && snr[i] < smr[1][sb]) ++i;
            if (i > 0) {
                // Samples go out once; every channel sends its scale factor.
                bits += 12 * (i + 1) + 6 * (shared_subband(info, sb) ? 2 : 1);
            }
        }
    }
    return bits;
}

int32_t required_bits_l2_core(const allocation_setup *setup, const double (*smr)[32],
                              const int32_t (*scfsi)[32], const frame_info *info) {
    int32_t bits = setup->header_bits + setup->crc_bits + allocation_field_bits_l2(info);
    const int32_t limit = coded_limit(setup, info->sblimit);
    for (int32_t sb = 0; sb < limit; ++sb) {
        const int32_t nch = coded_channels(info, sb);
        // The top entry of a row is never counted.
        const int32_t top = (int32_t{1} << nbal(info, sb)) - 2;
        for (int32_t ch = 0; ch < nch; ++ch) {
            int32_t i = 0;
            while (i < top && snr_l2(setup, info, sb, i) < smr[ch][sb]) ++i;
            if (shared_subband(info, sb))
                while (i < top && snr_l2(setup, info, sb, i) < smr[1][sb]) ++i;
            if (i > 0) {
                bits += sample_bits_l2(info, sb, i) + 6 * scf_count[scfsi[ch][sb]] + 2;
                if (shared_subband(info, sb)) bits += 6 * scf_count[scfsi[1][sb]] + 2;
            }
        }
    }
    return bits;
}

void greedy_allocate_l1_core(const allocation_setup *setup, const double (*smr)[32],
                             int32_t (*allocation)[32], int32_t *frame_bits,
                             const frame_info *info) {
    const double *snr = setup->snr_table;
    const int32_t channels = info->channels;
    // 128: channel 0's 32 four-bit allocation fields; channel 1's, below
    // the bound, follow. Here the header and the CRC are what the frame
    // really spends.
    const int32_t budget =
        *frame_bits - setup->header_bits - setup->crc_bits - 128 - 4 * (channels - 1) * info->bound;
    double mnr[2][32];
    uint8_t state[2][32];
    // Scan order: subband outer, channel inner.
    min_tree tree;
    tree_clear(&tree);
    const int32_t limit = coded_limit(setup, 32);
    for (int32_t sb = 0; sb < 32; ++sb)
        for (int32_t ch = 0; ch < channels; ++ch) {
            allocation[ch][sb] = 0;
            state[ch][sb] = sb < limit ? state_none : state_closed;
            mnr[ch][sb] = snr[0] - smr[ch][sb];
            tree.key[64 + 2 * sb + ch] = sb < limit ? mnr[ch][sb] : closed_key;
        }
    tree_build(&tree);

    int32_t sample_bits = 0;
    int32_t scale_bits = 0;
    for (;;) {
        // The threshold starts 1 dB above subband 0 of channel 0, so entries
        // lying that far above it are never raised.
        const double threshold = mnr[0][0] + 1.0;
        if (!(tree.key[1] < threshold)) break;
        // Every step costs at least 12 bits: below that the picks would
        // only close entries, which changes no allocation.
        if (budget - (sample_bits + scale_bits) < 12) break;

        const int32_t ch = tree.leaf[1] & 1, sb = tree.leaf[1] >> 1;
        int32_t cost_samples = 12;
        int32_t cost_scale = 0;
        if (state[ch][sb] == state_none) {
            cost_samples = 24;
            cost_scale = 6 * (shared_subband(info, sb) ? 2 : 1);
        }
        if (budget < sample_bits + scale_bits + cost_samples + cost_scale) {
            state[ch][sb] = state_closed;
        } else {
            sample_bits += cost_samples;
            scale_bits += cost_scale;
            ++allocation[ch][sb];
            mnr[ch][sb] = snr[allocation[ch][sb]] - smr[ch][sb];
            state[ch][sb] = allocation[ch][sb] == 14 ? state_closed : state_open;
        }
        tree_set(&tree, 2 * sb + ch, state[ch][sb] == state_closed ? closed_key : mnr[ch][sb]);
        if (shared_subband(info, sb)) {
            const int32_t other = 1 - ch;
            allocation[other][sb] = allocation[ch][sb];
            state[other][sb] = state[ch][sb];
            mnr[other][sb] = snr[allocation[ch][sb]] - smr[other][sb];
            tree_set(&tree, 2 * sb + other,
                     state[other][sb] == state_closed ? closed_key : mnr[other][sb]);
        }
    }
    *frame_bits = budget - sample_bits - scale_bits;
}

void greedy_allocate_l2_core(const allocation_setup *setup, const double (*smr)[32],
                             const int32_t (*scfsi)[32], int32_t (*allocation)[32],
                             int32_t *frame_bits, const frame_info *info) {
    const int32_t channels = info->channels;
    const int32_t sblimit = info->sblimit;
    const int32_t budget =
        *frame_bits - setup->header_bits - setup->crc_bits - allocation_field_bits_l2(info);
    double mnr[2][32];
    uint8_t state[2][32];
    // Each entry's next step, formed ahead so that a pick finds it ready
    // and takes it without a branch on the kind of step: the MNR after it
    // and the bits it costs (a first step also sends the scale factors and
    // the scfsi, of both channels in a shared subband).
    double next_mnr[2][32];
    int32_t next_bits[2][32];
    // Scan order: channel outer, subband inner.
    min_tree tree;
    tree_clear(&tree);
    const int32_t limit = coded_limit(setup, sblimit);
    for (int32_t sb = 0; sb < sblimit; ++sb)
        for (int32_t ch = 0; ch < channels; ++ch) {
            allocation[ch][sb] = 0;
            state[ch][sb] = sb < limit ? state_none : state_closed;
            mnr[ch][sb] = setup->snr_table[0] - smr[ch][sb];
            next_mnr[ch][sb] = snr_l2(setup, info, sb, 1) - smr[ch][sb];
            int32_t first = sample_bits_l2(info, sb, 1) + 6 * scf_count[scfsi[ch][sb]] + 2;
            if (shared_subband(info, sb)) first += 6 * scf_count[scfsi[1 - ch][sb]] + 2;
            next_bits[ch][sb] = first;
            tree.key[64 + 32 * ch + sb] = sb < limit ? mnr[ch][sb] : closed_key;
        }
    tree_build(&tree);

    // Once the budget left is below the cheapest step any subband can
    // take, every further pick only closes its entry, which changes no
    // allocation, so the loop can stop there with the same result.
    const int32_t cheapest = cheapest_step(info->alloc);

    // Steps waiting under the setup's defer_bits rule (model 3 only).
    uint8_t deferred[2][32] = {};
    int32_t deferring = setup->defer_bits > 0 ? 1 : 0;
    int32_t waiting = 0;

    int32_t spent = 0;  // sample, scale factor and scfsi bits
    for (;;) {
        // Layer II's scan picks an entry only below 999999 dB (where Layer
        // I's threshold starts 1 dB above its first entry). Closed entries
        // hold +infinity and an open entry's MNR is an SNR below 100 dB less
        // a finite SMR, far below the ceiling, so in practice this asks
        // whether any entry is still open; an open entry at or above it
        // (an SMR below about -999900 dB) is never raised, as in the scan.
        if (!(tree.key[1] < 999999.0)) {
            if (waiting == 0) break;
            // No other step is left: the waiting ones compete again.
            deferring = 0;
            waiting = 0;
            for (int32_t c = 0; c < channels; ++c)
                for (int32_t s = 0; s < sblimit; ++s)
                    if (deferred[c][s] != 0) {
                        deferred[c][s] = 0;
                        tree_set(&tree, 32 * c + s, mnr[c][s]);
                    }
            continue;
        }
        if (budget - spent < cheapest) break;

        const int32_t ch = tree.leaf[1] >> 5, sb = tree.leaf[1] & 31;
        const int32_t step = next_bits[ch][sb];
        // A later step (not the first) larger than defer_bits waits while
        // the noise is at or below the mask.
        if (deferring != 0 && allocation[ch][sb] != 0 && step > setup->defer_bits &&
            !(mnr[ch][sb] < 0.0)) {
            deferred[ch][sb] = 1;
            tree_set(&tree, 32 * ch + sb, closed_key);
            ++waiting;
            if (shared_subband(info, sb)) {
                deferred[1 - ch][sb] = 1;
                tree_set(&tree, 32 * (1 - ch) + sb, closed_key);
                ++waiting;
            }
            continue;
        }
        if (budget < spent + step) {
            state[ch][sb] = state_closed;
        } else {
            spent += step;
            const int32_t k = ++allocation[ch][sb];
            mnr[ch][sb] = next_mnr[ch][sb];
            const int32_t top = (int32_t{1} << nbal(info, sb)) - 1;
            const bool last = k == top;
            state[ch][sb] = last ? state_closed : state_open;
            // The step after this one (none after the top entry: the
            // values formed then are never read).
            const int32_t after = last ? k : k + 1;
            next_mnr[ch][sb] =
                setup->snr_table[info->alloc->rows[sb][after].quant + 1] - smr[ch][sb];
            next_bits[ch][sb] = sample_bits_l2(info, sb, after) - sample_bits_l2(info, sb, k);
        }
        tree_set(&tree, 32 * ch + sb, state[ch][sb] == state_closed ? closed_key : mnr[ch][sb]);
        if (shared_subband(info, sb)) {
            const int32_t other = 1 - ch;
            const int32_t k = allocation[ch][sb];
            allocation[other][sb] = k;
            state[other][sb] = state[ch][sb];
            mnr[other][sb] = snr_l2(setup, info, sb, k) - smr[other][sb];
            if (state[other][sb] != state_closed) {
                next_mnr[other][sb] = snr_l2(setup, info, sb, k + 1) - smr[other][sb];
                next_bits[other][sb] = next_bits[ch][sb];
            }
            tree_set(&tree, 32 * other + sb,
                     state[other][sb] == state_closed ? closed_key : mnr[other][sb]);
        }
    }
    *frame_bits = budget - spent;
    for (int32_t ch = 0; ch < channels; ++ch)
        for (int32_t sb = sblimit; sb < 32; ++sb) allocation[ch][sb] = 0;
}

namespace {

// Joint stereo decision: a stereo frame when the noise-free estimate fits
// the budget, else intensity coding from the highest bound that fits
// (mode_extension 3, 2, 1, 0 in turn; 0 when none does).
template <typename Required>
void decide_joint_stereo(int32_t frame_bits, frame_info *info, Required required) {
    frame_header *h = info->header;
    h->mode = 0;
    h->mode_extension = 0;
    info->bound = info->sblimit;
    if (required() <= frame_bits) return;
    h->mode = 1;
    int32_t d = 3;
    for (;; --d) {
        info->bound = bound_lookup(h->layer, d);
        if (d == 0 || required() <= frame_bits) break;
    }
    h->mode_extension = d;
}

}  // namespace

void allocate_frame_l1_core(const allocation_setup *setup, const double (*smr)[32],
                            int32_t (*allocation)[32], int32_t *frame_bits, frame_info *info) {
    if (info->configured_mode == 1)
        decide_joint_stereo(*frame_bits, info,
                            [&] { return required_bits_l1_core(setup, smr, info); });
    greedy_allocate_l1_core(setup, smr, allocation, frame_bits, info);
}

void allocate_frame_l2_core(const allocation_setup *setup, const double (*smr)[32],
                            const int32_t (*scfsi)[32], int32_t (*allocation)[32],
                            int32_t *frame_bits, frame_info *info) {
    if (info->configured_mode == 1)
        decide_joint_stereo(*frame_bits, info,
                            [&] { return required_bits_l2_core(setup, smr, scfsi, info); });
    greedy_allocate_l2_core(setup, smr, scfsi, allocation, frame_bits, info);
}

}  // namespace mpaenc
