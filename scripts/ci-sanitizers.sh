#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Sanitizer and fuzzing stage of continuous integration, three parts:
#   1. the whole project built with AddressSanitizer and UndefinedBehavior-
#      Sanitizer (any finding aborts), the GStreamer element included, and
#      the whole ctest suite run there;
#   2. a ThreadSanitizer build running the concurrency test;
#   3. the libFuzzer targets built with clang and run for a fixed time each
#      on their checked-in seed corpus.
# Usage: scripts/ci-sanitizers.sh [asan|tsan|fuzz ...]   (default: all three)
# Environment: ASAN_BUILD, TSAN_BUILD, FUZZ_BUILD (build directories),
# FUZZ_SECONDS (per target, default 20), JOBS.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

ASAN_BUILD=${ASAN_BUILD:-build-asan}
TSAN_BUILD=${TSAN_BUILD:-build-tsan}
FUZZ_BUILD=${FUZZ_BUILD:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

stages=${*:-asan tsan fuzz}

# clang and its fuzzer runtime come with the project's packages.
./scripts/install-deps.sh

say() { printf '\n== ci-sanitizers: %s\n' "$*"; }

run_asan() {
    # vptr needs RTTI, which the library does without.
    flags="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
    say "AddressSanitizer + UndefinedBehaviorSanitizer build in $ASAN_BUILD"
    cmake -S . -B "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMPAENC_WERROR=ON \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
    cmake --build "$ASAN_BUILD" -j "$JOBS"
    say "whole test suite under ASan/UBSan"
    # installed_package builds and installs its own, unsanitized copy of the
    # library into a scratch prefix and links plain C programs against it:
    # nothing in it runs sanitized, so it is left to the normal test run.
    # The GStreamer element's tests (gst.*) load the plugins in the test
    # program, not through GStreamer's unsanitized plugin scanner, and run
    # without leak checking (GLib and GStreamer keep allocations for the
    # life of the process); see tests/gst/CMakeLists.txt.
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --test-dir "$ASAN_BUILD" --output-on-failure -j "$JOBS" -E '^(installed_package|CliLarge\..*)$'
}

run_tsan() {
    flags="-fsanitize=thread -g"
    say "ThreadSanitizer build in $TSAN_BUILD (concurrency test, mpaenc --threads)"
    cmake -S . -B "$TSAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMPAENC_WERROR=ON \
        -DMPAENC_BUILD_GST=OFF \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
    cmake --build "$TSAN_BUILD" -j "$JOBS" --target test_misuse test_cli_threads
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        "$TSAN_BUILD/tests/test_misuse" --gtest_filter='Concurrency.*'
    # The program's segment threads: a race makes mpaenc exit nonzero,
    # which fails the test.
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        "$TSAN_BUILD/tests/cli/test_cli_threads"
}

run_fuzz() {
    flags="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fsanitize=fuzzer-no-link -g"
    say "libFuzzer targets (clang) in $FUZZ_BUILD, $FUZZ_SECONDS s each"
    CC=clang CXX=clang++ cmake -S fuzz -B "$FUZZ_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
    cmake --build "$FUZZ_BUILD" -j "$JOBS"
    for target in fuzz_settings fuzz_stream; do
        # New inputs go to a scratch directory; the seed corpus stays as
        # checked in. Crash reproducers land in the build directory.
        work="$FUZZ_BUILD/corpus-$target"
        mkdir -p "$work"
        say "$target for $FUZZ_SECONDS s"
        ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            "$FUZZ_BUILD/$target" -max_total_time="$FUZZ_SECONDS" -timeout=60 -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$root/$FUZZ_BUILD/$target-" \
            "$work" "fuzz/corpus/$target"
    done
}

for stage in $stages; do
    case "$stage" in
        asan) run_asan ;;
        tsan) run_tsan ;;
        fuzz) run_fuzz ;;
        *) echo "ci-sanitizers: unknown stage $stage" >&2; exit 2 ;;
    esac
done
say "all sanitizer stages passed ($stages)"
