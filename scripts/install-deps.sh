#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Installs the system packages the project needs. Safe to run repeatedly:
# it only calls apt-get when something is missing.
#
#   scripts/install-deps.sh          what building, running and testing need
#   scripts/install-deps.sh --build  only what building and running the
#                                    encoder need (make demo)
#   scripts/install-deps.sh --deb    what building the Debian packages
#                                    needs (make deb): the package tools
#                                    and debian/control's build dependencies
#   scripts/install-deps.sh --music  everything, and the real music that
#                                    bench/compare-peers times
#   scripts/install-deps.sh --quality  everything, and what bench/quality
#                                    needs: the tools that build GstPEAQ,
#                                    Python's numeric and plotting packages
#                                    and the music it grades
set -eu

# Building the library and the command-line encoder, and running it.
BUILD_PKGS="cmake g++ make pkg-config libsndfile1-dev libsoxr-dev"

# The tests, benchmarks and CI stages on top: GoogleTest, Google Benchmark,
# the decoders and peer encoders, Clang with its sanitizer and fuzzer
# runtimes, the 32-bit and Windows builds under Wine, MPFR (reference
# values for the mathematics tests) and GStreamer (the element and its
# pipelines), GNU parallel (the --frames recipe test), libabigail's tools
# (scripts/check-abi.sh), llvm-dlltool, lld-link and zip (the Windows kit,
# scripts/dist-windows.sh), clang-format 14 (scripts/check-format.sh).
TEST_PKGS="googletest libgtest-dev libgmock-dev libbenchmark-dev \
ffmpeg mpg123 madplay twolame clang clang-format libclang-rt-14-dev time \
g++-multilib g++-mingw-w64-i686-win32 wine wine32:i386 libmpfr-dev \
libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base \
gstreamer1.0-plugins-good gstreamer1.0-plugins-bad valgrind parallel abigail-tools llvm lld zip unzip"

# Only for `make deb` (scripts/build-deb.sh, scripts/ci-deb.sh): the Debian
# package tools; the packages' build dependencies come from debian/control
# (apt-get build-dep) when dpkg-checkbuilddeps finds one missing.
DEB_PKGS="dpkg-dev debhelper lintian"

# Only for bench/compare-peers: Ogg music from a Debian game.
MUSIC_PKGS="planetblupi-music-ogg"

# Only for bench/quality: building GstPEAQ (autotools, gtk-doc; its
# GStreamer packages are in TEST_PKGS), the script's Python packages and
# the music of its excerpts.
QUALITY_PKGS="autoconf automake libtool gtk-doc-tools python3-numpy python3-scipy \
python3-matplotlib planetblupi-music-ogg drascula-music fb-music-high asc-music"

case "${1:-}" in
    --build) PKGS="$BUILD_PKGS" ;;
    --deb) PKGS="$DEB_PKGS" ;;
    --music) PKGS="$BUILD_PKGS $TEST_PKGS $MUSIC_PKGS" ;;
    --quality) PKGS="$BUILD_PKGS $TEST_PKGS $QUALITY_PKGS" ;;
    "") PKGS="$BUILD_PKGS $TEST_PKGS" ;;
    *) echo "usage: $0 [--build | --deb | --music | --quality]" >&2; exit 1 ;;
esac

missing=""
for p in $PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
updated=""
apt_get() {
    [ -n "$updated" ] || { $SUDO apt-get update -q; updated=1; }
    $SUDO apt-get "$@"
}

if [ -n "$missing" ]; then
    echo "install-deps: installing$missing"
    # wine32 (for scripts/ci-cross.sh) is an i386 package.
    case " $missing " in
        *" wine32:i386 "*)
            dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386 ;;
    esac
    # shellcheck disable=SC2086
    apt_get install -y -q --no-install-recommends $missing
fi

if [ "${1:-}" = --deb ]; then
    cd "$(dirname "$0")/.."
    if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
        echo "install-deps: installing the build dependencies of debian/control"
        apt_get build-dep -y -q --no-install-recommends ./
    fi
fi
