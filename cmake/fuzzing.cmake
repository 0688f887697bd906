# SPDX-License-Identifier: MIT
# TINTSORT_FUZZ builds the libFuzzer targets in fuzz/ (clang++ only). Every
# target of such a build is compiled with coverage instrumentation and the
# address and undefined-behaviour sanitizers, so the fuzzers see inside the
# code they drive; keep it in a build directory of its own.
option(TINTSORT_FUZZ "Build the libFuzzer targets (needs clang++)" OFF)
if(TINTSORT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TINTSORT_FUZZ needs clang++: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(TINTSORT_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_options(-fsanitize=fuzzer-no-link ${TINTSORT_SANITIZERS} -fno-omit-frame-pointer -g)
  add_link_options(${TINTSORT_SANITIZERS})
endif()
