#!/bin/sh
# Installs the library into a scratch prefix, shared and static, and builds
# a small C program against each installation through pkg-config and
# through find_package(mpaenc).
set -eu
src="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
for kind in shared static; do
    if [ "$kind" = shared ]; then shared=ON; else shared=OFF; fi
    prefix="$work/prefix-$kind"
    cmake -S "$src" -B "$work/build-$kind" -DBUILD_SHARED_LIBS=$shared \
        -DMPAENC_BUILD_TESTS=OFF -DMPAENC_BUILD_CLI=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
    cmake --build "$work/build-$kind" -j4 >/dev/null
    cmake --install "$work/build-$kind" >/dev/null
    pc="$prefix/lib/pkgconfig"
    [ -d "$pc" ] || pc=$(dirname "$(find "$prefix" -name mpaenc.pc | head -1)")
    if [ "$kind" = shared ]; then
        cc -std=c99 -Wall -Werror "$src/tests/package/consumer.c" -o "$work/consumer-pc-$kind" \
            $(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs mpaenc) -Wl,-rpath,"$prefix/lib"
    else
        cc -std=c99 -Wall -Werror "$src/tests/package/consumer.c" -o "$work/consumer-pc-$kind" \
            $(PKG_CONFIG_PATH="$pc" pkg-config --static --cflags --libs mpaenc) -lstdc++
    fi
    "$work/consumer-pc-$kind"
    cmake -S "$src/tests/package" -B "$work/consumer-cmake-$kind" \
        -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$work/consumer-cmake-$kind" >/dev/null
    "$work/consumer-cmake-$kind/consumer"
done
echo "installed package ok"
