# SPDX-License-Identifier: MIT
# Shared part of the WebAssembly toolchains: Debian's Emscripten for wasm32.
# Memory starts small and grows up to the 4 GiB that 32-bit addresses reach.
# Executables built here are the programs, run by Node on the host's files
# (-sNODERAWFS=1); the page's module is linked by web/build.sh instead.
set(TINTSORT_EMSCRIPTEN_ROOT /usr/share/emscripten CACHE PATH "Emscripten of the emscripten package")
include(${TINTSORT_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sNODERAWFS=1")
