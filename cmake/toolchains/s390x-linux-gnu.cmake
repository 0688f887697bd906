# SPDX-License-Identifier: MIT
# Big-endian IBM Z (runs under qemu-s390x); Debian's g++-s390x-linux-gnu cross compiler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TINTSORT_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/gnu-cross.cmake)
