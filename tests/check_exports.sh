#!/bin/sh
# The shared library exports exactly the eleven mpegOutAudio* functions
# listed in exported_functions.txt (sorted).
set -eu
lib="$1"
expected=$(cat "$(dirname "$0")/exported_functions.txt")
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort)
if [ "$actual" != "$expected" ]; then
    echo "exported symbols differ:"
    echo "$actual" > /tmp/mpaenc_exports.$$
    echo "$expected" | diff - /tmp/mpaenc_exports.$$ || true
    rm -f /tmp/mpaenc_exports.$$
    exit 1
fi
echo "exports ok: $(echo "$actual" | wc -l) functions"
