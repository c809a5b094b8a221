// SPDX-License-Identifier: BSD-2-Clause
// The writer's side of the host output stream protocol: slot 1 get_buffer,
// slot 2 commit, slot 4 buffer_size and slot 5 put_info of the host's
// stream record.
#include "bitstream/output_stream.h"

#include <cstring>

namespace mpaenc {

namespace {

constexpr uint32_t info_frame_header = MPEG_A_INFO_FRAME_HEADER;
constexpr uint32_t info_frame_report = MPEG_A_INFO_FRAME_REPORT;

static_assert(sizeof(frame_header) == 48, "header record is 48 bytes");
static_assert(sizeof(frame_report) == 16, "frame report record is 16 bytes");

}  // namespace

void writer_bind(bit_writer *w, mpeg_a_host_stream *stream) {
    std::memset(w, 0, sizeof *w);
    w->bits_free = 8;
    w->stream = stream;
    w->buf = nullptr;
    w->capacity = stream->buffer_size(stream);
    w->put_header = stream_put_header;
    w->end_frame = stream_end_frame;
    w->close = stream_close;
    w->next_buffer = stream_next_buffer;
    w->release_stream = stream_release;
}

void stream_next_buffer(bit_writer *w) {
    mpeg_a_host_stream *s = w->stream;
    if (s == nullptr) {
        // Detached: there is nobody to take bytes or lend a buffer.
        w->buf = nullptr;
        w->fill = 0;
        w->error = 1;
        return;
    }
    const int32_t offered = w->fill;
    // Bit 0: bytes were lost (a commit refused them); bit 1: no buffer for
    // what comes next. Either stops the writer.
    if (s->commit(s, offered) != offered) w->error |= 1;
    // The host's answer may change from buffer to buffer: each buffer holds
    // the size it was asked for, never the size answered at Init.
    const int32_t size = s->buffer_size(s);
    w->buf = s->get_buffer(s, size);
    w->capacity = size;
    w->fill = 0;
    if (w->buf == nullptr) w->error |= 2;
}

void stream_close(bit_writer *w) {
    if (mpeg_a_host_stream *s = w->stream) {
        if (w->fill > 0 && w->error == 0) s->commit(s, w->fill);  // answer not checked
        w->fill = 0;
        w->release_stream(s);
        w->stream = nullptr;
    }
    w->buf = nullptr;
}

int32_t stream_put_header(bit_writer *w, uint32_t word, const frame_header *header) {
    align(w);
    int32_t answer = 0;
    // Once the writer has failed no frame reaches the host, so neither do
    // records that describe one.
    mpeg_a_host_stream *s = w->stream;
    if (s != nullptr && w->error == 0)
        answer = s->put_info(s, w->fill, info_frame_header, header,
                             static_cast<int32_t>(sizeof *header));
    put_word32(w, word);
    return answer;
}

int32_t stream_end_frame(bit_writer *w, const frame_report *report) {
    align(w);
    // The report goes out only for a frame whose every byte the host took:
    // none was dropped before this commit, and this commit took the rest (a
    // missing next buffer does not undo a frame already delivered).
    const bool clean = w->error == 0;
    w->next_buffer(w);
    mpeg_a_host_stream *s = w->stream;
    if (s == nullptr || !clean || (w->error & 1) != 0) return 0;
    return s->put_info(s, w->fill, info_frame_report, report, static_cast<int32_t>(sizeof *report));
}

void stream_release(mpeg_a_host_stream *) {}

}  // namespace mpaenc
