// SPDX-License-Identifier: BSD-2-Clause
#include "test_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace testhost {

namespace {

// Plays the host side of the encoder for tests: a lookup that hands out message sinks and a
// counting allocator by name, an output stream that logs its calls and can be told to fail, and a
// helper that drives a whole encode. The sinks and the allocator write to this per-thread state,
// in which the lookup answers no name until reset or answer_only has run. The stream keeps its log
// in its own object, which its callbacks reach through the pointer the encoder passes back. Tests
// then read the logs as messages, reports, headers or a trace.
thread_local host_state g_state;

const char *const k_all_names[] = {"malloc",     "free",       "err_printf",
                                   "prg_printf", "wrn_printf", "inf_printf"};

// Text beyond 1023 characters is cut off. The caller keeps ownership of ap and must call va_end
// itself.
void record(const char *sink, const char *format, va_list ap) {
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, format, ap);
    g_state.messages.push_back({sink, buf});
}

// A sink gets no argument telling which one was called, so each name needs its own function. The
// answer is 0, not the character count that printf would give.
int err_sink(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    record("err_printf", format, ap);
    va_end(ap);
    return 0;
}
int prg_sink(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    record("prg_printf", format, ap);
    va_end(ap);
    return 0;
}
int wrn_sink(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    record("wrn_printf", format, ap);
    va_end(ap);
    return 0;
}
int inf_sink(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    record("inf_printf", format, ap);
    va_end(ap);
    return 0;
}

// A refused or failed request leaves the counters and last_alloc_size as they were.
void *test_malloc(size_t size) {
    if (g_state.fail_malloc) return nullptr;
    void *p = std::malloc(size);
    if (p) {
        ++g_state.allocations;
        ++g_state.live_blocks;
        g_state.last_alloc_size = size;
    }
    return p;
}

// Freeing NULL counts as a call but not as a released block, so frees may exceed allocations while
// live_blocks is 0. A block freed on another thread lowers that thread's count instead.
void test_free(void *block) {
    ++g_state.frees;
    if (block) --g_state.live_blocks;
    std::free(block);
}

// Bytes placed behind each lent buffer; their value differs from the 0xEE fill of the buffer
// itself.
constexpr size_t k_guard = 64;
constexpr uint8_t k_guard_byte = 0xA5;

}  // namespace

host_state &state() { return g_state; }

// Also switches fail_malloc off. Call it with no block outstanding: one freed later would take
// live_blocks to -1.
void reset() {
    g_state = host_state{};
    for (const char *n : k_all_names) g_state.answered.insert(n);
}

// Replaces the set of names but keeps the records and fail_malloc.
void answer_only(std::set<std::string> names) { g_state.answered = std::move(names); }

// The name is logged before the filter, so refused names show up in asked too. The casts erase the
// signatures; a caller must cast back to the right one before calling.
mpeg_a_func lookup(const char *name) {
    g_state.asked.push_back(name ? name : "(null)");
    if (!name || !g_state.answered.count(name)) return nullptr;
    std::string n(name);
    if (n == "malloc") return reinterpret_cast<mpeg_a_func>(&test_malloc);
    if (n == "free") return reinterpret_cast<mpeg_a_func>(&test_free);
    if (n == "err_printf") return reinterpret_cast<mpeg_a_func>(&err_sink);
    if (n == "prg_printf") return reinterpret_cast<mpeg_a_func>(&prg_sink);
    if (n == "wrn_printf") return reinterpret_cast<mpeg_a_func>(&wrn_sink);
    if (n == "inf_printf") return reinterpret_cast<mpeg_a_func>(&inf_sink);
    return nullptr;
}

std::vector<std::string> messages_of(const std::string &sink) {
    std::vector<std::string> out;
    for (const auto &m : g_state.messages)
        if (m.sink == sink) out.push_back(m.text);
    return out;
}

std::string all_messages() {
    std::string out;
    for (const auto &m : g_state.messages) out += m.sink + ": " + m.text + "\n";
    return out;
}

struct stream_slots {
    // Valid only while base sits at the very start of recording_stream, since the encoder hands
    // back the address of base.
    static recording_stream *self(mpeg_a_host_stream *s) {
        return reinterpret_cast<recording_stream *>(s);
    }

    static uint8_t *get_buffer(mpeg_a_host_stream *s, int32_t size) {
        recording_stream *r = self(s);
        stream_call c;
        c.kind = stream_call::get_buffer;
        c.arg = size;
        int index = r->get_buffers++;
        // null_buffer_at needs no test for -1, as index starts at 0, but null_buffer_from does:
        // index >= -1 would hold for every call. With null_buffer_from at 2, calls 0 and 1 succeed
        // and all later ones fail.
        bool fail = index == r->null_buffer_at ||
                    (r->null_buffer_from >= 0 && index >= r->null_buffer_from) || size < 0;
        uint8_t *answer = nullptr;
        if (!fail) {
            // Each request gets a fresh block, and old ones are kept so that guards_intact can
            // inspect them at the end. Growing the outer vector moves the inner ones without
            // moving their bytes, so lent pointers stay valid.
            r->buffers_.emplace_back(static_cast<size_t>(size) + k_guard, k_guard_byte);
            r->buffer_sizes_.push_back(size);
            r->current_ = static_cast<int>(r->buffers_.size()) - 1;
            answer = r->buffers_.back().data();
            // Unwritten bytes are visibly garbage.
            std::memset(answer, 0xEE, static_cast<size_t>(size));
        } else {
            // With no current buffer, a following commit is logged but adds nothing to the output.
            r->current_ = -1;
        }
        c.answer = answer ? 1 : 0;
        r->calls.push_back(c);
        return answer;
    }

    static int32_t commit(mpeg_a_host_stream *s, int32_t n) {
        recording_stream *r = self(s);
        stream_call c;
        c.kind = stream_call::commit;
        c.arg = n;
        int index = r->commits++;
        int32_t taken = n;
        // With short_by 10, a commit of 400 stores and answers 390.
        if (index == r->short_commit_at) taken = n - r->short_by;
        if (r->current_ >= 0 && taken > 0) {
            const auto &b = r->buffers_[static_cast<size_t>(r->current_)];
            int32_t limit = r->buffer_sizes_[static_cast<size_t>(r->current_)];
            // Keeps guard bytes out of the output when more is committed than was lent; the answer
            // is not limited.
            int32_t k = taken < limit ? taken : limit;
            r->output.insert(r->output.end(), b.begin(), b.begin() + k);
        }
        c.answer = taken;
        r->calls.push_back(c);
        return taken;
    }

    static int32_t buffer_size(mpeg_a_host_stream *s) {
        recording_stream *r = self(s);
        const size_t index = static_cast<size_t>(r->size_calls++);
        // With sizes {1000, 200} the calls answer 1000, 200, 200 and so on.
        const int32_t answer = r->sizes.empty()          ? r->size
                               : index < r->sizes.size() ? r->sizes[index]
                                                         : r->sizes.back();
        stream_call c;
        c.kind = stream_call::buffer_size;
        c.answer = answer;
        r->calls.push_back(c);
        return answer;
    }

    static int32_t put_info(mpeg_a_host_stream *s, int32_t offset, uint32_t id, const void *record,
                            int32_t size) {
        recording_stream *r = self(s);
        stream_call c;
        c.kind = stream_call::put_info;
        c.offset = offset;
        c.id = id;
        c.arg = size;
        // The bytes are copied, so the log does not depend on the encoder's memory after the call.
        // A null or empty record is still logged, with no bytes.
        if (record && size > 0) {
            const auto *p = static_cast<const uint8_t *>(record);
            c.record.assign(p, p + size);
        }
        r->calls.push_back(c);
        return 0;
    }

    // Marks the test as failed but lets the encode run on.
    static void unused(mpeg_a_host_stream *) { ADD_FAILURE() << "reserved stream slot called"; }
};

recording_stream::recording_stream() {
    base.reserved0 = &stream_slots::unused;
    base.get_buffer = &stream_slots::get_buffer;
    base.commit = &stream_slots::commit;
    base.reserved3 = &stream_slots::unused;
    base.buffer_size = &stream_slots::buffer_size;
    base.put_info = &stream_slots::put_info;
}

recording_stream::~recording_stream() = default;

std::vector<mpeg_a_frame_report> recording_stream::reports() const {
    std::vector<mpeg_a_frame_report> out;
    for (const auto &c : calls) {
        // Records of another size are skipped here, though trace still shows them. The memcpy
        // avoids reading a struct through a byte buffer.
        if (c.kind == stream_call::put_info && c.id == MPEG_A_INFO_FRAME_REPORT &&
            c.record.size() == sizeof(mpeg_a_frame_report)) {
            mpeg_a_frame_report r;
            std::memcpy(&r, c.record.data(), sizeof r);
            out.push_back(r);
        }
    }
    return out;
}

std::vector<mpeg_a_frame_header> recording_stream::headers() const {
    std::vector<mpeg_a_frame_header> out;
    for (const auto &c : calls) {
        if (c.kind == stream_call::put_info && c.id == MPEG_A_INFO_FRAME_HEADER &&
            c.record.size() == sizeof(mpeg_a_frame_header)) {
            mpeg_a_frame_header h;
            std::memcpy(&h, c.record.data(), sizeof h);
            out.push_back(h);
        }
    }
    return out;
}

// Commits show the count asked for, not the one answered, so a short commit looks like a full one.
// A size query, a lend, a commit of 417 and a header at 0 read "B G C417 H@0".
std::string recording_stream::trace() const {
    std::string out;
    for (const auto &c : calls) {
        if (!out.empty()) out += ' ';
        switch (c.kind) {
        case stream_call::buffer_size: out += "B"; break;
        case stream_call::get_buffer: out += "G"; break;
        case stream_call::commit:
            out += 'C';
            out += std::to_string(c.arg);
            break;
        case stream_call::put_info:
            out += c.id == MPEG_A_INFO_FRAME_HEADER   ? 'H'
                   : c.id == MPEG_A_INFO_FRAME_REPORT ? 'R'
                                                      : '?';
            out += '@';
            out += std::to_string(c.offset);
            break;
        }
    }
    return out;
}

// For a buffer of 100 bytes this checks bytes 100 to 163. buffers_ and buffer_sizes_ must grow
// together for the indexes to match.
bool recording_stream::guards_intact() const {
    for (size_t i = 0; i < buffers_.size(); ++i) {
        const auto &b = buffers_[i];
        for (size_t k = static_cast<size_t>(buffer_sizes_[i]); k < b.size(); ++k)
            if (b[k] != k_guard_byte) return false;
    }
    return true;
}

// A list of one entry repeats for every size query, which gives a constant size.
std::vector<uint8_t> encode(const mpeg_a_settings &settings, int32_t rate,
                            const std::vector<int16_t> &pcm, size_t chunk, int32_t buffer_size) {
    return encode(settings, rate, pcm, chunk, std::vector<int32_t>{buffer_size});
}

std::vector<uint8_t> encode(const mpeg_a_settings &settings, int32_t rate,
                            const std::vector<int16_t> &pcm, size_t chunk,
                            const std::vector<int32_t> &sizes,
                            void (*after_init)(mpeg_a_encoder *)) {
    // Declared before the encoder is made, so the stream outlives the instance that holds its
    // pointer.
    recording_stream out;
    out.sizes = sizes;
    mpeg_a_settings s = settings;
    if (s.psych_model == 3) s.psych_model = 2;
    // No lookup is passed, so this run leaves the thread's messages and allocation counts alone.
    mpeg_a_encoder *enc = mpegOutAudioNew(nullptr, &s, 0, 0, rate);
    EXPECT_NE(enc, nullptr);
    if (!enc) return {};
    if (settings.psych_model == 3) {
        EXPECT_EQ(mpegOutAudioSetParam(enc, MPEG_A_PARAM_PSYCH_MODEL, 3), 0);
    }
    EXPECT_EQ(mpegOutAudioInit(enc, out.host()), 0);
    if (after_init) after_init(enc);
    // Samples go out low byte first whatever the host's order: -2 becomes FE FF.
    std::vector<uint8_t> bytes(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        auto v = static_cast<uint16_t>(pcm[i]);
        bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    // An odd chunk is allowed and splits samples between calls. Ten bytes in chunks of 4 go out as
    // 4, 4 and 2.
    size_t step = chunk ? chunk : (bytes.empty() ? 1 : bytes.size());
    for (size_t pos = 0; pos < bytes.size(); pos += step) {
        size_t n = bytes.size() - pos < step ? bytes.size() - pos : step;
        EXPECT_EQ(mpegOutAudioPutBytes(enc, bytes.data() + pos, static_cast<int32_t>(n)), 0);
    }
    EXPECT_EQ(mpegOutAudioDone(enc, 0), 0);
    mpegOutAudioFree(enc);
    // Checked after Free, so that writes made by Done or Free are covered too.
    EXPECT_TRUE(out.guards_intact());
    return out.output;
}

}  // namespace testhost
