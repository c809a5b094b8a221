// SPDX-License-Identifier: BSD-2-Clause
// Stream parameters: the frame header and frame info derived from the
// settings, the Layer II allocation table choice (ISO/IEC 11172-3 Annex B,
// Tables B.2a..B.2d), the joint stereo bound and the slot arithmetic that
// fixes each frame's length and padding (ISO/IEC 11172-3 2.4.3.1).
#include "driver/stream_params.h"

#include "tables/stream_tables.h"

namespace mpaenc {

int32_t derive_stream(const mpeg_a_settings *settings, int32_t sample_rate,
                      mpeg_a_message_sink err_printf, frame_header *header, frame_info *info,
                      slot_state *slots) {
    frame_header &h = *header;
    int32_t sampling_frequency;
    switch (sample_rate) {
    case 44100: sampling_frequency = 0; break;
    case 48000: sampling_frequency = 1; break;
    case 32000: sampling_frequency = 2; break;
    default: err_printf("A001:Unknown audio sampling rate"); return 2;
    }

    const mpeg_a_settings &s = *settings;
    h.id = 1;
    h.layer = s.layer;
    h.crc_on = s.crc;
    h.bitrate_index = s.bitrate_code;
    h.sampling_frequency = sampling_frequency;
    h.padding_bit = 0;
    h.private_bit = s.private_bit;
    h.mode = s.mode;
    h.mode_extension = 0;
    h.copyright = s.copyright;
    h.original = s.original;
    h.emphasis = s.emphasis;

    info->header = &h;
    info->table_index = -1;
    info->alloc = nullptr;
    derive_frame_info(info);

    slot_state &sl = *slots;
    const int32_t li = layer_index(h.layer);
    sl.bits_per_slot = bits_per_slot_table[li];
    sl.samples_per_frame = samples_per_frame_table[li];

    // Average frame length in slots, in exactly this order of operations so
    // that the padding pattern is the same bit for bit everywhere.
    const double kbps = static_cast<double>(kbps_of(h.layer, h.bitrate_index));
    const double khz = khz_of(sampling_frequency);
    sl.avg_slots = (kbps / static_cast<double>(sl.bits_per_slot)) *
                   (static_cast<double>(sl.samples_per_frame) / khz);
    sl.whole_slots = static_cast<int32_t>(sl.avg_slots);
    sl.frac_slots = sl.avg_slots - static_cast<double>(sl.whole_slots);
    sl.slot_lag = -sl.frac_slots;
    sl.extra_slot = 0;
    // A whole number of slots per frame (48 and 32 kHz) never pads.
    if (sl.frac_slots == 0.0) h.padding_bit = 0;
    return 0;
}

void derive_frame_info(frame_info *info) {
    const frame_header &h = *info->header;
    info->configured_mode = h.mode;
    info->channels = h.mode == 3 ? 1 : 2;
    if (h.layer == 1)
        info->sblimit = 32;
    else
        info->sblimit = pick_alloc_table(info);
    if (info->configured_mode == 1)
        info->bound = bound_lookup(h.layer, h.mode_extension);
    else
        info->bound = info->sblimit;
}

int32_t pick_alloc_table(frame_info *info) {
    const frame_header &h = *info->header;
    const int32_t per_channel = kbps_of(h.layer, h.bitrate_index) / info->channels;
    const int32_t rate_class = static_cast<int32_t>(khz_of(h.sampling_frequency));

    int32_t index;
    if (rate_class == 48) {
        if (per_channel >= 56)
            index = 0;
        else if (per_channel <= 48)
            index = 2;
        else
            index = 3;
    } else if (per_channel >= 56 && per_channel <= 80) {
        index = 0;
    } else if (per_channel >= 96) {
        index = 1;
    } else if (rate_class == 32) {
        index = 3;
    } else if (per_channel <= 48) {
        index = 2;
    } else {
        index = 3;
    }

    if (index != info->table_index) {
        info->table_index = index;
        info->alloc = alloc_tables[index];
        info->sblimit = alloc_sblimit[index];
    }
    return info->sblimit;
}

int32_t padding_decision(slot_state *slots, frame_header *header) {
    slot_state &sl = *slots;
    if (sl.frac_slots != 0.0) {
        // Pad whenever the accumulated lag has caught up with one slot; an
        // unordered comparison pads as well.
        if ((sl.frac_slots - 1.0) < sl.slot_lag) {
            sl.extra_slot = 0;
            header->padding_bit = 0;
            sl.slot_lag = sl.slot_lag - sl.frac_slots;
        } else {
            sl.extra_slot = 1;
            header->padding_bit = 1;
            sl.slot_lag = (1.0 - sl.frac_slots) + sl.slot_lag;
        }
    }
    return (sl.whole_slots + sl.extra_slot) * sl.bits_per_slot;
}

}  // namespace mpaenc
