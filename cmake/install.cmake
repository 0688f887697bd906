# SPDX-License-Identifier: MIT
# Installation (cmake --install) and the Debian packages (cpack -G DEB), one
# per component:
#   tintsort         programs: tintsort-oct, tintsort-neu and their manual pages
#   libtintsort1     runtime: the shared library
#   libtintsort-dev  development: header, link, static library, pkg-config,
#                    CMake package, tintsort(3)
#   python3-tintsort python: the Python package (cmake/python_package.cmake)
# Each package carries its copyright and changelog in share/doc/PACKAGE/.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/man_pages.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/library_install.cmake)

install(TARGETS tintsort-oct tintsort-neu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(FILES ${TINTSORT_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
set(program_binaries tintsort-oct tintsort-neu)
if(TARGET tintsort-program)  # tintsort(1): PNG and JPEG, not in cross builds
  install(TARGETS tintsort-program RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  install(FILES ${TINTSORT_PROGRAM_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  list(APPEND program_binaries tintsort-program)
endif()
tintsort_debian_package(tintsort COMPONENT programs BINARIES ${program_binaries} DESTINATION ${CMAKE_INSTALL_BINDIR})
tintsort_debian_package(libtintsort1 COMPONENT runtime BINARIES tintsort DESTINATION ${CMAKE_INSTALL_LIBDIR})
tintsort_debian_package(libtintsort-dev COMPONENT development BINARIES tintsort_static DESTINATION ${CMAKE_INSTALL_LIBDIR})

set(CPACK_PACKAGE_NAME tintsort)
set(CPACK_PACKAGE_VENDOR tintsort)
set(CPACK_PACKAGE_CONTACT "${TINTSORT_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs runtime development python)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the libraries each package links and writes Depends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

# Each description's first line is the package's summary; CPack indents the
# rest by one space in the control file.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME tintsort)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "reduce pictures to 256 colours, exactly and repeatably
tintsort reads PNG, JPEG and 24-bit BMP pictures and writes each as an indexed
PNG of at most 256 colours, many files at once, never leaving a partial file.
The two classic programs read an uncompressed 24-bit BMP picture, build a
palette of 256 entries, which may repeat, and write the palette as a 768-byte
colour table and the picture mapped to it as a 24-bit BMP. tintsort-oct builds
the palette by splitting the colour space into boxes; tintsort-neu trains a
self-organising network of 256 neurons with integer arithmetic. The output
is a pure function of the input, the same on every machine.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtintsort1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file tells packages linked against the library what to depend
# on; the ldconfig trigger replaces the scripts CPack would write to run it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/debian/libtintsort1/symbols
  ${CMAKE_CURRENT_LIST_DIR}/debian/libtintsort1/triggers
  ${CMAKE_CURRENT_LIST_DIR}/debian/libtintsort1/postinst
  ${CMAKE_CURRENT_LIST_DIR}/debian/libtintsort1/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "exact 256-colour quantization library
libtintsort builds a palette of 256 entries from the pixels of one or more
pictures, by a box split of the colour space or by a self-organising network
trained with integer arithmetic, and maps pictures to any palette of 1 to 256
entries, exactly by the nearest entry or with Floyd-Steinberg diffusion. The
results are the same bytes on every machine.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtintsort-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libtintsort1 (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "exact 256-colour quantization library (development files)
libtintsort builds a palette of 256 entries from the pixels of one or more
pictures, by a box split of the colour space or by a self-organising network
trained with integer arithmetic, and maps pictures to any palette of 1 to 256
entries, exactly by the nearest entry or with Floyd-Steinberg diffusion.
.
This package holds the C header, the static library, the pkg-config file,
the CMake package and the manual page tintsort(3).")
include(CPack)
