// SPDX-License-Identifier: BSD-2-Clause
// Cost of each stage of the per-frame pipeline, called directly on a
// prepared instance: a joint stereo stream at 48 kHz that has already
// encoded the first two seconds of the test signal, so every stage finds
// the arrays of a real frame and warm per-stream memory. Each iteration
// is one frame's worth of the stage (both channels), in the frame loop's
// argument shapes. The argument is the layer.
#include <benchmark/benchmark.h>

#include <cstring>

#include "analysis/filterbank.h"
#include "api/encoder.h"
#include "bench_support.h"
#include "coding/bit_allocation.h"
#include "coding/frame_format.h"
#include "coding/quantize.h"
#include "coding/scale_factors.h"
#include "coding/scale_info.h"
#include "driver/stage_entries.h"
#include "psycho1/model1.h"
#include "psycho2/hartley.h"
#include "psycho2/model2.h"

namespace {

constexpr int32_t warm_seconds = 2;

struct prepared {
    bench::null_stream out;
    mpeg_a_encoder *enc = nullptr;
    int32_t budget = 0;  // the frame's bit budget (48 kHz: never padded)
};

// One prepared instance per layer, opened on first use and kept open (the
// process ends without finishing the streams).
mpeg_a_encoder *instance(benchmark::State &state, int32_t layer, int32_t *budget = nullptr) {
    static prepared slots[2];
    prepared &p = slots[layer - 1];
    if (p.enc == nullptr) {
        bench::null_stream_init(&p.out);
        p.enc = bench::open_encoder(bench::stream_settings(layer, 2, 1), &p.out);
        if (p.enc != nullptr) {
            const std::vector<int16_t> &pcm = bench::test_signal();
            const int32_t bytes = warm_seconds * bench::sample_rate * 2 * 2;
            mpegOutAudioPutBytes(p.enc, pcm.data(), bytes);
            const mpaenc::slot_state &sl = p.enc->slots;
            p.budget = (sl.whole_slots + sl.extra_slot) * sl.bits_per_slot;
        }
    }
    if (p.enc == nullptr) state.SkipWithError("the encoder refused the settings");
    if (budget != nullptr) *budget = p.budget;
    return p.enc;
}

int32_t layer_of(const benchmark::State &state) { return static_cast<int32_t>(state.range(0)); }

// Filterbank: every analysis_step of one frame (Layer I: 12 per channel,
// Layer II: 36 per channel).
void BM_Filterbank(benchmark::State &state) {
    const int32_t layer = layer_of(state);
    mpeg_a_encoder *enc = instance(state, layer);
    if (enc == nullptr) return;
    const int32_t parts = layer == 1 ? 1 : 3;
    const int32_t channels = enc->info.channels;
    for (auto _ : state) {
        enc->pcm_read_ptr[0] = enc->pcm_frame[0];
        enc->pcm_read_ptr[1] = enc->pcm_frame[1];
        for (int32_t part = 0; part < parts; ++part)
            for (int32_t t = 0; t < 12; ++t)
                for (int32_t ch = 0; ch < channels; ++ch)
                    mpaenc::analysis_step(enc, &enc->pcm_read_ptr[ch], ch,
                                          enc->subband_samples[ch][part][t]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * parts * 12 * channels);  // analysis_step calls
}

// Scale factors: indices of both channels, max_sf, the joint stereo mean
// with its indices, and in Layer II the selection information.
void BM_ScaleFactors(benchmark::State &state) {
    const int32_t layer = layer_of(state);
    mpeg_a_encoder *enc = instance(state, layer);
    if (enc == nullptr) return;
    mpaenc::frame_info *info = &enc->info;
    for (auto _ : state) {
        if (layer == 1) {
            mpaenc::scale_index_l1(enc->subband_samples, enc->scale_index, info->channels);
            mpaenc::combine_joint_l1(enc->subband_samples, &enc->joint_samples);
            mpaenc::scale_index_l1(&enc->joint_samples, &enc->joint_scale_index, 1);
            mpaenc::fill_max_sf_l1(enc->scale_index, info, enc->max_sf);
        } else {
            mpaenc::scale_index_l2(enc->subband_samples, enc->scale_index, info->channels,
                                   info->sblimit);
            mpaenc::fill_max_sf_l2(enc->scale_index, info, enc->max_sf);
            mpaenc::combine_joint_l2(enc->subband_samples, &enc->joint_samples, info->sblimit);
            mpaenc::scale_index_l2(&enc->joint_samples, &enc->joint_scale_index, 1, info->sblimit);
            mpaenc::select_scfsi(enc->scale_index, enc->scfsi, info);
        }
        benchmark::ClobberMemory();
    }
}

// Psychoacoustic model 1: the per-frame entry for both channels (the
// BM_Model1* parts below are per channel).
void BM_Model1(benchmark::State &state) {
    const int32_t layer = layer_of(state);
    mpeg_a_encoder *enc = instance(state, layer);
    if (enc == nullptr) return;
    for (auto _ : state) {
        if (layer == 1)
            mpaenc::model1_analyse_layer1(enc, enc->pcm_frame, enc->max_sf, enc->smr, &enc->info);
        else
            mpaenc::model1_analyse_layer2(enc, enc->pcm_frame, enc->max_sf, enc->smr, &enc->info);
        benchmark::ClobberMemory();
    }
}

// The parts of model 1 for channel 0 of the prepared frame. The spectrum
// and the threshold parts leave their inputs intact and repeat as they
// are; the component search rewrites the line records, which are restored
// from a copy first (a 12 KiB copy, included in its time).
struct model1_parts {
    mpaenc::model1_line lines[512];  // line records after the power spectrum
    int32_t tonal_head = 0;
    int32_t noise_head = 0;
    int32_t kbps_per_channel = 0;
    int32_t subbands = 0;
};

const mpaenc::model1_form &model1_form_of(int32_t layer) {
    return layer == 1 ? mpaenc::model1_form_l1 : mpaenc::model1_form_l2;
}

void model1_prepare(mpeg_a_encoder *enc, int32_t layer, model1_parts *parts) {
    mpaenc::model1_state *st = &enc->model1;
    const bool l1 = layer == 1;
    const mpaenc::model1_form &form = model1_form_of(layer);
    mpaenc::model1_take_block(st, form, 0, enc->pcm_frame[0]);
    mpaenc::model1_window(st, form);
    mpaenc::model1_power_spectrum(st, form);
    std::memcpy(parts->lines, st->lines, sizeof parts->lines);
    mpaenc::model1_subband_levels(st, form, st->subband_level[0]);
    parts->tonal_head = mpaenc::model1_tonal(st, form);
    parts->noise_head = mpaenc::model1_noise(st);
    mpaenc::model1_decimate(st, &parts->tonal_head, &parts->noise_head);
    parts->kbps_per_channel = (l1 ? 384 : 192) / enc->info.channels;
    parts->subbands = l1 ? 32 : enc->info.sblimit;
}

// Windowed block to line levels: the FFT, the energies and one log10 per line.
void BM_Model1Spectrum(benchmark::State &state) {
    const int32_t layer = layer_of(state);
    mpeg_a_encoder *enc = instance(state, layer);
    if (enc == nullptr) return;
    static model1_parts parts;
    model1_prepare(enc, layer, &parts);
    for (auto _ : state) {
        mpaenc::model1_power_spectrum(&enc->model1, model1_form_of(layer));
        benchmark::ClobberMemory();
    }
}

// Subband levels, tonal and non-tonal components and their decimation.
void BM_Model1Components(benchmark::State &state) {
    const int32_t layer = layer_of(state);
    mpeg_a_encoder *enc = instance(state, layer);
    if (enc == nullptr) return;
    static model1_parts parts;
    model1_prepare(enc, layer, &parts);
    mpaenc::model1_state *st = &enc->model1;
    const mpaenc::model1_form &form = model1_form_of(layer);
    for (auto _ : state) {
        std::memcpy(st->lines, parts.lines, sizeof parts.lines);
        mpaenc::model1_subband_levels(st, form, st->subband_level[0]);
        int32_t tonal = mpaenc::model1_tonal(st, form);
        int32_t noise = mpaenc::model1_noise(st);
        mpaenc::model1_decimate(st, &tonal, &noise);
        benchmark::DoNotOptimize(tonal);
        benchmark::DoNotOptimize(noise);
        benchmark::ClobberMemory();
    }
}

// The global masking threshold from the components (a chain of power sums
// in dB per threshold row).
void BM_Model1GlobalThreshold(benchmark::State &state) {
    const int32_t layer = layer_of(state);
    mpeg_a_encoder *enc = instance(state, layer);
    if (enc == nullptr) return;
    static model1_parts parts;
    model1_prepare(enc, layer, &parts);
    int32_t components = 0;
    for (int32_t m = parts.tonal_head; m != mpaenc::link_end; m = enc->model1.lines[m].link)
        ++components;
    for (int32_t m = parts.noise_head; m != mpaenc::link_end; m = enc->model1.lines[m].link)
        ++components;
    for (auto _ : state) {
        mpaenc::model1_global_threshold(&enc->model1, parts.tonal_head, parts.noise_head,
                                        parts.kbps_per_channel);
        benchmark::ClobberMemory();
    }
    state.counters["components"] = components;
    state.counters["rows"] = enc->model1.row_count - 1;
}

// Minimum threshold per subband and the signal-to-mask ratios.
void BM_Model1MinThresholdSmr(benchmark::State &state) {
    const int32_t layer = layer_of(state);
    mpeg_a_encoder *enc = instance(state, layer);
    if (enc == nullptr) return;
    static model1_parts parts;
    model1_prepare(enc, layer, &parts);
    mpaenc::model1_global_threshold(&enc->model1, parts.tonal_head, parts.noise_head,
                                    parts.kbps_per_channel);
    double row[32];
    for (auto _ : state) {
        mpaenc::model1_min_threshold(&enc->model1, model1_form_of(layer), row, parts.subbands);
        mpaenc::model1_smr(row, enc->model1.subband_level[0], enc->max_sf[0], parts.subbands);
        benchmark::DoNotOptimize(row);
    }
}

// Psychoacoustic model 2: the per-channel entry, channel 0 first, as the
// frame loop calls it.
void BM_Model2(benchmark::State &state) {
    const int32_t layer = layer_of(state);
    mpeg_a_encoder *enc = instance(state, layer);
    if (enc == nullptr) return;
    for (auto _ : state) {
        for (int32_t ch = 0; ch < enc->info.channels; ++ch) {
            mpaenc::model2_analyse(enc, enc->pcm_frame[ch], enc->pcm_history[ch], ch, layer,
                                   enc->model2_output);
            std::memcpy(enc->smr[ch], enc->model2_output, sizeof enc->smr[ch]);
        }
        benchmark::ClobberMemory();
    }
}

// One 1024-point Hartley transform of a windowed block of the signal. The
// block is copied in first (an 8 KiB copy) because the transform works in
// place; model 2 runs it once per block (Layer II: two blocks per channel
// and frame).
void BM_Hartley1024(benchmark::State &state) {
    mpeg_a_encoder *enc = instance(state, 2);
    if (enc == nullptr) return;
    static double source[1024];
    static double work[1024];
    for (int32_t i = 0; i < 1024; ++i)
        source[i] = enc->model2.hann_window[i] * enc->pcm_frame[0][i];
    for (auto _ : state) {
        std::memcpy(work, source, sizeof work);
        mpaenc::hartley_transform(&enc->hartley, work, 1024);
        benchmark::DoNotOptimize(work);
    }
}

// Two 1024-point transforms at once, as model 2 runs Layer II's two blocks
// of a channel: the interleaved pair is copied in first (16 KiB), the
// results go to two arrays.
void BM_Hartley1024Pair(benchmark::State &state) {
    mpeg_a_encoder *enc = instance(state, 2);
    if (enc == nullptr) return;
    static double source[2048];
    static double work[2048];
    static double out[2][1024];
    for (int32_t i = 0; i < 1024; ++i) {
        source[2 * i] = enc->model2.hann_window[i] * enc->pcm_frame[0][i];
        source[2 * i + 1] = enc->model2.hann_window[i] * enc->pcm_frame[0][i + 128];
    }
    for (auto _ : state) {
        std::memcpy(work, source, sizeof work);
        mpaenc::hartley_transform_pair(&enc->hartley, work, out[0], out[1]);
        benchmark::DoNotOptimize(out);
    }
}

// The copy alone, to subtract from BM_Hartley1024.
void BM_Hartley1024Copy(benchmark::State &state) {
    static double source[1024];
    static double work[1024];
    for (auto _ : state) {
        benchmark::DoNotOptimize(source);
        std::memcpy(work, source, sizeof work);
        benchmark::DoNotOptimize(work);
    }
}

// Bit allocation of one frame from the current smr, the joint stereo
// decision included, from the full budget.
void BM_BitAllocation(benchmark::State &state) {
    const int32_t layer = layer_of(state);
    int32_t budget = 0;
    mpeg_a_encoder *enc = instance(state, layer, &budget);
    if (enc == nullptr) return;
    for (auto _ : state) {
        int32_t bits = budget;
        if (layer == 1)
            mpaenc::allocate_frame_l1(enc, enc->smr, enc->allocation, &bits, &enc->info);
        else
            mpaenc::allocate_frame_l2(enc, enc->smr, enc->scfsi, enc->allocation, &bits,
                                      &enc->info);
        benchmark::DoNotOptimize(bits);
        benchmark::ClobberMemory();
    }
}

// Quantization of one frame's samples.
void BM_Quantize(benchmark::State &state) {
    const int32_t layer = layer_of(state);
    mpeg_a_encoder *enc = instance(state, layer);
    if (enc == nullptr) return;
    for (auto _ : state) {
        if (layer == 1)
            mpaenc::quantize_l1(enc, enc->scale_index, enc->subband_samples, enc->joint_scale_index,
                                &enc->joint_samples, enc->allocation, enc->sample_code, &enc->info);
        else
            mpaenc::quantize_l2(enc, enc->scale_index, enc->subband_samples, enc->joint_scale_index,
                                &enc->joint_samples, enc->allocation, enc->sample_code, &enc->info);
        benchmark::ClobberMemory();
    }
}

// Packing of one frame's sample codes into the writer (the null stream
// takes the full buffers).
void BM_PackSamples(benchmark::State &state) {
    const int32_t layer = layer_of(state);
    mpeg_a_encoder *enc = instance(state, layer);
    if (enc == nullptr) return;
    for (auto _ : state) {
        if (layer == 1)
            mpaenc::write_samples_l1(enc, enc->sample_code, enc->allocation, &enc->info);
        else
            mpaenc::write_samples_l2(enc, enc->sample_code, enc->allocation, &enc->info);
        benchmark::ClobberMemory();
    }
}

// The side information: header (with its record), allocation and scale
// factor fields.
void BM_SideInfo(benchmark::State &state) {
    const int32_t layer = layer_of(state);
    mpeg_a_encoder *enc = instance(state, layer);
    if (enc == nullptr) return;
    for (auto _ : state) {
        mpaenc::write_header(enc, &enc->info);
        if (layer == 1) {
            mpaenc::write_allocation_l1(enc, enc->allocation, &enc->info);
            mpaenc::write_scale_factors_l1(enc, enc->scale_index, enc->allocation, &enc->info);
        } else {
            mpaenc::write_allocation_l2(enc, enc->allocation, &enc->info);
            mpaenc::write_scale_info_l2(enc, enc->allocation, enc->scfsi, enc->scale_index,
                                        &enc->info);
        }
        benchmark::ClobberMemory();
    }
}

// A whole frame through mpegOutAudioPutBytes (model 2), for comparison with
// the sum of the stages: each iteration hands over the next frame of the
// signal after the warm-up part.
void BM_WholeFrame(benchmark::State &state) {
    const int32_t layer = layer_of(state);
    mpeg_a_encoder *enc = instance(state, layer);
    if (enc == nullptr) return;
    const std::vector<int16_t> &pcm = bench::test_signal();
    const size_t frame_values = static_cast<size_t>(layer == 1 ? 384 : 1152) * 2;
    const size_t first = static_cast<size_t>(warm_seconds) * bench::sample_rate * 2;
    const size_t frames = (pcm.size() - first) / frame_values;
    size_t next = 0;
    for (auto _ : state) {
        const int16_t *chunk = pcm.data() + first + next * frame_values;
        mpegOutAudioPutBytes(enc, chunk, static_cast<int32_t>(frame_values * sizeof(int16_t)));
        next = (next + 1) % frames;
    }
}

void layers(benchmark::internal::Benchmark *b) {
    b->ArgName("layer")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Filterbank)->Apply(layers);
BENCHMARK(BM_ScaleFactors)->Apply(layers);
BENCHMARK(BM_Model1)->Apply(layers);
BENCHMARK(BM_Model1Spectrum)->Apply(layers);
BENCHMARK(BM_Model1Components)->Apply(layers);
BENCHMARK(BM_Model1GlobalThreshold)->Apply(layers);
BENCHMARK(BM_Model1MinThresholdSmr)->Apply(layers);
BENCHMARK(BM_Model2)->Apply(layers);
BENCHMARK(BM_Hartley1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hartley1024Pair)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hartley1024Copy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitAllocation)->Apply(layers);
BENCHMARK(BM_Quantize)->Apply(layers);
BENCHMARK(BM_PackSamples)->Apply(layers);
BENCHMARK(BM_SideInfo)->Apply(layers);
BENCHMARK(BM_WholeFrame)->Apply(layers);

}  // namespace
