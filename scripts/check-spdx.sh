#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Every source, header, script and build file of the project carries the
# line "SPDX-License-Identifier: BSD-2-Clause" as its first line, or its
# second after a "#!" line. Checks the files git tracks (in a tree without
# git, such as an unpacked source tarball, every file but build folders);
# prints each file without the line and fails if there is one.
#
#   scripts/check-spdx.sh [SOURCE_DIR]
set -eu
cd "${1:-$(dirname "$0")/..}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    list() { git ls-files; }
else
    list() { find . -path './build*' -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||'; }
fi
missing=$(list | sort | while IFS= read -r f; do
    [ -f "$f" ] || continue
    case "$f" in
        *.c|*.cpp|*.h|*.sh|*.py|*.cmake|*.cmake.in|*.pc.in|*.map|*.def) ;;
        CMakeLists.txt|*/CMakeLists.txt|Makefile|*/Makefile|debian/rules) ;;
        *) head -c 2 "$f" | grep -q '^#!' || continue ;;
    esac
    if head -n 1 "$f" | grep -q '^#!'; then n=2; else n=1; fi
    sed -n "${n}p" "$f" | grep -q 'SPDX-License-Identifier: BSD-2-Clause' || echo "$f"
done)
if [ -n "$missing" ]; then
    echo "check-spdx: no \"SPDX-License-Identifier: BSD-2-Clause\" in the first lines of:"
    echo "$missing" | sed 's/^/  /'
    exit 1
fi
echo "check-spdx: every source, header, script and build file carries the license line"
