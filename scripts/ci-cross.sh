#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# 32-bit builds must give the golden bytes of the 64-bit Linux build.
#
#  1. Linux, 32-bit x86 (-m32): GoogleTest built for i386 from Debian's
#     sources in /usr/src/googletest, then the whole test suite, golden
#     streams included, and the plain C golden host (tests/cross/).
#  2. Windows, 32-bit: mpaenc.dll cross-built with MinGW-w64
#     (cmake/toolchain-mingw-i686.cmake); its export table must list exactly
#     the twelve functions, undecorated, and its imports only KERNEL32 and
#     the C runtime; the C golden host, cross-built against the import
#     library, runs under Wine with the x87 unit as a MinGW host leaves it
#     (64-bit precision), as an MSVC host has it (53-bit precision) and as
#     Direct3D 9 sets it (24-bit precision); the mathematics of the DLL's
#     objects against the committed reference values (tests/maths), also
#     under Wine. (The -m32 build runs that check in test_maths.)
#
# The library computes its mathematics itself: neither build may import a
# mathematics function of the C runtime (tests/platform_maths.ere), the DLL
# may not link one in from a static library (its link map), and no code of
# the library may use x87 arithmetic (whose results would follow the host's
# precision control); x87 loads and stores (the i386 convention returns
# doubles in st(0)) and exact 64-bit integer conversions remain.
#
# When a stream differs, a 64-bit reference build dumps the same streams and
# the first differing frame and byte are printed for each failing case.
#
# Needs the packages of scripts/install-deps.sh (g++-multilib,
# g++-mingw-w64-i686-win32, wine, wine32). Everything it builds, the Wine
# prefix included, stays under the build folders below (reused on the next
# run). Environment: M32_DIR, MINGW_DIR (build folders), JOBS.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
m32=${M32_DIR:-$root/build-cross-m32}
mingw=${MINGW_DIR:-$root/build-cross-mingw}
case $m32 in /*) ;; *) m32=$root/$m32 ;; esac
case $mingw in /*) ;; *) mingw=$root/$mingw ;; esac
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
start=$(date +%s)
failed=0

step() { printf '\n== %s (%ss)\n' "$1" $(($(date +%s) - start)); }
die() { echo "ci-cross: $*" >&2; exit 1; }

. "$root/scripts/tools.sh"
need_tools gcc g++ i686-w64-mingw32-objdump wine wineboot wineserver
mingw_cc=$(mingw_c_compiler)

# Every 32-bit x86 build computes in SSE2 registers: the x87 unit keeps
# intermediates in 80-bit registers and rounds them to double only when
# stored, so the results would depend on register allocation instead of
# having every intermediate rounded to double as on x86-64.
flags32="-m32 -msse2 -mfpmath=sse"
cwarn="-std=c99 -O2 -Wall -Wextra -Wpedantic -Werror"

maths_names=$(cat "$root/tests/platform_maths.ere")

# x87 arithmetic instructions in the library's own functions ($1: objdump,
# $2: the binary); prints "function instruction" for each, nothing if clean.
x87_arithmetic() {
    "$1" -d --no-show-raw-insn "$2" |
        awk '/^[0-9a-f]+ <.*>:$/ {fn = $2; next} NF >= 2 && fn ~ /mpaenc|mpegOutAudio/ {print fn, $2}' |
        grep -E ' f(i?(add|sub|subr|mul|div|divr)[spl]?|sqrt|sin|cos|sincos|patan|ptan|yl2x|yl2xp1|2xm1|scale|prem1?|rndint|xtract)$' || true
}

# Dumps the streams of a failed golden host run ($1: its dump folder) and
# those of a 64-bit reference build, and prints where each failing case
# first differs: frame number (from 0) and byte within the frame.
explain() {
    dump=$1
    ref=$m32/reference
    cmake -S "$root" -B "$ref/build" -DMPAENC_BUILD_TESTS=OFF -DMPAENC_BUILD_CLI=OFF >/dev/null
    cmake --build "$ref/build" -j"$jobs" --target mpaenc >/dev/null
    gcc $cwarn -Iinclude tests/cross/golden_host.c tests/support/sha256.c -o "$ref/golden_host" \
        -L"$ref/build" -lmpaenc -Wl,-rpath,"$ref/build"
    rm -rf "$ref/streams" && mkdir -p "$ref/streams"
    "$ref/golden_host" --dump "$ref/streams" >/dev/null || true
    for want in "$ref"/streams/case-*.mpa; do
        name=$(basename "$want" .mpa)
        got=$dump/$name.mpa
        cmp -s "$want" "$got" && continue
        at=$(cmp "$want" "$got" 2>/dev/null | awk '{sub(",", "", $5); print $5 - 1}')
        if [ -z "$at" ]; then
            echo "  $name: one stream is a prefix of the other ($(wc -c < "$want") vs $(wc -c < "$got") bytes)"
            continue
        fi
        awk -v at="$at" -v name="$name" '
            { if (at < pos + $1) { printf "  %s: first difference in frame %d, byte %d of %d (stream offset %d)\n", name, NR - 1, at - pos, $1, at; found = 1; exit } pos += $1 }
            END { if (!found) printf "  %s: first difference at stream offset %d\n", name, at }' \
            "$ref/streams/$name.frames"
    done
}

# ---- 1. Linux, 32-bit --------------------------------------------------------
step "Linux -m32: GoogleTest for i386"
if [ ! -f "$m32/gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    [ -f /usr/src/googletest/CMakeLists.txt ] || die "/usr/src/googletest missing (package googletest)"
    cmake -S /usr/src/googletest -B "$m32/googletest" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_GMOCK=OFF -DCMAKE_C_FLAGS="$flags32" -DCMAKE_CXX_FLAGS="$flags32" \
        -DCMAKE_INSTALL_PREFIX="$m32/gtest" >/dev/null
    cmake --build "$m32/googletest" -j"$jobs" >/dev/null
    cmake --install "$m32/googletest" >/dev/null
fi

step "Linux -m32: library and tests"
# Debian keeps the i386 development libraries (the tests' libm.so) in /usr/lib32, which
# CMake does not search on Debian by itself.
cmake -S "$root" -B "$m32/build" -DMPAENC_WERROR=ON -DMPAENC_BUILD_CLI=OFF \
    -DCMAKE_C_FLAGS="$flags32" -DCMAKE_CXX_FLAGS="$flags32" -DCMAKE_LIBRARY_PATH=/usr/lib32 \
    -DGTest_DIR="$m32/gtest/lib/cmake/GTest" >/dev/null
cmake --build "$m32/build" -j"$jobs" >/dev/null
# ELF class byte: 1 for 32-bit objects.
[ "$(od -An -tx1 -j4 -N1 "$m32/build/libmpaenc.so" | tr -d ' ')" = 01 ] ||
    die "libmpaenc.so is not a 32-bit library"
# installed_package builds and installs natively; the 64-bit run has it.
if (cd "$m32/build" && ctest -j"$jobs" --output-on-failure -E '^installed_package$') \
        > "$m32/ctest.log" 2>&1; then
    tail -n 3 "$m32/ctest.log"
else
    grep -E 'Failed|\*\*\*' "$m32/ctest.log" || true
    tail -n 3 "$m32/ctest.log"
    failed=1
fi

step "Linux -m32: no x87 arithmetic in libmpaenc.so"
x87=$(x87_arithmetic objdump "$m32/build/libmpaenc.so")
if [ -n "$x87" ]; then
    echo "FAIL: x87 arithmetic in the library:"
    echo "$x87" | sed 's/^/  /'
    failed=1
fi

step "Linux -m32: C golden host"
gcc $flags32 $cwarn -Iinclude tests/cross/golden_host.c tests/support/sha256.c -o "$m32/golden_host" \
    -L"$m32/build" -lmpaenc -Wl,-rpath,"$m32/build"
for precision in 64 24; do
    dump=$m32/streams-x87-$precision
    rm -rf "$dump" && mkdir -p "$dump"
    log=$m32/golden_host-x87-$precision.log
    if "$m32/golden_host" --x87 $precision --dump "$dump" > "$log"; then
        echo "x87 at $precision bits: $(tail -n 1 "$log")"
    else
        grep -B2 FAIL "$log" || true
        tail -n 1 "$log"
        echo "golden host failed with x87 precision $precision"
        explain "$dump"
        failed=1
    fi
done

# ---- 2. Windows, 32-bit DLL ------------------------------------------------------
step "MinGW-w64 i686: mpaenc.dll"
# The toolchain file alone (tests, CLI and element switch themselves off in a
# cross build); the toolchain's linker flags plus a link map of the DLL.
cmake -S "$root" -B "$mingw/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
    -DMPAENC_WERROR=ON \
    -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc -static-libstdc++ -Wl,-Map=$mingw/build/mpaenc.map" >/dev/null
cmake --build "$mingw/build" -j"$jobs" >/dev/null
dll=$mingw/build/mpaenc.dll
[ -f "$dll" ] && [ -f "$mingw/build/mpaenc.dll.a" ] || die "mpaenc.dll or mpaenc.dll.a not built"

step "mpaenc.dll: export and import tables"
i686-w64-mingw32-objdump -p "$dll" > "$mingw/objdump-p.txt"
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$mingw/objdump-p.txt" |
    awk '/^\t\[/ {print $NF}' | sort)
expected=$(cat "$root/tests/exported_functions.txt")
echo "exports:"
echo "$exports" | sed 's/^/  /'
if [ "$exports" != "$expected" ]; then
    echo "FAIL: the export table is not exactly the twelve functions"
    failed=1
fi
imports=$(awk '/DLL Name:/ {print $3}' "$mingw/objdump-p.txt" | sort -u)
echo "imports: $(echo $imports)"
for dll_name in $imports; do
    case $dll_name in
        KERNEL32.dll|msvcrt.dll|api-ms-win-crt-*.dll) ;;
        *) echo "FAIL: mpaenc.dll needs $dll_name"; failed=1 ;;
    esac
done
# Imported functions: the rows "vma hint name" under each "DLL Name:".
imported_maths=$(awk '/DLL Name:/ {dll = 1; next} dll && /^\t[0-9a-f]+\t/ {print $NF} /^$/ {dll = 0}' \
    "$mingw/objdump-p.txt" | grep -E "^_*$maths_names\$" || true)
if [ -n "$imported_maths" ]; then
    echo "FAIL: mpaenc.dll imports mathematics: $(echo $imported_maths)"
    failed=1
fi
# Archive members the linker pulled in, with the symbol that pulled each:
# none may have come for a mathematics function.
linked_maths=$(sed -n '/^Archive member included/,/^\(Discarded\|Memory Configuration\|Allocating common\)/p' \
    "$mingw/build/mpaenc.map" | grep -E "\((_imp_)?_*$maths_names\)\$" || true)
if [ -n "$linked_maths" ]; then
    echo "FAIL: mpaenc.dll links in mathematics:"
    echo "$linked_maths" | sed 's/^/  /'
    failed=1
fi
x87=$(x87_arithmetic i686-w64-mingw32-objdump "$dll")
if [ -n "$x87" ]; then
    echo "FAIL: x87 arithmetic in mpaenc.dll:"
    echo "$x87" | sed 's/^/  /'
    failed=1
fi
[ -z "$imported_maths$linked_maths$x87" ] &&
    echo "mathematics: none imported, none linked in, no x87 arithmetic"

step "Wine: C golden host through mpaenc.dll"
"$mingw_cc" -msse2 -mfpmath=sse $cwarn -Iinclude tests/cross/golden_host.c tests/support/sha256.c \
    -o "$mingw/build/golden_host.exe" "$mingw/build/mpaenc.dll.a" -static-libgcc
WINEPREFIX=$mingw/wineprefix WINEARCH=win32 WINEDEBUG=-all
export WINEPREFIX WINEARCH WINEDEBUG
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    t0=$(date +%s)
    wineboot -i >/dev/null 2>&1 || die "wineboot failed"
    echo "new Wine prefix in $(($(date +%s) - t0))s"
fi
for precision in 64 53 24; do
    dump=$mingw/streams-x87-$precision
    rm -rf "$dump" && mkdir -p "$dump"
    log=$mingw/golden_host-x87-$precision.log
    if (cd "$mingw/build" && wine ./golden_host.exe --x87 $precision --dump "$dump") > "$log" 2>&1; then
        echo "x87 at $precision bits: $(tail -n 1 "$log")"
    else
        grep -B2 FAIL "$log" || tail -n 5 "$log"
        echo "golden host under Wine failed with x87 precision $precision"
        explain "$dump"
        failed=1
    fi
done

step "Wine: the mathematics of the DLL's objects against the reference values"
# mpaenc.dll exports only the twelve functions, so the check links the same
# objects from libmpaenc_internal.a (tests/cross/maths_reference.cpp).
mingw_cxx=$(echo "$mingw_cc" | sed 's/gcc/g++/')
"$mingw_cxx" -std=c++20 -msse2 -mfpmath=sse -O2 -ffp-contract=off -fno-math-errno -Wall -Wextra -Werror \
    -Isrc -Itests tests/cross/maths_reference.cpp "$mingw/build/libmpaenc_internal.a" -static \
    -o "$mingw/build/maths_reference.exe"
if ! (cd "$mingw/build" && wine ./maths_reference.exe) > "$mingw/maths_reference.log" 2>&1; then
    cat "$mingw/maths_reference.log"
    failed=1
fi
tail -n 1 "$mingw/maths_reference.log"
wineserver -w

step "done"
if [ "$failed" -ne 0 ]; then
    echo "ci-cross: FAILED"
    exit 1
fi
echo "ci-cross: 32-bit Linux and the Windows DLL give the golden bytes"
