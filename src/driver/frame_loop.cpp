// SPDX-License-Identifier: BSD-2-Clause
// The frame loop: prepares a stream, turns every complete frame of PCM into
// one Layer I or Layer II frame by running the stages in a fixed order,
// accounts the bits, reports each frame to the host, and finishes the
// stream.
#include "driver/frame_loop.h"

#include <cstring>

#include "analysis/filterbank.h"
#include "analysis/pcm_input.h"
#include "api/encoder.h"
#include "bitstream/bit_writer.h"
#include "coding/frame_format.h"
#include "coding/scale_factors.h"
#include "driver/stage_entries.h"
#include "driver/stream_params.h"
#include "psycho1/model1.h"
#include "psycho2/hartley.h"
#include "psycho2/model2.h"
#include "psycho3/model3.h"
#include "tables/stream_tables.h"

namespace mpaenc {

namespace {

// Psychoacoustic model into smr: models 1 and 3 for all channels at once,
// model 2 channel by channel, channel 0 first.
void run_model(mpeg_a_encoder *enc, int32_t layer) {
    if (enc->psych_model == 3) {
        model3_analyse(enc, enc->pcm_frame, enc->scale_index, enc->max_sf, enc->smr, &enc->info);
        return;
    }
    if (enc->psych_model == 1) {
        if (layer == 1)
            model1_analyse_layer1(enc, enc->pcm_frame, enc->max_sf, enc->smr, &enc->info);
        else
            model1_analyse_layer2(enc, enc->pcm_frame, enc->max_sf, enc->smr, &enc->info);
        return;
    }
    for (int32_t ch = 0; ch < enc->info.channels; ++ch) {
        model2_analyse(enc, enc->pcm_frame[ch], enc->pcm_history[ch], ch, layer,
                       enc->model2_output);
        for (int32_t sb = 0; sb < 32; ++sb) enc->smr[ch][sb] = enc->model2_output[sb];
    }
}

// The 16-bit CRC word, right after the header when frames carry one.
void write_crc(mpeg_a_encoder *enc) {
    if (enc->settings.crc != 0) put_bits(&enc->writer, enc->crc_value, 16);
}

// The budget the allocation left unspent, as zero bits, so the frame ends
// exactly at its length.
void fill_frame(mpeg_a_encoder *enc) {
    for (int32_t i = 0; i < enc->frame_bits; ++i) put_bit(&enc->writer, 0);
}

// One frame of either layer, in the stage order of the frame loop. The
// layers share the pipeline: the filterbank, scale factors, joint stereo
// mean and max_sf run over the layer's parts (form.parts), and the stages
// whose field layouts differ have a form per layer; Layer II adds the
// scale factor selection before its allocation.
void encode_frame(mpeg_a_encoder *enc, const layer_form &form) {
    frame_info *info = &enc->info;
    const int32_t channels = info->channels;
    const int32_t sblimit = info->sblimit;  // 32 in Layer I
    for (int32_t part = 0; part < form.parts; ++part) {
        if (channels == 2) {
            analysis_steps_pair(&enc->filter, enc->pcm_read_ptr, enc->subband_samples[0][part],
                                enc->subband_samples[1][part], 12);
            continue;
        }
        for (int32_t t = 0; t < 12; ++t)
            analysis_step(enc, &enc->pcm_read_ptr[0], 0, enc->subband_samples[0][part][t]);
    }
    enc->coding_kernels.scale_index(form, enc->subband_samples, enc->scale_index, channels,
                                    sblimit);
    fill_max_sf(form, enc->scale_index, channels, sblimit, enc->max_sf);
    if (info->configured_mode == 1) {
        combine_joint(form, enc->subband_samples, &enc->joint_samples, sblimit);
        enc->coding_kernels.scale_index(form, &enc->joint_samples, &enc->joint_scale_index, 1,
                                        sblimit);
    }
    run_model(enc, form.layer);
    const bool crc = enc->settings.crc != 0;
    if (form.layer == 1) {
        allocate_frame_l1(enc, enc->smr, enc->allocation, &enc->frame_bits, info);
        if (crc) frame_crc_l1(info, enc->allocation, &enc->crc_value);
    } else {
        select_scfsi(enc->scale_index, enc->scfsi, info);
        allocate_frame_l2(enc, enc->smr, enc->scfsi, enc->allocation, &enc->frame_bits, info);
        if (crc) frame_crc_l2(info, enc->allocation, enc->scfsi, &enc->crc_value);
    }
    write_header(enc, info);
    write_crc(enc);
    if (form.layer == 1) {
        write_allocation_l1(enc, enc->allocation, info);
        write_scale_factors_l1(enc, enc->scale_index, enc->allocation, info);
        quantize_l1(enc, enc->scale_index, enc->subband_samples, enc->joint_scale_index,
                    &enc->joint_samples, enc->allocation, enc->sample_code, info);
        write_samples_l1(enc, enc->sample_code, enc->allocation, info);
    } else {
        write_allocation_l2(enc, enc->allocation, info);
        write_scale_info_l2(enc, enc->allocation, enc->scfsi, enc->scale_index, info);
        quantize_l2(enc, enc->scale_index, enc->subband_samples, enc->joint_scale_index,
                    &enc->joint_samples, enc->allocation, enc->sample_code, info);
        write_samples_l2(enc, enc->sample_code, enc->allocation, info);
    }
    fill_frame(enc);
}

// Bits of the frame just written; a frame that is not a whole number of
// slots is worth a message. The count (far below 2^63) is converted as a
// signed integer: on 32-bit x86 that is one exact load, where the unsigned
// conversion adds a correction in x87 arithmetic.
void account_frame(mpeg_a_encoder *enc) {
    const double count = static_cast<double>(static_cast<int64_t>(enc->writer.bit_count));
    enc->sent_bits = static_cast<uint32_t>(count - enc->total_bits);
    const uint32_t per_slot = static_cast<uint32_t>(enc->slots.bits_per_slot);
    if (per_slot != 0) {
        const uint32_t slots = enc->sent_bits / per_slot;
        const uint32_t rest = enc->sent_bits % per_slot;
        if (rest != 0)
            enc->inf_printf("Sent %ld bits = %ld slots plus %ld\n",
                            static_cast<long>(enc->sent_bits), static_cast<long>(slots),
                            static_cast<long>(rest));
    }
    enc->total_bits += static_cast<double>(enc->sent_bits);
}

// Length and start time (27 MHz clock) of the frame just written.
frame_report make_report(const mpeg_a_encoder *enc) {
    const int32_t layer = enc->header.layer;
    const double khz = khz_of(enc->header.sampling_frequency);
    const int32_t slot_product =
        kbps_of(layer, enc->header.bitrate_index) * slot_factor[layer_index(layer)];
    int32_t bytes = static_cast<int32_t>(static_cast<double>(slot_product) * (1.0 / khz) +
                                         enc->header.padding_bit);
    if (layer == 1) bytes *= 4;
    // Samples before this frame, in double so that a day-long stream does
    // not wrap a 32-bit product; then 90 kHz x 300.
    const double samples_before = static_cast<double>(enc->slots.samples_per_frame) *
                                  static_cast<double>(enc->frames_encoded - 1);
    const double ticks = samples_before * (1.0 / khz) * 90.0 * 300.0;
    frame_report report;
    std::memset(&report, 0, sizeof report);
    report.frame_bytes = bytes;
    report.time_27mhz = static_cast<int64_t>(ticks);
    return report;
}

// Starts the stream at frame `first` of a longer one (MPEG_A_PARAM_FIRST_FRAME):
// the padding pattern, the frame count and the positions of the rings
// advance as `first` encoded frames would advance them; the audio memory
// stays silence. The padding lag is a running double sum, so it is
// stepped frame by frame rather than computed at once. The rings'
// positions change no value (each stage reads its history oldest first,
// wherever the ring starts), but after a warm-up of the PCM before the
// part the whole instance then holds what the single stream's holds.
void start_at_frame(mpeg_a_encoder *enc, uint32_t first) {
    if (first == 0) return;
    if (enc->slots.frac_slots != 0.0)
        for (uint32_t i = 0; i < first; ++i) padding_decision(&enc->slots, &enc->header);
    enc->frames_encoded = first;
    const bool layer1 = enc->header.layer == 1;
    const uint64_t per_frame = static_cast<uint64_t>(enc->slots.samples_per_frame);
    const uint64_t samples = per_frame * first;
    const model1_form &form = layer1 ? model1_form_l1 : model1_form_l2;
    // Only the channels coded, and only the models that run, move on (model
    // 3 runs model 1's stages in every frame unless it runs model 2's alone,
    // and model 2's in every Layer I frame).
    const bool runs_model1 =
        enc->psych_model == 1 || (enc->psych_model == 3 && enc->model3.analysis != model3_model2);
    const bool runs_model2 = enc->psych_model == 2 || (enc->psych_model == 3 && layer1);
    for (int32_t ch = 0; ch < enc->info.channels; ++ch) {
        enc->filter.filter_head[ch] = static_cast<int32_t>(samples % 512u);
        if (runs_model1)
            enc->model1.history_pos[ch] = static_cast<int32_t>(
                (static_cast<uint64_t>(enc->model1.history_pos[ch]) + samples) %
                static_cast<uint64_t>(form.ring));
    }
    // Model 2 flips its slots once per Layer I frame and an even number of
    // times (once per block and channel) per Layer II frame.
    if (runs_model2 && layer1 && (first & 1u) != 0) {
        model2_state *m = &enc->model2;
        m->slot_new = 1 - m->slot_new;
        m->slot_oldest = m->slot_new;
        m->slot_old = 1 - m->slot_old;
    }
}

// Tells the host of the writer's error, which a result of 2 then reports.
void report_output_failure(mpeg_a_encoder *enc) {
    enc->err_printf("A002:Could not write to audio file");
    enc->output_failure_reported = 1;
}

}  // namespace

int32_t init_stream(mpeg_a_encoder *enc) {
    enc->total_bits = 0.0;
    enc->slots.extra_slot = 0;
    enc->frames_encoded = 0;
    enc->output_failure_reported = 0;
    if (derive_stream(&enc->settings, enc->sample_rate, enc->err_printf, &enc->header, &enc->info,
                      &enc->slots) != 0)
        return 2;

    hartley_setup(&enc->hartley, 1024);
    model1_setup(enc);
    analysis_setup(enc);
    model2_setup(enc);
    if (enc->psych_model == 3) model3_setup(enc);

    std::memset(enc->pcm_frame, 0, sizeof enc->pcm_frame);
    std::memset(enc->allocation, 0, sizeof enc->allocation);
    std::memset(enc->scfsi, 0, sizeof enc->scfsi);
    std::memset(enc->scale_index, 0, sizeof enc->scale_index);
    std::memset(enc->joint_scale_index, 0, sizeof enc->joint_scale_index);
    std::memset(enc->smr, 0, sizeof enc->smr);
    std::memset(enc->max_sf, 0, sizeof enc->max_sf);
    std::memset(enc->model2_output, 0, sizeof enc->model2_output);
    std::memset(enc->pcm_history, 0, sizeof enc->pcm_history);
    start_at_frame(enc, static_cast<uint32_t>(enc->first_frame));
    return 0;
}

int32_t encode_frames(mpeg_a_encoder *enc, const uint8_t *pcm, uint32_t nbytes, int32_t final) {
    if (pcm == nullptr) final = 1;
    const int32_t channels = enc->info.channels;
    const int32_t layer = enc->header.layer;
    while (fill_pcm_frame(enc, enc->pcm_frame, channels, layer, pcm, nbytes, final) != 0) {
        if (enc->writer.error != 0) {
            report_output_failure(enc);
            // The rest of this chunk is not taken: the next one starts anew.
            abandon_chunk(&enc->input);
            return 2;
        }
        ++enc->frames_encoded;
        enc->pcm_read_ptr[0] = enc->pcm_frame[0];
        enc->pcm_read_ptr[1] = enc->pcm_frame[1];
        enc->frame_bits = padding_decision(&enc->slots, &enc->header);

        encode_frame(enc, layer == 1 ? layer_form_l1 : layer_form_l2);

        account_frame(enc);
        const frame_report report = make_report(enc);
        enc->writer.end_frame(&enc->writer, &report);  // the host's answer is not needed
    }
    return 0;
}

int32_t finish_stream(mpeg_a_encoder *enc, int32_t abort) {
    int32_t result = 0;
    if (abort == 0) {
        // A failure in the frames flushed here, or in the last frames of the
        // last PutBytes, has not reached the host through any result yet.
        result = encode_frames(enc, nullptr, 0, 1);
        if (result == 0 && enc->writer.error != 0 && enc->output_failure_reported == 0) {
            report_output_failure(enc);
            result = 2;
        }
        const uint32_t frames = enc->frames_encoded - static_cast<uint32_t>(enc->first_frame);
        const uint32_t per_slot = static_cast<uint32_t>(enc->slots.bits_per_slot);
        const uint32_t per_frame = static_cast<uint32_t>(enc->slots.samples_per_frame);
        if (frames != 0 && per_slot != 0 && per_frame != 0) {
            // Products in double: as 32-bit integers they would wrap after a
            // day of audio, like the time stamps.
            const double slots =
                enc->total_bits / (static_cast<double>(frames) * static_cast<double>(per_slot));
            const double b =
                enc->total_bits / (static_cast<double>(frames) * static_cast<double>(per_frame));
            enc->inf_printf("Avg slots/frame = %.3f; b/smp = %.2f; br = %.3f kbps.", slots, b,
                            b * khz_of(enc->header.sampling_frequency));
        } else {
            enc->inf_printf("Avg slots/frame = no frame encoded");
        }
    }
    if (enc->writer.close != nullptr) enc->writer.close(&enc->writer);
    return result;
}

}  // namespace mpaenc
