#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the page's two WebAssembly modules into web/wasm/: the library
# compiled with Emscripten once with SIMD128 and exception handling
# (tintsort-simd128.js and .wasm) and once without either (tintsort-scalar.js
# and .wasm); see cmake/toolchains/wasm32-*.cmake. The page loads the first
# where the browser validates both, else the second. Beside them goes
# pako.mjs, Debian's build of pako (a port of zlib), which deflates the page's
# PNG files as the tintsort program's zlib does.
#   web/build.sh            (needs Debian's emscripten and node-pako packages)
# CMake work files go to build-web/. The build runs as many jobs as the
# machine (or this process's CPU set) has cores, or TINTSORT_JOBS. With
# TINTSORT_WEB_LIBRARIES=DIR the libraries are taken from DIR/wasm-simd and
# DIR/wasm, the determinism harness's Release builds of the same toolchains
# (.ci/determinism.sh), instead of being built again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# Emscripten's tools find their Node modules here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
jobs=${TINTSORT_JOBS:-$(nproc)}

# Only the public interface, and what its callback and views need.
functions=_tintsort_quantize_palette,_tintsort_remap_palette,_tintsort_remap,_tintsort_options_init_sized,_tintsort_status_string,_tintsort_version_string,_malloc,_free
runtime=addFunction,removeFunction,UTF8ToString

mkdir -p web/wasm
cp /usr/share/nodejs/pako/dist/pako.esm.mjs web/wasm/pako.mjs
for variant in simd128 scalar; do
  if [ -n "${TINTSORT_WEB_LIBRARIES:-}" ]; then
    dir=$TINTSORT_WEB_LIBRARIES/$([ "$variant" = simd128 ] && echo wasm-simd || echo wasm)
    [ -f "$dir/lib/libtintsort.a" ] || { echo "web/build.sh: no $dir/lib/libtintsort.a"; exit 1; }
  else
    dir=$root/build-web/$variant
    log=$dir/build.log
    mkdir -p "$dir"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTINTSORT_TESTS=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/wasm32-$variant.cmake" >"$log" 2>&1 || { cat "$log"; exit 1; }
    cmake --build "$dir" -j"$jobs" --target tintsort_static >>"$log" 2>&1 || { cat "$log"; exit 1; }
  fi
  # The link takes the toolchain's code generation flags too.
  simd=()
  if [ "$variant" = simd128 ]; then simd=(-msimd128 -fwasm-exceptions); fi
  # A factory module for browsers, their workers and Node; memory grows to
  # the 4 GiB of wasm32; the progress callback is added to the table at run
  # time; no file system, since every byte comes and goes through memory.
  emcc -O3 "${simd[@]}" "$dir/lib/libtintsort.a" -o "web/wasm/tintsort-$variant.js" \
    -sMODULARIZE=1 -sEXPORT_ES6=1 -sENVIRONMENT=web,worker,node -sFILESYSTEM=0 \
    -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sALLOW_TABLE_GROWTH=1 \
    -sEXPORTED_FUNCTIONS="$functions" -sEXPORTED_RUNTIME_METHODS="$runtime"
  echo "built web/wasm/tintsort-$variant.js and .wasm"
done
