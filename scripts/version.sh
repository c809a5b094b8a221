#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Prints the project's version, MAJOR.MINOR.PATCH, from the one place it is
# written: the MPAENC_VERSION_* lines of include/mpaenc.h (CMakeLists.txt
# reads the same lines).
set -eu
header="$(dirname "$0")/../include/mpaenc.h"
part() {
    sed -n "s/^#define MPAENC_VERSION_$1 \([0-9][0-9]*\)\$/\1/p" "$header"
}
major=$(part MAJOR) minor=$(part MINOR) patch=$(part PATCH)
if [ -z "$major" ] || [ -z "$minor" ] || [ -z "$patch" ]; then
    echo "version.sh: no MPAENC_VERSION_MAJOR/MINOR/PATCH in $header" >&2
    exit 1
fi
echo "$major.$minor.$patch"
