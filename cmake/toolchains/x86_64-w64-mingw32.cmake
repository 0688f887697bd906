# SPDX-License-Identifier: MIT
# 64-bit Windows (runs under wine); Debian's g++-mingw-w64-x86-64 cross compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TINTSORT_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/gnu-cross.cmake)
