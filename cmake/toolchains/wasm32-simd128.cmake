# SPDX-License-Identifier: MIT
# WebAssembly with SIMD128 (-msimd128): the vector kernels in their SIMD128
# form. Such a module loads only where the engine validates SIMD128.
set(CMAKE_CXX_FLAGS_INIT -msimd128)
set(CMAKE_C_FLAGS_INIT -msimd128)
include(${CMAKE_CURRENT_LIST_DIR}/wasm32-emscripten.cmake)
