#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# The shared library exports exactly the twelve mpegOutAudio* functions
# listed in exported_functions.txt (sorted), as debian/libmpaenc0.symbols
# does too, and imports no mathematics:
# no transcendental function (exp, log, pow, sin, cos, atan, ... in any
# variant) and no sqrt, since the library computes them itself and its
# bytes must not depend on the platform's libm.
set -eu
lib="$1"
expected=$(cat "$(dirname "$0")/exported_functions.txt")

# same_names WHAT NAMES: fails, showing the difference, unless the sorted
# NAMES are the expected ones.
same_names() {
    [ "$2" != "$expected" ] || return 0
    echo "$1 differ from exported_functions.txt:"
    echo "$2" > /tmp/mpaenc_names.$$
    echo "$expected" | diff - /tmp/mpaenc_names.$$ || true
    rm -f /tmp/mpaenc_names.$$
    exit 1
}

actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort)
same_names "the exported symbols" "$actual"
echo "exports ok: $(echo "$actual" | wc -l) functions"

# The Debian symbols file names the same functions (each with the version
# that introduced it).
symbols="$(dirname "$0")/../debian/libmpaenc0.symbols"
if [ -f "$symbols" ]; then
    same_names "the functions of debian/libmpaenc0.symbols" \
        "$(sed -n 's/^ \([A-Za-z_][A-Za-z0-9_]*\)@Base .*/\1/p' "$symbols" | sort)"
    echo "symbols file ok"
fi

# platform_maths.ere: the names of the C runtime's mathematics (shared with
# scripts/ci-cross.sh, which checks the DLL).
names=$(cat "$(dirname "$0")/platform_maths.ere")
maths=$(nm -D --undefined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' |
    grep -E "^_*$names\$" || true)
if [ -n "$maths" ]; then
    echo "the library imports mathematics from the platform:"
    echo "$maths" | sed 's/^/  /'
    exit 1
fi
echo "imports ok: no platform mathematics"
