#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
#
# Guards the shared library's binary interface against the committed
# baseline abi/<SONAME>.abi, an abidw dump (libabigail, Debian package
# abigail-tools).
#
#   scripts/check-abi.sh           build, dump, compare with the baseline
#   scripts/check-abi.sh --update  build, dump, and write the dump as the
#                                  baseline (make abi-baseline)
#
# The library alone is built with debugging information (RelWithDebInfo:
# -O2 -g) in ABI_DIR (default build-abi, reused on the next run) and
# installed into ABI_DIR/stage. abidw reads it with --headers-dir naming
# the installed include/ (abidw matches the header by its name), so the
# dump holds the twelve exports and the types of mpaenc.h only: the
# records the exports take (mpeg_a_settings, mpeg_a_host_stream) and, with
# --load-all-types, those a host reads through a void pointer
# (mpeg_a_frame_header, mpeg_a_frame_report), which abidiff compares with
# --non-reachable-types.
# abi/mpaenc.suppr drops what the C++ standard headers declare (functions
# without a symbol here, types outside mpaenc.h); locations and paths are
# left out, so the baseline changes only when the interface does.
#
# abidiff's exit status is a bit field: 1 an error, 2 a usage error, 4 an
# ABI change, 8 an incompatible change. Bit 8 alone is not enough: abidiff
# sets it for a removed export or a changed unreachable type, but a changed
# layout of a record an export takes (fields of mpeg_a_settings reordered,
# a slot of mpeg_a_host_stream moved) is only bit 4. The check therefore
#   - fails on bit 8, and on bit 4 when abidiff's summary counts anything
#     removed or changed (an export, a signature, a public record's
#     layout): hosts built against the baseline would break;
#   - passes when the change only adds (an added export, an added type),
#     printing it: every host built against the baseline still works. The
#     baseline is then out of date; a commit of its own brings it up to
#     date (make abi-baseline), saying what changed and why;
#   - fails on bits 1 and 2 (abidiff could not compare).
# A new SONAME needs a baseline of its own: the check fails until it exists.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=${ABI_DIR:-$root/build-abi}
case $build in /*) ;; *) build=$root/$build ;; esac
jobs=${JOBS:-4}
update=0
case "${1:-}" in
    --update) update=1 ;;
    "") ;;
    *) echo "usage: $0 [--update]" >&2; exit 2 ;;
esac

die() { echo "check-abi: $*" >&2; exit 1; }
. "$root/scripts/tools.sh"
need_tools abidw abidiff readelf

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON \
    -DMPAENC_BUILD_TESTS=OFF -DMPAENC_BUILD_CLI=OFF -DMPAENC_BUILD_GST=OFF \
    -DMPAENC_BUILD_BENCH=OFF -DMPAENC_BUILD_FUZZ=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target mpaenc >/dev/null
lib=$build/libmpaenc.so
[ -f "$lib" ] || die "$lib not built"
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ -n "$soname" ] || die "$lib has no SONAME"

# The public header as installed (whether copied or generated).
rm -rf "$build/stage"
cmake --install "$build" --prefix "$build/stage" >/dev/null
[ -f "$build/stage/include/mpaenc.h" ] || die "cmake --install gave no include/mpaenc.h"
dump=$build/$soname.abi
abidw --headers-dir "$build/stage/include" --drop-private-types --load-all-types \
    --suppressions "$root/abi/mpaenc.suppr" --no-corpus-path --no-comp-dir-path \
    --no-show-locs --out-file "$dump" "$lib"

baseline=$root/abi/$soname.abi
if [ "$update" -eq 1 ]; then
    mkdir -p "$root/abi"
    cp "$dump" "$baseline"
    echo "check-abi: wrote abi/$soname.abi (commit it on its own, saying what changed and why)"
    exit 0
fi
[ -f "$baseline" ] ||
    die "no baseline abi/$soname.abi for the SONAME $soname (a new SONAME: make abi-baseline)"

status=0
abidiff --non-reachable-types "$baseline" "$dump" > "$build/abidiff.txt" || status=$?
if [ "$status" -eq 0 ]; then
    echo "check-abi: $soname matches abi/$soname.abi"
    exit 0
fi
cat "$build/abidiff.txt"
if [ $((status & 3)) -ne 0 ]; then
    die "abidiff failed (status $status)"
fi
# The counts before "Removed" and "Changed" in the three summary lines
# (functions, variables, unreachable types); abidiff prints them as
# "N Removed", "N Changed", "N removed", "N changed".
broken=$(sed -n 's/.*summary: //p' "$build/abidiff.txt" |
    grep -oE '[0-9]+ ([Rr]emoved|[Cc]hanged)' | awk '{n += $1} END {print n + 0}')
if [ $((status & 8)) -ne 0 ] || [ "$broken" -ne 0 ]; then
    echo "check-abi: FAILED: an incompatible change of the binary interface (abidiff status $status)."
    echo "  Hosts built against abi/$soname.abi would break. Undo the change, or make the"
    echo "  break deliberate: a new SONAME and its baseline, in a commit of its own."
    exit 1
fi
echo "check-abi: a compatible change (abidiff status $status, additions only): hosts"
echo "  built against abi/$soname.abi still work. Update the baseline in a commit of"
echo "  its own (make abi-baseline), saying what changed and why."
exit 0
