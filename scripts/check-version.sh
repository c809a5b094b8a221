#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# The version is written once, in include/mpaenc.h; everything that states
# it must say the same: debian/changelog's newest entry (Debian needs the
# number written there) and NEWS.md's newest section, and, when given, the
# built shared library (SONAME libmpaenc.so.MAJOR, file .so.MAJOR.MINOR.PATCH),
# `mpaenc --version` and the GStreamer plugin's version.
#
#   scripts/check-version.sh [--lib FILE] [--cli FILE] [--plugin FILE]
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
version=$("$root/scripts/version.sh")
major=${version%%.*}
failed=0
check() {   # what, found
    if [ "$2" = "$version" ]; then
        echo "  $1: $2"
    else
        echo "  $1: '$2', not $version" >&2
        failed=1
    fi
}
echo "check-version: $version (include/mpaenc.h)"
check debian/changelog "$(sed -n '1s/^mpaenc (\([^)]*\)).*/\1/p' "$root/debian/changelog")"
check NEWS.md "$(sed -n 's/^## \([0-9][0-9.]*\)\( .*\)\{0,1\}$/\1/p' "$root/NEWS.md" | head -1)"
while [ $# -gt 1 ]; do
    case $1 in
        --lib)
            soname=$(readelf -d "$2" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
            if [ "$soname" = "libmpaenc.so.$major" ]; then echo "  SONAME: $soname"
            else echo "  SONAME: '$soname', not libmpaenc.so.$major" >&2; failed=1; fi
            real=$(basename "$(readlink -f "$2")")
            check "library file $real" "${real#libmpaenc.so.}" ;;
        --cli)
            check "mpaenc --version" "$("$2" --version | sed -n '1s/^mpaenc //p')" ;;
        --plugin)
            reg=$(mktemp)
            found=$(GST_REGISTRY="$reg" gst-inspect-1.0 "$2" 2>/dev/null |
                sed -n 's/^ *Version *\([^ ]*\)$/\1/p' | head -1)
            rm -f "$reg"
            check "GStreamer plugin" "$found" ;;
        *) echo "check-version: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
[ "$failed" = 0 ] || { echo "check-version: the versions differ" >&2; exit 1; }
