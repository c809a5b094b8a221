#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# The Debian packages as a user meets them: `make deb` builds them (without
# the package build's own test run, since CI has run the whole suite) and
# lintian checks them; apt installs libmpaenc0, libmpaenc-dev, mpaenc and
# gstreamer1.0-mpaenc on this machine; then the installed result is used as
# a user would: `mpaenc --version` and an encode, `man -w mpaenc`,
# `gst-inspect-1.0 mpaenc` without GST_PLUGIN_PATH and a pipeline through
# the element, the README's C host compiled with
# `pkg-config --cflags --libs mpaenc` (and on the static library), and a
# CMake project with find_package(mpaenc). An exit trap purges the
# packages, and anything apt installed with them, whether the checks passed
# or not, leaving the machine as it was. Runs apt as root (through sudo for another user). Environment:
# DEB_OUT (default build-deb).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
out=${DEB_OUT:-build-deb}
case $out in /*) ;; *) out=$root/$out ;; esac
version=$(scripts/version.sh)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
packages="libmpaenc0 libmpaenc-dev mpaenc gstreamer1.0-mpaenc"
start=$(date +%s)
step() { printf '\n== %s (%ss)\n' "$1" $(($(date +%s) - start)); }
die() { echo "ci-deb: $*" >&2; exit 1; }
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

for p in $packages; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        die "$p is installed already; this check installs and purges its own build"
    fi
done

step "make deb (DEB_BUILD_OPTIONS=nocheck)"
log=$(mktemp)
built=0
DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" make deb DEB_OUT="$out" > "$log" 2>&1 || built=$?
mkdir -p "$out" && mv "$log" "$out/make-deb.log"
[ "$built" = 0 ] || { tail -n 60 "$out/make-deb.log"; die "make deb failed (whole output: $out/make-deb.log)"; }
sed -n '/^== lintian/,$p' "$out/make-deb.log"

work=$(mktemp -d)
dpkg-query -W -f='${Package}:${Architecture}\n' | sort > "$work/before"
cleanup() {
    status=$?
    trap - EXIT INT TERM
    dpkg-query -W -f='${Package}:${Architecture}\n' | sort > "$work/after"
    added=$(comm -13 "$work/before" "$work/after" | tr '\n' ' ')
    if [ -n "$added" ]; then
        printf '\n== purging %s\n' "$added"
        # shellcheck disable=SC2086
        $SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $added >/dev/null ||
            { echo "ci-deb: the purge failed" >&2; status=1; }
    fi
    dpkg-query -W -f='${Package}:${Architecture}\n' | sort > "$work/purged"
    if ! cmp -s "$work/before" "$work/purged"; then
        echo "ci-deb: the installed packages differ from before:" >&2
        diff "$work/before" "$work/purged" >&2 || true
        status=1
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step "apt-get install $packages"
debs=""
for p in $packages; do debs="$debs $out/${p}_${version}_${arch}.deb"; done
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $debs >/dev/null

step "mpaenc --version, an encode, man -w mpaenc"
[ "$(command -v mpaenc)" = /usr/bin/mpaenc ] || die "mpaenc is $(command -v mpaenc), not /usr/bin/mpaenc"
got=$(mpaenc --version | head -1)
[ "$got" = "mpaenc $version" ] || die "mpaenc --version: '$got', not 'mpaenc $version'"
echo "$got"
export GST_REGISTRY="$work/registry.bin"   # the user's registry stays as it is
unset GST_PLUGIN_PATH GST_PLUGIN_PATH_1_0 GST_PLUGIN_SYSTEM_PATH GST_PLUGIN_SYSTEM_PATH_1_0
gst-launch-1.0 -q audiotestsrc num-buffers=40 ! audio/x-raw,rate=48000,channels=2 \
    ! wavenc ! filesink location="$work/tone.wav" >/dev/null
mpaenc -f dvd "$work/tone.wav" "$work/tone.mp2" >/dev/null 2>&1 || die "mpaenc could not encode a WAV file"
[ -s "$work/tone.mp2" ] || die "mpaenc wrote nothing"
echo "mpaenc -f dvd: $(wc -c < "$work/tone.mp2") bytes"
page=$(man -w mpaenc) || die "man -w mpaenc found no manual page"
[ "$page" = /usr/share/man/man1/mpaenc.1.gz ] || die "man -w mpaenc: $page"
echo "man -w mpaenc: $page"

step "gst-inspect-1.0 mpaenc (GST_PLUGIN_PATH unset)"
gst-inspect-1.0 mpaenc > "$work/inspect.txt" 2>&1 || { cat "$work/inspect.txt"; die "gst-inspect-1.0 mpaenc failed"; }
plugin=/usr/lib/$multiarch/gstreamer-1.0/libgstmpaenc.so
# Reported as GStreamer found it: /lib/... on a merged-/usr system is the
# same file.
loaded=$(sed -n 's/^ *Filename *//p' "$work/inspect.txt")
[ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$plugin")" ] ||
    { cat "$work/inspect.txt"; die "mpaenc not loaded from $plugin"; }
grep -q "Version *$version\$" "$work/inspect.txt" || { cat "$work/inspect.txt"; die "the plugin's version is not $version"; }
grep -q "License *BSD\$" "$work/inspect.txt" || { cat "$work/inspect.txt"; die "the plugin's license is not BSD"; }
grep -E '^ *(Filename|Version|License) ' "$work/inspect.txt"
gst-launch-1.0 -q audiotestsrc num-buffers=40 ! audio/x-raw,rate=48000,channels=2 \
    ! mpaenc format=dvd ! filesink location="$work/element.mp2" >/dev/null ||
    die "a pipeline through the installed element failed"
[ -s "$work/element.mp2" ] || die "the element wrote nothing"
echo "audiotestsrc ! mpaenc format=dvd: $(wc -c < "$work/element.mp2") bytes"

step "a C host built with pkg-config --cflags --libs mpaenc, a CMake project with find_package(mpaenc)"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror examples/example_host.c -o "$work/host" \
    $(pkg-config --cflags --libs mpaenc) -lm
used=$(ldd "$work/host" | sed -n 's/^.*libmpaenc\.so\.0 => \([^ ]*\) .*$/\1/p')
[ -n "$used" ] && [ "$(readlink -f "$used")" = "$(readlink -f "/usr/lib/$multiarch/libmpaenc.so.0")" ] ||
    { ldd "$work/host"; die "the host does not use the installed libmpaenc.so.0"; }
"$work/host" > "$work/host.txt" || { cat "$work/host.txt"; die "the C host failed"; }
grep -q "^mpaenc $version example host" "$work/host.txt" || { cat "$work/host.txt"; die "the C host's header is not $version"; }
head -1 "$work/host.txt"
# The same host on the static library: no libmpaenc.so.0 needed to run.
cc -std=c99 -Wall -Wextra -Werror examples/example_host.c -o "$work/host-static" \
    $(pkg-config --cflags mpaenc) "/usr/lib/$multiarch/libmpaenc.a" -lm
! readelf -d "$work/host-static" | grep -q 'libmpaenc' || die "the static host needs libmpaenc.so"
"$work/host-static" | grep -q "^mpaenc $version example host" || die "the host on libmpaenc.a failed"
echo "the same host on /usr/lib/$multiarch/libmpaenc.a runs"
cmake -S tests/package -B "$work/cmake-host" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/consumer"

step "installed packages checked"
