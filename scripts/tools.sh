# SPDX-License-Identifier: BSD-2-Clause
# Shell functions the CI and release scripts share, sourced
# (. scripts/tools.sh) once the script has defined die().

# need_tools TOOL...: fails naming the first tool not on the PATH.
need_tools() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || die "$tool not found (run scripts/install-deps.sh)"
    done
}

# mingw_c_compiler: prints the MinGW-w64 i686 C compiler, the win32
# threads flavour first (it needs no libwinpthread), else posix, else the
# plain name; fails when there is none.
mingw_c_compiler() {
    for cc in i686-w64-mingw32-gcc-win32 i686-w64-mingw32-gcc-posix i686-w64-mingw32-gcc; do
        if command -v "$cc" >/dev/null 2>&1; then
            echo "$cc"
            return 0
        fi
    done
    die "no i686-w64-mingw32-gcc (run scripts/install-deps.sh)"
}
