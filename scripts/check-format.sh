#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# The layout of every tracked C and C++ file against .clang-format, with
# clang-format 14 (Debian 12's package clang-format; another version lays
# some constructs out differently, so no other is taken). Files that
# .clang-format-ignore lists (one shell pattern a line) are left alone.
#
#   scripts/check-format.sh          prints the diff of each file that
#                                    differs; fails if any does
#   scripts/check-format.sh --apply  rewrites the files in place (make format)
set -eu
cd "$(dirname "$0")/.."

apply=0
case "${1:-}" in
    --apply) apply=1 ;;
    "") ;;
    *) echo "usage: $0 [--apply]" >&2; exit 2 ;;
esac

want_major=14
tool=""
for t in clang-format-$want_major clang-format; do
    if command -v "$t" >/dev/null 2>&1 &&
        "$t" --version | grep -q "version $want_major\."; then
        tool=$t
        break
    fi
done
if [ -z "$tool" ]; then
    echo "check-format: clang-format $want_major not found (Debian 12: apt-get install clang-format)" >&2
    exit 2
fi

ignored() {
    [ -f .clang-format-ignore ] || return 1
    while IFS= read -r pattern; do
        case $pattern in ''|'#'*) continue ;; esac
        # shellcheck disable=SC2254
        case $1 in $pattern) return 0 ;; esac
    done < .clang-format-ignore
    return 1
}

files=$(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT INT TERM
checked=0
differ=0
for f in $files; do
    ignored "$f" && continue
    checked=$((checked + 1))
    if [ "$apply" -eq 1 ]; then
        "$tool" -i --style=file "$f"
        continue
    fi
    "$tool" --style=file "$f" > "$tmp"
    if ! cmp -s "$f" "$tmp"; then
        diff -u "$f" "$tmp" | sed "1s|^--- .*|--- a/$f|; 2s|^+++ .*|+++ b/$f|" || true
        differ=$((differ + 1))
    fi
done
if [ "$apply" -eq 1 ]; then
    echo "check-format: $checked files formatted with $tool"
elif [ "$differ" -ne 0 ]; then
    echo "check-format: $differ of $checked files differ from .clang-format ($tool); make format rewrites them" >&2
    exit 1
else
    echo "check-format: $checked files as .clang-format lays them out ($tool)"
fi
