#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Configures the library with one prefix and installs it into another, a
# scratch prefix chosen only at install time, shared and static, then builds
# a small C program against each installation through pkg-config (which
# must find the prefix from the .pc file's own place) and through
# find_package(mpaenc). The shared installation also holds the encoder and
# its manual page; where the GStreamer element is built, it must load from
# its installed place: through GST_PLUGIN_PATH below another prefix, and
# from GStreamer's own plugin directory with the prefix /usr.
set -eu
src="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
fail() {
    echo "check_package: $*" >&2
    exit 1
}
for kind in shared static; do
    if [ "$kind" = shared ]; then shared=ON; cli=ON; else shared=OFF; cli=OFF; fi
    prefix="$work/prefix-$kind"
    cmake -S "$src" -B "$work/build-$kind" -DBUILD_SHARED_LIBS=$shared \
        -DMPAENC_BUILD_TESTS=OFF -DMPAENC_BUILD_CLI=$cli \
        -DCMAKE_INSTALL_PREFIX="$work/configured-prefix" >/dev/null
    cmake --build "$work/build-$kind" -j4 >/dev/null
    cmake --install "$work/build-$kind" --prefix "$prefix" >/dev/null
    [ ! -e "$work/configured-prefix" ] || fail "installed into the configure-time prefix"
    pc=$(dirname "$(find "$prefix" -name mpaenc.pc | head -1)")
    cflags=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags mpaenc)
    set -- $cflags
    incdir=$(cd "${1#-I}" 2>/dev/null && pwd -P) || fail "pkg-config --cflags: $cflags"
    [ "$incdir" = "$(cd "$prefix/include" && pwd -P)" ] || fail "pkg-config --cflags: $cflags, not $prefix/include"
    if [ "$kind" = shared ]; then
        cc -std=c99 -Wall -Werror "$src/tests/package/consumer.c" -o "$work/consumer-pc-$kind" \
            $(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs mpaenc) -Wl,-rpath,"$prefix/lib"
        [ -f "$prefix/share/man/man1/mpaenc.1" ] || fail "no share/man/man1/mpaenc.1"
        grep -q '^\.TH MPAENC 1' "$prefix/share/man/man1/mpaenc.1" || fail "mpaenc.1 is no manual page"
        "$prefix/bin/mpaenc" --version >/dev/null || fail "the installed mpaenc does not run"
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
        # With the install prefix /usr, as the README says, the plugin lands
        # in GStreamer's own plugin directory, where GStreamer finds it
        # without GST_PLUGIN_PATH; a staging root (DESTDIR) stands in for
        # /usr, GST_PLUGIN_SYSTEM_PATH for the system's plugin directory.
        root="$work/root-$kind"
        DESTDIR="$root" cmake --install "$work/build-$kind" --prefix /usr >/dev/null
        system_plugin="$root$gst_plugins/libgstmpaenc.so"
        [ -f "$system_plugin" ] || fail "with --prefix /usr the plugin is not in $gst_plugins"
        env -u GST_PLUGIN_PATH GST_PLUGIN_SYSTEM_PATH="$root$gst_plugins" \
            GST_REGISTRY="$work/gst-registry-system-$kind.bin" \
            gst-inspect-1.0 mpaenc > "$work/gst-inspect-system-$kind.txt" 2>&1 ||
            { cat "$work/gst-inspect-system-$kind.txt"; fail "the plugin installed with --prefix /usr does not load"; }
        grep -q "Filename *$system_plugin\$" "$work/gst-inspect-system-$kind.txt" ||
            { cat "$work/gst-inspect-system-$kind.txt"; fail "mpaenc not loaded from $system_plugin"; }
    fi
done
echo "installed package ok"
