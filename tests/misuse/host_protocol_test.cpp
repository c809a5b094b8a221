// SPDX-License-Identifier: BSD-2-Clause
// Hosts written from the header alone that do what it allows but the other
// tests never did: buffer sizes that change from one exchange to the next,
// output failures in the last frames of a stream, chunks of odd byte
// counts, and calls into the encoder from inside its own callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "misuse/misuse_support.h"
#include "mpaenc.h"
#include "support/test_host.h"

namespace {

using misuse::encode_stream;
using misuse::settings_of;
using misuse::to_bytes;

// A 1 kHz sine (the right channel a quarter period later), `frames`
// sampling instants.
std::vector<uint8_t> sine_bytes(size_t frames, int channels, int32_t rate) {
    std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
    const double w = 2.0 * 3.14159265358979 * 1000.0 / rate;
    for (size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            pcm[i * static_cast<size_t>(channels) + static_cast<size_t>(ch)] =
                static_cast<int16_t>(12000.0 * std::sin(w * (static_cast<double>(i) + 12.0 * ch)));
    return to_bytes(pcm);
}

struct stream_config {
    int32_t layer, mode, code, rate;
};

// The longest frames of each layer and a short mono one.
const stream_config k_configs[] = {
    {2, 0, 14, 32000},  // 1728 bytes
    {1, 1, 14, 32000},  // 672 bytes
    {2, 3, 1, 44100},   // 104 or 105 bytes
};

// Buffer sizes that change at every exchange, drawn from a small set that
// spans one byte to more than a frame.
std::vector<int32_t> changing_sizes(uint32_t seed, size_t count) {
    const int32_t pool[] = {1, 2, 3, 5, 64, 100, 671, 673, 1727, 1729, 4096, 1 << 20};
    std::vector<int32_t> out;
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out.push_back(pool[(seed >> 16) % (sizeof pool / sizeof pool[0])]);
    }
    return out;
}

// A host whose buffer_size answer shrinks or grows after Init and that lends
// exactly the size asked: nothing is written past a buffer, every buffer is
// asked for with the answer just given, and the stream keeps its bytes.
TEST(ChangingBufferSizes, NothingPastTheSizeAskedAndTheSameBytes) {
    const std::vector<std::vector<int32_t>> schedules = {
        {4096, 100},   // shrinks after Init
        {100, 4096},   // grows after Init
        {1 << 20, 1},  // down to single bytes
        {1, 1729, 3, 700, 1 << 20, 2},
        changing_sizes(1, 3000),
        changing_sizes(2, 3000),
    };
    for (const stream_config &c : k_configs) {
        const mpeg_a_settings s = settings_of(c.layer, c.mode, c.code, 1, 1);
        const auto bytes = sine_bytes(1152 * 3 + 500, c.mode == 3 ? 1 : 2, c.rate);
        const auto reference = encode_stream(s, c.rate, bytes, 0);
        ASSERT_EQ(reference.problem, "");
        for (size_t k = 0; k < schedules.size(); ++k) {
            SCOPED_TRACE("layer " + std::to_string(c.layer) + " schedule " + std::to_string(k));
            testhost::reset();
            testhost::recording_stream out;
            out.sizes = schedules[k];
            mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 0, 0, c.rate);
            ASSERT_NE(enc, nullptr);
            ASSERT_EQ(mpegOutAudioInit(enc, out.host()), 0);
            for (size_t pos = 0; pos < bytes.size(); pos += 778) {
                const size_t n = bytes.size() - pos < 778 ? bytes.size() - pos : 778;
                EXPECT_EQ(mpegOutAudioPutBytes(enc, bytes.data() + pos, static_cast<int32_t>(n)),
                          0);
            }
            EXPECT_EQ(mpegOutAudioDone(enc, 0), 0);
            mpegOutAudioFree(enc);
            EXPECT_TRUE(out.guards_intact());
            EXPECT_EQ(out.output, reference.bytes);
            int32_t last_answer = -1;
            for (const auto &call : out.calls) {
                if (call.kind == testhost::stream_call::buffer_size) last_answer = call.answer;
                if (call.kind == testhost::stream_call::get_buffer) {
                    EXPECT_EQ(call.arg, last_answer);
                }
            }
            EXPECT_TRUE(testhost::messages_of("err_printf").empty());
        }
    }
}

// An answer of no bytes after Init is an output failure, as at Init: no
// byte goes into the buffer lent for it, and a result reports it.
TEST(ChangingBufferSizes, NoBytesAfterInitIsAnOutputFailure) {
    const mpeg_a_settings s = settings_of(2, 0, 14, 1, 1);
    const auto bytes = sine_bytes(1152 * 3, 2, 32000);
    for (int32_t later : {0, -5}) {
        SCOPED_TRACE("later answer " + std::to_string(later));
        testhost::reset();
        testhost::recording_stream out;
        out.sizes = {4096, later};
        mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 0, 0, 32000);
        ASSERT_NE(enc, nullptr);
        ASSERT_EQ(mpegOutAudioInit(enc, out.host()), 0);
        EXPECT_EQ(mpegOutAudioPutBytes(enc, bytes.data(), static_cast<int32_t>(bytes.size())), 2);
        mpegOutAudioDone(enc, 0);
        mpegOutAudioFree(enc);
        EXPECT_TRUE(out.guards_intact());
        EXPECT_TRUE(out.output.empty());
        EXPECT_FALSE(testhost::messages_of("err_printf").empty());
    }
}

// Output failures late in a stream: every failure reaches the host through
// a result. PutBytes reports a failure at the next frame it is given;
// Done reports one that no result has reported yet, also one in the frame
// it flushes itself. Layer II, 48 kHz, 256 kbps stereo: 4608 PCM bytes per
// frame; commit 0 is the empty first one, commit k + 1 ends frame k;
// get_buffer k + 1 follows it.
TEST(LateOutputFailures, EveryFailureReachesAResult) {
    struct late_case {
        const char *name;
        std::vector<size_t> chunks;  // PCM bytes per PutBytes call
        int short_commit_at;
        int32_t short_by;  // 1: one byte short, 768: answers 0, 800: negative
        int null_buffer_at;
        int32_t abort;
        std::vector<int32_t> put_results;
        int32_t done_result;
        size_t a002;
    };
    const size_t f = 4608;
    const late_case cases[] = {
        {"no failure", {3 * f + f / 2}, -1, 1, -1, 0, {0}, 0, 0},
        {"short commit of the last frame of the last call", {3 * f}, 3, 1, -1, 0, {0}, 2, 1},
        {"commit answering 0 in the last call", {3 * f}, 3, 768, -1, 0, {0}, 2, 1},
        {"negative commit answer in the last call", {3 * f}, 3, 800, -1, 0, {0}, 2, 1},
        {"failure in the frame Done flushes", {3 * f + f / 2}, 4, 1, -1, 0, {0}, 2, 1},
        {"failure before the frame Done flushes", {3 * f + f / 2}, 3, 1, -1, 0, {0}, 2, 1},
        {"no buffer after the last frame", {3 * f}, -1, 1, 3, 0, {0}, 2, 1},
        {"empty first commit failing", {f / 2}, 0, 1, -1, 0, {0}, 2, 1},
        {"reported by PutBytes, nothing left", {2 * f, f}, 1, 1, -1, 0, {2, 2}, 0, 2},
        {"reported, then Done loses a frame", {2 * f, 100}, 1, 1, -1, 0, {2, 0}, 2, 2},
        {"aborted stream", {3 * f}, 3, 1, -1, 1, {0}, 0, 0},
    };
    const mpeg_a_settings s = settings_of(2, 0, 12, 2, 0);
    for (const late_case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t total = 0;
        for (size_t n : c.chunks) total += n;
        const auto bytes = sine_bytes(total / 4, 2, 48000);
        testhost::reset();
        testhost::recording_stream out;
        out.short_commit_at = c.short_commit_at;
        out.short_by = c.short_by;
        out.null_buffer_at = c.null_buffer_at;
        mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 0, 0, 48000);
        ASSERT_NE(enc, nullptr);
        ASSERT_EQ(mpegOutAudioInit(enc, out.host()), 0);
        size_t pos = 0;
        std::vector<int32_t> results;
        for (size_t n : c.chunks) {
            results.push_back(
                mpegOutAudioPutBytes(enc, bytes.data() + pos, static_cast<int32_t>(n)));
            pos += n;
        }
        EXPECT_EQ(results, c.put_results);
        EXPECT_EQ(mpegOutAudioDone(enc, c.abort), c.done_result);
        EXPECT_EQ(mpegOutAudioDone(enc, 0), 0) << "a second Done does nothing";
        mpegOutAudioFree(enc);
        const auto errors = testhost::messages_of("err_printf");
        EXPECT_EQ(errors.size(), c.a002);
        for (const auto &e : errors) EXPECT_EQ(e, "A002:Could not write to audio file");
        // A frame report for every frame the host took whole and for no
        // other: the frames delivered are the full commits after the first
        // (empty) one, up to the first commit that failed.
        size_t delivered = 0;
        for (const testhost::stream_call &call : out.calls) {
            if (call.kind != testhost::stream_call::commit) continue;
            if (call.answer != call.arg) break;
            if (call.arg > 0) ++delivered;
        }
        EXPECT_EQ(out.reports().size(), delivered);
        EXPECT_LE(out.headers().size(), delivered + 1);
    }
}

// Chunks of any byte count: a byte left over at the end of a chunk starts
// the next one's first sample, so every split of the same bytes gives the
// same stream; a byte still pending at the end of the input is dropped.
TEST(OddChunks, AnySplitGivesTheBytesOfOneChunk) {
    for (const stream_config &c : k_configs) {
        const mpeg_a_settings s = settings_of(c.layer, c.mode, c.code, 2, 0);
        auto bytes = sine_bytes(1152 * 2 + 77, c.mode == 3 ? 1 : 2, c.rate);
        const auto reference = encode_stream(s, c.rate, bytes, 0);
        ASSERT_EQ(reference.problem, "");
        bytes.push_back(0x55);  // a lone byte at the end: half a sample
        for (size_t chunk : {size_t{0}, size_t{1}, size_t{3}, size_t{777}, size_t{4095}}) {
            const auto r = encode_stream(s, c.rate, bytes, chunk);
            EXPECT_EQ(r.problem, "") << "chunk " << chunk;
            EXPECT_EQ(r.bytes, reference.bytes) << "layer " << c.layer << " chunk " << chunk;
        }
    }
}

// A flush in the middle of the input ends it as Done would: a pending byte
// is dropped there and the next chunk starts with a whole sample.
TEST(OddChunks, FlushDropsThePendingByte) {
    const mpeg_a_settings s = settings_of(2, 0, 12, 1, 0);
    const auto bytes = sine_bytes(3000, 2, 48000);
    auto run = [&](const std::vector<std::vector<uint8_t>> &parts) {
        testhost::reset();
        testhost::recording_stream out;
        mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 0, 0, 48000);
        EXPECT_NE(enc, nullptr);
        EXPECT_EQ(mpegOutAudioInit(enc, out.host()), 0);
        for (const auto &p : parts) {
            const uint8_t *data = p.empty() ? nullptr : p.data();
            EXPECT_EQ(mpegOutAudioPutBytes(enc, data, static_cast<int32_t>(p.size())), 0);
        }
        EXPECT_EQ(mpegOutAudioDone(enc, 0), 0);
        mpegOutAudioFree(enc);
        return out.output;
    };
    const std::vector<uint8_t> a(bytes.begin(), bytes.begin() + 5001);
    const std::vector<uint8_t> a_whole(bytes.begin(), bytes.begin() + 5000);
    const std::vector<uint8_t> b(bytes.begin() + 5001, bytes.end());
    EXPECT_EQ(run({a, {}, b}), run({a_whole, {}, b}));
}

// Calls into the same instance from inside its callbacks: PutBytes, Init
// and Done answer 2 at once and touch nothing; the outer call goes on as if
// nothing had happened.
enum nest_point { at_get_buffer, at_commit, at_buffer_size, at_put_info, at_sink };

struct nesting_host {
    mpeg_a_host_stream base;  // first: the library calls these slots
    testhost::recording_stream rec;
    nest_point where = at_commit;
    mpeg_a_encoder *enc = nullptr;
    int rounds_left = 40;  // bounded, so that a broken guard cannot loop for ever
    int rounds = 0;
    std::vector<uint8_t> pcm = std::vector<uint8_t>(5000, 0x21);
    std::string problem;

    void nest() {
        if (enc == nullptr || rounds_left == 0) return;
        --rounds_left;
        ++rounds;
        const size_t calls = rec.calls.size();
        const int32_t n = static_cast<int32_t>(pcm.size());
        if (mpegOutAudioPutBytes(enc, pcm.data(), n) != 2) problem += "PutBytes; ";
        if (mpegOutAudioPutBytes(enc, nullptr, 0) != 2) problem += "PutBytes(null); ";
        if (mpegOutAudioInit(enc, &base) != 2) problem += "Init; ";
        if (mpegOutAudioDone(enc, 0) != 2) problem += "Done(0); ";
        if (mpegOutAudioDone(enc, 1) != 2) problem += "Done(1); ";
        if (rec.calls.size() != calls) problem += "the stream was called; ";
    }

    static nesting_host *self(mpeg_a_host_stream *s) { return reinterpret_cast<nesting_host *>(s); }
    static uint8_t *get_buffer(mpeg_a_host_stream *s, int32_t size) {
        nesting_host *h = self(s);
        uint8_t *b = h->rec.base.get_buffer(&h->rec.base, size);
        if (h->where == at_get_buffer) h->nest();
        return b;
    }
    static int32_t commit(mpeg_a_host_stream *s, int32_t n) {
        nesting_host *h = self(s);
        const int32_t r = h->rec.base.commit(&h->rec.base, n);
        if (h->where == at_commit) h->nest();
        return r;
    }
    static int32_t buffer_size(mpeg_a_host_stream *s) {
        nesting_host *h = self(s);
        const int32_t r = h->rec.base.buffer_size(&h->rec.base);
        if (h->where == at_buffer_size) h->nest();
        return r;
    }
    static int32_t put_info(mpeg_a_host_stream *s, int32_t offset, uint32_t id, const void *record,
                            int32_t size) {
        nesting_host *h = self(s);
        const int32_t r = h->rec.base.put_info(&h->rec.base, offset, id, record, size);
        if (h->where == at_put_info) h->nest();
        return r;
    }

    nesting_host() {
        base = rec.base;
        base.get_buffer = &get_buffer;
        base.commit = &commit;
        base.buffer_size = &buffer_size;
        base.put_info = &put_info;
    }
};

thread_local nesting_host *g_nesting = nullptr;

int nesting_sink(const char *, ...) {
    if (g_nesting != nullptr && g_nesting->where == at_sink) g_nesting->nest();
    return 0;
}

mpeg_a_func nesting_lookup(const char *name) {
    const std::string n(name);
    if (n == "err_printf" || n == "inf_printf") return reinterpret_cast<mpeg_a_func>(&nesting_sink);
    return nullptr;
}

TEST(Reentrancy, CallsFromInsideCallbacksAreRefusedAndChangeNothing) {
    for (const stream_config &c : k_configs) {
        const mpeg_a_settings s = settings_of(c.layer, c.mode, c.code, 1, 1);
        const auto bytes = sine_bytes(1152 * 3 + 300, c.mode == 3 ? 1 : 2, c.rate);
        const auto reference = encode_stream(s, c.rate, bytes, 0, 1000);
        ASSERT_EQ(reference.problem, "");
        for (nest_point where : {at_get_buffer, at_commit, at_buffer_size, at_put_info, at_sink}) {
            SCOPED_TRACE("layer " + std::to_string(c.layer) + " nesting at " +
                         std::to_string(static_cast<int>(where)));
            testhost::reset();
            nesting_host host;
            host.rec.size = 1000;
            host.where = where;
            g_nesting = &host;
            mpeg_a_encoder *enc = mpegOutAudioNew(nesting_lookup, &s, 0, 0, c.rate);
            ASSERT_NE(enc, nullptr);
            host.enc = enc;
            EXPECT_EQ(mpegOutAudioInit(enc, &host.base), 0);
            for (size_t pos = 0; pos < bytes.size(); pos += 3001) {
                const size_t n = bytes.size() - pos < 3001 ? bytes.size() - pos : 3001;
                EXPECT_EQ(mpegOutAudioPutBytes(enc, bytes.data() + pos, static_cast<int32_t>(n)),
                          0);
            }
            EXPECT_EQ(mpegOutAudioDone(enc, 0), 0);
            host.enc = nullptr;
            g_nesting = nullptr;
            mpegOutAudioFree(enc);
            EXPECT_GT(host.rounds, 0) << "the callback was never reached";
            EXPECT_EQ(host.problem, "");
            EXPECT_TRUE(host.rec.guards_intact());
            EXPECT_EQ(host.rec.output, reference.bytes);
        }
    }
}

}  // namespace

// A host allocator need only give blocks aligned for the C types of the
// instance: 32-bit Windows' malloc, for one, gives 8-byte alignment. This
// host's blocks start 8 bytes past a 16-byte boundary.
namespace offset_host {
int blocks = 0;
void *offset_malloc(size_t size) {
    auto *raw = static_cast<unsigned char *>(std::malloc(size + 16));
    if (!raw) return nullptr;
    unsigned char *block = raw + 8 + ((16 - reinterpret_cast<uintptr_t>(raw) % 16) % 16);
    std::memcpy(block - sizeof raw, &raw, sizeof raw);
    ++blocks;
    return block;
}
void offset_free(void *p) {
    if (!p) return;
    unsigned char *raw;
    std::memcpy(&raw, static_cast<unsigned char *>(p) - sizeof raw, sizeof raw);
    --blocks;
    std::free(raw);
}
mpeg_a_func lookup(const char *name) {
    if (name && std::strcmp(name, "malloc") == 0)
        return reinterpret_cast<mpeg_a_func>(&offset_malloc);
    if (name && std::strcmp(name, "free") == 0) return reinterpret_cast<mpeg_a_func>(&offset_free);
    return testhost::lookup(name);
}
}  // namespace offset_host

TEST(HostAllocator, BlocksAlignedOnlyToEightBytesGiveTheSameBytes) {
    const stream_config configs[] = {{2, 1, 12, 48000}, {1, 0, 14, 44100}};
    for (const stream_config &c : configs) {
        for (int32_t model : {1, 2}) {
            SCOPED_TRACE("layer " + std::to_string(c.layer) + " model " + std::to_string(model));
            const mpeg_a_settings s = settings_of(c.layer, c.mode, c.code, model);
            const std::vector<uint8_t> pcm = sine_bytes(20000, 2, c.rate);
            const misuse::encode_result reference = encode_stream(s, c.rate, pcm, 0);
            ASSERT_EQ(reference.problem, "");

            testhost::reset();
            testhost::recording_stream out;
            mpeg_a_encoder *enc = mpegOutAudioNew(offset_host::lookup, &s, 0, 0, c.rate);
            ASSERT_NE(enc, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(enc) % 16, 8u);
            EXPECT_EQ(mpegOutAudioInit(enc, out.host()), 0);
            EXPECT_EQ(mpegOutAudioPutBytes(enc, pcm.data(), static_cast<int32_t>(pcm.size())), 0);
            EXPECT_EQ(mpegOutAudioDone(enc, 0), 0);
            mpegOutAudioFree(enc);
            EXPECT_EQ(offset_host::blocks, 0);
            EXPECT_EQ(out.output, reference.bytes);
        }
    }
}
