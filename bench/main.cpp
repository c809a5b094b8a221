// SPDX-License-Identifier: BSD-2-Clause
// Runs the benchmarks; the size of one encoder instance (the one block a
// stream allocates) is printed first (on standard error, so that
// --benchmark_format=json output stays valid) and kept in the report's
// context.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "api/encoder.h"

int main(int argc, char **argv) {
    const std::string size = std::to_string(sizeof(mpeg_a_encoder));
    std::fprintf(stderr, "sizeof(mpeg_a_encoder) = %s bytes\n", size.c_str());
    benchmark::AddCustomContext("sizeof(mpeg_a_encoder)", size);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
