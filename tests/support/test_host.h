// SPDX-License-Identifier: BSD-2-Clause
// A small host for tests: resource lookup, recording message sinks, a
// counting allocator and a recording output stream with injectable faults.
//
// The sinks and the allocator have no context pointer (they are plain C
// functions), so their records are thread_local: each test thread sees the
// messages and allocations of the instances it drives.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "mpaenc.h"

namespace testhost {

struct message {
    std::string sink;  // "err_printf", "prg_printf", "wrn_printf", "inf_printf"
    std::string text;  // formatted with vsnprintf
};

struct host_state {
    std::vector<std::string> asked;  // names the lookup was asked, in order
    std::set<std::string> answered;  // names the lookup answers
    std::vector<message> messages;   // every message, in order
    long allocations = 0;            // successful test_malloc calls
    long frees = 0;                  // test_free calls
    long live_blocks = 0;
    size_t last_alloc_size = 0;
    bool fail_malloc = false;  // test_malloc answers NULL
};

// The calling thread's state.
host_state &state();
// Clears the records and makes the lookup answer every name.
void reset();
// Lets the lookup answer only the given names.
void answer_only(std::set<std::string> names);

// The resource lookup to hand to the library.
mpeg_a_func lookup(const char *name);
// Messages of one sink, in order.
std::vector<std::string> messages_of(const std::string &sink);
// All messages of every sink as "sink: text" lines.
std::string all_messages();

// A recording output stream.
struct stream_call {
    enum kind_t { get_buffer, commit, buffer_size, put_info } kind = get_buffer;
    int32_t arg = 0;              // get_buffer: size; commit: n
    int32_t offset = 0;           // put_info
    uint32_t id = 0;              // put_info
    std::vector<uint8_t> record;  // put_info: copy of the record
    int32_t answer = 0;
};

struct recording_stream {
    mpeg_a_host_stream base;  // must stay first

    recording_stream();
    ~recording_stream();
    recording_stream(const recording_stream &) = delete;
    recording_stream &operator=(const recording_stream &) = delete;

    // Configuration.
    int32_t size = 1 << 20;  // answer of buffer_size
    // When not empty, buffer_size call k answers sizes[k] instead (the last
    // entry from then on): a host whose buffers change from one exchange to
    // the next. get_buffer lends exactly the size it is asked for.
    std::vector<int32_t> sizes;
    int short_commit_at = -1;   // this commit (0-based) takes short_by bytes less
    int32_t short_by = 1;       // n bytes short answers 0, more a negative count
    int null_buffer_at = -1;    // this get_buffer (0-based) answers NULL
    int null_buffer_from = -1;  // every get_buffer from this one answers NULL

    // Records.
    std::vector<stream_call> calls;
    std::vector<uint8_t> output;  // all committed bytes, in order
    int commits = 0;
    int get_buffers = 0;
    int size_calls = 0;

    mpeg_a_host_stream *host() { return &base; }
    // Reports and header records seen, in order.
    std::vector<mpeg_a_frame_report> reports() const;
    std::vector<mpeg_a_frame_header> headers() const;
    // A compact trace: "B" buffer_size, "G" get_buffer, "C<n>" commit,
    // "H@<off>" header record, "R@<off>" report record; space separated.
    std::string trace() const;
    // True when no lent buffer was written past its size.
    bool guards_intact() const;

private:
    friend struct stream_slots;
    std::vector<std::vector<uint8_t>> buffers_;  // every buffer lent, with guard bytes
    std::vector<int32_t> buffer_sizes_;
    int current_ = -1;
};

// Encodes a whole PCM buffer in chunks of `chunk` bytes (0: one chunk) and
// returns the committed bytes. Fails the calling test on an API error.
// settings.psych_model 3, which the settings themselves refuse, stands for
// model 3 chosen with mpegOutAudioSetParam (the settings keep model 2).
std::vector<uint8_t> encode(const mpeg_a_settings &settings, int32_t rate,
                            const std::vector<int16_t> &pcm, size_t chunk = 0,
                            int32_t buffer_size = 1 << 20);
// The same with buffer_size answering `sizes` in turn (see recording_stream);
// after_init, when given, runs on the instance right after Init.
std::vector<uint8_t> encode(const mpeg_a_settings &settings, int32_t rate,
                            const std::vector<int16_t> &pcm, size_t chunk,
                            const std::vector<int32_t> &sizes,
                            void (*after_init)(mpeg_a_encoder *) = nullptr);

}  // namespace testhost
