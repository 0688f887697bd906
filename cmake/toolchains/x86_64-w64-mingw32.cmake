# SPDX-License-Identifier: MIT
# 64-bit Windows (runs under wine); Debian's g++-mingw-w64-x86-64 cross compiler,
# its POSIX threads flavour: the win32 flavour has no std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TINTSORT_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/gnu-cross.cmake)
set(CMAKE_C_COMPILER ${TINTSORT_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TINTSORT_TRIPLE}-g++-posix)
