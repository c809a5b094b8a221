#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
#
# The source release archive (make dist):
#
#   scripts/dist.sh          dist/mpaenc-X.Y.Z.tar.gz and its SHA-256 in
#                            dist/mpaenc-X.Y.Z.tar.gz.sha256 (sha256sum -c)
#   scripts/dist.sh --check  the same twice, which must give the same bytes,
#                            then the archive unpacked, configured and built
#                            (library, command-line encoder, element,
#                            example; no tests) in build-dist (CI)
#   scripts/dist.sh --version  prints X.Y.Z (scripts/dist-windows.sh)
#
# The archive holds the committed tree of HEAD (git archive: the files of
# git ls-files as committed, uncommitted changes left out) under the folder
# mpaenc-X.Y.Z/, in git's sorted path order, every entry with the commit's
# time as mtime, owner and group root (0), modes 644 or 755, compressed with
# gzip -n (no name, no time stamp): the same commit gives the same bytes.
# X.Y.Z is the version of include/mpaenc.h's MPAENC_VERSION_* lines (the
# one place it is written; scripts/version.sh). Environment: DIST_DIR
# (default dist), JOBS.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
out=${DIST_DIR:-$root/dist}
case $out in /*) ;; *) out=$root/$out ;; esac
jobs=${JOBS:-4}
die() { echo "dist: $*" >&2; exit 1; }

# The version: the one place it is written, include/mpaenc.h.
project_version() {
    "$root/scripts/version.sh" || die "no version in include/mpaenc.h"
}

# make_archive DIR: writes DIR/mpaenc-X.Y.Z.tar.gz and its .sha256.
make_archive() {
    mkdir -p "$1"
    name=mpaenc-$version
    git -C "$root" -c tar.umask=0022 archive --format=tar --prefix="$name/" HEAD | gzip -n -9 > "$1/$name.tar.gz"
    (cd "$1" && sha256sum "$name.tar.gz" > "$name.tar.gz.sha256")
}

command -v git >/dev/null 2>&1 || die "git not found"
git -C "$root" rev-parse --verify -q HEAD >/dev/null || die "not a git checkout with a commit"
version=$(project_version)
if [ "${1:-}" = --version ]; then
    echo "$version"
    exit 0
fi
tarball=mpaenc-$version.tar.gz
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "dist: note: uncommitted changes are not in the archive (it holds HEAD)" >&2
fi

case "${1:-}" in
    "")
        make_archive "$out"
        echo "dist: $out/$tarball"
        cat "$out/$tarball.sha256"
        ;;
    --check)
        work=$root/build-dist
        rm -rf "$work" && mkdir -p "$work"
        make_archive "$work/a"
        make_archive "$work/b"
        cmp "$work/a/$tarball" "$work/b/$tarball" || die "two runs gave different archives"
        (cd "$work/a" && sha256sum -c --quiet "$tarball.sha256") || die "the SHA-256 file does not match"
        echo "dist: two runs gave the same bytes: $(cat "$work/a/$tarball.sha256")"
        # Entries: the files of HEAD, sorted, owner root, mtime the commit's.
        names=$(tar -tzf "$work/a/$tarball")
        [ "$names" = "$(echo "$names" | LC_ALL=C sort)" ] || die "entries not in sorted order"
        files=$(echo "$names" | grep -v '/$' | sed "s|^mpaenc-$version/||")
        [ "$files" = "$(git -C "$root" ls-tree -r --name-only HEAD | LC_ALL=C sort)" ] ||
            die "the archive's files are not those of HEAD"
        when=$(TZ=UTC date -d "@$(git -C "$root" log -1 --format=%ct)" '+%Y-%m-%d %H:%M:%S')
        TZ=UTC tar -tzvf "$work/a/$tarball" --numeric-owner --full-time |
            awk -v when="$when" '$2 != "0/0" || $4 " " $5 != when {bad = 1} END {exit bad}' ||
            die "an entry not owned by 0/0 or not at the commit's time ($when UTC)"
        files=$(echo "$files" | wc -l)
        tar -xzf "$work/a/$tarball" -C "$work"
        cmake -S "$work/mpaenc-$version" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
            -DMPAENC_WERROR=ON -DMPAENC_BUILD_TESTS=OFF -DMPAENC_BUILD_BENCH=OFF >/dev/null
        cmake --build "$work/build" -j"$jobs" >/dev/null
        [ -f "$work/build/libmpaenc.so" ] || die "the unpacked archive built no libmpaenc.so"
        "$work/build/examples/mpaenc_example" >/dev/null || die "the example host failed"
        echo "dist: $tarball ($files files) configures and builds, its example host runs"
        ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
