# SPDX-License-Identifier: BSD-2-Clause
# Cross-compiles mpaenc for 32-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-i686, win32 or posix threads flavour):
#
#   cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
#
# gives mpaenc.dll and its import library mpaenc.dll.a (and the example
# host; the tests, the command-line encoder, the benchmarks and the
# GStreamer element switch themselves off in a cross build). The library starts no
# threads, so either threads flavour gives the same DLL; the win32 one is
# preferred because it needs no libwinpthread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MPAENC_MINGW_TRIPLET i686-w64-mingw32)
foreach(flavour -win32 -posix "")
  find_program(MPAENC_MINGW_CXX ${MPAENC_MINGW_TRIPLET}-g++${flavour})
  find_program(MPAENC_MINGW_CC ${MPAENC_MINGW_TRIPLET}-gcc${flavour})
  if(MPAENC_MINGW_CXX AND MPAENC_MINGW_CC)
    break()
  endif()
  unset(MPAENC_MINGW_CXX CACHE)
  unset(MPAENC_MINGW_CC CACHE)
endforeach()
if(NOT MPAENC_MINGW_CXX)
  message(FATAL_ERROR "no ${MPAENC_MINGW_TRIPLET}-g++ found (apt-get install g++-mingw-w64-i686-win32)")
endif()
set(CMAKE_C_COMPILER ${MPAENC_MINGW_CC})
set(CMAKE_CXX_COMPILER ${MPAENC_MINGW_CXX})
set(CMAKE_RC_COMPILER ${MPAENC_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MPAENC_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Double arithmetic in SSE2 registers: the x87 unit, i686's default, keeps
# intermediates in 80-bit registers and rounds them to double only when they
# are stored, so results would depend on register allocation and differ from
# the 64-bit builds, where every intermediate is rounded to double.
# -ffloat-store would not mend it (it rounds stores, not the arithmetic).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# libgcc and libstdc++ linked in, so the DLL and the programs need nothing
# beyond KERNEL32 and the system's C runtime (msvcrt.dll).
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
