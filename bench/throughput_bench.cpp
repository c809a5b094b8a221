// SPDX-License-Identifier: BSD-2-Clause
// Whole-stream throughput through the C interface: create, initialise,
// encode the 10 s test signal in host-sized chunks, finish, free. The
// counter x_realtime is the encoding speed as a multiple of real time
// (seconds of audio per second of CPU time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int32_t chunk_bytes = 16384;

void BM_Stream(benchmark::State &state) {
    const int32_t layer = static_cast<int32_t>(state.range(0));
    const int32_t model = static_cast<int32_t>(state.range(1));
    const int32_t mode = static_cast<int32_t>(state.range(2));
    const mpeg_a_settings settings = bench::stream_settings(layer, model, mode);
    const std::vector<int16_t> &pcm = bench::test_signal();
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(pcm.data());
    const int64_t total = static_cast<int64_t>(pcm.size() * sizeof(int16_t));
    static bench::null_stream out;
    uint64_t stream_bytes = 0;
    for (auto _ : state) {
        bench::null_stream_init(&out);
        mpeg_a_encoder *enc = bench::open_encoder(settings, &out);
        if (enc == nullptr) {
            state.SkipWithError("the encoder refused the settings");
            return;
        }
        for (int64_t pos = 0; pos < total; pos += chunk_bytes) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(chunk_bytes, total - pos));
            mpegOutAudioPutBytes(enc, bytes + pos, n);
        }
        mpegOutAudioDone(enc, 0);
        mpegOutAudioFree(enc);
        stream_bytes = out.committed;
        benchmark::DoNotOptimize(stream_bytes);
    }
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(bench::signal_seconds), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["out_bytes"] = static_cast<double>(stream_bytes);
    state.SetBytesProcessed(state.iterations() * total);
    state.SetLabel(std::string(layer == 1 ? "Layer I 384k" : "Layer II 192k") + ", model " +
                   std::to_string(model) + (mode == 1 ? ", joint stereo" : ", stereo"));
}

// Arguments: layer, psychoacoustic model, mode (0 stereo, 1 joint stereo).
BENCHMARK(BM_Stream)
    ->ArgNames({"layer", "model", "mode"})
    ->ArgsProduct({{1, 2}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
