// SPDX-License-Identifier: BSD-2-Clause
// The encoder instance: one block that owns all state of one stream.
#pragma once
#include <cstdint>

#include "analysis/filterbank_state.h"
#include "analysis/pcm_input_state.h"
#include "bitstream/bit_writer_state.h"
#include "coding/coding_kernels.h"
#include "mpaenc.h"
#include "psycho1/model1_state.h"
#include "psycho2/hartley_state.h"
#include "psycho2/model2_state.h"
#include "psycho3/model3_state.h"
#include "stream/stream_types.h"

// Where the instance stands in its calling order; guards the exported
// functions against calls out of order.
enum mpeg_a_lifecycle : int32_t {
    lifecycle_new = 0,     // created, not yet initialised
    lifecycle_open = 1,    // initialised, accepting PCM
    lifecycle_closed = 2,  // done, or Init failed
};

struct mpeg_a_encoder {
    mpeg_a_settings settings;
    int32_t sample_rate;
    int32_t lifecycle;
    int32_t in_call;  // 1 while one of the exported calls runs on this instance

    // Extension parameters (mpegOutAudioSetParam), fixed at Init.
    int32_t psych_model;  // the model the frame loop runs; the settings' at creation
    int32_t first_frame;  // index in the whole stream of the instance's first frame; 0 at creation

    // Stream parameters (derived at Init).
    mpaenc::frame_header header;
    mpaenc::frame_info info;
    mpaenc::slot_state slots;

    // Frame loop.
    uint32_t frames_encoded;
    int32_t output_failure_reported;  // a result of 2 has told the host of the writer's error
    int32_t frame_bits;
    uint32_t crc_value;
    uint32_t sent_bits;
    double total_bits;
    const int16_t *pcm_read_ptr[2];

    // Frame data shared by the stages.
    int16_t pcm_frame[2][1152];
    mpaenc::filterbank_state filter;
    mpaenc::subband_block subband_samples[2];
    mpaenc::subband_block joint_samples;
    int32_t scfsi[2][32];
    mpaenc::scale_block scale_index[2];
    int32_t joint_scale_index[3][32];
    double max_sf[2][32];
    int32_t allocation[2][32];
    mpaenc::code_block sample_code[2];
    double smr[2][32];
    double model2_output[32];
    int16_t pcm_history[2][1344];

    // Per-stream settings of the coding stages (reset by analysis_setup).
    int32_t header_bits;
    int32_t crc_bits;
    const double *snr_table;
    const double *quant_a;
    const double *quant_b;
    mpaenc::coding_kernels coding_kernels;

    // PCM input.
    mpaenc::pcm_input_state input;

    // Psychoacoustic models.
    mpaenc::model1_state model1;
    mpaenc::hartley_plan hartley;
    mpaenc::model2_state model2;
    mpaenc::model3_state model3;
    // The models' scratch: one storage for both (model1_state::work and
    // model2_state::work point here). Nothing in it carries from one call
    // of a model's analysis to the next, so the rule is: a model's scratch
    // is read only by that model, within the call that wrote it. Model 3
    // runs model 1 and then model 2 on the same frame, which keeps the rule
    // as long as only their outputs (the smr rows, model2_output) are read
    // afterwards.
    union {
        mpaenc::model1_scratch model1;
        mpaenc::model2_scratch model2;
    } psycho_scratch;

    // Output.
    mpaenc::bit_writer writer;

    // Host functions.
    mpeg_a_message_sink err_printf;
    // The progress and warning sinks are asked of the host's lookup and
    // kept, as the standard's interface has every instance hold all four;
    // nothing in the library writes to them (errors go to err_printf,
    // frame and average reports to inf_printf), so a host that supplies
    // them sees no call.
    mpeg_a_message_sink prg_printf;
    mpeg_a_message_sink wrn_printf;
    mpeg_a_message_sink inf_printf;
    // The allocator that made this block, kept beside free_fn as the
    // standard's interface records both; only mpegOutAudioNew calls an
    // allocator (before the block exists), so nothing reads this field
    // afterwards: the library allocates nothing per stream or frame.
    mpeg_a_malloc_fn alloc_fn;
    mpeg_a_free_fn free_fn;
};

// The instance lives in a block from the host's allocator, which need only
// align for the C types: 8 bytes on 32-bit Windows. No member may ask for
// more, or the compiler may use aligned vector loads on it.
static_assert(alignof(mpeg_a_encoder) <= 8,
              "the instance may not ask for more than 8-byte alignment");
