// SPDX-License-Identifier: BSD-2-Clause
// Concurrency: the library keeps no mutable global state, so instances on
// different threads, and the validation functions, may run at once. Many
// threads each encode their own streams (own settings, chunking and buffer
// size) at the same time; every stream must be byte-identical to the same
// encode run alone. Validation runs from many threads at once beside them.
// The test host's sinks and allocator records are thread_local; the worker
// threads report problems as text and the main thread asserts.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "misuse/misuse_support.h"
#include "mpaenc.h"
#include "support/test_host.h"

namespace {

using misuse::encode_stream;
using misuse::settings_of;
using misuse::to_bytes;

struct job {
    mpeg_a_settings settings;
    int32_t rate;
    size_t chunk;
    int32_t buffer;
    std::vector<uint8_t> pcm;
    std::vector<uint8_t> alone;  // the stream encoded on the main thread first
};

std::vector<job> make_jobs() {
    struct cfg {
        int32_t layer, mode, code, model, rate;
    };
    const cfg cfgs[] = {
        {2, 0, 11, 2, 44100}, {2, 1, 9, 1, 48000},  {2, 2, 14, 2, 32000}, {2, 3, 6, 1, 44100},
        {1, 0, 12, 1, 48000}, {1, 1, 8, 2, 44100},  {1, 2, 14, 1, 32000}, {1, 3, 4, 2, 48000},
        {2, 1, 4, 2, 44100},  {1, 1, 14, 1, 44100}, {2, 3, 14, 2, 48000}, {2, 0, 4, 1, 32000},
    };
    std::vector<job> jobs;
    int n = 0;
    for (const cfg &c : cfgs) {
        job j;
        j.settings = settings_of(c.layer, c.mode, c.code, c.model, n % 2);
        j.rate = c.rate;
        j.chunk = static_cast<size_t>(2 * (97 + 311 * n));
        j.buffer = n % 3 == 0 ? 1 << 20 : 53 + 401 * n;
        const size_t channels = c.mode == 3 ? 1 : 2;
        const size_t samples = (c.layer == 1 ? 384 : 1152) * channels * 5 + 77 * channels;
        std::vector<int16_t> pcm(samples);
        uint32_t x = 12345u + static_cast<uint32_t>(n);
        for (size_t i = 0; i < samples; ++i) {
            x = x * 1664525u + 1013904223u;
            const double tone = 12000.0 * std::sin(0.013 * static_cast<double>(i) * (n + 1));
            pcm[i] = static_cast<int16_t>(tone + static_cast<int16_t>(x >> 16) / 8);
        }
        j.pcm = to_bytes(pcm);
        jobs.push_back(std::move(j));
        ++n;
    }
    return jobs;
}

TEST(Concurrency, StreamsOnManyThreadsMatchTheSameEncodeRunAlone) {
    std::vector<job> jobs = make_jobs();
    for (job &j : jobs) {
        const auto r = encode_stream(j.settings, j.rate, j.pcm, j.chunk, j.buffer);
        ASSERT_EQ(r.problem, "");
        ASSERT_GT(r.frames, 0);
        j.alone = r.bytes;
    }

    // Every thread runs every job in its own order, so that different
    // configurations overlap in time; validation threads run beside them.
    constexpr int k_encoders = 8;
    constexpr int k_validators = 4;
    std::vector<std::string> problems(k_encoders + k_validators);
    std::atomic<bool> go{false};
    std::atomic<int> encoders_left{k_encoders};
    std::vector<std::thread> threads;
    for (int t = 0; t < k_encoders; ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (size_t k = 0; k < jobs.size(); ++k) {
                const job &j = jobs[(k + static_cast<size_t>(t) * 5) % jobs.size()];
                const auto r = encode_stream(j.settings, j.rate, j.pcm, j.chunk, j.buffer);
                if (!r.problem.empty()) problems[t] += r.problem + "\n";
                if (r.bytes != j.alone)
                    problems[t] += "job " + std::to_string((k + t * 5) % jobs.size()) +
                                   " differs from the encode run alone\n";
            }
            encoders_left.fetch_sub(1);
        });
    for (int t = 0; t < k_validators; ++t)
        threads.emplace_back([&, t] {
            std::string &p = problems[k_encoders + t];
            while (!go.load()) std::this_thread::yield();
            int rounds = 0;
            do {
                testhost::reset();
                mpeg_a_settings s;
                const char *d = mpegOutAudioDefaults(&s, 1);
                if (!d || std::string(d) != "VCD, MPEG-1 Audio") p += "Defaults\n";
                if (mpegOutAudioCheckSettings(&s, 1, 44100) != 0) p += "VCD defaults refused\n";
                s.layer = 1;
                s.mode = 1;
                s.bitrate_code = 3 + t % 2;  // Layer I joint stereo needs code 4
                const int32_t expect = t % 2 ? 0x200 : 0x40003;
                if (mpegOutAudioChkSettings(testhost::lookup, &s, 1, 48000, 2, 0) != expect)
                    p += "ChkSettings result\n";
                const auto heard = testhost::messages_of("err_printf");
                const size_t want = t % 2 ? 4 : 5;  // A003 .. A006, after A025 for code 3
                if (heard.size() != want)
                    p += "ChkSettings heard " + std::to_string(heard.size()) + " messages\n";
                if (mpegOutAudioCheckFirst(nullptr, nullptr, 0, 44100) != 2) p += "CheckFirst\n";
                if (mpegOutAudioCheckNext() != 0) p += "CheckNext\n";
                ++rounds;
            } while (encoders_left.load() > 0 || rounds < 100);
        });
    go.store(true);
    for (auto &th : threads) th.join();
    for (size_t t = 0; t < problems.size(); ++t) EXPECT_EQ(problems[t], "") << "thread " << t;
}

}  // namespace
