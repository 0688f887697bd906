# SPDX-License-Identifier: MIT
# WebAssembly without SIMD: every kernel in its plain form, for engines
# without SIMD128.
include(${CMAKE_CURRENT_LIST_DIR}/wasm32-emscripten.cmake)
