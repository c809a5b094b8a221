// SPDX-License-Identifier: BSD-2-Clause
#include "parallel_encode.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_policy.h"

namespace cli {

namespace {

constexpr int32_t capture_lend = 16384;  // larger than any Layer I/II frame
constexpr size_t put_chunk = 1u << 20;   // bytes per mpegOutAudioPutBytes

// One segment: the instance starts at frame `warm`, the frames `first` ..
// `end` - 1 are kept (fewer when the input ends first).
struct segment {
    int64_t warm = 0, first = 0, end = 0;
    // From frame `warm` on: the first `filled` of `pcm_size` bytes (left
    // uninitialised: every byte encoded is written first). The buffers keep
    // their size and capacity when the segment is recycled (no page faults
    // after the first segments).
    std::unique_ptr<uint8_t[]> pcm;
    size_t pcm_size = 0, filled = 0;
    // What the instance gave, every frame from `warm` on.
    std::vector<uint8_t> bytes;
    std::vector<mpeg_a_frame_header> headers;
    std::vector<mpeg_a_frame_report> reports;
    std::vector<size_t> frame_end;  // byte offset after each frame
    bool failed = false;
    bool done = false;  // under the encoder's lock
};

// The host stream a segment's instance writes into: it keeps everything.
struct capture_stream {
    mpeg_a_host_stream base;  // first: the library passes &base
    segment *seg = nullptr;
    std::vector<uint8_t> lend;
};

capture_stream *capture_of(mpeg_a_host_stream *s) { return reinterpret_cast<capture_stream *>(s); }

uint8_t *capture_get_buffer(mpeg_a_host_stream *s, int32_t size) {
    capture_stream *c = capture_of(s);
    if (size > 0 && static_cast<size_t>(size) > c->lend.size())
        c->lend.resize(static_cast<size_t>(size));
    return c->lend.data();
}

int32_t capture_commit(mpeg_a_host_stream *s, int32_t n) {
    capture_stream *c = capture_of(s);
    if (n <= 0 || static_cast<size_t>(n) > c->lend.size()) return 0;
    c->seg->bytes.insert(c->seg->bytes.end(), c->lend.begin(), c->lend.begin() + n);
    return n;
}

int32_t capture_buffer_size(mpeg_a_host_stream *) { return capture_lend; }

int32_t capture_put_info(mpeg_a_host_stream *s, int32_t, uint32_t id, const void *record,
                         int32_t size) {
    segment *g = capture_of(s)->seg;
    if (id == MPEG_A_INFO_FRAME_HEADER &&
        size >= static_cast<int32_t>(sizeof(mpeg_a_frame_header))) {
        mpeg_a_frame_header h;
        std::memcpy(&h, record, sizeof h);
        g->headers.push_back(h);
    } else if (id == MPEG_A_INFO_FRAME_REPORT &&
               size >= static_cast<int32_t>(sizeof(mpeg_a_frame_report))) {
        mpeg_a_frame_report r;
        std::memcpy(&r, record, sizeof r);
        g->reports.push_back(r);
        g->frame_end.push_back(g->bytes.size());
    }
    return 0;
}

void encode_segment(const mpeg_a_settings &settings, int psy_model, int rate, segment &g) {
    capture_stream cs;
    std::memset(&cs.base, 0, sizeof cs.base);
    cs.base.get_buffer = capture_get_buffer;
    cs.base.commit = capture_commit;
    cs.base.buffer_size = capture_buffer_size;
    cs.base.put_info = capture_put_info;
    cs.seg = &g;
    cs.lend.resize(capture_lend);
    // Silent: the settings were checked and reported by the caller.
    mpeg_a_encoder *enc =
        host::new_encoder(nullptr, settings, rate, psy_model == 3 ? 3 : settings.psych_model);
    if (!enc) {
        g.failed = true;
        return;
    }
    bool ok =
        mpegOutAudioSetParam(enc, MPEG_A_PARAM_FIRST_FRAME, static_cast<int32_t>(g.warm)) == 0 &&
        mpegOutAudioInit(enc, &cs.base) == 0;
    for (size_t at = 0; ok && at < g.filled; at += put_chunk) {
        const size_t n = std::min(put_chunk, g.filled - at);
        ok = mpegOutAudioPutBytes(enc, g.pcm.get() + at, static_cast<int32_t>(n)) == 0;
    }
    if (mpegOutAudioDone(enc, ok ? 0 : 1) != 0) ok = false;
    mpegOutAudioFree(enc);
    g.failed = !ok;
}

}  // namespace

class parallel_encoder {
public:
    mpeg_a_settings settings{};
    int psy_model = 0;  // segment_plan's
    int rate = 0;
    uint64_t frame_bytes = 0;  // PCM bytes of one frame
    int64_t warmup = 0;
    int64_t segment_frames = 0;
    int64_t range_end = 0;  // one past the last frame wanted
    size_t ahead = 2;       // segments dispatched and not yet written, at most
    mpeg_a_host_stream *target = nullptr;

    uint64_t pos = 0;        // input bytes seen
    int64_t next_first = 0;  // first frame of the segment to come
    std::shared_ptr<segment> cur;
    bool range_done = false;
    bool failed = false;

    std::mutex lock;
    std::condition_variable work_ready, segment_done;
    std::deque<std::shared_ptr<segment>> queue;     // waiting for a worker
    std::deque<std::shared_ptr<segment>> in_order;  // dispatched, not yet written
    bool stopping = false;
    std::vector<std::thread> workers;
    // Written segments for reuse: never more than were in flight at once.
    std::vector<std::shared_ptr<segment>> spare;

    int64_t warm_of(int64_t first) const { return first > warmup ? first - warmup : 0; }

    std::shared_ptr<segment> make_segment(int64_t first) {
        std::shared_ptr<segment> g;
        if (spare.empty()) {
            g = std::make_shared<segment>();
        } else {
            g = std::move(spare.back());
            spare.pop_back();
        }
        g->warm = warm_of(first);
        g->first = first;
        g->end = std::min(first + segment_frames, range_end);
        const size_t need =
            static_cast<size_t>(static_cast<uint64_t>(g->end - g->warm) * frame_bytes);
        if (g->pcm_size < need) {
            g->pcm.reset(new uint8_t[need]);
            g->pcm_size = need;
        }
        return g;
    }

    // A written segment goes back to the spares, its buffers emptied but kept.
    void recycle(std::shared_ptr<segment> g) {
        g->filled = 0;
        g->bytes.clear();
        g->headers.clear();
        g->reports.clear();
        g->frame_end.clear();
        g->failed = false;
        g->done = false;
        spare.push_back(std::move(g));
    }

    void work() {
        for (;;) {
            std::shared_ptr<segment> g;
            {
                std::unique_lock<std::mutex> l(lock);
                work_ready.wait(l, [&] { return stopping || !queue.empty(); });
                if (queue.empty()) return;
                g = queue.front();
                queue.pop_front();
            }
            encode_segment(settings, psy_model, rate, *g);
            {
                std::lock_guard<std::mutex> l(lock);
                g->done = true;
            }
            segment_done.notify_all();
        }
    }

    // The kept frames of a finished segment, into the target as the
    // library hands frames to a host.
    void write(const segment &g) {
        if (g.failed) failed = true;
        const size_t drop = static_cast<size_t>(g.first - g.warm);
        mpeg_a_host_stream *t = target;
        for (size_t i = drop; !failed && i < g.reports.size(); ++i) {
            if (i < g.headers.size())
                t->put_info(t, 0, MPEG_A_INFO_FRAME_HEADER, &g.headers[i], sizeof g.headers[i]);
            size_t at = i == 0 ? 0 : g.frame_end[i - 1];
            while (!failed && at < g.frame_end[i]) {
                const int32_t size = t->buffer_size(t);
                uint8_t *buf = size > 0 ? t->get_buffer(t, size) : nullptr;
                if (!buf) {
                    failed = true;
                    break;
                }
                const int32_t n = static_cast<int32_t>(
                    std::min<size_t>(static_cast<size_t>(size), g.frame_end[i] - at));
                std::memcpy(buf, g.bytes.data() + at, static_cast<size_t>(n));
                if (t->commit(t, n) != n) failed = true;
                at += static_cast<size_t>(n);
            }
            if (!failed)
                t->put_info(t, 0, MPEG_A_INFO_FRAME_REPORT, &g.reports[i], sizeof g.reports[i]);
        }
    }

    // Writes the segments at the front that are done; with `until`, waits
    // until no more than that many are left.
    void write_ready(size_t until) {
        while (!in_order.empty() && !failed) {
            std::shared_ptr<segment> g = in_order.front();
            {
                std::unique_lock<std::mutex> l(lock);
                if (!g->done && in_order.size() <= until) return;
                segment_done.wait(l, [&] { return g->done; });
            }
            in_order.pop_front();
            write(*g);
            recycle(std::move(g));
        }
    }

    void dispatch(std::shared_ptr<segment> g) {
        {
            std::lock_guard<std::mutex> l(lock);
            queue.push_back(g);
        }
        in_order.push_back(std::move(g));
        work_ready.notify_one();
        write_ready(ahead);
    }

    void stop() {
        {
            std::lock_guard<std::mutex> l(lock);
            stopping = true;
            queue.clear();
        }
        work_ready.notify_all();
        for (std::thread &t : workers) t.join();
        workers.clear();
    }

    ~parallel_encoder() { stop(); }
};

int64_t default_segment_frames(int layer) {
    if (const char *env = std::getenv("MPAENC_SEGMENT_FRAMES")) {
        char *end = nullptr;
        const long long v = std::strtoll(env, &end, 10);
        if (end != env && *end == '\0' && v > 0) return std::max<long long>(v, 8);
    }
    // 1024 Layer II frames: 24.6 s at 48 kHz; Layer I the same length.
    return layer == 1 ? 3072 : 1024;
}

std::unique_ptr<parallel_encoder, parallel_deleter> start_parallel(const mpeg_a_settings &settings,
                                                                   int rate, int channels,
                                                                   const segment_plan &plan,
                                                                   mpeg_a_host_stream *target) {
    std::unique_ptr<parallel_encoder, parallel_deleter> p(new parallel_encoder);
    p->settings = settings;
    p->psy_model = plan.psy_model;
    p->rate = rate;
    const bool layer1 = settings.layer == 1;
    p->frame_bytes =
        static_cast<uint64_t>(layer1 ? 384 : 1152) * static_cast<uint64_t>(channels) * 2;
    p->warmup = layer1 ? MPEG_A_WARMUP_FRAMES_L1 : MPEG_A_WARMUP_FRAMES_L2;
    // At least the warm-up, so that a segment's warm-up lies in the one before.
    p->segment_frames = std::max<int64_t>(
        plan.segment_frames > 0 ? plan.segment_frames : default_segment_frames(settings.layer), 8);
    p->next_first = plan.first_frame;
    p->range_end = plan.frame_count < 0 ? INT64_MAX / 2 : plan.first_frame + plan.frame_count;
    p->range_done = p->next_first >= p->range_end;
    p->target = target;
    const int threads = std::max(1, plan.threads);
    p->ahead = 2 * static_cast<size_t>(threads);
    for (int i = 0; i < threads; ++i) p->workers.emplace_back([q = p.get()] { q->work(); });
    return p;
}

uint8_t *parallel_room(parallel_encoder &p, size_t &room) {
    if (p.failed) return nullptr;
    if (!p.cur) {
        if (p.range_done || p.pos < static_cast<uint64_t>(p.warm_of(p.next_first)) * p.frame_bytes)
            return nullptr;
        p.cur = p.make_segment(p.next_first);
    }
    segment &g = *p.cur;
    room = static_cast<size_t>(static_cast<uint64_t>(g.end) * p.frame_bytes - p.pos);
    return g.pcm.get() + g.filled;
}

bool parallel_wrote(parallel_encoder &p, size_t n) {
    segment &g = *p.cur;
    g.filled += n;
    p.pos += n;
    if (p.pos == static_cast<uint64_t>(g.end) * p.frame_bytes) {
        std::shared_ptr<segment> full = std::move(p.cur);
        p.next_first = full->end;
        if (p.next_first < p.range_end) {
            // The next segment's warm-up is the end of this one.
            p.cur = p.make_segment(p.next_first);
            const size_t from = static_cast<size_t>(
                static_cast<uint64_t>(p.cur->warm - full->warm) * p.frame_bytes);
            std::memcpy(p.cur->pcm.get(), full->pcm.get() + from, full->filled - from);
            p.cur->filled = full->filled - from;
        } else {
            p.range_done = true;
        }
        p.dispatch(std::move(full));
    }
    return !p.failed;
}

bool parallel_put(parallel_encoder &p, const uint8_t *pcm, size_t n) {
    while (n > 0 && !p.failed) {
        size_t room = 0;
        uint8_t *to = parallel_room(p, room);
        if (!to) {
            if (p.failed || p.range_done) break;  // past the range: the rest is not needed
            // Before the first segment's warm-up.
            const uint64_t start = static_cast<uint64_t>(p.warm_of(p.next_first)) * p.frame_bytes;
            const size_t skip = static_cast<size_t>(std::min<uint64_t>(n, start - p.pos));
            p.pos += skip;
            pcm += skip;
            n -= skip;
            continue;
        }
        const size_t take = std::min(n, room);
        std::memcpy(to, pcm, take);
        pcm += take;
        n -= take;
        parallel_wrote(p, take);
    }
    return !p.failed;
}

int64_t parallel_unneeded_samples(const parallel_encoder &p) {
    if (p.pos != 0 || p.cur) return 0;
    return p.warm_of(p.next_first) * (p.settings.layer == 1 ? 384 : 1152);
}

void parallel_skipped(parallel_encoder &p, int64_t samples) {
    p.pos +=
        static_cast<uint64_t>(samples) * (p.frame_bytes / (p.settings.layer == 1 ? 384 : 1152));
}

bool parallel_wants_more(const parallel_encoder &p) { return !p.range_done || p.cur != nullptr; }

int parallel_finish(parallel_encoder &p, bool abort) {
    if (!abort && !p.failed) {
        // The last segment, when the input went past its first frame: its
        // instance flushes the partial frame as one instance would.
        if (p.cur && p.pos > static_cast<uint64_t>(p.cur->first) * p.frame_bytes)
            p.dispatch(std::move(p.cur));
        p.cur.reset();
        p.write_ready(0);
    }
    p.stop();
    return p.failed ? 2 : 0;
}

void destroy(parallel_encoder *p) { delete p; }

}  // namespace cli
