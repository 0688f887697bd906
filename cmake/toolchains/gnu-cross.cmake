# SPDX-License-Identifier: MIT
# Shared part of the cross toolchains: the GNU compilers named by the target
# triple (C too, which the project enables), headers and libraries from that triple's tree only (so a host
# GoogleTest is never picked up), and static linking so that the programs run
# on an emulator or another machine without the target's shared libraries.
set(CMAKE_C_COMPILER ${TINTSORT_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TINTSORT_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TINTSORT_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
