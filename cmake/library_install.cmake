# SPDX-License-Identifier: MIT
# Installation of libtintsort the way Debian installs libraries: the shared
# library with its SONAME in the run-time component, and the header, the
# unversioned link, the static library, tintsort.pc and the CMake package in
# the development component.

install(TARGETS tintsort EXPORT tintsortTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
install(TARGETS tintsort EXPORT tintsortTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development NAMELINK_ONLY)
install(TARGETS tintsort_static EXPORT tintsortTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/tintsort.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# pkg-config finds the prefix from the file's own place, so the same file
# serves /usr, /usr/local and any --prefix.
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH TINTSORT_PC_PREFIX "/root/${pkgconfig_dir}" "/root")
string(REGEX REPLACE "/$" "" TINTSORT_PC_PREFIX "${TINTSORT_PC_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/tintsort.pc.in ${PROJECT_BINARY_DIR}/tintsort.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tintsort.pc DESTINATION ${pkgconfig_dir} COMPONENT development)

# find_package(tintsort) gives tintsort::tintsort (shared) and
# tintsort::tintsort_static.
include(CMakePackageConfigHelpers)
set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tintsort)
install(EXPORT tintsortTargets NAMESPACE tintsort:: DESTINATION ${cmake_dir} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/package/tintsortConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tintsortConfig.cmake INSTALL_DESTINATION ${cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tintsortConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tintsortConfig.cmake ${PROJECT_BINARY_DIR}/tintsortConfigVersion.cmake
  DESTINATION ${cmake_dir} COMPONENT development)

# Compressed as Debian ships manual pages, the same bytes on every build.
set(library_page ${PROJECT_SOURCE_DIR}/man/tintsort.3)
if(TINTSORT_GZIP)
  set(library_page ${PROJECT_BINARY_DIR}/man/tintsort.3.gz)
  add_custom_command(OUTPUT ${library_page}
    COMMAND ${TINTSORT_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/man/tintsort.3 > ${library_page}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/tintsort.3
    COMMENT "Compressing manual page tintsort.3")
  add_custom_target(tintsort_library_man_page ALL DEPENDS ${library_page})
endif()
install(FILES ${library_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
