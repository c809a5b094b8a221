// SPDX-License-Identifier: BSD-2-Clause
// A host for the fuzz targets: a lookup answering a chosen set of names, a
// counting allocator, recording message sinks and an output stream that
// lends guarded buffers and fails on request. Plain globals: a fuzz target
// runs on one thread. Any broken promise aborts with a message, so that
// libFuzzer records the input.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mpaenc.h"

namespace fuzzhost {

// What the current input set up, printed with a broken invariant.
inline std::string g_context;
[[noreturn]] void fail(const std::string &what);

#define FUZZ_CHECK(cond, what)                                            \
    do {                                                                  \
        if (!(cond)) ::fuzzhost::fail(std::string(#cond " : ") + (what)); \
    } while (0)

struct message {
    int sink;  // 0 err, 1 prg, 2 wrn, 3 inf
    std::string format;
    std::string text;
};

struct host_state {
    unsigned answer_mask = 0x3F;  // bit i: answer k_names[i]
    bool fail_malloc = false;
    long allocations = 0, frees = 0, live = 0;
    std::vector<std::string> asked;
    std::vector<message> messages;
};

inline host_state g;

[[noreturn]] inline void fail(const std::string &what) {
    std::fprintf(stderr, "INVARIANT BROKEN: %s\n  input: %s\n", what.c_str(), g_context.c_str());
    for (const message &m : g.messages)
        std::fprintf(stderr, "  sink %d: %s\n", m.sink, m.text.c_str());
    std::fflush(stderr);
    std::abort();
}

inline const char *const k_names[6] = {"malloc",     "free",       "err_printf",
                                       "prg_printf", "wrn_printf", "inf_printf"};

inline void record(int sink, const char *format, va_list ap) {
    FUZZ_CHECK(format != nullptr, "a sink was given a null format");
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, ap);
    g.messages.push_back({sink, format, buf});
}

#define FUZZ_SINK(name, index)                 \
    inline int name(const char *format, ...) { \
        va_list ap;                            \
        va_start(ap, format);                  \
        record(index, format, ap);             \
        va_end(ap);                            \
        return 0;                              \
    }
FUZZ_SINK(err_sink, 0)
FUZZ_SINK(prg_sink, 1)
FUZZ_SINK(wrn_sink, 2)
FUZZ_SINK(inf_sink, 3)
#undef FUZZ_SINK

inline void *host_malloc(size_t size) {
    if (g.fail_malloc) return nullptr;
    void *p = std::malloc(size);
    if (p) {
        ++g.allocations;
        ++g.live;
    }
    return p;
}

inline void host_free(void *p) {
    ++g.frees;
    if (p) --g.live;
    std::free(p);
}

inline mpeg_a_func lookup(const char *name) {
    FUZZ_CHECK(name != nullptr, "the lookup was asked for a null name");
    g.asked.push_back(name);
    for (int i = 0; i < 6; ++i) {
        if (std::strcmp(name, k_names[i]) != 0) continue;
        if (!(g.answer_mask & (1u << i))) return nullptr;
        switch (i) {
        case 0: return reinterpret_cast<mpeg_a_func>(&host_malloc);
        case 1: return reinterpret_cast<mpeg_a_func>(&host_free);
        case 2: return reinterpret_cast<mpeg_a_func>(&err_sink);
        case 3: return reinterpret_cast<mpeg_a_func>(&prg_sink);
        case 4: return reinterpret_cast<mpeg_a_func>(&wrn_sink);
        default: return reinterpret_cast<mpeg_a_func>(&inf_sink);
        }
    }
    fail(std::string("the lookup was asked for an unknown name: ") + name);
}

inline void reset(unsigned answer_mask) {
    g = host_state{};
    g.answer_mask = answer_mask;
}

// Every message the library sends: errors begin with "Annn:", the others
// carry no code; prg_printf and wrn_printf are never called.
inline void check_messages() {
    for (const message &m : g.messages) {
        FUZZ_CHECK(m.sink == 0 || m.sink == 3,
                   "a message went to prg_printf or wrn_printf: " + m.text);
        const std::string &t = m.text;
        const bool coded = t.size() >= 5 && t[0] == 'A' && t[1] >= '0' && t[1] <= '9' &&
                           t[2] >= '0' && t[2] <= '9' && t[3] >= '0' && t[3] <= '9' && t[4] == ':';
        if (m.sink == 0)
            FUZZ_CHECK(coded, "an error message without its code: " + t);
        else
            FUZZ_CHECK(!coded, "an information message with a code: " + t);
    }
}

inline size_t count_messages(int sink, const char *prefix) {
    size_t n = 0;
    for (const message &m : g.messages)
        if (m.sink == sink && m.text.compare(0, std::strlen(prefix), prefix) == 0) ++n;
    return n;
}

// The output stream. Buffers are lent with guard bytes behind them, each of
// exactly the size asked for; the committed bytes are collected in
// `output`. On request a slot calls back into the encoder (nest_enc) and
// checks that those calls are refused without touching anything.
struct stream {
    mpeg_a_host_stream base;  // first

    int32_t size = 1 << 20;   // buffer_size answer at Init
    int32_t later_size = -1;  // buffer_size answer after Init (-1: same)
    // When size_span > 0, answer k after Init is size_lo + a hash of
    // (size_seed, k) modulo size_span: a size that changes at every exchange.
    int32_t size_lo = 1;
    uint32_t size_span = 0;
    uint32_t size_seed = 0;
    // A request for no bytes (asked <= 0) gets null (a failure) or, with
    // lend_empty, a buffer of no bytes that must stay untouched.
    bool lend_empty = false;
    // Faults: the commit with this index answers `bad_answer` instead of n;
    // the get_buffer with this index (or every one from null_from on)
    // answers null.
    long fail_commit_at = -1;
    int32_t bad_answer_kind = 0;  // 0: n - 1, 1: 0, 2: n + 1, 3: -1
    long null_buffer_at = -1;
    long null_from = -1;

    // Calls back into the encoder from inside the slots: bit 0 get_buffer,
    // 1 commit, 2 buffer_size, 3 put_info; at most nest_rounds times.
    mpeg_a_encoder *nest_enc = nullptr;
    unsigned nest_mask = 0;
    long nest_rounds = 0;
    const uint8_t *nest_pcm = nullptr;
    int32_t nest_bytes = 0;
    int32_t nest_abort = 0;
    long nested = 0;  // rounds of nested calls made

    bool faulted = false;  // a fault was actually delivered
    long failures = 0;     // wrong commit answers and null buffers delivered
    long commits = 0, get_buffers = 0, size_calls = 0, infos = 0;
    long calls() const { return commits + get_buffers + size_calls + infos; }
    std::vector<uint8_t> output;
    std::vector<mpeg_a_frame_header> headers;
    std::vector<int32_t> header_offsets;
    std::vector<mpeg_a_frame_report> reports;
    std::vector<size_t> output_at_report;  // output size when each report came

    std::vector<std::vector<uint8_t>> lent;  // every buffer, guard included
    std::vector<size_t> lent_size;
    long current = -1;

    static constexpr size_t guard = 32;
    static constexpr uint8_t guard_byte = 0x5A;

    static stream *self(mpeg_a_host_stream *s) { return reinterpret_cast<stream *>(s); }

    static void reserved(mpeg_a_host_stream *) { fail("a reserved stream slot was called"); }

    // Calls into the encoder that is calling this slot: each must answer 2
    // at once, without a call on the stream or a message.
    void nest(unsigned slot) {
        if (nest_enc == nullptr || !(nest_mask & (1u << slot)) || nest_rounds <= 0) return;
        --nest_rounds;
        ++nested;
        const long before = calls();
        const size_t messages = g.messages.size();
        FUZZ_CHECK(mpegOutAudioPutBytes(nest_enc, nest_pcm, nest_bytes) == 2,
                   "PutBytes from inside a callback accepted");
        FUZZ_CHECK(mpegOutAudioPutBytes(nest_enc, nullptr, 0) == 2,
                   "a flush from inside a callback accepted");
        FUZZ_CHECK(mpegOutAudioInit(nest_enc, &base) == 2, "Init from inside a callback accepted");
        FUZZ_CHECK(mpegOutAudioDone(nest_enc, nest_abort) == 2,
                   "Done from inside a callback accepted");
        FUZZ_CHECK(calls() == before, "a call from inside a callback used the stream");
        FUZZ_CHECK(g.messages.size() == messages, "a call from inside a callback sent a message");
    }

    uint8_t *lend(int32_t bytes) {
        lent.emplace_back(static_cast<size_t>(bytes) + guard, guard_byte);
        lent_size.push_back(static_cast<size_t>(bytes));
        current = static_cast<long>(lent.size()) - 1;
        return lent.back().data();
    }

    static uint8_t *get_buffer(mpeg_a_host_stream *s, int32_t asked) {
        stream *r = self(s);
        const long index = r->get_buffers++;
        uint8_t *answer = nullptr;
        if (index == r->null_buffer_at || (r->null_from >= 0 && index >= r->null_from)) {
            r->faulted = true;
            ++r->failures;
            r->current = -1;
        } else if (asked <= 0) {
            // A host that wants to lend no bytes lends nothing useful.
            r->faulted = true;
            if (r->lend_empty) {
                answer = r->lend(0);
            } else {
                ++r->failures;
                r->current = -1;
            }
        } else {
            // Exactly the size asked: the library never writes more.
            answer = r->lend(asked);
        }
        r->nest(0);
        return answer;
    }

    static int32_t commit(mpeg_a_host_stream *s, int32_t n) {
        stream *r = self(s);
        const long index = r->commits++;
        FUZZ_CHECK(n >= 0, "commit of a negative count");
        int32_t answer = n;
        if (index == r->fail_commit_at) {
            switch (r->bad_answer_kind & 3) {
            case 0: answer = n - 1; break;
            case 1: answer = n == 0 ? -1 : 0; break;
            case 2: answer = n + 1; break;
            default: answer = -1; break;
            }
            r->faulted = true;
            ++r->failures;
        }
        if (n > 0) {
            FUZZ_CHECK(r->current >= 0, "bytes committed with no buffer lent");
            FUZZ_CHECK(static_cast<size_t>(n) <= r->lent_size[static_cast<size_t>(r->current)],
                       "commit of more bytes than the buffer holds");
            int32_t taken = answer < 0 ? 0 : answer > n ? n : answer;
            const auto &b = r->lent[static_cast<size_t>(r->current)];
            r->output.insert(r->output.end(), b.begin(), b.begin() + taken);
        }
        r->nest(1);
        return answer;
    }

    int32_t size_answer(long index) {
        if (index == 0) {
            // A host that wants to lend no bytes at all cannot take a stream.
            if (size <= 0) faulted = true;
            return size;
        }
        if (size_span > 0) {
            uint32_t x = size_seed ^ (static_cast<uint32_t>(index) * 2654435761u);
            x ^= x >> 15;
            x *= 0x2c1b3c6du;
            x ^= x >> 12;
            return size_lo + static_cast<int32_t>(x % size_span);
        }
        return later_size >= 0 ? later_size : size;
    }

    static int32_t buffer_size(mpeg_a_host_stream *s) {
        stream *r = self(s);
        const int32_t answer = r->size_answer(r->size_calls++);
        r->nest(2);
        return answer;
    }

    static int32_t put_info(mpeg_a_host_stream *s, int32_t offset, uint32_t id, const void *record,
                            int32_t size) {
        stream *r = self(s);
        ++r->infos;
        FUZZ_CHECK(record != nullptr, "put_info without a record");
        if (id == MPEG_A_INFO_FRAME_HEADER) {
            FUZZ_CHECK(size == 48, "header record of the wrong size");
            mpeg_a_frame_header h;
            std::memcpy(&h, record, sizeof h);
            r->headers.push_back(h);
            r->header_offsets.push_back(offset);
        } else if (id == MPEG_A_INFO_FRAME_REPORT) {
            FUZZ_CHECK(size == 16, "report record of the wrong size");
            FUZZ_CHECK(offset == 0, "report record not at offset 0");
            mpeg_a_frame_report rep;
            std::memcpy(&rep, record, sizeof rep);
            r->reports.push_back(rep);
            r->output_at_report.push_back(r->output.size());
        } else {
            fail("unknown information record id");
        }
        r->nest(3);
        return 0;
    }

    stream() {
        base.reserved0 = &reserved;
        base.get_buffer = &get_buffer;
        base.commit = &commit;
        base.reserved3 = &reserved;
        base.buffer_size = &buffer_size;
        base.put_info = &put_info;
    }
    stream(const stream &) = delete;
    stream &operator=(const stream &) = delete;

    mpeg_a_host_stream *host() { return &base; }

    void check_guards() const {
        for (size_t i = 0; i < lent.size(); ++i)
            for (size_t k = lent_size[i]; k < lent[i].size(); ++k)
                FUZZ_CHECK(lent[i][k] == guard_byte, "a lent buffer of " +
                                                         std::to_string(lent_size[i]) +
                                                         " bytes was written past its end");
    }
};

}  // namespace fuzzhost
