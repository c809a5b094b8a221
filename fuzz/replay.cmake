# SPDX-License-Identifier: BSD-2-Clause
# The fuzz targets' seed corpora replayed as ordinary tests in every build
# (included by tests/CMakeLists.txt): each target linked with
# fuzz/replay_main.cpp instead of libFuzzer, one ctest test per target that
# runs every file of fuzz/corpus/<target> once. The targets read their input
# through LLVM's header-only FuzzedDataProvider.h, found in clang's resource
# directory (Debian: package clang, libclang-common-*-dev).
set(_fuzz_dir ${PROJECT_SOURCE_DIR}/fuzz)
file(GLOB _fdp_hints LIST_DIRECTORIES true /usr/lib/llvm-*/lib/clang/*/include)
find_path(MPAENC_FUZZED_DATA_PROVIDER_DIR fuzzer/FuzzedDataProvider.h HINTS ${_fdp_hints})
if(NOT MPAENC_FUZZED_DATA_PROVIDER_DIR)
  message(STATUS "fuzzer/FuzzedDataProvider.h not found (Debian: clang): the fuzz corpora are not replayed")
  return()
endif()
# Only the one header, copied: clang's resource directory also holds its own
# stddef.h and others, which GCC must not see.
set(_fdp_copy ${CMAKE_CURRENT_BINARY_DIR}/fuzz_include)
configure_file(${MPAENC_FUZZED_DATA_PROVIDER_DIR}/fuzzer/FuzzedDataProvider.h
               ${_fdp_copy}/fuzzer/FuzzedDataProvider.h COPYONLY)
foreach(target fuzz_settings fuzz_stream)
  add_executable(replay_${target} ${_fuzz_dir}/${target}.cpp ${_fuzz_dir}/replay_main.cpp)
  target_link_libraries(replay_${target} PRIVATE mpaenc_internal)
  target_include_directories(replay_${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # -isystem: LLVM's header is not held to the project's warnings.
  target_include_directories(replay_${target} SYSTEM PRIVATE ${_fdp_copy})
  target_compile_options(replay_${target} PRIVATE ${MPAENC_WARNINGS})
  add_test(NAME fuzz_replay.${target} COMMAND replay_${target} ${_fuzz_dir}/corpus/${target})
  set_tests_properties(fuzz_replay.${target} PROPERTIES LABELS quick)
endforeach()
