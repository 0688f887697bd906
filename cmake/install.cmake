# SPDX-License-Identifier: MIT
# Installation (cmake --install) and the Debian package (cpack -G DEB): both
# programs to bin/, their manual pages to share/man/man1/, and the package's
# copyright and changelog to share/doc/tintsort/.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/man_pages.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)

install(TARGETS tintsort-oct tintsort-neu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TINTSORT_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
tintsort_debian_package(tintsort BINARIES tintsort-oct tintsort-neu DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_PACKAGE_NAME tintsort)
set(CPACK_PACKAGE_VENDOR tintsort)
set(CPACK_PACKAGE_CONTACT "${TINTSORT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reduce 24-bit BMP pictures to 256 colours")
# The extended description; CPack puts the summary line above it and indents
# each line by one space in the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Two console programs that read an uncompressed 24-bit BMP picture, build a
palette of 256 entries, which may repeat, and write the palette as a 768-byte
colour table and the picture mapped to it as a 24-bit BMP. tintsort-oct builds
the palette by splitting the colour space into boxes; tintsort-neu trains a
self-organising network of 256 neurons with integer arithmetic. The output
is a pure function of the input file, the same on every machine.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the libraries the programs link and writes Depends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
