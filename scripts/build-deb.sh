#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Builds the Debian packages (libmpaenc0, libmpaenc-dev, mpaenc,
# gstreamer1.0-mpaenc) from the working tree with dpkg-buildpackage and
# checks them with lintian, which must report no error and no warning
# (debian/*.lintian-overrides give the reason for each tag they hide).
#
# The tree (tracked and new files, not ignored ones) is copied to
# OUT/mpaenc-VERSION and built there, so the working tree stays clean;
# the .deb files, .changes and .buildinfo, and the source package (.dsc,
# .tar.xz) land in OUT (default build-deb/).
# Build dependencies: scripts/install-deps.sh --deb. DEB_BUILD_OPTIONS is
# passed on (nocheck skips the reduced test run); JOBS (default 4).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-build-deb}
case $out in /*) ;; *) out=$root/$out ;; esac
jobs=${JOBS:-4}
version=$(scripts/version.sh)
src=$out/mpaenc-$version

rm -rf "$out"
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard |
        while IFS= read -r f; do [ ! -e "$f" ] || printf '%s\n' "$f"; done |
        tar --verbatim-files-from -T - -cf - | tar -xf - -C "$src"
else
    tar --exclude='./build*' --exclude='./obj-*' --exclude=./dist --exclude=./.git -cf - . | tar -xf - -C "$src"
fi

# The source package first (native: the copy as it is), for lintian's
# source checks; then the binary packages.
(cd "$out" && dpkg-source -b "mpaenc-$version")
(cd "$src" && dpkg-buildpackage -us -uc -b -j"$jobs")
rm -rf "$src"
changes=$(ls "$out"/mpaenc_"$version"_*.changes)
echo "== lintian $(basename "$changes") mpaenc_$version.dsc"
lintian --fail-on error,warning --display-info --pedantic "$changes" "$out/mpaenc_$version.dsc"
echo "build-deb: packages in $out:"
ls "$out"/*.deb | sed 's|.*/|  |'
