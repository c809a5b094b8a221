#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
#
# The 32-bit Windows kit (make dist-windows):
#
#   scripts/dist-windows.sh          dist/mpaenc-X.Y.Z-win32/ and
#                                    dist/mpaenc-X.Y.Z-win32.zip with its
#                                    SHA-256 (.zip.sha256, sha256sum -c)
#   scripts/dist-windows.sh --check  the kit built twice in fresh build
#                                    folders, which must give the same zip;
#                                    then, under Wine, a small C host
#                                    (tests/kit/kit_host.c) linked against
#                                    each import library, and the golden
#                                    host through the kit's DLL (CI)
#
# The kit:
#   bin/mpaenc.dll     cross-built with MinGW-w64 (cmake/toolchain-mingw-i686.cmake),
#                      Release, stripped, no link time stamp; it, the
#                      import library, the .def and the header are taken
#                      from the build's cmake --install
#   lib/mpaenc.dll.a   its import library for MinGW (from the same link)
#   lib/mpaenc.lib     the import library for Microsoft's linker, made from
#                      src/mpaenc.def by llvm-dlltool (Debian package llvm)
#   lib/mpaenc.def     the export list
#   include/mpaenc.h, LICENSE (when the tree has it), README.txt
#                      (packaging/windows/README.txt: contents, linking, the
#                      calling convention)
# The zip lists the files in sorted order, each with the last commit's time
# (UTC), modes 644 (755 for the DLL) and no extra fields (zip -X): the
# same commit gives the same bytes.
#
# The link tests: the .dll.a with i686-w64-mingw32-gcc (MinGW's C runtime);
# the .lib with lld-link (Debian package lld) from an object compiled by
# clang --target=i686-pc-windows-msvc. No Microsoft headers or C runtime
# exist here, so that host is built freestanding (its KIT_NO_CRT form:
# mpaenc.h, clang's own stddef.h and stdint.h, three KERNEL32 functions
# through an import library made by llvm-dlltool from
# tests/kit/kernel32.def). Each host calls all twelve exports and encodes
# 10 frames. Environment: DIST_DIR (default dist), KIT_DIR (build folders,
# default build-dist-windows), MINGW_DIR (whose wineprefix is shared with
# scripts/ci-cross.sh, default build-cross-mingw), JOBS.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
abs() { case $1 in /*) echo "$1" ;; *) echo "$root/$1" ;; esac; }
out=$(abs "${DIST_DIR:-dist}")
work=$(abs "${KIT_DIR:-build-dist-windows}")
mingw=$(abs "${MINGW_DIR:-build-cross-mingw}")
jobs=${JOBS:-4}
die() { echo "dist-windows: $*" >&2; exit 1; }

. "$root/scripts/tools.sh"
need_tools llvm-dlltool zip unzip sha256sum
version=$(./scripts/dist.sh --version)
name=mpaenc-$version-win32
epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)

# make_kit DIR: builds the DLL in DIR/build, assembles DIR/$name and zips it
# into DIR/$name.zip with DIR/$name.zip.sha256.
make_kit() {
    build=$1/build
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DMPAENC_WERROR=ON -DMPAENC_BUILD_TESTS=OFF \
        -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp -s" \
        >/dev/null
    cmake --build "$build" -j"$jobs" --target mpaenc >/dev/null
    # The installation's DLL, import library, .def and header.
    rm -rf "$1/stage"
    cmake --install "$build" --prefix "$1/stage" >/dev/null
    kit=$1/$name
    rm -rf "$kit" "$1/$name.zip" && mkdir -p "$kit/bin" "$kit/include" "$kit/lib"
    cp "$1/stage/bin/mpaenc.dll" "$kit/bin/"
    cp "$1/stage/lib/mpaenc.dll.a" "$1/stage/lib/mpaenc.def" "$kit/lib/"
    llvm-dlltool -m i386 -d "$kit/lib/mpaenc.def" -l "$kit/lib/mpaenc.lib"
    cp "$1/stage/include/mpaenc.h" "$kit/include/"
    if [ -f "$root/LICENSE" ]; then
        cp "$root/LICENSE" "$kit/"
    else
        echo "dist-windows: note: no LICENSE in the tree, the kit has none" >&2
    fi
    sed "s/@VERSION@/$version/" "$root/packaging/windows/README.txt" > "$kit/README.txt"
    find "$kit" -type f -exec chmod 644 {} + && chmod 755 "$kit/bin/mpaenc.dll"
    find "$kit" -exec touch -h -d "@$epoch" {} +
    (cd "$1" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -X -D -q -9 "$name.zip" -@)
    (cd "$1" && sha256sum "$name.zip" > "$name.zip.sha256")
}

case "${1:-}" in
    "")
        make_kit "$work/kit"
        mkdir -p "$out"
        rm -rf "${out:?}/$name"
        cp -a "$work/kit/$name" "$work/kit/$name.zip" "$work/kit/$name.zip.sha256" "$out/"
        echo "dist-windows: $out/$name.zip"
        unzip -l "$out/$name.zip" | sed 's/^/  /'
        cat "$out/$name.zip.sha256"
        exit 0
        ;;
    --check) ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

need_tools clang lld-link wine wineboot wineserver
mingw_cc=$(mingw_c_compiler)

rm -rf "$work/a" "$work/b"
make_kit "$work/a"
make_kit "$work/b"
cmp "$work/a/$name.zip" "$work/b/$name.zip" || die "two builds gave different kits"
echo "dist-windows: two builds gave the same kit: $(cat "$work/a/$name.zip.sha256")"

# The hosts, built against the unpacked zip.
test=$work/test
rm -rf "$test" && mkdir -p "$test"
(cd "$test" && unzip -q "$work/a/$name.zip")
kit=$test/$name
cwarn="-std=c99 -O2 -Wall -Wextra -Wpedantic -Werror"
"$mingw_cc" $cwarn -I"$kit/include" tests/kit/kit_host.c "$kit/lib/mpaenc.dll.a" \
    -o "$test/host-mingw.exe"
llvm-dlltool -m i386 -k -d tests/kit/kernel32.def -l "$test/kernel32.lib"
clang --target=i686-pc-windows-msvc $cwarn -ffreestanding -fno-builtin -DKIT_NO_CRT \
    -I"$kit/include" -c tests/kit/kit_host.c -o "$test/kit_host.obj"
lld-link /nologo /subsystem:console /entry:mainCRTStartup /nodefaultlib \
    /out:"$test/host-msvc.exe" "$test/kit_host.obj" "$kit/lib/mpaenc.lib" "$test/kernel32.lib"
"$mingw_cc" -msse2 -mfpmath=sse $cwarn -I"$kit/include" tests/cross/golden_host.c \
    tests/support/sha256.c "$kit/lib/mpaenc.dll.a" -static-libgcc -o "$test/golden_host.exe"
cp "$kit/bin/mpaenc.dll" "$test/"

WINEPREFIX=$mingw/wineprefix WINEARCH=win32 WINEDEBUG=-all
export WINEPREFIX WINEARCH WINEDEBUG
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$mingw"
    wineboot -i >/dev/null 2>&1 || die "wineboot failed"
fi
failed=0
for host in host-mingw host-msvc golden_host; do
    if (cd "$test" && wine "./$host.exe") > "$test/$host.log" 2>&1; then
        echo "dist-windows: $host.exe: $(tail -n 1 "$test/$host.log")"
    else
        cat "$test/$host.log"
        echo "dist-windows: FAILED: $host.exe under Wine"
        failed=1
    fi
done
wineserver -w
[ "$failed" -eq 0 ] || exit 1
echo "dist-windows: $name.zip: both import libraries link and encode, the DLL gives the golden bytes"
