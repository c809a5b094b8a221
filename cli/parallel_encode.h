// SPDX-License-Identifier: BSD-2-Clause
// One input on several threads, and ranges of frames (--threads, --frames):
// the 16-bit PCM, after every conversion, is cut at frame boundaries into
// segments; each segment is encoded by its own library instance started
// the layer's warm-up frames early (MPEG_A_PARAM_FIRST_FRAME), the warm-up
// frames' output is dropped, and the segments' frames go to the host
// stream in order, byte for byte the stream one instance makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mpaenc.h"

namespace cli {

struct segment_plan {
    int threads = 1;             // worker threads
    int64_t segment_frames = 0;  // frames per segment; 0: the default
    int64_t first_frame = 0;     // the range of frames to encode
    int64_t frame_count = -1;    // -1: to the end of the input
    int psy_model = 0;           // 3: model 3 (mpegOutAudioSetParam); else the settings'
};

// Frames per segment when none is set: about 25 s of 48 kHz audio; the
// environment variable MPAENC_SEGMENT_FRAMES (for tests) overrides it.
int64_t default_segment_frames(int layer);

class parallel_encoder;
void destroy(parallel_encoder *p);
struct parallel_deleter {
    void operator()(parallel_encoder *p) const { destroy(p); }
};

// A sink for the converted PCM (interleaved 16-bit little-endian bytes of
// `channels` channels) that replays the frames into `target` as the
// library would: a frame header record, the frame's bytes through
// buffer_size, get_buffer and commit, the frame report. At most
// 2 x threads segments are read ahead.
std::unique_ptr<parallel_encoder, parallel_deleter> start_parallel(const mpeg_a_settings &settings,
                                                                   int rate, int channels,
                                                                   const segment_plan &plan,
                                                                   mpeg_a_host_stream *target);

// Takes `n` bytes of PCM; false once encoding or the target has failed.
bool parallel_put(parallel_encoder &p, const uint8_t *pcm, size_t n);

// The same without a copy: where the next PCM bytes go and how many fit
// (`room`, to the end of the segment; whole frames of the input), or null
// where they must go through parallel_put (before the first segment's
// warm-up, past the range, after a failure). parallel_wrote then takes `n`
// <= room bytes written there; false once encoding or the target has failed.
uint8_t *parallel_room(parallel_encoder &p, size_t &room);
bool parallel_wrote(parallel_encoder &p, size_t n);

// --frames: the samples per channel at the start of the input that no
// segment needs (before the first segment's warm-up), which a seekable
// input may skip; then tell the encoder how many were skipped.
int64_t parallel_unneeded_samples(const parallel_encoder &p);
void parallel_skipped(parallel_encoder &p, int64_t samples);
// False once every frame of the range has its PCM: the rest of the input
// may go unread.
bool parallel_wants_more(const parallel_encoder &p);

// Ends the input (the last segment flushes its partial frame) and writes
// every segment left; with `abort` only stops the workers. Answers 0, or 2
// when a segment could not be encoded or the target refused bytes.
int parallel_finish(parallel_encoder &p, bool abort);

}  // namespace cli
