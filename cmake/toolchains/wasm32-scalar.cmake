# SPDX-License-Identifier: MIT
# WebAssembly as old engines run it: every kernel in its plain form, and no
# exception handling, so running out of memory aborts the module.
include(${CMAKE_CURRENT_LIST_DIR}/wasm32-emscripten.cmake)
