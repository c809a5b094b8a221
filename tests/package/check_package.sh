#!/bin/sh
# Installs the library into a scratch prefix, shared and static, and builds
# a small C program against each installation through pkg-config and
# through find_package(mpaenc); where the GStreamer element is built, it
# must load from its installed place.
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
    # The GStreamer element, where it was built: installed below the prefix
    # as GStreamer's plugin directory lies below GStreamer's prefix, and
    # loadable from there with the installed library.
    if [ -n "$(find "$work/build-$kind" -name libgstmpaenc.so | head -1)" ]; then
        gst_prefix=$(pkg-config --variable=prefix gstreamer-1.0)
        gst_plugins=$(pkg-config --variable=pluginsdir gstreamer-1.0)
        plugin="$prefix/${gst_plugins#"$gst_prefix"/}/libgstmpaenc.so"
        [ -f "$plugin" ] || { echo "GStreamer plugin not installed as $plugin"; exit 1; }
        GST_PLUGIN_PATH=$(dirname "$plugin") GST_REGISTRY="$work/gst-registry-$kind.bin" \
            gst-inspect-1.0 mpaenc > "$work/gst-inspect-$kind.txt" 2>&1 ||
            { cat "$work/gst-inspect-$kind.txt"; echo "installed GStreamer plugin does not load"; exit 1; }
        grep -q "Filename *$plugin\$" "$work/gst-inspect-$kind.txt" ||
            { cat "$work/gst-inspect-$kind.txt"; echo "mpaenc not loaded from $plugin"; exit 1; }
    fi
done
echo "installed package ok"
