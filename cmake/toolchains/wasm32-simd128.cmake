# SPDX-License-Identifier: MIT
# WebAssembly with SIMD128 (-msimd128): the vector kernels in their SIMD128
# form; and with WebAssembly exception handling, so that running out of memory
# is a status, as natively, not an abort. Such a module loads only where the
# engine validates both.
set(CMAKE_CXX_FLAGS_INIT "-msimd128 -fwasm-exceptions")
include(${CMAKE_CURRENT_LIST_DIR}/wasm32-emscripten.cmake)
