// SPDX-License-Identifier: BSD-2-Clause
// Psychoacoustic model 3: set-up and the per-frame entry.
//
// Model 3 reuses the standard models' stages (ISO/IEC 11172-3 Annex D) and
// chooses how to combine them by the bit rate per channel, as measured with
// PEAQ (bench/quality):
//
// - Model 1's analysis (tonal and noise components on the FFT spectrum,
//   their individual thresholds spread over the critical band rate, the
//   global threshold and its minimum per subband, the subband level as the
//   larger of the FFT level and the scale factor level, which follows the
//   filterbank's leakage of a tone near a subband edge into its neighbour)
//   where bits are plentiful: Layer II above 80 kbit/s per channel. In a
//   frame with an attack (in four subbands or more the three scale factors
//   span 12 dB or more) a channel takes model 2's ratios instead, whose two
//   blocks per frame and unpredictability measure follow the attack; model
//   2 analyses those frames only (in the others its history takes the
//   samples and its memory of past blocks is cleared, so that what it
//   carries depends on the frame before only, as model 2's own state does).
// - At low rates (Layer II up to 80 kbit/s per channel, Layer I below 128)
//   the smaller of model 1's and model 2's ratio in each subband: model 2
//   over-estimates the ratio of harmonic-rich tones in the middle subbands
//   and model 1 that of noise-like and transient signals, and where every
//   bit counts an over-estimate takes bits from the subbands that need them.
// - Layer I from 128 kbit/s per channel: model 2's analysis, whose two
//   blocks per frame follow Layer I's short frames.
// - In each, the threshold in quiet is lowered with the rate per channel
//   (model 1 lowers its own by 12 dB from 96 kbit/s), so that at high rates
//   the subbands above 14 kHz, whose threshold in quiet is high, are coded
//   rather than starved.
//
// The allocation rule that goes with it (src/coding/bit_allocation.cpp,
// used with this model only): in Layer II up to 80 kbit/s per channel no
// subband above a bandwidth is coded (high subbands switched on and off from
// frame to frame are heard), and a step costing more than 100 sample bits
// (from 31 to 65 535 levels in the middle subbands costs 396) is taken only
// while the subband's noise is above its mask, until no other step is left.
#include "psycho3/model3.h"

#include "api/encoder.h"
#include "psycho1/model1.h"
#include "psycho2/model2.h"
#include "tables/stream_tables.h"

namespace mpaenc {

namespace {

struct rate_limit {
    int32_t kbps_per_channel;  // up to this rate per channel
    int32_t max_hz;            // the coded bandwidth
};

// The coded bandwidth of Layer II at starved rates.
constexpr rate_limit band_limits[] = {
    {32, 7000}, {48, 9000}, {56, 10000}, {64, 11500}, {80, 14000},
};

// Layer II steps of more sample bits than this wait while the mask is met.
constexpr int32_t layer2_defer_bits = 100;

// An attack: in at least attack_subbands subbands the three scale factor
// indices of the frame span attack_span steps (2 dB each) or more.
constexpr int32_t attack_span = 6;
constexpr int32_t attack_subbands = 4;

bool has_attack(const scale_block &scale_index, int32_t subbands) {
    int32_t count = 0;
    for (int32_t sb = 0; sb < subbands; ++sb) {
        int32_t lo = scale_index[0][sb];
        int32_t hi = lo;
        for (int32_t part = 1; part < 3; ++part) {
            const int32_t v = scale_index[part][sb];
            if (v < lo) lo = v;
            if (v > hi) hi = v;
        }
        if (hi - lo >= attack_span) ++count;
    }
    return count >= attack_subbands;
}

}  // namespace

double model3_quiet_offset(int32_t kbps_per_channel) {
    if (kbps_per_channel >= 160) return -24.0;
    if (kbps_per_channel >= 128) return -18.0;
    if (kbps_per_channel >= 96) return -12.0;
    if (kbps_per_channel >= 80) return -6.0;
    return 0.0;
}

int32_t model3_band_limit(int32_t layer, int32_t kbps_per_channel, int32_t sample_rate) {
    if (layer == 1) return 32;
    for (const rate_limit &r : band_limits)
        if (kbps_per_channel <= r.kbps_per_channel) {
            const int32_t limit = (r.max_hz * 64 + sample_rate - 1) / sample_rate;
            return limit < 32 ? limit : 32;
        }
    return 32;
}

int32_t model3_analysis_of(int32_t layer, int32_t kbps_per_channel) {
    if (layer == 1) return kbps_per_channel < 128 ? model3_lower : model3_model2;
    return kbps_per_channel <= 80 ? model3_lower : model3_model1;
}

void model3_setup(mpeg_a_encoder *enc) {
    model3_state *st = &enc->model3;
    const model1_state *m1 = &enc->model1;
    const int32_t layer = enc->header.layer == 1 ? 1 : 2;
    const int32_t kbps = kbps_of(layer, enc->header.bitrate_index);
    const int32_t channels = enc->info.channels > 0 ? enc->info.channels : 1;
    const int32_t kbps_per_channel = kbps / channels;
    st->quiet_offset_db = model3_quiet_offset(kbps_per_channel);
    for (int32_t pos = 0; pos < m1->ordered_rows; ++pos)
        st->quiet_power[pos] =
            db_power(m1->thresholds[m1->ordered_row[pos]].quiet_db + st->quiet_offset_db);
    // Model 2's line thresholds in quiet, by the same offset; its set-up
    // pointed it at the rate's table, which this copy replaces.
    const double gain = db_power(st->quiet_offset_db);
    const double *quiet = enc->model2.quiet;
    for (int32_t k = 0; k < 513; ++k) st->quiet_energy[k] = quiet[k] * gain;
    enc->model2.quiet = st->quiet_energy;
    st->band_limit = model3_band_limit(layer, kbps_per_channel, enc->sample_rate);
    st->defer_bits = layer == 2 ? layer2_defer_bits : 0;
    st->analysis = model3_analysis_of(layer, kbps_per_channel);
}

void model3_analyse(mpeg_a_encoder *enc, const int16_t (*pcm_frame)[1152],
                    const scale_block *scale_index, const double (*max_sf)[32], double (*smr)[32],
                    const frame_info *info) {
    const int32_t layer = info->header->layer == 1 ? 1 : 2;
    const int32_t subbands = layer == 1 ? 32 : info->sblimit;
    const int32_t analysis = enc->model3.analysis;
    if (analysis != model3_model2)
        model1_analyse_over(&enc->model1, layer == 1 ? model1_form_l1 : model1_form_l2, pcm_frame,
                            max_sf, smr, info->channels, subbands, enc->model3.quiet_power);
    for (int32_t ch = 0; ch < info->channels; ++ch) {
        if (analysis == model3_model1 && !has_attack(scale_index[ch], subbands)) {
            model2_skip(enc, pcm_frame[ch], enc->pcm_history[ch], ch, layer);
            continue;
        }
        double *ratio = enc->model2_output;
        model2_analyse(enc, pcm_frame[ch], enc->pcm_history[ch], ch, layer, ratio);
        if (analysis != model3_lower) {
            for (int32_t sb = 0; sb < 32; ++sb) smr[ch][sb] = ratio[sb];
        } else {
            for (int32_t sb = 0; sb < subbands; ++sb)
                if (ratio[sb] < smr[ch][sb]) smr[ch][sb] = ratio[sb];
        }
    }
}

}  // namespace mpaenc
