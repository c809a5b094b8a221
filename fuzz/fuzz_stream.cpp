// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target: one whole stream driven by the input. The input chooses the
// settings, the host's lookup answers, the host's buffer sizes (from 1 byte
// up, constant or changing at every exchange, none at all), an injected
// host failure (short or wrong commit answer, also in one of the last
// commits of the stream; no buffer once or from some call on; a failing
// allocator), calls back into the encoder from inside the stream's slots,
// the PCM content, the chunking (odd sizes, runs of 1-byte chunks, empty
// and negative chunks, mid-stream flushes with a null pcm) and calls out of
// order.
//
// Checked beyond "no crash": results are 0 or 2 as promised; calls from
// inside a callback answer 2 and touch nothing; every output failure
// reaches a result (Done's at the latest); no lent buffer is written past
// the size asked for it; every block allocated is freed; messages carry
// their codes; without a fault the committed stream is byte-identical to
// the same bytes encoded in one chunk per flush segment into 1 MiB buffers,
// and every frame has its sync word, the length its header implies, a
// correct CRC and sound side information and sample codes (read by
// tests/support/frame_check.h, independent of the library); with a fault
// the output is a prefix of that reference.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/frame_check.h"
#include "fuzz_host.h"
#include "mpaenc.h"

using fuzzhost::fail;

namespace {

struct op {
    enum kind_t { chunk, bytewise, flush, negative, empty, misuse_init, null_calls } kind;
    size_t bytes;     // chunk, bytewise: byte count taken from the PCM
    int32_t arg = 0;  // flush: the count passed with the null pcm; negative: the count
};

struct run_outcome {
    bool any_two = false;     // some PutBytes answered 2
    int32_t done = 0;         // Done's result
    long unreported = 0;      // failures delivered since the last PutBytes result of 2
    size_t a002_in_done = 0;  // A002 messages sent during Done
};

// Runs the calls on `enc` (initialised on `out`) and Done; checks every
// result as it comes.
run_outcome run_calls(mpeg_a_encoder *enc, fuzzhost::stream &out, const std::vector<op> &ops,
                      const std::vector<uint8_t> &pcm, int32_t done_abort,
                      std::vector<std::vector<uint8_t>> *segments) {
    run_outcome o;
    long reported = 0;  // failures delivered before the last result of 2
    size_t pos = 0;
    auto result = [&](int32_t r) {
        FUZZ_CHECK(r == 0 || r == 2, "PutBytes result " + std::to_string(r));
        if (r == 2) {
            FUZZ_CHECK(out.faulted, "PutBytes failed with no host fault");
            o.any_two = true;
            reported = out.failures;
        }
    };
    for (const op &c : ops) {
        switch (c.kind) {
        case op::chunk: {
            // Every byte counts: one that ends a chunk inside a sample
            // begins the next chunk's first sample.
            const uint8_t *p = pcm.data() + pos;
            result(mpegOutAudioPutBytes(enc, p, static_cast<int32_t>(c.bytes)));
            if (segments) segments->back().insert(segments->back().end(), p, p + c.bytes);
            pos += c.bytes;
            break;
        }
        case op::bytewise:
            for (size_t i = 0; i < c.bytes; ++i) {
                const uint8_t *p = pcm.data() + pos;
                result(mpegOutAudioPutBytes(enc, p, 1));
                if (segments) segments->back().push_back(*p);
                ++pos;
            }
            break;
        case op::flush:
            result(mpegOutAudioPutBytes(enc, nullptr, c.arg));
            if (segments) segments->emplace_back();
            break;
        case op::negative: result(mpegOutAudioPutBytes(enc, pcm.data() + pos, c.arg)); break;
        case op::empty: result(mpegOutAudioPutBytes(enc, pcm.data() + pos, 0)); break;
        case op::misuse_init: {
            const long before = out.calls();
            FUZZ_CHECK(mpegOutAudioInit(enc, out.host()) == 2, "second Init accepted");
            FUZZ_CHECK(out.calls() == before, "second Init touched the stream");
            break;
        }
        case op::null_calls:
            FUZZ_CHECK(mpegOutAudioPutBytes(nullptr, pcm.data(), 100) == 2, "PutBytes(null)");
            FUZZ_CHECK(mpegOutAudioDone(nullptr, 1) == 0, "Done(null)");
            break;
        }
    }
    const size_t a002 = fuzzhost::count_messages(0, "A002:");
    o.done = mpegOutAudioDone(enc, done_abort);
    o.a002_in_done = fuzzhost::count_messages(0, "A002:") - a002;
    // Failures in the frame Done flushes count too.
    o.unreported = out.failures - reported;
    return o;
}

// Valid bitrate codes for a layer and mode under the generic rules.
int32_t pick_bitrate(FuzzedDataProvider &in, int32_t layer, int32_t mode) {
    std::vector<int32_t> codes;
    for (int32_t c = 1; c <= 14; ++c) {
        if (layer == 1 && mode == 3 && c < 3) continue;
        if (layer == 1 && mode != 3 && c < 4) continue;
        if (layer == 2 && mode != 3 && (c < 4 || c == 5)) continue;
        codes.push_back(c);
    }
    return codes[in.ConsumeIntegralInRange<size_t>(0, codes.size() - 1)];
}

// PCM bytes (interleaved little-endian int16) by a generator the input picks.
std::vector<uint8_t> make_pcm(FuzzedDataProvider &in, size_t nbytes) {
    std::vector<uint8_t> pcm(nbytes);
    const int kind = in.ConsumeIntegralInRange(0, 7);
    const int16_t a = in.ConsumeIntegral<int16_t>();
    const uint32_t period = in.ConsumeIntegralInRange<uint32_t>(1, 400);
    uint32_t seed = in.ConsumeIntegral<uint32_t>();
    std::vector<uint8_t> raw = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 512));
    for (size_t i = 0; i + 1 < nbytes; i += 2) {
        const size_t s = i / 2;
        int32_t v = 0;
        switch (kind) {
        case 0: v = raw.empty() ? 0 : raw[i % raw.size()] | raw[(i + 1) % raw.size()] << 8; break;
        case 1: v = (s / period) % 2 ? 32767 : -32768; break;  // full-scale square
        case 2: v = s % 2 ? a : -32768; break;                 // alternating extremes
        case 3: v = a; break;                                  // DC
        case 4:
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<int16_t>(seed >> 16);  // clipping noise
            break;
        case 5:
            v = static_cast<int32_t>(32767.0 * std::sin(0.05 * static_cast<double>(s) * period));
            break;
        case 6: v = 0; break;
        default: v = (s / period) % 2 ? a : -a; break;
        }
        const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
        pcm[i] = static_cast<uint8_t>(u & 0xFF);
        pcm[i + 1] = static_cast<uint8_t>(u >> 8);
    }
    if (nbytes % 2) pcm[nbytes - 1] = 0x7F;
    return pcm;
}

struct reference_stream {
    std::vector<uint8_t> output;
    std::vector<mpeg_a_frame_header> headers;
    std::vector<mpeg_a_frame_report> reports;
};

// The model of the current input: 1 or 2 through the settings, 3 through
// the extension setter on top of settings that say 2.
int32_t g_model = 2;

mpeg_a_encoder *new_encoder(mpeg_a_lookup lookup, const mpeg_a_settings &s, int32_t rate) {
    mpeg_a_encoder *enc = mpegOutAudioNew(lookup, &s, 0, 0, rate);
    if (enc && g_model == 3)
        FUZZ_CHECK(mpegOutAudioSetParam(enc, MPEG_A_PARAM_PSYCH_MODEL, 3) == 0, "model 3 refused");
    return enc;
}

bool same_reports(const std::vector<mpeg_a_frame_report> &a,
                  const std::vector<mpeg_a_frame_report> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].frame_bytes != b[i].frame_bytes || a[i].time_27mhz != b[i].time_27mhz)
            return false;
    return true;
}

// The reference: the effective samples of each flush segment in one chunk,
// 1 MiB buffers, no faults.
reference_stream reference(const mpeg_a_settings &s, int32_t rate,
                           const std::vector<std::vector<uint8_t>> &segments,
                           const framecheck::expectation &e) {
    fuzzhost::reset(0x3F);
    fuzzhost::stream out;
    mpeg_a_encoder *enc = new_encoder(fuzzhost::lookup, s, rate);
    FUZZ_CHECK(enc != nullptr, "valid settings refused");
    FUZZ_CHECK(mpegOutAudioInit(enc, out.host()) == 0, "Init failed");
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto &seg = segments[i];
        FUZZ_CHECK(mpegOutAudioPutBytes(enc, seg.data(), static_cast<int32_t>(seg.size())) == 0,
                   "reference PutBytes failed");
        if (i + 1 < segments.size())
            FUZZ_CHECK(mpegOutAudioPutBytes(enc, nullptr, 0) == 0, "reference flush failed");
    }
    FUZZ_CHECK(mpegOutAudioDone(enc, 0) == 0, "Done failed");
    mpegOutAudioFree(enc);
    FUZZ_CHECK(fuzzhost::g.live == 0, "reference leaked");
    out.check_guards();

    std::vector<framecheck::frame_summary> frames;
    const std::string fault = framecheck::check_stream(out.output, e, frames);
    FUZZ_CHECK(fault.empty(), fault);
    // Frame count: each segment ends with a flush that completes its
    // partial frame with silence.
    const size_t need = (e.layer == 1 ? 384u : 1152u) * (e.mode == 3 ? 1u : 2u);
    size_t expected = 0;
    for (const auto &seg : segments) expected += (seg.size() / 2 + need - 1) / need;
    FUZZ_CHECK(frames.size() == expected, "frame count " + std::to_string(frames.size()) +
                                              ", expected " + std::to_string(expected));
    FUZZ_CHECK(out.reports.size() == frames.size(), "one report per frame");
    FUZZ_CHECK(out.headers.size() == frames.size(), "one header record per frame");
    const double spf = e.layer == 1 ? 384.0 : 1152.0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto &f = frames[i];
        const auto &h = out.headers[i];
        FUZZ_CHECK(out.reports[i].frame_bytes == static_cast<int32_t>(f.length),
                   "report frame_bytes differs from the frame length");
        FUZZ_CHECK(out.output_at_report[i] == f.offset + f.length,
                   "report not right after the frame's last commit");
        const double t = spf * static_cast<double>(i) * 27000000.0 / rate;
        FUZZ_CHECK(std::fabs(static_cast<double>(out.reports[i].time_27mhz) - t) < 1.0,
                   "time stamp off");
        FUZZ_CHECK(h.id == 1 && h.layer == e.layer && h.crc_on == e.crc &&
                       h.bitrate_index == e.bitrate_index && h.padding_bit == f.padding &&
                       h.mode == f.mode && h.mode_extension == f.mode_extension &&
                       h.private_bit == e.private_bit && h.copyright == e.copyright &&
                       h.original == e.original && h.emphasis == e.emphasis &&
                       h.sampling_frequency == framecheck::sfreq_code(rate),
                   "header record differs from the header word of frame " + std::to_string(i));
    }
    for (int32_t offset : out.header_offsets)
        FUZZ_CHECK(offset == 0, "a frame header record not at the start of a fresh buffer");
    FUZZ_CHECK(fuzzhost::count_messages(3, "Sent ") == 0, "a frame left its slot grid");
    return {out.output, out.headers, out.reports};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);

    mpeg_a_settings s{};
    s.layer = in.ConsumeBool() ? 1 : 2;
    s.mode = in.ConsumeIntegralInRange(0, 3);
    g_model = in.ConsumeIntegralInRange(1, 3);
    s.psych_model = g_model == 1 ? 1 : 2;
    s.bitrate_code = pick_bitrate(in, s.layer, s.mode);
    const int32_t emphases[3] = {0, 1, 3};
    s.emphasis = emphases[in.ConsumeIntegralInRange(0, 2)];
    s.private_bit = in.ConsumeBool();
    s.crc = in.ConsumeBool();
    s.copyright = in.ConsumeBool();
    s.original = in.ConsumeBool();
    const int32_t rates[3] = {32000, 44100, 48000};
    const int32_t rate = rates[in.ConsumeIntegralInRange(0, 2)];

    const bool use_lookup = in.ConsumeIntegralInRange(0, 7) != 7;
    const unsigned mask = 63u - in.ConsumeIntegralInRange(0u, 63u);
    const bool fail_malloc = in.ConsumeIntegralInRange(0, 31) == 31;

    fuzzhost::reset(mask);
    fuzzhost::g.fail_malloc = fail_malloc;
    fuzzhost::stream out;
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: out.size = in.ConsumeIntegralInRange(1, 16); break;
    case 1: out.size = in.ConsumeIntegralInRange(17, 800); break;
    case 2: out.size = in.ConsumeIntegralInRange(801, 4000); break;
    case 3: out.size = in.ConsumeIntegralInRange(-2, 0); break;  // a host lending nothing
    default: out.size = 1 << 20; break;
    }
    // The answers after Init: the same, another constant, or a new size at
    // every exchange (smaller or larger than a frame, now and then none).
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 6: out.later_size = in.ConsumeIntegralInRange(0, 5000); break;
    case 7:
        out.size_lo = in.ConsumeIntegralInRange(-1, 2000);
        out.size_span = in.ConsumeIntegralInRange<uint32_t>(1, 5000);
        out.size_seed = in.ConsumeIntegral<uint32_t>();
        break;
    default: break;
    }
    out.lend_empty = in.ConsumeBool();
    long late_failure = -1;  // a failing commit this many commits before the last one
    switch (in.ConsumeIntegralInRange(0, 6)) {
    case 1:
        out.fail_commit_at = in.ConsumeIntegralInRange(0, 200);
        out.bad_answer_kind = in.ConsumeIntegralInRange(0, 3);
        break;
    case 2: out.null_buffer_at = in.ConsumeIntegralInRange(0, 200); break;
    case 3: out.null_from = in.ConsumeIntegralInRange(0, 200); break;
    case 4:
        late_failure = in.ConsumeIntegralInRange(0, 3);
        out.bad_answer_kind = in.ConsumeIntegralInRange(0, 3);
        break;
    default: break;
    }
    if (in.ConsumeIntegralInRange(0, 3) == 3) {
        out.nest_mask = in.ConsumeIntegralInRange(1u, 15u);
        out.nest_rounds = in.ConsumeIntegralInRange(1, 64);
        out.nest_abort = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int32_t>();
    }

    // PCM and the calls that carry it.
    const size_t frame_bytes = 2 * (s.layer == 1 ? 384u : 1152u) * (s.mode == 3 ? 1u : 2u);
    const size_t most = frame_bytes * 4 + frame_bytes / 2;
    const size_t total = most - in.ConsumeIntegralInRange<size_t>(0, most);
    const std::vector<uint8_t> pcm = make_pcm(in, total);
    out.nest_pcm = pcm.data();
    out.nest_bytes = static_cast<int32_t>(in.ConsumeIntegralInRange<size_t>(0, total));
    // An exhausted input reads as zeros: let that mean the whole rest of
    // the PCM in one chunk, and the special calls the high values.
    std::vector<op> ops;
    for (size_t pos = 0; pos < total;) {
        const int k = in.ConsumeIntegralInRange(0, 31);
        if (k == 27)
            ops.push_back({op::flush, 0, in.ConsumeIntegral<int32_t>()});
        else if (k == 28)
            ops.push_back({op::negative, 0, -in.ConsumeIntegralInRange(1, 1 << 30)});
        else if (k == 29)
            ops.push_back({op::empty, 0});
        else if (k == 30)
            ops.push_back({op::misuse_init, 0});
        else if (k == 31)
            ops.push_back({op::null_calls, 0});
        else {
            size_t n;
            op::kind_t kind = op::chunk;
            switch (in.ConsumeIntegralInRange(0, 4)) {
            case 1: n = in.ConsumeIntegralInRange<size_t>(1, 7); break;
            case 2: n = in.ConsumeIntegralInRange<size_t>(1, 700); break;
            case 3: n = in.ConsumeIntegralInRange<size_t>(1, frame_bytes * 2); break;
            case 4:  // one byte per call
                kind = op::bytewise;
                n = in.ConsumeIntegralInRange<size_t>(1, frame_bytes + 3);
                break;
            default: n = total - pos; break;
            }
            if (n > total - pos) n = total - pos;
            ops.push_back({kind, n});
            pos += n;
        }
        if (ops.size() > 400) {
            ops.push_back({op::chunk, total - pos});
            pos = total;
        }
    }
    const int32_t done_abort =
        in.ConsumeIntegralInRange(0, 15) == 15 ? in.ConsumeIntegral<int32_t>() : 0;

    if (late_failure >= 0) {
        // A dry run with the same buffer sizes and calls, silent and without
        // faults, counts the commits; the real run fails one of the last.
        fuzzhost::stream dry;
        dry.size = out.size;
        dry.later_size = out.later_size;
        dry.size_lo = out.size_lo;
        dry.size_span = out.size_span;
        dry.size_seed = out.size_seed;
        dry.lend_empty = out.lend_empty;
        mpeg_a_encoder *probe = new_encoder(nullptr, s, rate);
        FUZZ_CHECK(probe != nullptr, "valid settings refused");
        FUZZ_CHECK(mpegOutAudioInit(probe, dry.host()) == 0, "Init failed");
        run_calls(probe, dry, ops, pcm, done_abort, nullptr);
        mpegOutAudioFree(probe);
        if (dry.commits == 0) {
            late_failure = -1;  // no commit to fail
        } else {
            out.fail_commit_at = dry.commits - 1 - late_failure;
            if (out.fail_commit_at < 0) out.fail_commit_at = 0;
        }
    }

    fuzzhost::g_context =
        "layer " + std::to_string(s.layer) + " mode " + std::to_string(s.mode) + " model " +
        std::to_string(g_model) + " bitrate " + std::to_string(s.bitrate_code) + " crc " +
        std::to_string(s.crc) + " rate " + std::to_string(rate) + " lookup " +
        std::to_string(use_lookup) + " mask " + std::to_string(mask) + " buffer " +
        std::to_string(out.size) + "/" + std::to_string(out.later_size) + "/" +
        std::to_string(out.size_lo) + "+" + std::to_string(out.size_span) + " empty " +
        std::to_string(out.lend_empty) + " commit fault " + std::to_string(out.fail_commit_at) +
        " null buffer " + std::to_string(out.null_buffer_at) + "/" + std::to_string(out.null_from) +
        " nesting " + std::to_string(out.nest_mask) + " pcm " + std::to_string(total) + " bytes, " +
        std::to_string(ops.size()) + " calls, abort " + std::to_string(done_abort);

    // Calls out of order on no instance at all.
    FUZZ_CHECK(mpegOutAudioInit(nullptr, out.host()) == 2, "Init(null)");
    FUZZ_CHECK(mpegOutAudioPutBytes(nullptr, pcm.data(), 4) == 2, "PutBytes(null)");
    FUZZ_CHECK(mpegOutAudioDone(nullptr, 0) == 0, "Done(null)");
    mpegOutAudioFree(nullptr);

    mpeg_a_encoder *enc = new_encoder(use_lookup ? fuzzhost::lookup : nullptr, s, rate);
    const bool host_pair = use_lookup && (mask & 3u) == 3u;
    if (fail_malloc && host_pair) {
        FUZZ_CHECK(enc == nullptr, "New succeeded with a failing allocator");
        FUZZ_CHECK(fuzzhost::g.messages.empty(), "allocation failure is silent");
        return 0;
    }
    FUZZ_CHECK(enc != nullptr, "valid settings refused");
    FUZZ_CHECK(fuzzhost::g.allocations == (host_pair ? 1 : 0),
               "the host's malloc used without its free, or not used with both");
    if (!use_lookup) FUZZ_CHECK(fuzzhost::g.asked.empty(), "no lookup, yet asked");

    // Before Init: PutBytes refused, Done harmless, Init with no stream refused.
    FUZZ_CHECK(mpegOutAudioPutBytes(enc, pcm.data(), static_cast<int32_t>(pcm.size() / 2)) == 2,
               "PutBytes before Init");
    FUZZ_CHECK(mpegOutAudioDone(enc, 0) == 0, "Done before Init");
    FUZZ_CHECK(mpegOutAudioInit(enc, nullptr) == 2, "Init with a null stream");
    FUZZ_CHECK(out.calls() == 0, "the stream was touched before Init");

    out.nest_enc = enc;
    FUZZ_CHECK(mpegOutAudioInit(enc, out.host()) == 0, "Init failed");
    FUZZ_CHECK(out.size_calls == 1 && out.calls() == 1,
               "Init asks buffer_size once and nothing else");

    std::vector<std::vector<uint8_t>> segments(1);
    const run_outcome o = run_calls(enc, out, ops, pcm, done_abort, &segments);
    out.nest_enc = nullptr;
    FUZZ_CHECK(o.done == 0 || o.done == 2, "Done result " + std::to_string(o.done));
    if (done_abort != 0) FUZZ_CHECK(o.done == 0, "an aborted Done gave 2");
    if (o.done == 2) FUZZ_CHECK(out.faulted, "Done gave 2 with no host fault");
    // Every output failure reaches the host through a result: at the
    // latest Done reports one that no PutBytes has.
    if (done_abort == 0 && o.unreported > 0)
        FUZZ_CHECK(o.done == 2, "an output failure was never reported (" +
                                    std::to_string(o.unreported) + " since the last result of 2)");
    if (late_failure >= 0) FUZZ_CHECK(out.failures > 0, "the late failure was not delivered");

    const long after_done = out.calls();
    FUZZ_CHECK(mpegOutAudioPutBytes(enc, pcm.data(), static_cast<int32_t>(pcm.size())) == 2,
               "PutBytes after Done");
    FUZZ_CHECK(mpegOutAudioDone(enc, 0) == 0, "second Done");
    FUZZ_CHECK(mpegOutAudioInit(enc, out.host()) == 2, "Init after Done");
    FUZZ_CHECK(out.calls() == after_done, "the stream was touched after Done");
    mpegOutAudioFree(enc);

    out.check_guards();
    FUZZ_CHECK(fuzzhost::g.live == 0, "an allocated block was not freed");
    FUZZ_CHECK(fuzzhost::g.frees == (host_pair ? 1 : 0), "the host's free called unexpectedly");
    fuzzhost::check_messages();
    // The frame during which the output failed packs no samples (nor counts
    // them), so only a sound stream promises whole slots throughout.
    if (!out.faulted)
        FUZZ_CHECK(fuzzhost::count_messages(3, "Sent ") == 0, "a frame left its slot grid");
    const bool err_sink = use_lookup && (mask & 4u);
    const size_t a002 = fuzzhost::count_messages(0, "A002:");
    if (o.any_two && err_sink) FUZZ_CHECK(a002 > 0, "PutBytes gave 2 without A002");
    if (o.done == 2 && err_sink) FUZZ_CHECK(o.a002_in_done > 0, "Done gave 2 without A002");
    if (o.done == 0) FUZZ_CHECK(o.a002_in_done == 0, "Done sent A002 but gave 0");
    if (a002 > 0) FUZZ_CHECK(out.faulted, "A002 with no host fault");
    const bool inf_sink = use_lookup && (mask & 32u);
    if (inf_sink)
        FUZZ_CHECK(fuzzhost::count_messages(3, "Avg slots/frame") == (done_abort == 0 ? 1u : 0u),
                   "averages reported once at Done with abort 0 only");
    const bool faulted = out.faulted;

    const framecheck::expectation e = framecheck::expectation_of(s, rate);
    const std::vector<uint8_t> &got = out.output;
    const reference_stream ref = reference(s, rate, segments, e);
    const std::vector<uint8_t> &want = ref.output;
    // Done with a non-zero abort drops the last partial frame, so only a
    // prefix is promised then, as after a host fault.
    if (!faulted && done_abort == 0) {
        FUZZ_CHECK(got == want, "output depends on chunking or buffer size (" +
                                    std::to_string(got.size()) + " vs " +
                                    std::to_string(want.size()) + " bytes)");
        FUZZ_CHECK(out.headers.size() == ref.headers.size() &&
                       (out.headers.empty() ||
                        std::memcmp(out.headers.data(), ref.headers.data(),
                                    out.headers.size() * sizeof(mpeg_a_frame_header)) == 0),
                   "header records depend on chunking or buffer size");
        FUZZ_CHECK(same_reports(out.reports, ref.reports),
                   "frame reports depend on chunking or buffer size");
    } else {
        FUZZ_CHECK(got.size() <= want.size() && std::equal(got.begin(), got.end(), want.begin()),
                   "output after a host fault or an abort is not a prefix of the sound stream");
    }
    return 0;
}
