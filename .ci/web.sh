#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The page and its WebAssembly modules: builds both modules (web/build.sh)
# and a small native program over build/lib/libtintsort.a, then checks with
# Node that both modules give the native library's palettes and indexes,
# that the wrapper's copies of the header's numbers are the header's and that
# the page's PNG reader and writer agree with Pillow, and runs the page in
# headless chromium (web/test/browser_test.py). Builds run as many jobs as
# there are cores, or TINTSORT_JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
export TINTSORT_JOBS=${TINTSORT_JOBS:-$(nproc)}

bash .ci/install_missing.sh gcc cmake make emscripten node-pako nodejs chromium chromium-driver python3-selenium python3-pil

echo "== web: the native library and programs, the reference program"
cmake -S . -B build >/dev/null && cmake --build build -j"$TINTSORT_JOBS" >/dev/null
mkdir -p build/web-test
cc -O2 -std=c99 -D_POSIX_C_SOURCE=199309L -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror \
  -Iinclude web/test/reference.c build/lib/libtintsort.a -lstdc++ -lm -o build/web-test/reference

echo "== web: both WebAssembly modules"
t=$SECONDS
web/build.sh
echo "  built in $((SECONDS - t)) s"

echo "== web: both modules against the native library (Node)"
t=$SECONDS
node --test web/test/library_test.mjs web/test/header_test.mjs web/test/png_test.mjs
echo "  ran in $((SECONDS - t)) s"

echo "== web: the page in headless chromium"
t=$SECONDS
/usr/bin/python3 web/test/browser_test.py --build build
echo "  ran in $((SECONDS - t)) s"

echo "web: done in $((SECONDS - start)) s"
