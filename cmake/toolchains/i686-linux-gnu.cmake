# SPDX-License-Identifier: MIT
# 32-bit x86 (runs directly on an x86-64 Linux kernel); Debian's g++-i686-linux-gnu cross compiler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TINTSORT_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/gnu-cross.cmake)
