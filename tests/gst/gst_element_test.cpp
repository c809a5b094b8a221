// SPDX-License-Identifier: BSD-2-Clause
// The GStreamer element `mpaenc` in pipelines: its streams against the
// command-line encoder's, its buffers' time stamps against the library's
// frame reports and on the input's timeline (gaps, overlaps, DISCONT and
// the base class's tolerance, hard-resync and perfect-timestamp, with
// buffers made here), restarts on a new segment and on a flush, the
// stream's channels in the caps, property changes while encoding, the
// rank, a DVD program stream and audio beside video through mpegaudioparse
// and mpegpsmux, refused settings, and resampled input.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mpaenc.h"

namespace fs = std::filesystem;

namespace {

const fs::path tmp_root = MPAENC_GST_TEST_TMPDIR;

fs::path scratch(const std::string &name) {
    fs::path dir = tmp_root / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string slurp(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Two tones per channel and a little noise; `frames` samples per channel.
std::vector<int16_t> test_signal(int rate, int channels, int frames) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            double t = static_cast<double>(i) / rate;
            double v = 0.3 * std::sin(2 * M_PI * (440.0 + 220.0 * c) * t) +
                       0.1 * std::sin(2 * M_PI * 5000.0 * t) +
                       0.02 * (static_cast<double>(noise >> 16) / 32768.0 - 1.0);
            pcm[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::lround(v * 32767.0));
        }
    }
    return pcm;
}

void put32(std::string &s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put16(std::string &s, uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
}

std::string pcm_bytes(const std::vector<int16_t> &pcm) {
    std::string s;
    for (int16_t v : pcm) put16(s, static_cast<uint16_t>(v));
    return s;
}

void write_wav(const fs::path &path, int rate, int channels, const std::vector<int16_t> &pcm) {
    const std::string data = pcm_bytes(pcm);
    std::string h = "RIFF";
    put32(h, static_cast<uint32_t>(36 + data.size()));
    h += "WAVEfmt ";
    put32(h, 16);
    put16(h, 1);
    put16(h, static_cast<uint16_t>(channels));
    put32(h, static_cast<uint32_t>(rate));
    put32(h, static_cast<uint32_t>(rate * channels * 2));
    put16(h, static_cast<uint16_t>(channels * 2));
    put16(h, 16);
    h += "data";
    put32(h, static_cast<uint32_t>(data.size()));
    std::ofstream f(path, std::ios::binary);
    f << h << data;
}

// ---------------------------------------------------------------- pipelines

struct run_result {
    bool eos = false;
    std::string error;         // first error message, "" when none
    std::string error_source;  // name of the element that posted it
    std::string error_debug;   // its debug detail
};

void take_error(GstMessage *msg, run_result &r) {
    GError *err = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(msg, &err, &debug);
    r.error = err ? err->message : "?";
    r.error_debug = debug ? debug : "";
    r.error_source = GST_OBJECT_NAME(GST_MESSAGE_SRC(msg));
    g_clear_error(&err);
    g_free(debug);
}

// Runs a pipeline to EOS or to its first error (60 s at most).
run_result run_pipeline(GstElement *pipeline) {
    run_result r;
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstMessage *msg = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS) r.eos = true;
    if (msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) take_error(msg, r);
    if (!msg) r.error = "timeout";
    if (msg) gst_message_unref(msg);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    return r;
}

GstElement *parse(const std::string &description) {
    GError *err = nullptr;
    GstElement *pipeline =
        gst_parse_launch_full(description.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &err);
    if (err) {
        ADD_FAILURE() << description << ": " << err->message;
        g_clear_error(&err);
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    return pipeline;
}

run_result launch(const std::string &description) {
    GstElement *pipeline = parse(description);
    if (!pipeline) return {};
    run_result r = run_pipeline(pipeline);
    gst_object_unref(pipeline);
    return r;
}

struct out_buffer {
    std::string bytes;
    GstClockTime pts, duration;
    bool discont;
};

// Everything an appsink named "out" received.
struct sink_result {
    run_result run;
    std::vector<out_buffer> buffers;
    std::string caps;
};

sink_result launch_to_appsink(const std::string &description) {
    sink_result s;
    GstElement *pipeline = parse(description);
    if (!pipeline) return s;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    EXPECT_NE(sink, nullptr);
    g_object_set(sink, "sync", FALSE, "emit-signals", FALSE, nullptr);
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    for (;;) {
        if (GstSample *sample =
                gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_MSECOND)) {
            GstBuffer *b = gst_sample_get_buffer(sample);
            out_buffer o;
            GstMapInfo map;
            gst_buffer_map(b, &map, GST_MAP_READ);
            o.bytes.assign(reinterpret_cast<const char *>(map.data), map.size);
            gst_buffer_unmap(b, &map);
            o.pts = GST_BUFFER_PTS(b);
            o.duration = GST_BUFFER_DURATION(b);
            o.discont = GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DISCONT);
            s.buffers.push_back(o);
            if (s.caps.empty() && gst_sample_get_caps(sample)) {
                gchar *c = gst_caps_to_string(gst_sample_get_caps(sample));
                s.caps = c;
                g_free(c);
            }
            gst_sample_unref(sample);
            continue;
        }
        // No sample: the stream has ended, failed, or not yet begun.
        GstMessage *msg = gst_bus_pop_filtered(
            bus, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (msg) {
            if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS) {
                s.run.eos = true;
            } else {
                take_error(msg, s.run);
            }
            gst_message_unref(msg);
            break;
        }
        if (g_get_monotonic_time() > deadline) {
            s.run.error = "timeout";
            break;
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return s;
}

// ---------------------------------------------------------------- the library as reference

struct report {
    int32_t bytes;
    int64_t time_27mhz;
};

struct reference_stream {
    mpeg_a_host_stream base;
    std::string bytes;
    std::vector<report> reports;
    uint8_t lend[4096];
};

uint8_t *ref_get_buffer(mpeg_a_host_stream *s, int32_t) {
    return reinterpret_cast<reference_stream *>(s)->lend;
}
int32_t ref_commit(mpeg_a_host_stream *s, int32_t n) {
    auto *r = reinterpret_cast<reference_stream *>(s);
    r->bytes.append(reinterpret_cast<const char *>(r->lend), static_cast<size_t>(n));
    return n;
}
int32_t ref_buffer_size(mpeg_a_host_stream *) { return 4096; }
int32_t ref_put_info(mpeg_a_host_stream *s, int32_t, uint32_t id, const void *record, int32_t) {
    if (id == MPEG_A_INFO_FRAME_REPORT) {
        mpeg_a_frame_report f;
        std::memcpy(&f, record, sizeof f);
        reinterpret_cast<reference_stream *>(s)->reports.push_back({f.frame_bytes, f.time_27mhz});
    }
    return 0;
}

// Encodes `pcm` (already in the stream's channels) in one go.
void reference_encode(const mpeg_a_settings &settings, int rate, const std::vector<int16_t> &pcm,
                      reference_stream &out) {
    std::memset(&out.base, 0, sizeof out.base);
    out.base.get_buffer = ref_get_buffer;
    out.base.commit = ref_commit;
    out.base.buffer_size = ref_buffer_size;
    out.base.put_info = ref_put_info;
    mpeg_a_encoder *enc = mpegOutAudioNew(nullptr, &settings, 0, 0, rate);
    ASSERT_NE(enc, nullptr);
    ASSERT_EQ(mpegOutAudioInit(enc, &out.base), 0);
    const std::string bytes = pcm_bytes(pcm);
    ASSERT_EQ(mpegOutAudioPutBytes(enc, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
    ASSERT_EQ(mpegOutAudioDone(enc, 0), 0);
    mpegOutAudioFree(enc);
}

mpeg_a_settings settings_of(int layer, int bitrate_code, int mode) {
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, MPEG_A_FORMAT_DEFAULT);
    s.layer = layer;
    s.bitrate_code = bitrate_code;
    s.mode = mode;
    return s;
}

GstClockTime ns_of_27mhz(int64_t t) {
    return gst_util_uint64_scale(static_cast<guint64>(t), GST_SECOND, 27000000);
}

// One buffer per frame of `ref` from out[from] on: its bytes, its time stamp
// from the frame report (27 MHz to nanoseconds) after `start` (and `shift`
// more from frame `shift_from` on), its duration up to the next frame's
// report; the last frame lasts up to the end of its samples on the 27 MHz
// clock.
void expect_stream(const std::vector<out_buffer> &out, size_t from, const reference_stream &ref,
                   int rate, int spf, GstClockTime start, size_t shift_from = SIZE_MAX,
                   GstClockTime shift = 0) {
    const size_t n = ref.reports.size();
    ASSERT_GE(out.size(), from + n);
    std::string all;
    for (size_t k = 0; k < n; ++k) {
        const out_buffer &b = out[from + k];
        SCOPED_TRACE("frame " + std::to_string(k) + " of the stream from buffer " +
                     std::to_string(from));
        EXPECT_EQ(b.bytes.size(), static_cast<size_t>(ref.reports[k].bytes));
        const GstClockTime at = ns_of_27mhz(ref.reports[k].time_27mhz);
        EXPECT_EQ(b.pts, start + at + (k >= shift_from ? shift : 0));
        const int64_t end =
            k + 1 < n
                ? ref.reports[k + 1].time_27mhz
                : static_cast<int64_t>(gst_util_uint64_scale((k + 1) * static_cast<guint64>(spf),
                                                             27000000, static_cast<guint64>(rate)));
        EXPECT_EQ(b.duration, ns_of_27mhz(end) - at);
        all += b.bytes;
    }
    EXPECT_TRUE(all == ref.bytes);
}

// ---------------------------------------------------------------- command line

// The element's stream equals the command-line encoder's for the same WAV
// and the same settings. The CLI gets every setting explicitly; the element
// gets them as properties, or relies on its defaults where `props` leaves
// them out.
struct cli_case {
    const char *name;
    int rate, channels;
    const char *cli_flags;
    const char *props;
};

const cli_case cli_cases[] = {
    {"l2_44k_stereo", 44100, 2, "-l 2 -b 224 -m s -P 2",
     "layer=2 bitrate=224 mode=stereo psy-model=2"},
    {"l1_32k_mono_crc", 32000, 1, "-l 1 -b 192 -m m -P 1 -p",
     "layer=1 bitrate=192 mode=mono psy-model=1 crc=true"},
    {"l1_44k_joint", 44100, 2, "-l 1 -b 384 -m j -P 2", "layer=1 bitrate=384 mode=joint"},
    {"l2_48k_dual_header_bits", 48000, 2, "-l 2 -b 192 -m d -e 5 -c --original --private",
     "bitrate=192 mode=dual emphasis=50-15 copyright=true original=true private=true"},
    {"l2_48k_emphasis_ccitt", 48000, 1, "-l 2 -b 64 -m m -e c",
     "bitrate=64 mode=mono emphasis=ccitt"},
    {"stereo_downmixed", 48000, 2, "-l 2 -b 96 -m m", "bitrate=96 mode=mono"},
    {"mono_duplicated", 32000, 1, "-l 2 -b 128 -m j", "bitrate=128 mode=joint"},
    {"defaults_stereo", 48000, 2, "-l 2 -b 224 -m s -P 2", ""},
    {"defaults_mono_192", 44100, 1, "-l 2 -b 192 -m m -P 2", ""},
    {"vcd", 44100, 2, "-f vcd -l 2 -b 224 -m s", "format=vcd layer=2 bitrate=224 mode=stereo"},
    {"vcd_mono_as_stereo", 44100, 1, "-f vcd -l 2 -b 224 -m s", "format=vcd"},
    {"svcd_mono", 44100, 1, "-f svcd -l 2 -b 128 -m m", "format=svcd bitrate=128 mode=mono"},
    {"dvd", 48000, 2, "-f dvd -l 2 -b 256 -m j", "format=dvd bitrate=256 mode=joint"},
    {"dvb_layer1", 32000, 2, "-f dvb -l 1 -b 384 -m s -P 1",
     "format=dvb layer=1 bitrate=384 mode=stereo psy-model=1"},
    {"mmv", 48000, 2, "-f mmv -l 2 -b 256 -m s", "format=mmv mode=stereo"},
    {"dvhs_layer1_mono", 44100, 1, "-f dvhs -l 1 -b 128 -m m",
     "format=dvhs layer=1 bitrate=128 mode=mono"},
    {"hdv", 48000, 2, "-f hdv -l 2 -b 384 -m j -P 1", "format=hdv mode=joint psy-model=1"},
    {"model3_l2", 48000, 2, "-l 2 -b 256 -m s -P 3", "bitrate=256 mode=stereo psy-model=3"},
    {"model3_l1_mono", 32000, 1, "-l 1 -b 128 -m m -P 3",
     "layer=1 bitrate=128 mode=mono psy-model=3"},
    // mode=auto as the command line without -m: joint stereo at 160 kbit/s.
    {"auto_joint_160", 44100, 2, "-l 2 -b 160", "bitrate=160"},
};

void PrintTo(const cli_case &c, std::ostream *os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<cli_case> {};

TEST_P(CommandLine, SameBytes) {
#ifndef MPAENC_CLI
    GTEST_SKIP() << "the command-line encoder is not built (MPAENC_BUILD_CLI=OFF)";
#else
    const cli_case &c = GetParam();
    const fs::path dir = scratch(std::string("cli_") + c.name);
    // Not a whole number of frames: the last frame is padded.
    const int frames = c.rate / 2 + 777;
    write_wav(dir / "in.wav", c.rate, c.channels, test_signal(c.rate, c.channels, frames));
    const std::string cli = std::string(MPAENC_CLI) + " -q --force " + c.cli_flags + " '" +
                            (dir / "in.wav").string() + "' '" + (dir / "cli.mp2").string() + "'";
    ASSERT_EQ(std::system(cli.c_str()), 0) << cli;
    run_result r =
        launch("filesrc location=\"" + (dir / "in.wav").string() + "\" ! wavparse ! mpaenc " +
               c.props + " ! filesink location=\"" + (dir / "gst.mp2").string() + "\"");
    ASSERT_TRUE(r.eos) << r.error;
    const std::string want = slurp(dir / "cli.mp2"), got = slurp(dir / "gst.mp2");
    ASSERT_GT(want.size(), 1000u);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the element's stream differs from the command line's";
#endif
}

INSTANTIATE_TEST_SUITE_P(Gst, CommandLine, ::testing::ValuesIn(cli_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- time stamps

// One buffer per frame: its bytes, its time stamp from the frame report
// (27 MHz to nanoseconds), its duration up to the next frame's stamp; the
// last frame lasts up to the end of its samples on the 27 MHz clock.
struct stamp_case {
    const char *name;
    int rate, channels, layer, kbps, bitrate_code, mode;
};

const stamp_case stamp_cases[] = {
    {"l2_44k_stereo", 44100, 2, 2, 224, 11, 0},  // 1152 / 44.1 kHz: no whole 27 MHz count
    {"l1_44k_mono", 44100, 1, 1, 192, 6, 3},
    {"l2_48k_mono", 48000, 1, 2, 192, 10, 3},
    {"l1_32k_joint", 32000, 2, 1, 384, 12, 1},
};

void PrintTo(const stamp_case &c, std::ostream *os) { *os << c.name; }

class Stamps : public ::testing::TestWithParam<stamp_case> {};

TEST_P(Stamps, FromFrameReports) {
    const stamp_case &c = GetParam();
    const fs::path dir = scratch(std::string("stamps_") + c.name);
    const int frames = c.rate + 1000;
    const std::vector<int16_t> pcm = test_signal(c.rate, c.channels, frames);
    write_wav(dir / "in.wav", c.rate, c.channels, pcm);
    reference_stream ref;
    reference_encode(settings_of(c.layer, c.bitrate_code, c.mode), c.rate, pcm, ref);

    const char *modes[] = {"stereo", "joint", "dual", "mono"};
    sink_result s = launch_to_appsink("filesrc location=\"" + (dir / "in.wav").string() +
                                      "\" ! wavparse ! mpaenc layer=" + std::to_string(c.layer) +
                                      " bitrate=" + std::to_string(c.kbps) +
                                      " mode=" + modes[c.mode] + " ! appsink name=out");
    ASSERT_TRUE(s.run.eos) << s.run.error;
    EXPECT_EQ(s.caps, "audio/mpeg, mpegversion=(int)1, layer=(int)" + std::to_string(c.layer) +
                          ", rate=(int)" + std::to_string(c.rate) + ", channels=(int)" +
                          std::to_string(c.channels) + ", parsed=(boolean)true");
    ASSERT_EQ(s.buffers.size(), ref.reports.size());
    expect_stream(s.buffers, 0, ref, c.rate, c.layer == 1 ? 384 : 1152, 0);
}

INSTANTIATE_TEST_SUITE_P(Gst, Stamps, ::testing::ValuesIn(stamp_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- restarts

GstBuffer *pcm_buffer(const std::vector<int16_t> &pcm, GstClockTime pts) {
    const std::string bytes = pcm_bytes(pcm);
    GstBuffer *b = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
    gst_buffer_fill(b, 0, bytes.data(), bytes.size());
    GST_BUFFER_PTS(b) = pts;
    return b;
}

std::vector<out_buffer> pull_all(GstHarness *h) {
    std::vector<out_buffer> out;
    while (GstBuffer *b = gst_harness_try_pull(h)) {
        out_buffer o;
        GstMapInfo map;
        gst_buffer_map(b, &map, GST_MAP_READ);
        o.bytes.assign(reinterpret_cast<const char *>(map.data), map.size);
        gst_buffer_unmap(b, &map);
        o.pts = GST_BUFFER_PTS(b);
        o.duration = GST_BUFFER_DURATION(b);
        o.discont = GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DISCONT);
        out.push_back(o);
        gst_buffer_unref(b);
    }
    return out;
}

std::string joined(const std::vector<out_buffer> &v, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to && i < v.size(); ++i) s += v[i].bytes;
    return s;
}

void push_time_segment(GstHarness *h, GstClockTime start) {
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.start = start;
    segment.time = start;
    ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_segment(&segment)));
}

GstHarness *stereo_48k_harness() {
    GstHarness *h = gst_harness_new("mpaenc");
    g_object_set(h->element, "bitrate", 256, "mode", 0, nullptr);
    gst_harness_set_src_caps_str(
        h, "audio/x-raw, format=S16LE, layout=interleaved, rate=48000, channels=2");
    return h;
}

// A new segment ends the stream so far (its partial frame padded) and
// starts a new one: both parts encode as they would alone, and the second
// part's stamps start at its segment.
TEST(GstRestart, NewSegmentStartsNewStream) {
    const std::vector<int16_t> a = test_signal(48000, 2, 1152 * 3 + 500);
    const std::vector<int16_t> b = test_signal(48000, 2, 1152 * 4 + 100);
    reference_stream ref_a, ref_b;
    reference_encode(settings_of(2, 12, 0), 48000, a, ref_a);
    reference_encode(settings_of(2, 12, 0), 48000, b, ref_b);
    ASSERT_EQ(ref_a.reports.size(), 4u);
    ASSERT_EQ(ref_b.reports.size(), 5u);

    GstHarness *h = stereo_48k_harness();
    ASSERT_EQ(gst_harness_push(h, pcm_buffer(a, 0)), GST_FLOW_OK);
    push_time_segment(h, 10 * GST_SECOND);
    ASSERT_EQ(gst_harness_push(h, pcm_buffer(b, 10 * GST_SECOND)), GST_FLOW_OK);
    ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
    std::vector<out_buffer> out = pull_all(h);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_TRUE(joined(out, 0, 4) == ref_a.bytes);
    EXPECT_TRUE(joined(out, 4, 9) == ref_b.bytes);
    EXPECT_EQ(out[0].pts, 0u);
    EXPECT_EQ(out[3].pts, 3 * 24 * GST_MSECOND);
    EXPECT_EQ(out[4].pts, 10 * GST_SECOND);
    EXPECT_EQ(out[8].pts, 10 * GST_SECOND + 4 * 24 * GST_MSECOND);
    EXPECT_EQ(out[8].duration, 24 * GST_MSECOND);
    gst_harness_teardown(h);
}

// A flush drops what is in flight (the frame not yet pushed, the partial
// frame); the data after it starts a new stream.
TEST(GstRestart, FlushDiscardsAndStartsNewStream) {
    const std::vector<int16_t> a = test_signal(48000, 2, 1152 * 3 + 500);
    const std::vector<int16_t> b = test_signal(48000, 2, 1152 * 2);
    reference_stream ref_a, ref_b;
    reference_encode(settings_of(2, 12, 0), 48000, a, ref_a);
    reference_encode(settings_of(2, 12, 0), 48000, b, ref_b);

    GstHarness *h = stereo_48k_harness();
    ASSERT_EQ(gst_harness_push(h, pcm_buffer(a, 0)), GST_FLOW_OK);
    std::vector<out_buffer> before = pull_all(h);
    ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_flush_start()));
    ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_flush_stop(TRUE)));
    push_time_segment(h, 0);
    ASSERT_EQ(gst_harness_push(h, pcm_buffer(b, 0)), GST_FLOW_OK);
    ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
    std::vector<out_buffer> after = pull_all(h);
    // Three complete frames went in; the third waited for its successor.
    ASSERT_EQ(before.size(), 2u);
    EXPECT_TRUE(joined(before, 0, 2) == ref_a.bytes.substr(0, 2 * 768));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_TRUE(joined(after, 0, 2) == ref_b.bytes);
    EXPECT_EQ(after[0].pts, 0u);
    gst_harness_teardown(h);
}

// New caps end the stream so far and start one at the new rate, stamped
// on from where the first ended.
TEST(GstRestart, NewCapsStartNewStream) {
    const std::vector<int16_t> a = test_signal(48000, 2, 1152 * 2 + 300);
    const std::vector<int16_t> b = test_signal(32000, 2, 1152 * 2);
    reference_stream ref_a, ref_b;
    reference_encode(settings_of(2, 12, 0), 48000, a, ref_a);
    reference_encode(settings_of(2, 12, 0), 32000, b, ref_b);

    GstHarness *h = stereo_48k_harness();
    ASSERT_EQ(gst_harness_push(h, pcm_buffer(a, 0)), GST_FLOW_OK);
    gst_harness_set_src_caps_str(
        h, "audio/x-raw, format=S16LE, layout=interleaved, rate=32000, channels=2");
    const GstClockTime b_start = gst_util_uint64_scale(a.size() / 2, GST_SECOND, 48000);
    ASSERT_EQ(gst_harness_push(h, pcm_buffer(b, b_start)), GST_FLOW_OK);
    ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
    std::vector<out_buffer> out = pull_all(h);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_TRUE(joined(out, 0, 3) == ref_a.bytes);
    EXPECT_TRUE(joined(out, 3, 5) == ref_b.bytes);
    EXPECT_EQ(out[3].pts, b_start);
    EXPECT_EQ(out[4].pts, b_start + 36 * GST_MSECOND);
    GstCaps *caps = gst_pad_get_current_caps(h->sinkpad);
    ASSERT_NE(caps, nullptr);
    gint rate = 0;
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "rate", &rate);
    EXPECT_EQ(rate, 32000);
    gst_caps_unref(caps);
    gst_harness_teardown(h);
}

// ---------------------------------------------------------------- timeline

// The element's output lies on its input's timeline. A gap or an overlap
// in the input's time stamps beyond the base class's `tolerance` ends the
// stream so far (its last frame padded) and begins a new one stamped at the
// buffer after it, so no audio after a gap is stamped earlier than it came;
// `hard-resync` cuts an overlap off instead. Within tolerance the stream
// goes on, and its frames follow the input's time stamps (or, with
// `perfect-timestamp`, keep the frame reports' times).

constexpr GstClockTime frame_48k = 24 * GST_MSECOND;  // 1152 samples at 48 kHz

GstClockTime ns_of_samples(uint64_t samples, int rate) {
    return gst_util_uint64_scale(samples, GST_SECOND, static_cast<guint64>(rate));
}

std::vector<int16_t> samples_of(const std::vector<int16_t> &pcm, int channels, size_t from,
                                size_t to) {
    const size_t c = static_cast<size_t>(channels);
    return {pcm.begin() + static_cast<std::ptrdiff_t>(from * c),
            pcm.begin() + static_cast<std::ptrdiff_t>(to * c)};
}

void set_properties(GstElement *element, const std::string &props) {
    std::istringstream words(props);
    std::string word;
    while (words >> word) {
        const auto eq = word.find('=');
        ASSERT_NE(eq, std::string::npos) << word;
        gst_util_set_object_arg(G_OBJECT(element), word.substr(0, eq).c_str(),
                                word.substr(eq + 1).c_str());
    }
}

TEST(GstTimeline, GapBeyondToleranceBeginsNewStreamAtItsBuffer) {
    // 1 s at 0 and 1 s at 3 s, with and without DISCONT on the second.
    const std::vector<int16_t> a = test_signal(48000, 2, 48000);
    const std::vector<int16_t> b = test_signal(48000, 2, 48000);
    reference_stream ref_a, ref_b;
    reference_encode(settings_of(2, 12, 0), 48000, a, ref_a);
    reference_encode(settings_of(2, 12, 0), 48000, b, ref_b);
    ASSERT_EQ(ref_a.reports.size(), 42u);
    for (bool discont : {false, true}) {
        SCOPED_TRACE(discont ? "DISCONT" : "no DISCONT");
        GstHarness *h = stereo_48k_harness();
        ASSERT_EQ(gst_harness_push(h, pcm_buffer(a, 0)), GST_FLOW_OK);
        GstBuffer *second = pcm_buffer(b, 3 * GST_SECOND);
        if (discont) GST_BUFFER_FLAG_SET(second, GST_BUFFER_FLAG_DISCONT);
        ASSERT_EQ(gst_harness_push(h, second), GST_FLOW_OK);
        ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
        const std::vector<out_buffer> out = pull_all(h);
        gst_harness_teardown(h);
        ASSERT_EQ(out.size(), 84u);
        expect_stream(out, 0, ref_a, 48000, 1152, 0);
        expect_stream(out, 42, ref_b, 48000, 1152, 3 * GST_SECOND);
        EXPECT_EQ(out[41].pts, 41 * frame_48k);
        EXPECT_EQ(out[42].pts, 3 * GST_SECOND);
        const GstClockTime end = out.back().pts + out.back().duration;
        EXPECT_LE(end - 4 * GST_SECOND, frame_48k);
        for (size_t k = 0; k < out.size(); ++k)
            EXPECT_EQ(out[k].discont, k == 0 || k == 42) << "frame " << k;
    }
}

// Two buffers, the second `offset_ms` after the first one's end (before
// it, when negative).
struct rule_case {
    const char *name;
    const char *props;
    int offset_ms;
    bool discont;     // the second buffer says DISCONT
    bool new_stream;  // a second stream begins at the second buffer
    int cut;          // samples cut off the second buffer's start
    bool follows;     // the frames after the second buffer's start follow its time stamp
};

const rule_case rule_cases[] = {
    {"jitter_followed", "", 10, false, false, 0, true},
    {"jitter_perfect_timestamp", "perfect-timestamp=true", 10, false, false, 0, false},
    {"gap_within_tolerance", "tolerance=40000000", 30, false, false, 0, true},
    {"gap_beyond_tolerance", "tolerance=20000000", 30, false, true, 0, false},
    {"gap_hard_resync", "hard-resync=true", 500, false, true, 0, false},
    {"overlap_new_stream", "", -100, false, true, 0, false},
    {"overlap_hard_resync_cut", "hard-resync=true", -100, false, false, 4800, false},
    {"discont_on_time", "", 0, true, false, 0, false},
};

void PrintTo(const rule_case &c, std::ostream *os) { *os << c.name; }

class TimelineRules : public ::testing::TestWithParam<rule_case> {};

TEST_P(TimelineRules, StreamsAndStamps) {
    const rule_case &c = GetParam();
    const size_t na = 1152 * 10 + 500, nb = 1152 * 8 + 100;
    const std::vector<int16_t> pcm = test_signal(48000, 2, static_cast<int>(na + nb));
    const std::vector<int16_t> a = samples_of(pcm, 2, 0, na), b = samples_of(pcm, 2, na, na + nb);
    const GstClockTime b_pts = ns_of_samples(na, 48000) + c.offset_ms * GST_MSECOND;

    GstHarness *h = stereo_48k_harness();
    set_properties(h->element, c.props);
    ASSERT_EQ(gst_harness_push(h, pcm_buffer(a, 0)), GST_FLOW_OK);
    GstBuffer *second = pcm_buffer(b, b_pts);
    if (c.discont) GST_BUFFER_FLAG_SET(second, GST_BUFFER_FLAG_DISCONT);
    ASSERT_EQ(gst_harness_push(h, second), GST_FLOW_OK);
    ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
    const std::vector<out_buffer> out = pull_all(h);
    gst_harness_teardown(h);

    std::vector<size_t> discont_frames = {0};
    if (c.new_stream) {
        reference_stream ref_a, ref_b;
        reference_encode(settings_of(2, 12, 0), 48000, a, ref_a);
        reference_encode(settings_of(2, 12, 0), 48000, b, ref_b);
        ASSERT_EQ(out.size(), ref_a.reports.size() + ref_b.reports.size());
        expect_stream(out, 0, ref_a, 48000, 1152, 0);
        expect_stream(out, ref_a.reports.size(), ref_b, 48000, 1152, b_pts);
        discont_frames.push_back(ref_a.reports.size());
    } else {
        // One stream: the frames from the first that begins inside the
        // second buffer on are shifted to its time stamps when they follow.
        std::vector<int16_t> joined_pcm = a;
        joined_pcm.insert(joined_pcm.end(), b.begin() + 2 * c.cut, b.end());
        reference_stream ref;
        reference_encode(settings_of(2, 12, 0), 48000, joined_pcm, ref);
        ASSERT_EQ(out.size(), ref.reports.size());
        const size_t first_inside = (na + 1151) / 1152;
        const GstClockTime shift =
            b_pts + ns_of_samples(first_inside * 1152 - na, 48000) - first_inside * frame_48k;
        expect_stream(out, 0, ref, 48000, 1152, 0, c.follows ? first_inside : out.size(), shift);
        if (c.discont) discont_frames.push_back(na / 1152);  // the frame holding its first sample
    }
    for (size_t k = 0; k < out.size(); ++k) {
        const bool want =
            std::find(discont_frames.begin(), discont_frames.end(), k) != discont_frames.end();
        EXPECT_EQ(out[k].discont, want) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Gst, TimelineRules, ::testing::ValuesIn(rule_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// 10 s of 48 kHz stereo in buffers of `spb` samples, some dropped as
// `identity drop-probability` would: single drops of 20 ms lie within the
// default tolerance (40 ms), runs of two 1024-sample buffers beyond it.
struct drop_case {
    const char *name;
    int spb, buffers;
    bool (*dropped)(int index);
};

const drop_case drop_cases[] = {
    {"960_every_tenth", 960, 500, [](int i) { return i % 10 == 5; }},
    {"1024_pairs_and_singles", 1024, 500,
     [](int i) { return i % 10 == 3 || i % 10 == 4 || i % 13 == 7; }},
};

void PrintTo(const drop_case &c, std::ostream *os) { *os << c.name; }

class DroppedBuffers : public ::testing::TestWithParam<drop_case> {};

TEST_P(DroppedBuffers, OutputEndsWithTheInput) {
    const drop_case &c = GetParam();
    const std::vector<int16_t> pcm = test_signal(48000, 2, c.spb);
    GstHarness *h = stereo_48k_harness();
    // The buffers after a gap beyond tolerance, where a stream begins.
    std::vector<GstClockTime> restarts = {0};
    GstClockTime expected = 0;
    for (int i = 0; i < c.buffers; ++i) {
        const GstClockTime pts = ns_of_samples(static_cast<uint64_t>(i) * c.spb, 48000);
        if (c.dropped(i)) continue;
        if (pts - expected > 40 * GST_MSECOND) restarts.push_back(pts);
        ASSERT_EQ(gst_harness_push(h, pcm_buffer(pcm, pts)), GST_FLOW_OK);
        expected = pts + ns_of_samples(static_cast<uint64_t>(c.spb), 48000);
    }
    ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
    const std::vector<out_buffer> out = pull_all(h);
    gst_harness_teardown(h);
    ASSERT_FALSE(out.empty());
    // The input ends at `expected`: the last frame ends within one frame
    // of it (its padding), not seconds earlier.
    const GstClockTime end = out.back().pts + out.back().duration;
    EXPECT_GE(end, expected);
    EXPECT_LE(end - expected, frame_48k);
    std::vector<GstClockTime> starts;
    for (size_t k = 0; k < out.size(); ++k) {
        if (out[k].discont) starts.push_back(out[k].pts);
        // No frame begins before the one before it has ended.
        if (k > 0) {
            EXPECT_GE(out[k].pts, out[k - 1].pts + out[k - 1].duration) << "frame " << k;
        }
    }
    EXPECT_EQ(starts, restarts);
}

INSTANTIATE_TEST_SUITE_P(Gst, DroppedBuffers, ::testing::ValuesIn(drop_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// With video through mpegpsmux: audio buffers dropped on the way leave the
// audio's end within one frame of the video's.
TEST(GstPipeline, AudioWithDroppedBuffersEndsWithTheVideoInMpegpsmux) {
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe not installed";
    for (const char *name : {"mpegaudioparse", "mpegpsmux", "mpeg2enc", "videotestsrc"}) {
        GstElementFactory *f = gst_element_factory_find(name);
        if (!f) GTEST_SKIP() << name << " not installed";
        gst_object_unref(f);
    }
    const fs::path dir = scratch("av_mux");
    const fs::path file = dir / "out.mpg";
    GstElement *pipeline =
        parse("mpegpsmux name=mux ! filesink location=\"" + file.string() +
              "\" "
              "videotestsrc num-buffers=100 ! video/x-raw,width=352,height=288,framerate=25/1 ! "
              "mpeg2enc ! mux. "
              "appsrc name=audio format=time caps=audio/x-raw,format=S16LE,layout=interleaved,"
              "rate=48000,channels=2 ! mpaenc format=dvd ! mpegaudioparse ! mux.");
    ASSERT_NE(pipeline, nullptr);
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "audio");
    // 4 s in buffers of 1024 samples; some single and some pairs dropped.
    const std::vector<int16_t> pcm = test_signal(48000, 2, 1024);
    for (int i = 0; i < 188; ++i) {
        if (i % 17 == 3 || i % 29 == 11 || i % 29 == 12) continue;
        const uint64_t first = static_cast<uint64_t>(i) * 1024;
        const uint64_t n = std::min<uint64_t>(1024, 192000 - first);
        GstBuffer *b = pcm_buffer(samples_of(pcm, 2, 0, n), ns_of_samples(first, 48000));
        ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(src), b), GST_FLOW_OK);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    gst_object_unref(src);
    run_result r = run_pipeline(pipeline);
    gst_object_unref(pipeline);
    ASSERT_TRUE(r.eos) << r.error;
    const std::string probe =
        "ffprobe -v error -show_entries stream=codec_type,start_time,duration "
        "-of compact=nokey=0 '" +
        file.string() + "' > '" + (dir / "probe.txt").string() + "'";
    ASSERT_EQ(std::system(probe.c_str()), 0);
    std::ifstream lines(dir / "probe.txt");
    double audio_end = -1, video_end = -1;
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find("start_time="), duration = line.find("duration=");
        if (start == std::string::npos || duration == std::string::npos) continue;
        const double end =
            std::atof(line.c_str() + start + 11) + std::atof(line.c_str() + duration + 9);
        if (line.find("codec_type=audio") != std::string::npos) audio_end = end;
        if (line.find("codec_type=video") != std::string::npos) video_end = end;
    }
    ASSERT_GT(video_end, 3.9) << slurp(dir / "probe.txt");
    EXPECT_NEAR(audio_end, video_end, 0.024) << slurp(dir / "probe.txt");
}

// ---------------------------------------------------------------- channels and properties

// The source caps give the stream's channel count, which the mode decides,
// not the input's: checked against the mode in each frame's header.
TEST(GstCaps, ChannelsAreTheStreamsNotTheInputs) {
    struct {
        int in_channels;
        int mode;  // property value; the header's mode field (ISO/IEC 11172-3 2.4.2.3)
        int out_channels;
    } cases[] = {{1, MPEG_A_MODE_STEREO, 2},
                 {1, MPEG_A_MODE_JOINT_STEREO, 2},
                 {2, MPEG_A_MODE_SINGLE_CHANNEL, 1},
                 {1, -1, 1},
                 {2, -1, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE("input channels " + std::to_string(c.in_channels) + ", mode " +
                     std::to_string(c.mode));
        GstHarness *h = gst_harness_new("mpaenc");
        g_object_set(h->element, "bitrate", 128, "mode", c.mode, nullptr);
        gst_harness_set_src_caps_str(
            h, ("audio/x-raw, format=S16LE, layout=interleaved, rate=48000, channels=" +
                std::to_string(c.in_channels))
                   .c_str());
        ASSERT_EQ(gst_harness_push(h, pcm_buffer(test_signal(48000, c.in_channels, 1152 * 3), 0)),
                  GST_FLOW_OK);
        ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
        const std::vector<out_buffer> out = pull_all(h);
        GstCaps *caps = gst_pad_get_current_caps(h->sinkpad);
        ASSERT_NE(caps, nullptr);
        gint channels = 0;
        gst_structure_get_int(gst_caps_get_structure(caps, 0), "channels", &channels);
        gst_caps_unref(caps);
        gst_harness_teardown(h);
        EXPECT_EQ(channels, c.out_channels);
        ASSERT_EQ(out.size(), 3u);
        for (const out_buffer &b : out) {
            const int header_mode = static_cast<uint8_t>(b.bytes[3]) >> 6;
            EXPECT_EQ(header_mode == MPEG_A_MODE_SINGLE_CHANNEL ? 1 : 2, channels);
            if (c.mode >= 0) {
                EXPECT_EQ(header_mode, c.mode);
            }
        }
    }
}

// A property set while the element encodes (a format negotiated) is
// refused with a warning on the bus: it reads back the value in force and
// the stream keeps its settings.
TEST(GstProperties, ChangeWhileRunningRefusedWithWarning) {
    const std::vector<int16_t> pcm = test_signal(48000, 2, 1152 * 4);
    reference_stream ref;
    reference_encode(settings_of(2, 12, 0), 48000, pcm, ref);
    GstHarness *h = stereo_48k_harness();
    GstBus *bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    ASSERT_EQ(gst_harness_push(h, pcm_buffer(samples_of(pcm, 2, 0, 1152 * 2), 0)), GST_FLOW_OK);
    g_object_set(h->element, "bitrate", 128, "layer", 1, nullptr);
    ASSERT_EQ(
        gst_harness_push(h, pcm_buffer(samples_of(pcm, 2, 1152 * 2, 1152 * 4), 2 * frame_48k)),
        GST_FLOW_OK);
    ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
    const std::vector<out_buffer> out = pull_all(h);
    gint bitrate = 0, layer = 0;
    g_object_get(h->element, "bitrate", &bitrate, "layer", &layer, nullptr);
    EXPECT_EQ(bitrate, 256);
    EXPECT_EQ(layer, 2);
    int warnings = 0;
    while (GstMessage *msg = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING)) {
        GError *err = nullptr;
        gst_message_parse_warning(msg, &err, nullptr);
        const std::string text = err ? err->message : "";
        EXPECT_NE(text.find("cannot change while the element encodes"), std::string::npos) << text;
        warnings += 1;
        g_clear_error(&err);
        gst_message_unref(msg);
    }
    EXPECT_EQ(warnings, 2);  // one per property
    ASSERT_EQ(out.size(), 4u);
    expect_stream(out, 0, ref, 48000, 1152, 0);
    gst_element_set_bus(h->element, nullptr);
    gst_object_unref(bus);
    gst_harness_teardown(h);
}

// The bitrate property says what each layer and mode accepts.
TEST(GstProperties, BitrateBlurbNamesWhatEachLayerAndModeAccepts) {
    GstElement *e = gst_element_factory_make("mpaenc", nullptr);
    ASSERT_NE(e, nullptr);
    GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(e), "bitrate");
    ASSERT_NE(spec, nullptr);
    const std::string blurb = g_param_spec_get_blurb(spec);
    for (const char *part :
         {"Layer II stereo, joint stereo, dual channel: 64, 96, 112, 128, 160, 192, 224, 256, 320, "
          "384;",
          "Layer II mono: 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 (above "
          "192",
          "Layer I stereo, joint stereo, dual channel: 128, 160, 192, 224, 256, 288, 320, 352, "
          "384, 416, 448;",
          "Layer I mono: 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448;"})
        EXPECT_NE(blurb.find(part), std::string::npos) << blurb;
    gst_object_unref(e);
}

// An autoplugger (encodebin) asking for an MPEG-1 Audio Layer II or Layer
// I encoder gets this element first: its rank is above twolamemp2enc's
// primary.
TEST(GstRank, FirstChoiceForMpeg1Audio) {
    GList *encoders = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_ENCODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_MARGINAL);
    for (int layer : {2, 1}) {
        SCOPED_TRACE("layer " + std::to_string(layer));
        GstCaps *caps = gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, "layer",
                                            G_TYPE_INT, layer, nullptr);
        GList *fit = gst_element_factory_list_filter(encoders, caps, GST_PAD_SRC, FALSE);
        fit = g_list_sort(fit, gst_plugin_feature_rank_compare_func);
        ASSERT_NE(fit, nullptr);
        EXPECT_STREQ(GST_OBJECT_NAME(fit->data), "mpaenc");
        gst_plugin_feature_list_free(fit);
        gst_caps_unref(caps);
    }
    gst_plugin_feature_list_free(encoders);
    GstElementFactory *mpaenc = gst_element_factory_find("mpaenc");
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(mpaenc)), GST_RANK_PRIMARY + 1u);
    gst_object_unref(mpaenc);
}

// ---------------------------------------------------------------- program stream

TEST(GstPipeline, DvdProgramStreamThroughMpegpsmux) {
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe not installed";
    for (const char *name : {"mpegaudioparse", "mpegpsmux"}) {
        GstElementFactory *f = gst_element_factory_find(name);
        if (!f) GTEST_SKIP() << name << " not installed";
        gst_object_unref(f);
    }
    const fs::path dir = scratch("psmux");
    const double seconds = 3.3;
    write_wav(dir / "in.wav", 48000, 2, test_signal(48000, 2, static_cast<int>(48000 * seconds)));
    run_result r = launch("filesrc location=\"" + (dir / "in.wav").string() +
                          "\" ! wavparse ! audioconvert ! mpaenc format=dvd ! mpegaudioparse ! "
                          "mpegpsmux ! filesink location=\"" +
                          (dir / "out.mpg").string() + "\"");
    ASSERT_TRUE(r.eos) << r.error;
    const std::string probe = "ffprobe -v error -select_streams a -show_entries "
                              "stream=codec_name,sample_rate,channels,duration -of "
                              "default=noprint_wrappers=1 '" +
                              (dir / "out.mpg").string() + "' > '" + (dir / "probe.txt").string() +
                              "'";
    ASSERT_EQ(std::system(probe.c_str()), 0);
    const std::string text = slurp(dir / "probe.txt");
    EXPECT_NE(text.find("codec_name=mp2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("sample_rate=48000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("channels=2\n"), std::string::npos) << text;
    const auto at = text.find("duration=");
    ASSERT_NE(at, std::string::npos) << text;
    const double duration = std::atof(text.c_str() + at + 9);
    // 138 frames of 24 ms: the input and its padded last frame.
    EXPECT_NEAR(duration, 3.312, 0.0005) << text;
}

// ---------------------------------------------------------------- refused settings

// Settings the library or the video format refuses give an error from the
// element and no stream: at the state change when they fail for any input,
// at negotiation when the input decides. A bit rate the layer and mode do
// not admit is named in kbit/s as the command line names it, with the
// library's coded messages as the debug detail; the video formats' rules
// give the library's messages.
struct refusal_case {
    const char *name;
    const char *caps;
    const char *props;
    std::string message;
    const char *debug;
};

const std::string l2_two = "(allowed: 64, 96, 112, 128, 160, 192, 224, 256, 320, 384)";
const std::string l1_two = "(allowed: 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448)";

const refusal_case refusal_cases[] = {
    {"stereo_48k", "rate=48000,channels=2", "bitrate=48 mode=stereo",
     ("48 kbps is not allowed for Layer II stereo " + l2_two),
     "A025:Invalid audio bitrate code (2), range is 4 .. 14"},
    {"stereo_input_48k", "rate=48000,channels=2", "bitrate=48",
     ("48 kbps is not allowed for Layer II stereo " + l2_two),
     "A025:Invalid audio bitrate code (2), range is 4 .. 14"},
    {"stereo_80k", "rate=48000,channels=2", "bitrate=80",
     ("80 kbps is not allowed for Layer II stereo " + l2_two),
     "A025:Invalid audio bitrate code (5), range is 6 .. 14"},
    {"joint_32k_at_start", "rate=48000,channels=1", "bitrate=32 mode=joint",
     ("32 kbps is not allowed for Layer II joint stereo " + l2_two),
     "A025:Invalid audio bitrate code (1), range is 4 .. 14"},
    {"layer1_stereo_64k", "rate=44100,channels=2", "layer=1 bitrate=64",
     ("64 kbps is not allowed for Layer I stereo " + l1_two),
     "A025:Invalid audio bitrate code (2), range is 4 .. 14"},
    {"no_such_bitrate", "rate=48000,channels=2", "bitrate=100",
     ("100 kbps is not allowed for Layer II stereo " + l2_two), "A025:"},
    {"dvd_dual", "rate=48000,channels=2", "format=dvd mode=dual",
     "A018:Invalid audio mode (dual channel) for DVD, should be stereo, joint stereo or mono", ""},
    {"svcd_layer1", "rate=44100,channels=2", "format=svcd layer=1",
     "A007:Invalid audio layer (1) for SVCD, should be 2", ""},
    {"hdv_256k", "rate=48000,channels=2", "format=hdv bitrate=256",
     "A048:Invalid audio bitrate (256 kbps) for HDV, should be 384 kbps", ""},
};

void PrintTo(const refusal_case &c, std::ostream *os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<refusal_case> {};

TEST_P(Refused, ErrorWithMessageAndNoStream) {
    const refusal_case &c = GetParam();
    sink_result s =
        launch_to_appsink(std::string("audiotestsrc num-buffers=20 ! audio/x-raw,") + c.caps +
                          " ! mpaenc name=enc " + c.props + " ! appsink name=out");
    EXPECT_FALSE(s.run.eos);
    EXPECT_EQ(s.run.error_source, "enc");
    EXPECT_NE(s.run.error.find(c.message), std::string::npos) << s.run.error;
    EXPECT_NE(s.run.error_debug.find(c.debug), std::string::npos) << s.run.error_debug;
    EXPECT_EQ(s.buffers.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Gst, Refused, ::testing::ValuesIn(refusal_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- rates

// 22.05 kHz input goes through audioresample to the nearest rate the
// element takes, or to the rate the video format prescribes; without a
// resampler it does not link.
TEST(GstPipeline, ResampledInput) {
    const std::string src = "audiotestsrc num-buffers=40 ! audio/x-raw,rate=22050,channels=1 ! ";
    sink_result free_rate = launch_to_appsink(src + "audioresample ! mpaenc ! appsink name=out");
    ASSERT_TRUE(free_rate.run.eos) << free_rate.run.error;
    EXPECT_NE(free_rate.caps.find("rate=(int)32000"), std::string::npos) << free_rate.caps;
    EXPECT_GT(free_rate.buffers.size(), 10u);
    sink_result dvd =
        launch_to_appsink(src + "audioresample ! mpaenc format=dvd ! appsink name=out");
    ASSERT_TRUE(dvd.run.eos) << dvd.run.error;
    EXPECT_NE(dvd.caps.find("rate=(int)48000"), std::string::npos) << dvd.caps;

    GError *err = nullptr;
    GstElement *p = gst_parse_launch_full((src + "mpaenc ! fakesink").c_str(), nullptr,
                                          GST_PARSE_FLAG_FATAL_ERRORS, &err);
    EXPECT_NE(err, nullptr) << "22.05 kHz linked to mpaenc without a resampler";
    g_clear_error(&err);
    if (p) gst_object_unref(p);
}

// ---------------------------------------------------------------- debug log

std::vector<std::string> *captured = nullptr;

void capture_log(GstDebugCategory *category, GstDebugLevel level, const gchar *, const gchar *,
                 gint, GObject *, GstDebugMessage *message, gpointer) {
    if (captured && level == GST_LEVEL_INFO &&
        std::strcmp(gst_debug_category_get_name(category), "mpaenc") == 0)
        captured->push_back(gst_debug_message_get(message));
}

// The library's information messages reach the GStreamer debug log.
TEST(GstPipeline, LibraryMessagesInDebugLog) {
    std::vector<std::string> lines;
    captured = &lines;
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(capture_log, nullptr, nullptr);
    gst_debug_set_threshold_for_name("mpaenc", GST_LEVEL_INFO);
    run_result r = launch("audiotestsrc num-buffers=10 ! audio/x-raw,rate=48000,channels=2 ! "
                          "mpaenc bitrate=256 ! fakesink");
    gst_debug_set_threshold_for_name("mpaenc", GST_LEVEL_NONE);
    gst_debug_remove_log_function(capture_log);
    gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
    captured = nullptr;
    ASSERT_TRUE(r.eos) << r.error;
    bool averages = false;
    for (const std::string &l : lines)
        if (l.rfind("Avg slots/frame = 768.000;", 0) == 0) averages = true;
    EXPECT_TRUE(averages);
}

}  // namespace

int main(int argc, char **argv) {
    // The element from the build tree, and a registry of the test's own.
    fs::create_directories(tmp_root);
    const char *path = std::getenv("GST_PLUGIN_PATH");
    std::string plugin_path = MPAENC_GST_PLUGIN_DIR;
    if (path && *path) plugin_path += std::string(":") + path;
    setenv("GST_PLUGIN_PATH", plugin_path.c_str(), 1);
    setenv("GST_REGISTRY", (tmp_root / "registry.bin").c_str(), 0);
    gst_init(&argc, &argv);
    // A critical warning (a failed precondition inside GStreamer) fails the test.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
    ::testing::InitGoogleTest(&argc, argv);
    GstElementFactory *f = gst_element_factory_find("mpaenc");
    if (!f) {
        std::fprintf(stderr, "the mpaenc element cannot be loaded from %s\n",
                     MPAENC_GST_PLUGIN_DIR);
        return 1;
    }
    gst_object_unref(f);
    return RUN_ALL_TESTS();
}
