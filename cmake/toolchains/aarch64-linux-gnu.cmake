# SPDX-License-Identifier: MIT
# 64-bit ARM (runs under qemu-aarch64); Debian's g++-aarch64-linux-gnu cross compiler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TINTSORT_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/gnu-cross.cmake)
