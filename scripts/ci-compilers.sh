#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# The output is the same on every build: the golden tests built with GCC and
# Clang, each at -O0 and -O2, must all give the pinned digests, and so must
# a GCC -O2 build of the scalar paths alone (MPAENC_SIMD=OFF), whose lane
# tests (test_kernels) and model tests (test_psycho1, test_psycho2: the
# two-at-once forms against the single ones) run too.
# Usage: scripts/ci-compilers.sh   Environment: JOBS, BUILD_PREFIX.
set -eu
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
BUILD_PREFIX=${BUILD_PREFIX:-build-compilers}
./scripts/install-deps.sh

for cc in gcc clang; do
    if [ "$cc" = gcc ]; then cxx=g++; else cxx=clang++; fi
    for opt in -O0 -O2; do
        dir="$BUILD_PREFIX/$cc$opt"
        printf '\n== ci-compilers: golden streams with %s %s\n' "$cxx" "$opt"
        cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE= -DCMAKE_C_COMPILER=$cc \
            -DCMAKE_CXX_COMPILER=$cxx -DCMAKE_C_FLAGS="$opt" -DCMAKE_CXX_FLAGS="$opt" \
            -DMPAENC_WERROR=ON -DMPAENC_BUILD_CLI=OFF >/dev/null
        cmake --build "$dir" -j "$JOBS" --target test_golden >/dev/null
        "$dir/tests/test_golden" --gtest_brief=1
    done
done
dir="$BUILD_PREFIX/gcc-O2-scalar"
printf '\n== ci-compilers: golden streams, lane and model tests with g++ -O2, scalar paths only\n'
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE= -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_C_FLAGS=-O2 -DCMAKE_CXX_FLAGS=-O2 -DMPAENC_SIMD=OFF \
    -DMPAENC_WERROR=ON -DMPAENC_BUILD_CLI=OFF >/dev/null
cmake --build "$dir" -j "$JOBS" --target test_golden test_kernels test_psycho1 test_psycho2 >/dev/null
for t in test_golden test_kernels test_psycho1 test_psycho2; do
    "$dir/tests/$t" --gtest_brief=1
done
printf '\n== ci-compilers: GCC and Clang at -O0 and -O2, and the scalar paths, give the golden bytes\n'
