#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library tests and the tintsort program's (which runs pictures on
# several threads) built with ThreadSanitizer: threads must share no memory
# without order. GCC's: clang's runtime links its own operator new, which the
# tests' out-of-memory check replaces.
set -euo pipefail
cd "$(dirname "$0")/.."

bash .ci/install_missing.sh g++ cmake pkg-config libgtest-dev libspng-dev libjpeg62-turbo-dev libexif-dev zlib1g-dev python3-pil

dir=build-thread-sanitizer
tsan="-fsanitize=thread -fno-omit-frame-pointer"
# Line tables are all the sanitizer's reports print (-g1, not -g's full
# debug information, a quarter of each file's compile time).
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS="$tsan" -DCMAKE_EXE_LINKER_FLAGS="$tsan"
cmake --build "$dir" -j"$(nproc)" --target library_tests program_png_tests tintsort-program tintsort-oct tintsort-neu library_tool

# The sanitizer's fixed memory layout does not fit the wider address
# randomisation of newer kernels; there the tests run without it.
run=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ]; then run=(setarch "$(uname -m)" -R); fi
# The library's cases and the program's groups side by side, each in a
# process of its own (by their labels, tests/CMakeLists.txt).
TSAN_OPTIONS=halt_on_error=1:exitcode=66 "${run[@]}" ctest --test-dir "$dir" -j"$(nproc)" --output-on-failure \
  --no-tests=error -L '^(library_tests|program_png_tests|tintsort_program)$'
